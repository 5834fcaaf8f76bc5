// From a transfer-function edit to the repainted four views, in the real main
// window, on a 256 x 256 x 180 volume opened through the file manager:
//  - CurveEditToTable: one drag step of an opacity control point in the
//    editor, up to the new 4096-entry table in the volume model (no drawing);
//  - RepaintFourViews: the four views drawn without any change (one frame of
//    the ray caster and three slices), the reference of "one frame";
//  - CurveEditToRepaintedViews: the drag step, then the four views drawn
//    (the new table is uploaded by the first view that draws);
//  - WindowLevelStepToTables: one right-button window/level step on the
//    axial view, up to the ramp's four tables in the volume model;
//  - WindowLevelStepToRepaintedViews: the same step, then the four views drawn.
// Views are drawn synchronously (updateGL, then glFinish). Run under
// xvfb-run; on llvmpipe the figures are CPU rasterisation times.
#include "tests/acquisitions/NiftiFixture.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/GradientEditor.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QToolTransferFunction.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QTransferFunctionEditor.h"
#include "renderer/QWidgetOpenGL.h"
#include "shell/QMainWindowFELN.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/acquisition/AcquisitionModule.h"

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int NX = 256;
constexpr int NY = 256;
constexpr int NZ = 180;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "feln_transfer_function_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A head-sized ellipsoid: a bright rim around a textured interior in a zero
// background, values 0 .. 1000.
std::string writeHead()
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = NX;
    fields.dim[2] = NY;
    fields.dim[3] = NZ;
    std::vector<std::int16_t> voxels(static_cast<std::size_t>(NX) * NY * NZ);
    std::size_t i = 0;
    for (int z = 0; z < NZ; ++z)
        for (int y = 0; y < NY; ++y)
            for (int x = 0; x < NX; ++x)
            {
                const double u = (x - NX / 2.0) / (0.45 * NX);
                const double v = (y - NY / 2.0) / (0.45 * NY);
                const double w = (z - NZ / 2.0) / (0.45 * NZ);
                const double r = std::sqrt(u * u + v * v + w * w);
                double value = 0;
                if (r < 0.9)
                    value = 350 + 250 * std::sin(x * 0.11) * std::cos(y * 0.07) * std::sin(z * 0.05 + 1);
                else if (r < 1.0)
                    value = 1000;
                voxels[i++] = static_cast<std::int16_t>(value);
            }
    const std::string path = QDir::tempPath().toStdString() + "/feln_tf_bench_head_" +
                             std::to_string(QCoreApplication::applicationPid()) + ".nii";
    feln_test::writeNifti(path, fields, voxels);
    return path;
}

