// The transfer-function and noise-threshold panels in the real main window,
// with a structural and a diffusion NIfTI opened through the file manager:
// one pair of panels on "Exploration" for every tab, controllers that follow
// the current tab and survive the closing of another, and curve edits,
// presets and window/level drags that change the pixels of the 2D and 3D
// views. FELN_SCREENSHOT_DIR names a folder that receives a PNG of the four
// views in each state.
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/modules/MainWindowGlTest.h"
#include "tests/shell/ModalCloser.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/VisSubModuleDiffusionVolumeRenderer.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"
#include "modules/visualization/submodules/volume_renderer/threshold/ControllerThresholdTool.h"
#include "modules/visualization/submodules/volume_renderer/threshold/QToolNoiseThreshold3D.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/GradientEditor.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QToolTransferFunction.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QTransferFunctionEditor.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using feln_test::frameOf;
using feln_test::waitFor;

// Edge length in voxels of both cubic fixtures. ramp() divides by 3 * (N - 1), so N has to stay
// above 1.
constexpr int N = 16;
// Largest voxel value, reached only in the far corner of the cube. The spin box limit and the
// final window width are compared with it.
constexpr int MAXIMUM = 1000;
// Index v of Frames::views and the "view N" of failure messages follow this order: 0 is the 3D
// view, 1 axial, 2 coronal, 3 sagittal.
const int VIEWS[4] = {VisualizationModule::VIEW_3D, VisualizationModule::VIEW_AXIAL, VisualizationModule::VIEW_CORONAL,
                      VisualizationModule::VIEW_SAGITTAL};

// Path without an extension, so that the image and its .bval and .bvec files can share one stem.
// The process id keeps test processes running at the same time from overwriting each other's
// files.
std::string fixtureStem(const char* what)
{
    return QDir::tempPath().toStdString() + "/feln_tool_wiring_" + what + "_" +
           std::to_string(QCoreApplication::applicationPid());
}

/// Values rising along x from 0 to MAXIMUM and along y: every pixel of every
/// view sees another value, so any change of the transfer function shows.
std::int16_t ramp(int x, int y, int z)
{
    // Multiplying before dividing keeps the steps in integer arithmetic: (1, 0, 0) gives 1000 / 45
    // = 22 and (15, 15, 15) gives 45000 / 45 = 1000. The product exceeds 16 bits, so it is
    // narrowed only after the division.
    return static_cast<std::int16_t>(((x + y + z) * MAXIMUM) / (3 * (N - 1)));
}

// Writes small NIfTI files, opens them through the file manager as a user would, and gives the
// tests access to the module, its volume and the shared panels. Tests call ready() before they
// grab frames, because a frame needs an initialised rendering surface.
class ToolWiringGL : public feln_test::MainWindowGlTest
{
protected:
    void TearDown() override
    {
        // The base class's teardown runs before the files are deleted, so no file disappears while
        // that teardown is still in progress.
        MainWindowGlTest::TearDown();
        for (const std::string& path : m_Files)
            QFile::remove(QString::fromStdString(path));
    }

