// "DTI - Estimation" with IWLLS on a generated 96 x 96 x 60 series of 65
// volumes (5 b0, 60 directions at b = 1000 s/mm^2, Rician noise at SNR 30),
// written as a NIfTI file with its .bval and .bvec:
//  - BM_FitAlone: the tensor field of the loaded acquisition (IWLLS) on the
//    largest thread count of FELN_BENCH_THREADS (8 when it is not set);
//  - BM_EstimationToFAMapDrawn: the whole road in the real main window, from the
//    estimator chosen in the DTI panel (scalar map FA already on) to the axial
//    view drawn with the new FA map;
//  - BM_MRtrixDwi2tensor: MRtrix's dwi2tensor (default estimator, -nthreads the
//    same count) on the same files.
// Counters: cpu_ms, the processor time per run of this process or of
// dwi2tensor, and threads.
// Run under xvfb-run (the whole road draws in an OpenGL view).

#include "bench/common/ParallelLoad.h"
#include "bench/common/SyntheticDiffusion.h"
#include "tests/acquisitions/NiftiFixture.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/panel/QToolDTI.h"
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "renderer/QWidgetOpenGL.h"
#include "shell/QMainWindowFELN.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <Eigen/Geometry>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>

#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int kX = 96, kY = 96, kZ = 60, kB0 = 5, kDirections = 60;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "feln_dti_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

/// The series' files (stem + ".nii", ".bval", ".bvec"), written once.
const std::string& seriesStem()
{
    // Never destroyed: the clean-up at exit still needs the name after the
    // function-local statics have gone.
    static const std::string& stem = *new std::string([] {
        std::vector<float> bValues, scheme;
        feln_bench::goldenSpiralScheme(kB0, kDirections, 1000.0f, bValues, scheme);
        std::vector<Eigen::Vector3d> gradients;
        for (size_t k = 0; k < bValues.size(); ++k)
            gradients.emplace_back(scheme[3 * k], scheme[3 * k + 1], scheme[3 * k + 2]);
        const size_t voxels = size_t(kX) * kY * kZ, N = bValues.size();
        std::vector<std::int16_t> data(voxels * N);
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 1000.0 / 30.0);
        for (size_t i = 0; i < voxels; ++i)
        {
            const Eigen::Matrix3d D = feln_bench::randomProlateTensor(rng);
            for (size_t k = 0; k < N; ++k)
            {
                const double S = 1000.0 * std::exp(-bValues[k] * gradients[k].dot(D * gradients[k]));
                data[k * voxels + i] = std::int16_t(std::lround(feln_bench::ricianMagnitude(S, noise, rng)));
            }
        }
        feln_test::NiftiHeaderFields fields;
        fields.dim[0] = 4;
        fields.dim[1] = kX;
        fields.dim[2] = kY;
        fields.dim[3] = kZ;
        fields.dim[4] = int16_t(N);
        fields.pixdim[1] = fields.pixdim[2] = fields.pixdim[3] = 2.0f;
        fields.srow[0][0] = fields.srow[1][1] = fields.srow[2][2] = 2.0f;
        const std::string out = QDir::tempPath().toStdString() + "/feln_dti_bench_" +
                                std::to_string(QCoreApplication::applicationPid());
        feln_test::writeNifti(out + ".nii", fields, data);
        std::string bval, bvec[3];
        for (size_t k = 0; k < N; ++k)
        {
            bval += (k ? " " : "") + std::to_string(int(bValues[k]));
            for (int axis = 0; axis < 3; ++axis)
                bvec[axis] += (k ? " " : "") + std::to_string(gradients[k][axis]);
        }
        feln_test::writeText(out + ".bval", bval + "\n");
        feln_test::writeText(out + ".bvec", bvec[0] + "\n" + bvec[1] + "\n" + bvec[2] + "\n");
        std::atexit([] {
            for (const char* suffix : {".nii", ".bval", ".bvec", "_dt.mif"})
                std::remove((seriesStem() + suffix).c_str());
        });
        return out;
    }());
    return stem;
}

/// The application's window with the series open in its diffusion tab, the
/// DTI panel's FA map on.
struct Window
{
    std::unique_ptr<QMainWindowFELN> window;
    std::shared_ptr<DiffusionAcquisitionModule> module;
    QToolDTI* panel = nullptr;
    ModelDTI* model = nullptr;
};