void send(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

/// The application with one structural tab, its four views up and its
/// transfer-function editor open.
struct Session
{
    Session()
    {
        application();
        registerStartupPlugins();
        window = std::make_unique<QMainWindowFELN>();
        window->resize(1400, 1000);
        window->show();
        QApplication::processEvents();
        auto files = std::dynamic_pointer_cast<FileManagerModule>(
            window->getModuleManager()->getModule(std::string("FileManagerModule")));
        path = writeHead();
        files->getController()->loadNiftiFile(path); // returns once the file is read
        // The session is never destroyed (it serves every benchmark of the
        // run): the volume is in memory, so its file goes now.
        QFile::remove(QString::fromStdString(path));
        module = std::dynamic_pointer_cast<AcquisitionModule>(
            window->getModuleManager()->getModule(std::string("AcquisitionModule")));
        if (!module)
            return;
        waitUntil([this] { return module->getNumInitializedRenderingSurfaces() == 4; }, 60000);
        volume = dynamic_cast<VisSubModuleSingleVolumeRendererBase*>(
                     module->getVisSubModule("VisSubModuleBaseVolumeRenderer"))
                     ->getModelVolume();
        panel = window->findChild<QToolTransferFunction*>();
        panel->findChild<QPushButton*>(QStringLiteral("m_pushButton_FT"))->click();
        waitUntil([this] { return panel->getTransferFunctionEditor()->isVisible(); }, 5000);
        for (int v = 0; v < 4; ++v)
            views[v] = dynamic_cast<QWidgetOpenGL*>(module->getRenderingSurface(static_cast<VisualizationModule::View>(v)));
        // Let the dock layout settle before the views are measured.
        waitUntil([] { return false; }, 1000);
    }

    bool ok() const { return module && volume && panel && views[0] && views[1] && views[2] && views[3]; }

    void repaintFourViews()
    {
        for (QWidgetOpenGL* view : views)
        {
            view->updateGL();
            view->makeCurrent();
            glFinish();
        }
    }

    std::unique_ptr<QMainWindowFELN> window;
    std::shared_ptr<AcquisitionModule> module;
    ModelVolume* volume = nullptr;
    QToolTransferFunction* panel = nullptr;
    QWidgetOpenGL* views[4] = {nullptr, nullptr, nullptr, nullptr};
    std::string path;
};

Session& session()
{
    static Session* s = new Session; // stays for every benchmark of the run
    return *s;
}

/// The session, or null (and the benchmark skipped) when the volume did not open.
Session* openSession(benchmark::State& state)
{
    Session& s = session();
    if (s.ok())
        return &s;
    state.SkipWithError("the volume did not open in four views");
    return nullptr;
}

void countViews(benchmark::State& state, Session& s)
{
    state.counters["view3D_px"] = s.views[0]->width() * s.views[0]->height();
    state.counters["axial_px"] = s.views[1]->width() * s.views[1]->height();
}

/// A button held on a widget; each step moves the pointer one pixel back or
/// forth along one axis.
struct HeldDrag
{
    HeldDrag(QWidget* widget, Qt::MouseButton button, bool vertical)
        : widget(widget), button(button), vertical(vertical), at(widget->width() / 2, widget->height() / 2)
    {
        send(widget, QEvent::MouseButtonPress, at, button, button);
    }
    ~HeldDrag() { send(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton); }

    void step()
    {
        (vertical ? at.ry() : at.rx()) += back ? -1 : 1;
        back = !back;
        send(widget, QEvent::MouseMove, at, Qt::NoButton, button);
    }

    QWidget* widget;
    Qt::MouseButton button;
    bool vertical;
    QPoint at;
    bool back = true;
};

/// An opacity control point in the middle of its curve, held by the left button.
std::unique_ptr<HeldDrag> holdOpacityPoint(Session& s)
{
    ShadeWidget* curve =
        s.panel->getTransferFunctionEditor()->getGradientEditor()->getShadeWidget(ShadeWidget::SHADE_ALPHA);
    return std::make_unique<HeldDrag>(curve, Qt::LeftButton, true);
}

/// Windowing switched on (the palette question, if any, answered "No") and the
/// right button held on the axial view: each step narrows or widens the window.
std::unique_ptr<HeldDrag> holdWindowLevel(Session& s)
{
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        QAbstractButton* button = box->button(QMessageBox::No);
        if (button == nullptr)
            button = box->button(QMessageBox::Ok);
        if (button != nullptr)
            button->click();
    });
    answer.start(20);
    auto* windowing = s.panel->getTransferFunctionEditor()->findChild<QCheckBox*>(QStringLiteral("m_cBWindowimg"));
    if (!windowing->isChecked())
        windowing->click();
    answer.stop();
    return std::make_unique<HeldDrag>(s.views[1], Qt::RightButton, false);
}

/// Steps of a held drag, each followed by the four views drawn when `repaint`
/// is set; every step must bring a new table to the volume.
void runSteps(benchmark::State& state, std::unique_ptr<HeldDrag> (*hold)(Session&), bool repaint)
{
    Session* opened = openSession(state);
    if (opened == nullptr)
        return;
    Session& s = *opened;
    std::unique_ptr<HeldDrag> drag = hold(s);
    for (auto _ : state)
    {
        const felnTFBuffer* before = s.volume->getTransferFunction().get();
        drag->step();
        if (repaint)
            s.repaintFourViews();
        if (s.volume->getTransferFunction().get() == before)
            state.SkipWithError("the edit did not reach the volume");
    }
    countViews(state, s);
}

void BM_CurveEditToTable(benchmark::State& state)
{
    runSteps(state, holdOpacityPoint, false);
}
BENCHMARK(BM_CurveEditToTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepaintFourViews(benchmark::State& state)
{
    Session* opened = openSession(state);
    if (opened == nullptr)
        return;
    opened->repaintFourViews();
    for (auto _ : state)
        opened->repaintFourViews();
    countViews(state, *opened);
}
BENCHMARK(BM_RepaintFourViews)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_CurveEditToRepaintedViews(benchmark::State& state)
{
    runSteps(state, holdOpacityPoint, true);
}
BENCHMARK(BM_CurveEditToRepaintedViews)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_WindowLevelStepToTables(benchmark::State& state)
{
    runSteps(state, holdWindowLevel, false);
}
BENCHMARK(BM_WindowLevelStepToTables)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowLevelStepToRepaintedViews(benchmark::State& state)
{
    runSteps(state, holdWindowLevel, true);
}
BENCHMARK(BM_WindowLevelStepToRepaintedViews)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
} // namespace