    // Writes the three-dimensional ramp, registers the file for removal and returns its path.
    std::string writeStructural()
    {
        feln_test::NiftiHeaderFields fields;
        fields.dim[1] = fields.dim[2] = fields.dim[3] = N;
        std::vector<std::int16_t> voxels(N * N * N);
        // x varies fastest, then y, then z. Voxel (1, 2, 3) therefore lands at (3 * 16 + 2) * 16 +
        // 1 = 801.
        for (int z = 0; z < N; ++z)
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x)
                    voxels[(z * N + y) * N + x] = ramp(x, y, z);
        const std::string path = fixtureStem("structural") + ".nii";
        feln_test::writeNifti(path, fields, voxels);
        m_Files.push_back(path);
        return path;
    }

    // Writes a four-dimensional image of two volumes with its gradient files, and registers the
    // three files for removal.
    std::string writeDiffusion()
    {
        feln_test::NiftiHeaderFields fields;
        fields.dim[0] = 4;
        fields.dim[1] = fields.dim[2] = fields.dim[3] = N;
        fields.dim[4] = 2;
        std::vector<std::int16_t> voxels(static_cast<std::size_t>(N) * N * N * 2);
        // A running index is enough because the loops are nested in storage order, with the volume
        // outermost and x innermost. Changing the nesting would scramble the image.
        std::size_t i = 0;
        // The second volume holds half the values of the first, rounded down, so its largest voxel
        // is 500 while the whole file still peaks at 1000.
        for (int v = 0; v < 2; ++v)
            for (int z = 0; z < N; ++z)
                for (int y = 0; y < N; ++y)
                    for (int x = 0; x < N; ++x)
                        voxels[i++] = static_cast<std::int16_t>(ramp(x, y, z) / (v + 1));
        const std::string stem = fixtureStem("diffusion");
        feln_test::writeNifti(stem + ".nii", fields, voxels);
        // One b-value per volume: 0 for the first, 1000 for the second.
        feln_test::writeText(stem + ".bval", "0 1000\n");
        // Three rows for x, y and z with one column per volume, so the directions are (0, 0, 0)
        // and (1, 0, 0). The column count has to match the .bval entries and dim[4].
        feln_test::writeText(stem + ".bvec", "0 1\n0 0\n0 0\n");
        for (const char* suffix : {".nii", ".bval", ".bvec"})
            m_Files.push_back(stem + suffix);
        // The caller gets the image path alone; the gradient files differ from it only in their
        // extension.
        return stem + ".nii";
    }

    // The module is looked up by class name after loading, so the result has to be checked before
    // use: a failed load shows up as an empty pointer in the caller's assertion.
    std::shared_ptr<AcquisitionModule> openStructural()
    {
        fileManager->getController()->loadNiftiFile(writeStructural());
        return moduleOfClass<AcquisitionModule>("AcquisitionModule");
    }

    std::shared_ptr<DiffusionAcquisitionModule> openDiffusion()
    {
        fileManager->getController()->loadNiftiFile(writeDiffusion());
        return moduleOfClass<DiffusionAcquisitionModule>("DiffusionAcquisitionModule");
    }

    // Waits until the four views have initialised their surfaces and returns false if the limit
    // runs out first. The threshold test deliberately acts before calling this.
    static bool ready(VisualizationModule& module)
    {
        return waitFor([&] { return module.getNumInitializedRenderingSurfaces() == 4; }, 20000);
    }

    // Gives null both when the module has no such submodule and when it is of another type, so
    // callers assert the result.
    static VisSubModuleSingleVolumeRendererBase* volumeOf(VisualizationModule& module)
    {
        return dynamic_cast<VisSubModuleSingleVolumeRendererBase*>(
            module.getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    }

    // Searches the whole widget tree of the window, so a second panel created on another tab is
    // found too. None and several both give null, which makes a non-null result proof of exactly
    // one.
    template <class Panel>
    Panel* onlyPanel() const
    {
        const QList<Panel*> panels = window->findChildren<Panel*>();
        return panels.size() == 1 ? panels.front() : nullptr;
    }

    /// Row, column, row span and column span of a panel on its tool tab's grid.
    static std::vector<int> placeOf(QWidget* panel)
    {
        // A parent laid out by anything but a grid gives an empty vector, which fails the caller's
        // comparison instead of dereferencing null.
        auto* grid = qobject_cast<QGridLayout*>(panel->parentWidget()->layout());
        if (grid == nullptr)
            return {};
        // getItemPosition() leaves its outputs alone for an index that is not in the grid, so a
        // panel missing from it is reported as -1 four times.
        int row = -1, column = -1, rows = -1, columns = -1;
        grid->getItemPosition(grid->indexOf(panel), &row, &column, &rows, &columns);
        return {row, column, rows, columns};
    }

    // One moment of the four views, indexed like VIEWS, so that two states can be compared view by
    // view.
    struct Frames
    {
        QImage views[4];
    };

    static Frames framesOf(VisualizationModule& module)
    {
        Frames f;
        for (int v = 0; v < 4; ++v)
            f.views[v] = frameOf(module, VIEWS[v]);
        return f;
    }

    /// Pixels that differ between two frames of one view.
    static int changedPixels(const QImage& a, const QImage& b)
    {
        // Frames of unequal size cannot be compared pixel by pixel, so the whole area of the first
        // counts as changed. A null first frame has no area and gives 0, which fails the caller's
        // check.
        if (a.size() != b.size())
            return a.width() * a.height();
        int changed = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                changed += a.pixel(x, y) != b.pixel(x, y);
        return changed;
    }

    // Compares two states of the same module and requires more than 200 changed pixels in each
    // view, so a handful of stray pixels does not pass as a repaint.
    static void expectEveryViewChanged(const Frames& before, const Frames& after, const char* what)
    {
        for (int v = 0; v < 4; ++v)
        {
            // Without this check a null frame after the step would differ in size from the one
            // before and count as fully changed. The assertion leaves only this helper; the
            // calling test goes on.
            ASSERT_FALSE(after.views[v].isNull()) << what;
            EXPECT_GT(changedPixels(before.views[v], after.views[v]), 200) << what << ": view " << v;
        }
    }

    /// The four frames side by side in FELN_SCREENSHOT_DIR/<name>.png when it is set.
    static void keep(const Frames& frames, const char* name)
    {
        const char* folder = std::getenv("FELN_SCREENSHOT_DIR");
        if (folder == nullptr)
            return;
        // The sheet is as wide as the views together and as high as the tallest. Below a shorter
        // view the black fill remains visible.
        int width = 0, height = 0;
        for (const QImage& view : frames.views)
        {
            width += view.width();
            height = std::max(height, view.height());
        }
        QImage sheet(width, height, QImage::Format_RGB32);
        sheet.fill(Qt::black);
        QPainter painter(&sheet);
        int x = 0;
        for (const QImage& view : frames.views)
        {
            painter.drawImage(x, 0, view);
            x += view.width();
        }
        sheet.save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
    }

    // sendEvent() delivers the event directly, so the widget's handler has finished on return.
    // button is the one that caused the event, hence NoButton for moves; buttons are those held
    // afterwards, hence NoButton for a release.
    static void sendMouse(QWidget* view, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    // Paths written by the current test, deleted in TearDown().
    std::vector<std::string> m_Files;
};
} // namespace