Window& window()
{
    static Window w = [] {
        Window out;
        application();
        registerStartupPlugins();
        out.window = std::make_unique<QMainWindowFELN>();
        out.window->resize(1200, 900);
        out.window->show();
        QApplication::processEvents();
        auto files = std::dynamic_pointer_cast<FileManagerModule>(
            out.window->getModuleManager()->getModule(std::string("FileManagerModule")));
        files->getController()->loadNiftiFile(seriesStem() + ".nii");
        out.module = std::dynamic_pointer_cast<DiffusionAcquisitionModule>(
            out.window->getModuleManager()->getModule(std::string("DiffusionAcquisitionModule")));
        if (!out.module)
            return out;
        QElapsedTimer timer;
        timer.start();
        while (out.module->getNumInitializedRenderingSurfaces() < 4 && timer.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        out.panel = dynamic_cast<QToolDTI*>(out.window->getToolUniqueWindowFloat("ToolDTI"));
        auto* dti = dynamic_cast<VisSubModuleDTIBase*>(out.module->getVisSubModule("VisSubModuleDTI"));
        out.model = dti != nullptr ? dti->getModelDTI() : nullptr;
        if (out.panel != nullptr)
        {
            out.panel->estimationCombo()->setCurrentIndex(1); // LLS: a field, so the map can be switched on
            out.panel->scalarIndicesButton()->setChecked(true);
            out.panel->scalarIndicesCombo()->setCurrentIndex(1);
        }
        return out;
    }();
    return w;
}

void BM_FitAlone(benchmark::State& state)
{
    const int threads = feln_bench::peerThreadCount();
    omp_set_num_threads(threads);
    Window& w = window();
    if (w.model == nullptr || w.model->getAcquisition() == nullptr)
    {
        state.SkipWithError("the series did not open");
        return;
    }
    const double before = feln_bench::processorSeconds();
    for (auto _ : state)
    {
        DTI field;
        if (!field.init(w.model->getAcquisition(), TensorFitter::IWLLS))
            state.SkipWithError(field.getLastError().c_str());
        benchmark::DoNotOptimize(field.getTensorCoefficients());
    }
    feln_bench::reportProcessorTime(state, feln_bench::processorSeconds() - before, threads);
    state.counters["voxels/s"] = benchmark::Counter(double(kX) * kY * kZ, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EstimationToFAMapDrawn(benchmark::State& state)
{
    const int threads = feln_bench::peerThreadCount();
    omp_set_num_threads(threads);
    Window& w = window();
    if (w.panel == nullptr || w.model == nullptr)
    {
        state.SkipWithError("no DTI panel");
        return;
    }
    auto* view = dynamic_cast<QWidgetOpenGL*>(w.module->getRenderingSurface(VisualizationModule::VIEW_AXIAL));
    double cpu = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        w.panel->estimationCombo()->setCurrentIndex(1); // another field first, untimed
        if (view != nullptr)
            view->grabRenderedFrame();
        state.ResumeTiming();
        const double before = feln_bench::processorSeconds();
        w.panel->estimationCombo()->setCurrentIndex(3); // IWLLS, FA map shown
        if (view != nullptr)
            benchmark::DoNotOptimize(view->grabRenderedFrame());
        cpu += feln_bench::processorSeconds() - before;
    }
    feln_bench::reportProcessorTime(state, cpu, threads);
    if (w.model->getDTI() == nullptr ||
        w.model->getDTI()->getCurrentTensorEstimationAlgorithm() != TensorFitter::IWLLS)
        state.SkipWithError("the estimation did not run");
}

void BM_MRtrixDwi2tensor(benchmark::State& state)
{
    const QString program = QStandardPaths::findExecutable("dwi2tensor");
    if (program.isEmpty())
    {
        state.SkipWithError("dwi2tensor not found: apt-get install mrtrix3");
        return;
    }
    const QString stem = QString::fromStdString(seriesStem());
    const int threads = feln_bench::peerThreadCount();
    const QStringList arguments = {"-quiet", "-force", "-nthreads", QString::number(threads), "-fslgrad", stem + ".bvec", stem + ".bval",
                                   stem + ".nii", stem + "_dt.mif"};
    double cpu = 0.0;
    for (auto _ : state)
    {
        const double before = feln_bench::processorSeconds(true);
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
        {
            state.SkipWithError(("dwi2tensor failed: " + process.readAllStandardError().toStdString()).c_str());
            return;
        }
        cpu += feln_bench::processorSeconds(true) - before;
    }
    feln_bench::reportProcessorTime(state, cpu, threads);
    state.counters["voxels/s"] = benchmark::Counter(double(kX) * kY * kZ, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK(BM_FitAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_EstimationToFAMapDrawn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MRtrixDwi2tensor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
