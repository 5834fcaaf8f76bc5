// Whole-brain tracking of a 96 x 96 x 30 bundle phantom (a straight and a
// half-circle tube, 2 mm voxels, fitted from a noisy 32-volume series) on
// the GPU (llvmpipe under xvfb-run) by the compute-shader and the
// geometry-shader trackers, and MRtrix's tckgen -algorithm
// Tensor_Det on the same series in the same run: -nthreads the largest count of
// FELN_BENCH_THREADS (8 when it is not set), the same step
// (0.25 voxel), FA cutoff (0.15), angle (11 degrees), lengths (40 to 1000
// steps) and number of seed pairs (27 per voxel above the seed FA of 0.6),
// seeded in the same voxels. Counters: streamlines and points per second; a
// point is one position of a streamline (the seed counted once); cpu_ms, the
// processor time per run of the process (the trackers) or of tckgen, and the
// threads tckgen was given.
//
// A third entry makes empty OpenGL buffers of the sizes the tracked bundle's
// clusters need (vertices and directions, 32 bytes a vertex): llvmpipe
// zero-fills every new buffer in freshly mapped memory, which on these
// machines is most of a run's time. Like the application, the benchmark
// starts itself again with glibc's huge-pages tunable where the kernel gives
// huge pages on request (FELN_HUGE_PAGES=0 measures without); tckgen inherits
// the same environment.
//
// Run: xvfb-run -a -s '-screen 0 1920x1080x24' build/bench/tractography/feln_tracking_bench

#include "bench/common/BenchMain.h"
#include "bench/common/ParallelLoad.h"
#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmComputeShader.h"
#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmGeometryShader.h"
#include "modules/visualization/submodules/tractography/FiberTrackingSeedCreator.h"
#include "renderer/GLObject.h"
#include "renderer/QCheckingOpenGL.h"
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/tractography/BundlePhantom.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

