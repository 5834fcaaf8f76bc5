// The "Transfer Function" panel with its editor dialog over the controllers
// of two modules: binding, curve edits reaching the volume, switching
// windowing on (the palette question and its answers), window/level drags
// through the views, conflicts, tab switches, equalisation and sensibility.
#include "tests/modules/transfer_function/EditorTestSupport.h"
#include "tests/modules/transfer_function/FileDialogDriver.h"
#include "tests/modules/transfer_function/ToolTestSupport.h"
#include "tests/shell/ModalCloser.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/ControllerMouseHandlerRendering.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QToolTransferFunction.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QTransferFunctionEditor.h"
#include "renderer/MouseEvent.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace
{
using feln_test::EventLog;
using feln_test::FakeTab;
using feln_test::Module;
using TFEvent = ModelTransferFunctionEvent;
using VolumeEvent = ModelVolumeEvent;

// ModalCloser entries are matched as box title, a bar, then the message text, so this is the part
// in front of the bar.
const QString QUESTION_TITLE = QStringLiteral("QMessageBox::question()");

// Holds one panel over two modules with different value ranges. SetUp leaves no tab current, so
// each test has to bind the module it works on.
class TransferFunctionPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application has to exist before the first widget is built. That is why the panel is
        // created here through a pointer and is not a plain member.
        feln_test::widgetApplication();
        ASSERT_TRUE(folder.isValid());
        panel = std::make_unique<QToolTransferFunction>();
        // A null tab puts the panel into its state without a controller, in which the editor
        // button is disabled.
        panel->currentVisualizationTabChanged(nullptr);
        dialog = panel->getTransferFunctionEditor();
        editor = dialog->getGradientEditor();
        // The boxes have no accessors here and are found by exact object name. A renamed widget
        // yields null instead of a compile error.
        windowing = dialog->findChild<QCheckBox*>(QStringLiteral("m_cBWindowimg"));
        grayscale = dialog->findChild<QCheckBox*>(QStringLiteral("m_cBGrayScale"));
        equalize = panel->findChild<QCheckBox*>(QStringLiteral("m_checkBoxEqualization"));
        button = panel->findChild<QPushButton*>(QStringLiteral("m_pushButton_FT"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null widget pointer.
        ASSERT_TRUE(windowing && grayscale && equalize && button);
    }

    // Two steps are needed: setController only ties the controller to its tab, and the tab change
    // then makes that pair the one shown. A test can therefore register a second module without
    // displaying it.
    void bindAndShow(FakeTab& tab, Module& module)
    {
        panel->setController(&tab, &module.transferFunctionTool);
        panel->currentVisualizationTabChanged(&tab);
    }

    /// Clicks "Windowing", answering the palette question with `answer`; the
    /// titles of the boxes seen are returned.
    QStringList clickWindowing(QMessageBox::StandardButton answer)
    {
        // The closer has to be waiting before the click, because a modal box opened by the click
        // would otherwise hold it up. It stays alive over processEvents so that a box shown late
        // is recorded too.
        ModalCloser closer(answer);
        windowing->click();
        QApplication::processEvents();
        return closer.seen;
    }

    // Plays press, a single move and release on a view. The one move carries the whole offset, so
    // the handler sees the delta (dx, dy) exactly once; y grows downwards, so a positive dy is a
    // downward drag.
    static void rightDrag(feln_test::CursorSurface& view, int dx, int dy)
    {
        MouseEvent down(200, 200, MouseEvent::RIGHT_BUTTON, MouseEvent::DEFAULT_TYPE);
        view.handleMousePressEvent(down);
        MouseEvent step(200 + dx, 200 + dy, MouseEvent::RIGHT_BUTTON, MouseEvent::DEFAULT_TYPE);
        view.handleMouseMoveEvent(step);
        MouseEvent up(200 + dx, 200 + dy, MouseEvent::RIGHT_BUTTON, MouseEvent::DEFAULT_TYPE);
        view.handleMouseReleaseEvent(up);
    }

    // Returns a copy of one curve as stored in the volume. The channels are 0 red, 1 green, 2 blue
    // and 3 opacity; `channel` indexes the array unchecked and must stay within that range.
    std::vector<float> volumePoints(Module& module, int channel) const
    {
        std::vector<float> c[4];
        module.volume.getTransferFunctionPoints(c[0], c[1], c[2], c[3]);
        return c[channel];
    }

    QTemporaryDir folder;
    // A VOI window (2048, 1000) gives the default range 1548 .. 2547.
    Module first{4095, {2048}, {1000}};
    // Without a VOI window the default palette has only two points (4 values), while that of
    // `first` has four (8 values). Tests tell the two modules apart by this.
    Module second{1000};
    FakeTab firstTab, secondTab;
    // Members are destroyed in reverse order of declaration. Keeping the panel below the modules
    // and tabs means it goes while the controllers it points to still exist.
    std::unique_ptr<QToolTransferFunction> panel; // goes before the modules
    // This and the pointers below are borrowed from the panel in SetUp. The fixture never deletes
    // them, and they are of no use once the panel is gone.
    QTransferFunctionEditor* dialog = nullptr;
    GradientEditor* editor = nullptr;
    QCheckBox* windowing = nullptr;
    QCheckBox* grayscale = nullptr;
    QCheckBox* equalize = nullptr;
    QPushButton* button = nullptr;
};
} // namespace