TEST_F(ToolWiringGL, OnePairOfPanelsOnExplorationServesEveryTabAndFollowsTheCurrentOne)
{
    std::shared_ptr<AcquisitionModule> structural = openStructural();
    ASSERT_TRUE(structural);
    ASSERT_TRUE(ready(*structural));
    // Opened second, so its tab is the current one and the panels are first expected to show the
    // diffusion controllers.
    std::shared_ptr<DiffusionAcquisitionModule> diffusion = openDiffusion();
    ASSERT_TRUE(diffusion);
    ASSERT_TRUE(ready(*diffusion));
    VisSubModuleSingleVolumeRendererBase* structuralVolume = volumeOf(*structural);
    VisSubModuleSingleVolumeRendererBase* diffusionVolume = volumeOf(*diffusion);
    ASSERT_TRUE(structuralVolume && diffusionVolume);

    // Created once, whatever the number of modules, at (0, 1) and (1, 1).
    auto* transferFunction = onlyPanel<QToolTransferFunction>();
    auto* threshold = onlyPanel<QToolNoiseThreshold3D>();
    ASSERT_NE(transferFunction, nullptr) << "one transfer-function panel";
    ASSERT_NE(threshold, nullptr) << "one noise-threshold panel";
    // The cast makes both sides ToolBase pointers, so the registered tool is compared with the
    // very panel found in the widget tree.
    EXPECT_EQ(window->getTool("ToolTransferFunction", "Exploration"), static_cast<ToolBase*>(transferFunction));
    EXPECT_EQ(window->getTool("ToolNoiseThreshold3D", "Exploration"), static_cast<ToolBase*>(threshold));
    EXPECT_EQ(placeOf(transferFunction), std::vector<int>({0, 1, 1, 1}));
    EXPECT_EQ(placeOf(threshold), std::vector<int>({1, 1, 1, 1}));

    // The panels show the current tab's controllers.
    EXPECT_EQ(transferFunction->getController(), diffusionVolume->getControllerTransferFunctionTool());
    EXPECT_EQ(threshold->getController(), diffusionVolume->getControllerThresholdTool());
    // Tab 0 is the structural one, opened first. Switching must rebind the same panels, not create
    // new ones.
    window->setCurrentVisualizationTab(0);
    QApplication::processEvents();
    EXPECT_EQ(transferFunction->getController(), structuralVolume->getControllerTransferFunctionTool());
    EXPECT_EQ(threshold->getController(), structuralVolume->getControllerThresholdTool());
    // This pointer is used again after the tab is closed, which works because the spin box belongs
    // to the shared panel and not to a module.
    auto* spin = threshold->findChild<QSpinBox*>(QStringLiteral("m_spinBoxThreshold"));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->maximum(), MAXIMUM);

    // Closing the structural tab leaves the diffusion module's controllers bound and working.
    structuralVolume = nullptr;
    // The test gives up its own pointers first, so that its shared_ptr does not keep the
    // structural module alive beyond the closing of its tab.
    structural.reset();
    window->visualuzationTabClosed(0);
    QApplication::processEvents();
    // Assertions rather than expectations, because the edits below go through these controllers
    // and would prove nothing about the diffusion module if the panels were bound elsewhere.
    ASSERT_EQ(transferFunction->getController(), diffusionVolume->getControllerTransferFunctionTool());
    ASSERT_EQ(threshold->getController(), diffusionVolume->getControllerThresholdTool());
    ModelVolume* volume = diffusionVolume->getModelVolume();
    // The value enters through the widget and is read back from the model and then from the 3D
    // shader, covering the path from panel to rendering. The shader holds the mapped threshold,
    // not the raw 321.
    spin->setValue(321);
    EXPECT_EQ(volume->getThreshold(), 321);
    EXPECT_FLOAT_EQ(diffusionVolume->getRaycastingVolumeRenderer3D()->getRaycastingShader()->getNoiseThreshold(),
                    volume->getMappedThreshold());
    // Only the address is kept, for comparison: loading a preset through the panel's editor has to
    // put another table into the remaining volume's model.
    const felnTFBuffer* table = volume->getTransferFunction().get();
    ASSERT_TRUE(transferFunction->getTransferFunctionEditor()->loadFromFile(QStringLiteral(":/dicom_rmi_new")));
    EXPECT_NE(volume->getTransferFunction().get(), table) << "the editor still reaches the remaining module";
}