namespace
{
constexpr int kX = 96, kY = 96, kZ = 30;
constexpr double kRadius = 3.0;
constexpr float kSeedFA = 0.6f;
constexpr unsigned kMinSteps = 40, kMaxSteps = 1000;
constexpr float kStoppingFA = 0.15f, kAngle = 11.0f;

const phantom::Phantom& bundles()
{
    static const phantom::Phantom p = [] {
        std::streambuf* old = std::cout.rdbuf(nullptr);
        phantom::Phantom ph = phantom::makePhantom(kX, kY, kZ, kRadius);
        std::cout.rdbuf(old);
        return ph;
    }();
    return p;
}

/// The series, the seed mask and the gradient table written for tckgen.
struct PeerFiles
{
    std::filesystem::path folder;
    std::string dwi, mask, grad, tracks;
    unsigned seedVoxels = 0;
    ~PeerFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const PeerFiles& peerFiles()
{
    static const PeerFiles files = [] {
        PeerFiles f;
        f.folder = std::filesystem::temp_directory_path() / ("feln_tracking_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(f.folder);
        f.dwi = (f.folder / "dwi.nii").string();
        f.mask = (f.folder / "seeds.nii").string();
        f.grad = (f.folder / "grad.b").string();
        f.tracks = (f.folder / "tracks.tck").string();
        const auto& s = bundles().series;
        const size_t voxels = size_t(kX) * kY * kZ;

        feln_test::NiftiHeaderFields h;
        h.dim[0] = 4;
        h.dim[1] = kX;
        h.dim[2] = kY;
        h.dim[3] = kZ;
        h.dim[4] = int16_t(s.volumes.size());
        for (int a = 1; a <= 3; ++a)
            h.pixdim[a] = 2.0f;
        // Voxel axes are the scanner axes (RAS), 2 mm apart: the gradient
        // table below is then in the axes the tensors were made in.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                h.srow[r][c] = r == c ? 2.0f : 0.0f;
        std::vector<int16_t> data;
        data.reserve(voxels * s.volumes.size());
        for (const auto& volume : s.volumes)
            for (uint16_t v : volume)
                data.push_back(int16_t(v));
        feln_test::writeNifti(f.dwi, h, data);

        std::ofstream grad(f.grad);
        for (size_t k = 0; k < s.volumes.size(); ++k)
            grad << s.scheme.gradients[3 * k] << " " << s.scheme.gradients[3 * k + 1] << " "
                 << s.scheme.gradients[3 * k + 2] << " " << s.scheme.bValues[k] << "\n";

        // Seeds in the voxels our whole-brain seeding uses.
        const auto fa = bundles().field->getFractionalAnisotropy();
        std::vector<uint8_t> mask(voxels, 0);
        for (size_t v = 0; v < voxels; ++v)
        {
            mask[v] = *fa->at(unsigned(v)) > kSeedFA;
            f.seedVoxels += mask[v];
        }
        h.dim[0] = 3;
        h.dim[4] = 1;
        h.datatype = 2;
        h.bitpix = 8;
        feln_test::writeNifti(f.mask, h, mask);
        return f;
    }();
    return files;
}

QGLWidget* context()
{
    static int argc = 1;
    static char name[] = "feln_tracking_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    static QGLWidget* widget = [] {
        QGLFormat format;
        QCheckingOpenGL::settingGLFormat(format);
        auto* w = new QGLWidget(format);
        w->resize(64, 64);
        w->show();
        QApplication::processEvents();
        w->makeCurrent();
        QCheckingOpenGL::initializeGlew(w->format());
        return w;
    }();
    (void)app;
    widget->makeCurrent();
    return widget;
}

/// Streamlines and points of a .tck file (float32 triplets, NaN between
/// streamlines, Inf at the end).
bool countTracks(const std::string& path, uint64_t& streamlines, uint64_t& points)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t fileLine = text.find("file: . ");
    if (fileLine == std::string::npos)
        return false;
    const size_t offset = std::stoul(text.substr(fileLine + 8));
    streamlines = points = 0;
    uint64_t current = 0;
    for (size_t at = offset; at + 12 <= text.size(); at += 12)
    {
        float x;
        std::memcpy(&x, text.data() + at, 4);
        if (std::isinf(x))
            break;
        if (std::isnan(x))
        {
            streamlines += current > 0;
            current = 0;
            continue;
        }
        ++current;
        ++points;
    }
    return true;
}

/// llvmpipe's rasterizer threads, LP_NUM_THREADS (main sets it to the peer's count).
int rasterizerThreads()
{
    const char* value = std::getenv("LP_NUM_THREADS");
    return value != nullptr ? std::atoi(value) : 0;
}

template <typename Tracker>
void BM_WholeBrain(benchmark::State& state)
{
    const DTI* field = bundles().field.get();
    context();
    std::streambuf* old = std::cout.rdbuf(nullptr); // the tracker's diagnostic lines
    Tracker tracker(field);
    if (!tracker.initialize())
    {
        std::cout.rdbuf(old);
        state.SkipWithError(tracker.getLastError().c_str());
        return;
    }
    uint64_t streamlines = 0, points = 0, seeds = 0;
    const double before = feln_bench::processorSeconds();
    for (auto _ : state)
    {
        FiberTrackingSeedCreator creator;
        auto buffer = creator.createSeedsFromWholeBrain(field, kSeedFA);
        tracker.setSeeds(buffer.seeds.get(), buffer.numSeeds);
        tracker.setFilterOnTexture(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        tracker.setMinSteps(kMinSteps);
        tracker.setMaxSteps(kMaxSteps);
        tracker.setStoppingCriterionFA(kStoppingFA);
        tracker.setStoppingCriterionAngle(kAngle);
        tracker.setWpunct(0.5f);
        tracker.setROIPlaneAngle(40.0f);
        tracker.setActivatedROIPlaneFilter(false);
        auto set = tracker.startFiberTracking();
        glFinish();
        seeds = buffer.numSeeds / 2;
        streamlines = tracker.getNumKeptHalves() / 2;
        points = tracker.getNumFiberSegmentPoints() - streamlines; // each pair's seed once
        state.PauseTiming();
        set.reset();
        state.ResumeTiming();
    }
    std::cout.rdbuf(old);
    feln_bench::reportProcessorTime(state, feln_bench::processorSeconds() - before, rasterizerThreads());
    state.counters["seed_pairs"] = double(seeds);
    state.counters["streamlines"] = double(streamlines);
    state.counters["points"] = double(points);
    state.counters["streamlines/s"] = benchmark::Counter(double(streamlines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ClusterBufferAllocation(benchmark::State& state)
{
    const DTI* field = bundles().field.get();
    context();
    std::streambuf* old = std::cout.rdbuf(nullptr);
    std::vector<uint64_t> clusterVertices;
    {
        FiberTrackingAlgorithmComputeShader tracker(field);
        tracker.initialize();
        FiberTrackingSeedCreator creator;
        auto buffer = creator.createSeedsFromWholeBrain(field, kSeedFA);
        tracker.setSeeds(buffer.seeds.get(), buffer.numSeeds);
        tracker.setMinSteps(kMinSteps);
        tracker.setMaxSteps(kMaxSteps);
        tracker.setStoppingCriterionFA(kStoppingFA);
        tracker.setStoppingCriterionAngle(kAngle);
        auto set = tracker.startFiberTracking();
        for (unsigned c = 0; c < set->size(); ++c)
            clusterVertices.push_back((*set)[c]->getNumFiberSegmentPoints());
    }
    std::cout.rdbuf(old);
    uint64_t bytes = 0;
    for (auto _ : state)
    {
        std::vector<GLBuffer> names;
        names.reserve(2 * clusterVertices.size());
        for (size_t n = 0; n < 2 * clusterVertices.size(); ++n)
            names.push_back(GLBuffer::make());
        bytes = 0;
        for (size_t c = 0; c < clusterVertices.size(); ++c)
            for (int k = 0; k < 2; ++k)
            {
                glBindBuffer(GL_TEXTURE_BUFFER, names[2 * c + k]);
                glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(clusterVertices[c]) * 16, nullptr, GL_STATIC_DRAW);
                bytes += clusterVertices[c] * 16;
            }
        glBindBuffer(GL_TEXTURE_BUFFER, 0);
        glFinish();
        state.PauseTiming();
        names.clear();
        glFinish();
        state.ResumeTiming();
    }
    state.counters["clusters"] = double(clusterVertices.size());
    state.counters["bytes"] = double(bytes);
    state.counters["bytes/s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WholeBrainMRtrixTensorDet(benchmark::State& state)
{
    const QString tckgen = QStandardPaths::findExecutable("tckgen");
    if (tckgen.isEmpty())
    {
        state.SkipWithError("tckgen not found: apt-get install mrtrix3");
        return;
    }
    const PeerFiles& f = peerFiles();
    const int threads = feln_bench::peerThreadCount();
    const double stepMm = 0.25 * 2.0;
    const QStringList arguments = {QString::fromStdString(f.dwi), QString::fromStdString(f.tracks), "-algorithm",
                                   "Tensor_Det", "-grad", QString::fromStdString(f.grad), "-seed_image",
                                   QString::fromStdString(f.mask), "-seeds", QString::number(27 * f.seedVoxels),
                                   "-select", "0", "-step", QString::number(stepMm), "-cutoff",
                                   QString::number(kStoppingFA), "-angle", QString::number(kAngle), "-minlength",
                                   QString::number(kMinSteps * stepMm), "-maxlength", QString::number(kMaxSteps * stepMm),
                                   "-nthreads", QString::number(threads), "-force", "-quiet"};
    state.SetLabel("tckgen -nthreads " + std::to_string(threads));
    uint64_t streamlines = 0, points = 0;
    double cpu = 0.0;
    for (auto _ : state)
    {
        const double before = feln_bench::processorSeconds(true);
        QProcess process;
        process.start(tckgen, arguments);
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
        {
            state.SkipWithError(("tckgen failed: " + process.readAllStandardError().toStdString()).c_str());
            return;
        }
        cpu += feln_bench::processorSeconds(true) - before;
        state.PauseTiming();
        if (!countTracks(f.tracks, streamlines, points))
        {
            state.SkipWithError("the .tck file cannot be read");
            return;
        }
        state.ResumeTiming();
    }
    feln_bench::reportProcessorTime(state, cpu, threads);
    state.counters["seed_pairs"] = double(27 * f.seedVoxels);
    state.counters["streamlines"] = double(streamlines);
    state.counters["points"] = double(points);
    state.counters["streamlines/s"] = benchmark::Counter(double(streamlines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK(BM_WholeBrain<FiberTrackingAlgorithmComputeShader>)
    ->Name("BM_WholeBrainComputeShader")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_WholeBrain<FiberTrackingAlgorithmGeometryShader>)
    ->Name("BM_WholeBrainGeometryShader")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_ClusterBufferAllocation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WholeBrainMRtrixTensorDet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    // llvmpipe draws on as many threads as tckgen is given.
    feln_bench::drawOnThePeersThreads();
    return feln_bench::runBenchmarks(argc, argv, [] {
        std::cout << "GLIBC_TUNABLES=" << (std::getenv("GLIBC_TUNABLES") ? std::getenv("GLIBC_TUNABLES") : "")
                  << std::endl;
    });
}