TEST_F(TransferFunctionPanelTest, ItsButtonOpensTheEditorOfTheBoundModuleOnly)
{
    EXPECT_FALSE(button->isEnabled()) << "no controller yet";
    EXPECT_FALSE(dialog->isVisible());

    bindAndShow(firstTab, first);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(dialog->isVisible()) << "the editor opens on request";
    EXPECT_EQ(dialog->getControllerTFTool(), &first.transferFunctionTool);
    EXPECT_TRUE(panel->isSynchronized());
    // Curves are flat lists of x, y pairs with both values between 0 and 1. The y value runs
    // downwards as on the widget: 1 is the bottom (black or transparent) and 0 the top.
    const std::vector<float> defaults = first.volume.getDefaultTransferFunctionPoints();
    ASSERT_EQ(editor->getRedPointsAsVector().size(), defaults.size());
    for (std::size_t i = 0; i < defaults.size(); ++i)
        EXPECT_NEAR(editor->getAlphaPointsAsVector()[i], defaults[i], 1e-5) << "the module's points are loaded";

    button->click();
    EXPECT_TRUE(dialog->isVisible());
    // The open state is kept in the controller, not only in the dialog. This is what lets the
    // editor come back when its tab does.
    EXPECT_TRUE(first.transferFunctionTool.getViewGradientFunctionEditor());

    // Another tab keeps its own: the editor closes and comes back with the first tab.
    bindAndShow(secondTab, second);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(second.transferFunctionTool.getViewGradientFunctionEditor());
    // Only the tab changes here, without another click on the button: the flag remembered by the
    // first controller is enough to reopen the dialog.
    panel->currentVisualizationTabChanged(&firstTab);
    EXPECT_TRUE(dialog->isVisible());

    panel->currentVisualizationTabChanged(nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(TransferFunctionPanelTest, ACurveEditBecomesTheVolumesTableAndPoints)
{
    bindAndShow(firstTab, first);
    button->click();
    // Lets the dialog finish showing before the drag positions are worked out from the curve
    // widget's size.
    QApplication::processEvents();
    // The log starts after binding and opening, so events caused by loading the module's points
    // are not counted as results of the drag.
    EventLog<ModelVolume, VolumeEvent> events(&first.volume, {VolumeEvent::TRANSFER_FUNCTION});
    // Kept only to compare addresses: an edit has to install a new buffer rather than write into
    // the old one.
    const felnTFBuffer* before = first.volume.getTransferFunction().get();

    ShadeWidget* alpha = editor->getShadeWidget(ShadeWidget::SHADE_ALPHA);
    // Drags at half the width from just above the bottom edge to just below the top. Half the
    // width corresponds to entry 2048 of the 4096 table entries, and the top means full opacity.
    feln_test::drag(alpha, QPoint(alpha->width() / 2, alpha->height() - 2), QPoint(alpha->width() / 2, 2));
    ASSERT_GE(events.seen.size(), 1u);
    ASSERT_NE(first.volume.getTransferFunction().get(), before);
    EXPECT_EQ(first.volume.getTransferFunction()->getBufferSize(), 4096);
    // The table and the curve points are separate data in the volume. Both have to follow the
    // edit, or the curve reloaded later would not match the picture.
    EXPECT_EQ(volumePoints(first, 3), editor->getAlphaPointsAsVector());
    EXPECT_GT(first.tables.entry(2048, 3), 200) << "the middle entry is now nearly opaque";
    EXPECT_TRUE(second.tables.tables == 0) << "the other module is untouched";
}

TEST_F(TransferFunctionPanelTest, AnsweringNoStartsWindowingFromTheDefaultPalette)
{
    bindAndShow(firstTab, first);
    // A coloured palette is loaded first because a grey ramp is accepted as it is and would bring
    // up no question.
    ASSERT_TRUE(dialog->loadFromFile(QStringLiteral(":/dicom_pet")));
    const QStringList seen = clickWindowing(QMessageBox::No);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen.at(0).startsWith(QUESTION_TITLE + "|The current color palette is not in windowing format"));

    const std::vector<float> defaults = first.volume.getDefaultTransferFunctionPoints();
    ASSERT_EQ(defaults.size(), 8u) << "below, ramp and above the VOI window";
    // The same points are expected in all four channels, so the opacity follows the window just as
    // the colours do.
    for (int channel = 0; channel < 4; ++channel)
    {
        const std::vector<float> stored = volumePoints(first, channel);
        ASSERT_EQ(stored.size(), defaults.size()) << "channel " << channel;
        for (std::size_t i = 0; i < defaults.size(); ++i)
            EXPECT_NEAR(stored[i], defaults[i], 1e-5) << "channel " << channel << " value " << i;
    }
    // The editor is checked apart from the volume: the new palette has to be visible in the curves
    // as well as stored.
    const std::vector<float> red = editor->getRedPointsAsVector();
    ASSERT_EQ(red.size(), defaults.size());
    for (std::size_t i = 0; i < defaults.size(); ++i)
        EXPECT_NEAR(red[i], defaults[i], 1e-5) << "value " << i;
    EXPECT_EQ(editor->getGreenPointsAsVector(), red);
    EXPECT_EQ(editor->getBluePointsAsVector(), red);
    // The controller's state, the mouse handler's attachment and the check box have to agree. If
    // one lagged behind, drags would do nothing or the box would show the wrong mode.
    EXPECT_TRUE(first.transferFunctionTool.getWindowingState());
    EXPECT_TRUE(first.transferFunctionTool.getWindowLevelHandler()->isAttached());
    EXPECT_TRUE(windowing->isChecked());
    EXPECT_FALSE(grayscale->isEnabled()) << "the grayscale box is locked while windowing";
    EXPECT_TRUE(grayscale->isChecked()) << "window/level works on a grey image";
    EXPECT_TRUE(dialog->findChild<QFrame*>(QStringLiteral("m_frameSensibilityWindowing"))->isEnabled());
}

// Three ways of not going through with the switch have to end alike: Cancel, an abandoned file
// dialog and a save that fails. The click has already checked the box by then, so the panel has to
// take that back.
TEST_F(TransferFunctionPanelTest, CancelOrAFailedSaveLeavesWindowingOffAndTheCurvesAsTheyWere)
{
    bindAndShow(firstTab, first);
    ASSERT_TRUE(dialog->loadFromFile(QStringLiteral(":/dicom_pet")));
    const std::vector<float> red = editor->getRedPointsAsVector();
    // The number of tables received so far shows whether anything reached the volume, even a table
    // equal to the current one.
    const int tables = first.tables.tables;

    EXPECT_EQ(clickWindowing(QMessageBox::Cancel).size(), 1);
    EXPECT_FALSE(windowing->isChecked());
    EXPECT_FALSE(first.transferFunctionTool.getWindowingState());
    EXPECT_EQ(editor->getRedPointsAsVector(), red);
    EXPECT_EQ(first.tables.tables, tables);

    // "Yes" asks for a file to save to; cancelling that dialog is a Cancel.
    {
        feln_test::FileDialogDriver cancelSave({QString()});
        // The message boxes and the file dialog are counted separately: one question from the
        // closer, one caption from the driver.
        EXPECT_EQ(clickWindowing(QMessageBox::Yes).size(), 1);
        EXPECT_EQ(cancelSave.captions.size(), 1);
    }
    EXPECT_FALSE(windowing->isChecked());
    EXPECT_FALSE(first.transferFunctionTool.getWindowingState());
    EXPECT_EQ(editor->getRedPointsAsVector(), red);
    EXPECT_EQ(first.tables.tables, tables);

    // A save that fails is told and counts as Cancel too.
    {
        // The temporary folder is new and has no such subfolder, so the file cannot be created and
        // the save fails on every platform.
        feln_test::FileDialogDriver failingSave({folder.filePath(QStringLiteral("missing/folder/pet.tff"))});
        EXPECT_EQ(clickWindowing(QMessageBox::Yes).size(), 2) << "the question, then the failed save";
    }
    EXPECT_FALSE(first.transferFunctionTool.getWindowingState());
    EXPECT_EQ(editor->getRedPointsAsVector(), red);
}

TEST_F(TransferFunctionPanelTest, AnsweringYesSavesThePaletteFirst)
{
    bindAndShow(firstTab, first);
    ASSERT_TRUE(dialog->loadFromFile(QStringLiteral(":/dicom_pet")));
    const QString saved = folder.filePath(QStringLiteral("pet.tff"));
    {
        // The driver has to be in place before the click, since the file dialog opens while the
        // question's answer is still being handled.
        feln_test::FileDialogDriver save({saved});
        clickWindowing(QMessageBox::Yes);
    }
    // The file is read back with the file class rather than loaded into the dialog, because
    // loading a palette there would switch windowing off again.
    TransferFunctionFile::Curves curves;
    QString error;
    ASSERT_TRUE(TransferFunctionFile::read(saved, curves, error)) << error.toStdString();
    // 14 values are seven points. The window ramp has 8 values, so the size alone shows that the
    // file was written before the curves were replaced.
    EXPECT_EQ(curves[1].size(), 14u) << "the PET palette's green curve, saved before the change";
    EXPECT_TRUE(first.transferFunctionTool.getWindowingState());
}

TEST_F(TransferFunctionPanelTest, ARightDragOnATwoDViewMovesTheWindowByTheStep)
{
    bindAndShow(firstTab, first);
    ASSERT_TRUE(dialog->loadFromFile(QStringLiteral(":/dicom_pet")));
    clickWindowing(QMessageBox::No);
    int centre = 0, width = 0;
    // The default range 1548 .. 2547 gives the width 2547 - 1548 = 999. Its middle is 2047.5,
    // which becomes 2047 as a whole number.
    first.transferFunction.getWindowingFunction(centre, width);
    ASSERT_EQ(centre, 2047);
    ASSERT_EQ(width, 999);
    const int tables = first.tables.tables;

    rightDrag(first.views.axial, 0, 10); // 0 .. 4095 on 512 x 400: step 10
    first.transferFunction.getWindowingFunction(centre, width);
    EXPECT_EQ(centre, 2037) << "a downward step lowers the centre by one step";
    EXPECT_EQ(width, 999);
    EXPECT_EQ(first.tables.tables, tables + 4) << "the ramp reaches the volume as four tables";
    // The first recorded cursor is the one set by the move. The last one would be the arrow, which
    // the release restores.
    EXPECT_EQ(first.views.axial.cursors.front(), 5) << "the vertical-resize cursor during the step";

    // The second drag uses another view on purpose: the three 2D views share one window, so it
    // continues from 2037 and 999 and only widens to 1009.
    rightDrag(first.views.sagittal, 10, 0);
    first.transferFunction.getWindowingFunction(centre, width);
    EXPECT_EQ(centre, 2037);
    EXPECT_EQ(width, 1009);

    // The volume shows the window: black below it, white above, the ramp grey.
    const std::vector<float> red = editor->getRedPointsAsVector();
    // A window (c, w) runs from c - 0.5 - (w - 1) / 2 to c - 0.5 + (w - 1) / 2. With 2037 and 1009
    // that is 1532.5 .. 2540.5, stored as fractions of 4095: about 0.374 and 0.620.
    EXPECT_NEAR(red[2], (2037 - 0.5 - 504) / 4095.0, 1e-5);
    EXPECT_NEAR(red[4], (2037 - 0.5 + 504) / 4095.0, 1e-5);
    EXPECT_EQ(editor->getGreenPointsAsVector(), red);
    // Entry 1000 lies below 1532.5 and entry 3500 above 2540.5, so they show the two flat parts of
    // the ramp.
    EXPECT_EQ(first.tables.entry(1000, 0), 0);
    EXPECT_GT(first.tables.entry(3500, 0), 240);
    // Entry 2037 is halfway up the ramp, about 128 of 255. The limits are wide because the table
    // is sampled from a curve drawn in whole pixels.
    const int middle = first.tables.entry(2037, 0);
    EXPECT_GT(middle, 60);
    EXPECT_LT(middle, 200);
    EXPECT_EQ(first.tables.entry(2037, 1), middle) << "grey";
    EXPECT_EQ(first.tables.entry(2037, 2), middle);
}

TEST_F(TransferFunctionPanelTest, TheRampTheEditorDrewNeedsNoConversionWhenWindowingComesBack)
{
    bindAndShow(firstTab, first);
    ASSERT_TRUE(dialog->loadFromFile(QStringLiteral(":/dicom_pet")));
    clickWindowing(QMessageBox::No);
    // Narrows the window from 999 to 989 so that the ramp no longer equals the default one.
    // Without this step, a ramp that was reset could not be told from one that was kept.
    rightDrag(first.views.axial, -10, 0);
    const std::vector<float> ramp = editor->getRedPointsAsVector();
    EXPECT_TRUE(clickWindowing(QMessageBox::Cancel).isEmpty()) << "switching off asks nothing";
    EXPECT_FALSE(first.transferFunctionTool.getWindowingState());

    // Cancel is the telling answer here: if the question did appear, windowing would stay off and
    // the checks below would fail too.
    const QStringList seen = clickWindowing(QMessageBox::Cancel);
    EXPECT_TRUE(seen.isEmpty()) << "the editor's own ramp is recognised: " << seen.join(" / ").toStdString();
    EXPECT_TRUE(first.transferFunctionTool.getWindowingState());
    const std::vector<float> kept = editor->getRedPointsAsVector();
    ASSERT_EQ(kept.size(), ramp.size());
    for (std::size_t i = 0; i < ramp.size(); ++i)
        EXPECT_NEAR(kept[i], ramp[i], 1e-5);
}

// The default grey palette (two points) is already a ramp: windowing starts
// on it at once, with no notice to wait for.
TEST_F(TransferFunctionPanelTest, AGreyRampWithFewPointsIsConvertedWithoutANotice)
{
    bindAndShow(secondTab, second); // no VOI window: the default points are the two ends
    ASSERT_EQ(editor->getRedPointsAsVector().size(), 4u);
    // No box is expected. The Ok answer is there so that a notice would be closed and listed
    // instead of blocking the test.
    const QStringList seen = clickWindowing(QMessageBox::Ok);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(" / ").toStdString();
    EXPECT_EQ(editor->getRedPointsAsVector().size(), 8u) << "re-converted to the four-point ramp";
    EXPECT_EQ(volumePoints(second, 0).size(), 8u);
    EXPECT_TRUE(second.transferFunctionTool.getWindowingState());
}

TEST_F(TransferFunctionPanelTest, TheWindowingBoxFollowsTheTabWithoutAnyQuestion)
{
    // The second module is registered but not made current, so that the later tab change finds its
    // controller.
    panel->setController(&secondTab, &second.transferFunctionTool);
    bindAndShow(firstTab, first);
    ASSERT_TRUE(dialog->loadFromFile(QStringLiteral(":/dicom_pet")));
    clickWindowing(QMessageBox::No);
    ASSERT_TRUE(windowing->isChecked());

    // One closer spans both tab changes. Setting the box from code must not act like a click,
    // which would ask the question or switch the other module's windowing.
    ModalCloser closer(QMessageBox::Cancel);
    panel->currentVisualizationTabChanged(&secondTab);
    EXPECT_FALSE(windowing->isChecked());
    EXPECT_TRUE(grayscale->isEnabled());
    panel->currentVisualizationTabChanged(&firstTab);
    EXPECT_TRUE(windowing->isChecked());
    EXPECT_FALSE(grayscale->isEnabled());
    QApplication::processEvents();
    EXPECT_TRUE(closer.seen.isEmpty());
    // Unchecking the box for the second tab must not be written back to the first controller, nor
    // checking it again to the second.
    EXPECT_TRUE(first.transferFunctionTool.getWindowingState());
    EXPECT_FALSE(second.transferFunctionTool.getWindowingState());
}

TEST_F(TransferFunctionPanelTest, AConflictingFeatureSwitchesWindowingOffAndUnchecksTheBox)
{
    bindAndShow(firstTab, first);
    ASSERT_TRUE(dialog->loadFromFile(QStringLiteral(":/dicom_pet")));
    clickWindowing(QMessageBox::No);
    // The feature has to be known to the manager before it can be activated. It is added with no
    // restrictions of its own, so the conflict comes from the list that windowing registered.
    first.states.addStateWithRestrictions("MULTIPLANAR", {});
    first.states.activateFeature("MULTIPLANAR", -1);
    // Nothing was clicked: the change runs from the state manager to the controller and from there
    // to the box and the grayscale lock.
    EXPECT_FALSE(first.transferFunctionTool.getWindowingState());
    EXPECT_FALSE(windowing->isChecked());
    EXPECT_TRUE(grayscale->isEnabled());
}

TEST_F(TransferFunctionPanelTest, LoadingAFileSwitchesWindowingOff)
{
    bindAndShow(firstTab, first);
    ASSERT_TRUE(dialog->loadFromFile(QStringLiteral(":/dicom_pet")));
    clickWindowing(QMessageBox::No);
    // A loaded palette need not be a ramp, so the mode has to end with it. No closer is waiting
    // here, because loading is expected to ask nothing.
    ASSERT_TRUE(dialog->loadFromFile(QStringLiteral(":/dicom_rmi_new")));
    EXPECT_FALSE(windowing->isChecked());
    EXPECT_FALSE(first.transferFunctionTool.getWindowingState());
    EXPECT_FALSE(first.transferFunctionTool.getWindowLevelHandler()->isAttached());
    // 10 values are five points, which cannot be the ramp's 8, so the preset itself was stored.
    EXPECT_EQ(volumePoints(first, 0).size(), 10u) << "the preset reached the volume";
}

TEST_F(TransferFunctionPanelTest, EqualisationTogglesReachBothModelsOncePerChange)
{
    bindAndShow(firstTab, first);
    // Two models take part: one holds the equalisation flag, the other the volume's intensity map.
    // Each has to be notified once per toggle, hence two events after on and off.
    EventLog<ModelTransferFunction, TFEvent> flag(&first.transferFunction, {TFEvent::EQUALIZATION});
    EventLog<ModelVolume, VolumeEvent> map(&first.volume, {VolumeEvent::USHORT_DATA});
    equalize->setChecked(true);
    EXPECT_TRUE(first.volume.isEqualized());
    equalize->setChecked(false);
    EXPECT_FALSE(first.volume.isEqualized());
    EXPECT_EQ(flag.seen.size(), 2u);
    EXPECT_EQ(map.seen.size(), 2u);
    // QCheckBox emits no toggle when the state stays the same, so nothing reaches the controller.
    equalize->setChecked(false);
    EXPECT_EQ(flag.seen.size(), 2u) << "its current value changes nothing";
}

// The controller starts at 100, but the spin box goes no higher than 99. The clamped value has to
// be written back to the controller and the editor, or they would work with a step the box does
// not show.
TEST_F(TransferFunctionPanelTest, TheFirstRefreshBringsTheSensibilityIntoTheBoxsRange)
{
    EXPECT_EQ(first.transferFunctionTool.getSensibilityStepForWindowing(), 100);
    bindAndShow(firstTab, first);
    EXPECT_EQ(dialog->findChild<QSpinBox*>(QStringLiteral("m_sBoxSensibilityWindowing"))->value(), 99);
    EXPECT_EQ(first.transferFunctionTool.getSensibilityStepForWindowing(), 99);
    EXPECT_EQ(editor->getWindowStep(), 99);
}

TEST_F(TransferFunctionPanelTest, AVolumeWithoutARangeHasNoWindowing)
{
    // A local module is destroyed at the end of the test body, before the fixture's panel. The
    // panel therefore has to let go of it in the last line.
    Module empty(0);
    FakeTab tab;
    bindAndShow(tab, empty);
    EXPECT_FALSE(windowing->isEnabled());
    {
        ModalCloser closer(QMessageBox::No);
        // click() does nothing on a disabled box, so it is enabled by force to reach the
        // controller's own check of the range.
        windowing->setEnabled(true); // even if the box is reached
        windowing->click();
        QApplication::processEvents();
    }
    EXPECT_FALSE(windowing->isChecked());
    EXPECT_FALSE(empty.transferFunctionTool.getWindowingState());
    // Positions are fractions of the maximum. With a maximum of 0 a plain division would give
    // infinite or undefined values.
    for (float value : editor->getRedPointsAsVector())
        EXPECT_TRUE(std::isfinite(value));
    panel->currentVisualizationTabChanged(nullptr); // the module goes before the panel
}