// Each step is compared with the frames of the step before it, not with the initial ones, so a
// step without effect cannot hide behind an earlier change.
TEST_F(ToolWiringGL, CurveEditsPresetsAndWindowLevelDragsRepaintTheTwoDAndThreeDViews)
{
    std::shared_ptr<AcquisitionModule> module = openStructural();
    ASSERT_TRUE(module);
    ASSERT_TRUE(ready(*module));
    auto* panel = onlyPanel<QToolTransferFunction>();
    ASSERT_NE(panel, nullptr);
    QTransferFunctionEditor* dialog = panel->getTransferFunctionEditor();
    panel->findChild<QPushButton*>(QStringLiteral("m_pushButton_FT"))->click();
    // The drag below takes its coordinates from the curve widget's size, so the dialog has to be
    // on screen first.
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }, 5000));
    const Frames initial = framesOf(*module);
    keep(initial, "0_default");

    // A curve edit: the opacity curve pulled to the top in its middle.
    ShadeWidget* alpha = dialog->getGradientEditor()->getShadeWidget(ShadeWidget::SHADE_ALPHA);
    // The drag starts at a third of the width on the lowest pixel row and goes straight up to row
    // 1. Rows count downwards, so a smaller y means a higher opacity.
    const QPoint bottom(alpha->width() / 3, alpha->height() - 1);
    sendMouse(alpha, QEvent::MouseButtonPress, bottom, Qt::LeftButton, Qt::LeftButton);
    sendMouse(alpha, QEvent::MouseMove, QPoint(bottom.x(), 1), Qt::NoButton, Qt::LeftButton);
    sendMouse(alpha, QEvent::MouseButtonRelease, QPoint(bottom.x(), 1), Qt::LeftButton, Qt::NoButton);
    const Frames edited = framesOf(*module);
    keep(edited, "1_curve_edit");
    expectEveryViewChanged(initial, edited, "a curve edit");

    // A preset.
    ASSERT_TRUE(dialog->loadFromFile(QStringLiteral(":/dicom_pet_hot_meta_blue")));
    const Frames preset = framesOf(*module);
    keep(preset, "2_preset");
    expectEveryViewChanged(edited, preset, "a preset");

    // Windowing on (the preset is no ramp: answer "No"), then right-button
    // drags on the axial view: narrower, then lower.
    {
        // Has to exist before the click: the message box is modal and would otherwise block the
        // test waiting for an answer. The braces end its life as soon as the question has been
        // dealt with.
        ModalCloser closer(QMessageBox::No);
        dialog->findChild<QCheckBox*>(QStringLiteral("m_cBWindowimg"))->click();
        QApplication::processEvents();
        EXPECT_EQ(closer.seen.size(), 1);
    }
    // Baseline for the drag. Nothing is required of the switch to windowing itself, since only the
    // drag is compared with these frames.
    const Frames windowed = framesOf(*module);
    keep(windowed, "3_windowing_on");
    auto* axial = dynamic_cast<QWidget*>(module->getRenderingSurface(VisualizationModule::VIEW_AXIAL));
    ASSERT_NE(axial, nullptr);
    const QPoint start(axial->width() / 2, axial->height() / 2);
    sendMouse(axial, QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
    // Forty moves of one pixel to the left, then fifteen downwards from there. From a start at
    // (200, 150) the pointer goes to (160, 150) and ends at (160, 165).
    for (int step = 1; step <= 40; ++step)
        sendMouse(axial, QEvent::MouseMove, start - QPoint(step, 0), Qt::NoButton, Qt::RightButton);
    // The cursor shape tells which direction the drag is following. It has to be checked while the
    // button is held, because the release brings back the arrow.
    EXPECT_EQ(axial->cursor().shape(), Qt::SizeHorCursor);
    for (int step = 1; step <= 15; ++step)
        sendMouse(axial, QEvent::MouseMove, start - QPoint(40, -step), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(axial->cursor().shape(), Qt::SizeVerCursor);
    sendMouse(axial, QEvent::MouseButtonRelease, start - QPoint(40, -15), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(axial->cursor().shape(), Qt::ArrowCursor);
    // The call fills in both values, but only the width is checked: it must end below 1000, the
    // full range of the fixture.
    int centre = 0, width = 0;
    volumeOf(*module)->getModelTransferFunction()->getWindowingFunction(centre, width);
    EXPECT_LT(width, MAXIMUM) << "the drag narrowed the window";
    const Frames dragged = framesOf(*module);
    keep(dragged, "4_window_level_drag");
    expectEveryViewChanged(windowed, dragged, "a window/level drag");
}

// Settings made while surfaces are still missing must be kept and reach the shader once it is
// there. Both module kinds go through the same steps.
TEST_F(ToolWiringGL, ThresholdAndEqualisationSetBeforeTheViewsAreReadyAreAppliedWhenTheyAre)
{
    // Kind 0 is the structural module, kind 1 the diffusion one. The first tab stays open in the
    // second round, so onlyPanel() also shows that no second panel appeared.
    for (int kind = 0; kind < 2; ++kind)
    {
        std::shared_ptr<VisualizationModule> module;
        if (kind == 0)
            module = openStructural();
        else
            module = openDiffusion();
        ASSERT_TRUE(module) << kind;
        // Precondition of the whole test: with the four views already up, the settings would be
        // applied at once and the delayed path would not be exercised.
        ASSERT_LT(module->getNumInitializedRenderingSurfaces(), 4) << "the views are not all up yet";
        VisSubModuleSingleVolumeRendererBase* volume = volumeOf(*module);
        ASSERT_NE(volume, nullptr);
        volume->getControllerThresholdTool()->setThreshold(400);
        volume->getControllerThresholdTool()->setThresholdState(true);
        volume->getControllerTransferFunctionTool()->setEqualizated(true);
        volume->getControllerTransferFunctionTool()->useEqualizedVolume();

        ASSERT_TRUE(ready(*module)) << kind;
        // Fetched after the views are ready, so the checks read the shader that is actually in
        // use.
        BaseRaycastingShader* caster = volume->getRaycastingVolumeRenderer3D()->getRaycastingShader();
        EXPECT_TRUE(volume->getModelVolume()->isEqualized()) << kind;
        EXPECT_EQ(volume->getModelVolume()->getThreshold(), 400) << kind;
        EXPECT_TRUE(caster->getStateThreshold()) << kind;
        EXPECT_FLOAT_EQ(caster->getNoiseThreshold(), volume->getModelVolume()->getMappedThreshold()) << kind;
        // Rules out that the comparison above succeeded merely because both sides are 0.
        EXPECT_GT(caster->getNoiseThreshold(), 0.0f) << kind;
        // The current tab's panel shows the equalised state.
        auto* panel = onlyPanel<QToolTransferFunction>();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->findChild<QCheckBox*>(QStringLiteral("m_checkBoxEqualization"))->isChecked()) << kind;
    }
}

namespace
{
/// The widgets whose minimum width comes closest to the window's, widest
/// first, as "class name: width" lines.
std::string widestWidgets(QWidget& window, int count)
{
    // Pairs of minimum width and label. The width is the larger of the layout's hint and the
    // explicit minimum, since a widget without a hint reports -1; hidden widgets are skipped.
    std::vector<std::pair<int, std::string>> widths;
    for (QWidget* w : window.findChildren<QWidget*>())
        if (w->isVisible())
            widths.emplace_back(std::max(w->minimumSizeHint().width(), w->minimumWidth()),
                                std::string(w->metaObject()->className()) + " " + w->objectName().toStdString());
    std::sort(widths.begin(), widths.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string lines;
    // Stops at the end of the list when fewer than count widgets are visible.
    for (int i = 0; i < count && i < static_cast<int>(widths.size()); ++i)
        lines += widths[i].second + ": " + std::to_string(widths[i].first) + "\n";
    return lines;
}
} // namespace

// A laptop's screen, 1600 pixels wide, holds the window with every panel of a
// structural and a diffusion tab and the transfer-function editor shown (the
// button that opens the editor narrows below its full 150 px when needed).
TEST_F(ToolWiringGL, TheWindowFitsSixteenHundredPixelsWithTheEditorShown)
{
    auto module = openStructural();
    ASSERT_TRUE(module);
    ASSERT_TRUE(ready(*module));
    auto* panel = onlyPanel<QToolTransferFunction>();
    ASSERT_NE(panel, nullptr);
    panel->findChild<QPushButton*>(QStringLiteral("m_pushButton_FT"))->click();
    QApplication::processEvents();
    ASSERT_TRUE(panel->getTransferFunctionEditor()->isVisible());
    // The minimum size hint is the narrowest the layout can get. The list of widgets is built only
    // if the check fails, to show which ones are in the way.
    EXPECT_LE(window->minimumSizeHint().width(), 1600) << widestWidgets(*window, 25);
    // A diffusion tab brings its own panels.
    auto diffusion = openDiffusion();
    ASSERT_TRUE(diffusion);
    ASSERT_TRUE(ready(*diffusion));
    QApplication::processEvents();
    EXPECT_LE(window->minimumSizeHint().width(), 1600) << widestWidgets(*window, 25);
    // A window cannot be resized below its minimum: if its contents needed 1650 pixels, the width
    // would come out as 1650 and not 1600.
    window->resize(1600, 1000);
    QApplication::processEvents();
    EXPECT_EQ(window->width(), 1600);
}
