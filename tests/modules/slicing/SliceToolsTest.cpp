// The slice tools of one tab without a display: the slice animation, the
// slice orientation, the 2D slice panel and the "Anatomy Slicing" controller
// with its press handlers, over the models a slicing sub-module creates,
// and their panels (widgets, under Xvfb).
#include "modules/visualization/submodules/slicing/CommonObjects2DSlice.h"
#include "modules/visualization/submodules/slicing/EventHandler2DSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSliceUIState.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"
#include "modules/visualization/submodules/slicing/tools/Controller2D3DSlicingTool.h"
#include "modules/visualization/submodules/slicing/tools/Controller2DSliceToolTab.h"
#include "modules/visualization/submodules/slicing/tools/ControllerMouseHandler2D3DSlicing.h"
#include "modules/visualization/submodules/slicing/tools/ControllerToolSliceAnimation.h"
#include "modules/visualization/submodules/slicing/tools/ControllerToolSliceOrientation.h"
#include "modules/visualization/submodules/slicing/tools/QTool2D3DSlicing.h"
#include "modules/visualization/submodules/slicing/tools/QTool2DSlice.h"
#include "modules/visualization/submodules/slicing/tools/QToolSliceAnimation.h"
#include "modules/visualization/submodules/slicing/tools/QToolSliceOrientation.h"
#include "modules/visualization/submodules/slicing/tools/UIFactory2D3DSlicingQt.h"
#include "modules/visualization/submodules/slicing/tools/UIFactory2DSliceQt.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/StateManager.h"
#include "shell/framework/VisualizationTab.h"
#include "tests/modules/ModelTestSupport.h"
#include "tests/modules/PanelTestSupport.h"
#include "tests/renderer/RecordingDoubles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Clip = Model3DClipping;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using feln_test::FakeTab;

using feln_test::EventRecorder;
using feln_test::UNIT_SCALE;

/// The slice objects of one tab, wired as the slicing sub-module wires them,
/// over a volume of nx x ny x nz voxels, with four recorded views.
struct Tab
{
    // Declared ahead of rendering3D, which receives this array in its initialiser. Members are
    // built in declaration order, so moving it further down would hand over unset sizes.
    std::uint16_t dims[3];
    FakeTab tab;
    StateManager manager;
    // The four recording surfaces below take the journal in their initialisers, so it stays above
    // them.
    Journal journal;
    RecordingSurface view3D{journal, "3d", nullptr};
    RecordingSurface axial{journal, "axial", nullptr};
    RecordingSurface coronal{journal, "coronal", nullptr};
    RecordingSurface sagittal{journal, "sagittal", nullptr};
    RenderingSurfaceSet views;
    Model3DClipping clipping;
    Model2DSlice slice;
    Model2DSliceUIState sliceState;
    SliceSynchronizer synchronizer;
    Model2DRendering rendering2D{UNIT_SCALE};
    Model3DRendering rendering3D;
    // Takes the addresses of the models, the synchroniser, the views and the two rendering models
    // above. It stays below them and above sliceHandler, which is built from it.
    CommonObjects2DSlice common;
    EventHandler2DSlice sliceHandler;

    // The inner parentheses around prepare() and &common make a comma expression: prepare runs
    // first and the handler then gets &common as its single argument. The models are therefore
    // built, sized and registered before the handler is constructed, and a body in the braces
    // would run too late for that.
    Tab(std::uint16_t nx, std::uint16_t ny, std::uint16_t nz)
        : dims{nx, ny, nz}
        , rendering3D(UNIT_SCALE, dims)
        , common(&clipping, &slice, &sliceState, &synchronizer, &views, &rendering2D, &rendering3D)
        , sliceHandler((prepare(), &common))
    {
    }

    void prepare()
    {
        views.setRenderingSurface3D(&view3D);
        views.setRenderingSurfaceAxial(&axial);
        views.setRenderingSurfaceCoronal(&coronal);
        views.setRenderingSurfaceSagittal(&sagittal);
        // The manager is handed over before the activation state is set, since a feature model
        // needs its record in the manager for a switch to have an effect.
        clipping.setStateManager(&manager);
        clipping.setActivated(false);
        // Left-right takes x, bottom-top y and back-front z, the same sizes that the sagittal,
        // coronal and axial slices get below. The synchroniser copies slice numbers to clipping
        // positions, so the paired intervals have to agree.
        clipping.setLeftRightInterval(1, dims[0]);
        clipping.setBottomTopInterval(1, dims[1]);
        clipping.setBackFrontInterval(1, dims[2]);
        clipping.resetClipping();
        // The clipping model is notified without naming an event, unlike the slice model, whose
        // setters return the event to pass on.
        clipping.notify(nullptr);
        slice.setAxialInterval(1, dims[2]);
        slice.setCoronalInterval(1, dims[1]);
        slice.setSagittalInterval(1, dims[0]);
        // The returned event is dropped, as the slice handler does not exist yet at this point.
        // Each slice starts at half its size, for example 15 of 30.
        slice.resetSlices();
        sliceState.setStateManager(&manager);
        sliceState.setActivated(true);
        synchronizer.setModel2DSlice(&slice);
        synchronizer.setModel3DClipping(&clipping);
        synchronizer.setStateManager(&manager);
        rendering3D.setStateManager(&manager);
        // As a default feature it comes back by itself when a feature that restricts it is
        // switched off; the clipping tests rely on that.
        manager.addDefaultFeature("2DSLICE_TO_3DCLIPPING_SYNC");
    }

    // The three readers use the view order, so they return the number that was set, whatever the
    // voxel order. They return int to fit the tables and the vectors compared below.
    int axialSlice() const { return slice.getAxialSlice(Model2DSlice::VIEW_ORDER); }
    int coronalSlice() const { return slice.getCoronalSlice(Model2DSlice::VIEW_ORDER); }
    int sagittalSlice() const { return slice.getSagittalSlice(Model2DSlice::VIEW_ORDER); }
    /// left, right, bottom, top, back, front as stored.
    std::vector<int> box() const
    {
        // Tests index this vector: 0 is left, 3 top and 4 back, the sides that the slices cut in
        // radiological order. Bottom and top run downwards, so a whole volume has bottom at the y
        // size and top at 1.
        return {clipping.getLeftClipping(Clip::STORED),   clipping.getRightClipping(Clip::STORED),
                clipping.getBottomClipping(Clip::STORED), clipping.getTopClipping(Clip::STORED),
                clipping.getBackClipping(Clip::STORED),   clipping.getFrontClipping(Clip::STORED)};
    }
    /// The whole volume in the radiological frame.
    std::vector<int> wholeBox() const { return {1, dims[0], dims[1], 1, 1, dims[2]}; }
};

/// The "Anatomy Slicing" controller wired as the sub-module wires it.
struct SlicingController : Controller2D3DSlicingTool
{
    // The controller receives addresses of the Tab's members, so the Tab has to outlive it; the
    // tests declare the Tab first.
    explicit SlicingController(Tab& t)
    {
        setModel3DClipping(&t.clipping);
        setModel2DSlice(&t.slice);
        setModel2DSliceUIState(&t.sliceState);
        setSliceSynchronizer(&t.synchronizer);
        setRenderingSurfaceSet(&t.views);
        setModel3DRendering(&t.rendering3D);
    }
};

// Both wait in the event loop (a 5 ms timer wakes it to look at the
// condition) rather than spinning on a whole core.
bool waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    // WaitForMoreEvents blocks until something arrives. Without this repeating timer a quiet event
    // loop could block past the deadline without looking at the condition again.
    wake.start(5);
    // The condition is tested before any event is handled, so one that already holds returns at
    // once. The final test after the loop still accepts a condition that came true during the last
    // round.
    while (!condition() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return condition();
}

void sleepProcessing(int milliseconds)
{
    // The condition never holds, so the full time passes while events are still handled. A timer
    // that should have been stopped would therefore fire and show its effect.
    waitUntil([] { return false; }, milliseconds);
}

template <class W>
W* child(QWidget& panel, const char* name)
{
    // Looks the widget up by type and object name, so names have to match the panel's spelling
    // exactly. A miss is recorded as a test failure with the name, and null is returned.
    W* w = panel.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}
} // namespace

// ---------------------------------------------------------------- animation

TEST(SliceAnimationTest, PagingWrapsAtBothEndsOfTheFocusedView)
{
    // Three different sizes, so a step that used another axis's interval would end on a different
    // number: sagittal wraps at 181, coronal at 200, and the last axial slice is 100.
    Tab t(181, 200, 100);
    ControllerToolSliceAnimation controller(&t.common);
    struct Case
    {
        // A row focuses a view, places its slice at start and takes one step. The read pointer
        // names the axis: it selects the setter for the start value as well as the result to
        // compare.
        void (RenderingSurfaceSet::*focus)();
        int start;
        void (ControllerToolSliceAnimation::*step)();
        int expected;
        int (Tab::*read)() const;
    };
    using C = ControllerToolSliceAnimation;
    const Case cases[] = {
        {&RenderingSurfaceSet::setFocusSagittal, 181, &C::setNextSlice, 1, &Tab::sagittalSlice},
        {&RenderingSurfaceSet::setFocusSagittal, 1, &C::setPreviousSlice, 181, &Tab::sagittalSlice},
        {&RenderingSurfaceSet::setFocusSagittal, 50, &C::setNextSlice, 51, &Tab::sagittalSlice},
        {&RenderingSurfaceSet::setFocusSagittal, 50, &C::setPreviousSlice, 49, &Tab::sagittalSlice},
        {&RenderingSurfaceSet::setFocusAxial, 40, &C::setLastSlice, 100, &Tab::axialSlice},
        {&RenderingSurfaceSet::setFocusAxial, 40, &C::setFirstSlice, 1, &Tab::axialSlice},
        {&RenderingSurfaceSet::setFocusCoronal, 200, &C::setNextSlice, 1, &Tab::coronalSlice},
        {&RenderingSurfaceSet::setFocusCoronal, 7, &C::setPreviousSlice, 6, &Tab::coronalSlice},
    };
    for (const Case& c : cases)
    {
        (t.views.*c.focus)();
        // Remembered to show that paging leaves the focus alone; with a lost focus the next step
        // would page another view or none.
        const int focus = t.views.getFocus();
        if (c.read == &Tab::sagittalSlice)
            t.slice.notify(t.slice.setSagittalSlice(static_cast<std::uint16_t>(c.start)), nullptr);
        else if (c.read == &Tab::axialSlice)
            t.slice.notify(t.slice.setAxialSlice(static_cast<std::uint16_t>(c.start)), nullptr);
        else
            t.slice.notify(t.slice.setCoronalSlice(static_cast<std::uint16_t>(c.start)), nullptr);
        (controller.*c.step)();
        EXPECT_EQ((t.*c.read)(), c.expected) << "focus " << focus << " from " << c.start;
        EXPECT_EQ(t.views.getFocus(), focus) << "the paged view keeps the focus";
    }
}

TEST(SliceAnimationTest, PagingWithThe3DViewOrNoViewFocusedChangesNothing)
{
    Tab t(20, 20, 20);
    ControllerToolSliceAnimation controller(&t.common);
    EventRecorder<Model2DSlice, Model2DSliceEvent> events;
    t.slice.subscribe(&events, Model2DSliceEvent::SLICE_CHANGED);
    // The first round runs before any view was focused, the second with the 3D view focused. The
    // order matters because the focus is not cleared again.
    for (bool focus3D : {false, true})
    {
        if (focus3D)
            t.views.setFocus3D();
        controller.setFirstSlice();
        controller.setLastSlice();
        controller.setPreviousSlice();
        controller.setNextSlice();
    }
    // An empty recorder also rules out a slice that moved and came back, which the final positions
    // alone would not show.
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(std::vector<int>({t.axialSlice(), t.coronalSlice(), t.sagittalSlice()}), std::vector<int>({10, 10, 10}));
}

TEST(SliceAnimationTest, WhileSynchronisingNextSelectsTheViewsPairingBeforeTheSliceMoves)
{
    Tab t(64, 64, 64);
    ControllerToolSliceAnimation controller(&t.common);
    t.synchronizer.notify(t.synchronizer.setSynchronizationActivated(true), nullptr);
    // The axial slice is 64 / 2 = 32, so this pairing writes 32 to back and gives the step below
    // an old cut to replace.
    t.synchronizer.notify(t.synchronizer.enableSyncOnlyAxialAndBackFront(true), nullptr);
    EXPECT_EQ(t.box()[4], 32) << "the axial pairing copies the axial slice to back";

    t.views.setFocusCoronal();
    // The step selects the coronal pairing and then moves 32 to 33, so the new number goes to top.
    // Back returns to 1, because a cut left by the previous pairing does not stay.
    controller.setNextSlice();
    EXPECT_TRUE(t.synchronizer.isSyncCoronalAndBottomTopEnabled());
    EXPECT_EQ(t.coronalSlice(), 33);
    std::vector<int> expected = t.wholeBox();
    expected[3] = 33; // top follows the coronal slice; back was reset
    EXPECT_EQ(t.box(), expected);
}

class SliceAnimationPanel : public ::testing::Test
{
protected:
    // Declared first because Qt needs an application object before a widget is built, and the
    // panel is a member. The comma expression makes the call and stores true only to have
    // something to initialise.
    const bool m_Application = (feln_test::widgetApplication(), true);
    Tab t{30, 30, 30};
    ControllerToolSliceAnimation controller{&t.common};
    // Declared after the tab and the controller, so it is destroyed before them.
    QToolSliceAnimation panel;
    std::vector<QPushButton*> buttons()
    {
        return {child<QPushButton>(panel, "m_pushButtonFirst"), child<QPushButton>(panel, "m_pushButtonPlay"),
                child<QPushButton>(panel, "m_pushButtonLast"),  child<QPushButton>(panel, "m_pushButtonBack"),
                child<QPushButton>(panel, "m_pushButtonPause"), child<QPushButton>(panel, "m_pushButtonNext")};
    }
    // Asks whether the six buttons are all in the given state. With a mixture both
    // allEnabled(true) and allEnabled(false) return false, so one is not the negation of the
    // other.
    bool allEnabled(bool enabled)
    {
        for (QPushButton* b : buttons())
            if (b->isEnabled() != enabled)
                return false;
        return true;
    }
};

TEST_F(SliceAnimationPanel, ButtonsFollowTheShownControllerAndItsTwoDSlicing)
{
    EXPECT_TRUE(allEnabled(false)) << "no controller";
    panel.currentVisualizationTabChanged(&t.tab);
    panel.setController(&t.tab, &controller);
    EXPECT_TRUE(allEnabled(true));
    // The buttons page whichever view has the focus. With 30 axial slices, Last gives 30, Next
    // wraps to 1, Back wraps to 30 and First gives 1.
    t.views.setFocusAxial();
    child<QPushButton>(panel, "m_pushButtonLast")->click();
    EXPECT_EQ(t.axialSlice(), 30);
    child<QPushButton>(panel, "m_pushButtonNext")->click();
    EXPECT_EQ(t.axialSlice(), 1);
    child<QPushButton>(panel, "m_pushButtonBack")->click();
    EXPECT_EQ(t.axialSlice(), 30);
    child<QPushButton>(panel, "m_pushButtonFirst")->click();
    EXPECT_EQ(t.axialSlice(), 1);

    // The buttons follow "2D_SLICE" of the shown tab at once (the oblique
    // plane switched on and off on another tool tab, for example).
    t.sliceState.setActivated(false);
    // No tab change is made before this check, so the panel has to hear the state change itself.
    EXPECT_TRUE(allEnabled(false));
    t.sliceState.setActivated(true);
    EXPECT_TRUE(allEnabled(true));
    panel.currentVisualizationTabChanged(&t.tab);
    EXPECT_TRUE(allEnabled(true));

    // A tab that is not shown changes nothing in the panel.
    Tab other{30, 30, 30};
    ControllerToolSliceAnimation hidden{&other.common};
    panel.setController(&other.tab, &hidden);
    // The panel holds both controllers now, but only the shown tab's state may reach the buttons.
    // Showing the other tab below then picks up its switched off state.
    other.sliceState.setActivated(false);
    EXPECT_TRUE(allEnabled(true));
    panel.currentVisualizationTabChanged(&other.tab);
    EXPECT_TRUE(allEnabled(false));
    other.sliceState.setActivated(true);
    EXPECT_TRUE(allEnabled(true));
    panel.currentVisualizationTabChanged(&t.tab);
    // The other tab and its controller are locals that end before the fixture's panel. The panel
    // goes back to the fixture's tab and drops their entry while both still exist.
    panel.removeController(&other.tab, &hidden);
}

TEST_F(SliceAnimationPanel, PlayPagesEvery100MsUntilPauseAndPlayTwiceKeepsOneTimer)
{
    panel.currentVisualizationTabChanged(&t.tab);
    panel.setController(&t.tab, &controller);
    t.views.setFocusSagittal();
    QPushButton* play = child<QPushButton>(panel, "m_pushButtonPlay");
    play->click();
    // The second click must reuse the running timer. A second timer would page twice per interval,
    // and Pause could leave one of them running.
    play->click();
    ASSERT_EQ(panel.findChildren<QTimer*>().size(), 1);
    EXPECT_TRUE(panel.getTimer()->isActive());
    EXPECT_EQ(panel.getTimer()->interval(), 100);
    EXPECT_FALSE(panel.getTimer()->isSingleShot());
    // The start is 30 / 2 = 15, so 18 needs three ticks, about 300 ms. The ten seconds are only an
    // upper limit for a slow machine, as the wait ends as soon as the slice is reached.
    ASSERT_TRUE(waitUntil([&] { return t.sagittalSlice() >= 18; }, 10000)) << "from 15, three ticks";

    child<QPushButton>(panel, "m_pushButtonPause")->click();
    EXPECT_FALSE(panel.getTimer()->isActive());
    // Read after the timer has stopped, so a tick that came before Pause is not taken for a
    // failure.
    const int paused = t.sagittalSlice();
    // 350 ms would hold three ticks of 100 ms, enough to reveal a timer that was still running.
    sleepProcessing(350);
    EXPECT_EQ(t.sagittalSlice(), paused);
}

TEST_F(SliceAnimationPanel, DisablingTheButtonsStopsARunningAnimation)
{
    panel.currentVisualizationTabChanged(&t.tab);
    panel.setController(&t.tab, &controller);
    child<QPushButton>(panel, "m_pushButtonPlay")->click();
    ASSERT_TRUE(panel.getTimer()->isActive());
    // A tab without slicing: Pause would be out of reach, so the animation stops.
    t.sliceState.setActivated(false);
    panel.currentVisualizationTabChanged(&t.tab);
    EXPECT_TRUE(allEnabled(false));
    EXPECT_FALSE(panel.getTimer()->isActive());

    // With no controller shown, the slots do nothing.
    FakeTab empty;
    panel.currentVisualizationTabChanged(&empty);
    // With the axial view focused a working slot would move its slice, so an unchanged number
    // shows that the missing controller stopped the call.
    t.views.setFocusAxial();
    const int before = t.axialSlice();
    // The slot is invoked by name because the button is disabled, and QPushButton ignores click()
    // in that state.
    QMetaObject::invokeMethod(&panel, "on_m_pushButtonNext_clicked");
    EXPECT_EQ(t.axialSlice(), before);
}

TEST(SliceFactoryTest, CreatesTheThreeSlicePanelsAndNothingElse)
{
    feln_test::widgetApplication();
    UIFactory2DSliceQt factory;
    EXPECT_EQ(factory.getUIFactoryClassName(), "UIFactory2DSliceQt");
    const struct
    {
        // Each row pairs a tool name with a check of the concrete panel type. The lambdas capture
        // nothing, so they convert to plain function pointers.
        const char* name;
        bool (*is)(ToolBase*);
    } kinds[] = {{"Tool2DSlice", [](ToolBase* t) { return dynamic_cast<QTool2DSlice*>(t) != nullptr; }},
                 {"ToolSliceAnimation", [](ToolBase* t) { return dynamic_cast<QToolSliceAnimation*>(t) != nullptr; }},
                 {"ToolSliceOrientation",
                  [](ToolBase* t) { return dynamic_cast<QToolSliceOrientation*>(t) != nullptr; }}};
    for (const auto& kind : kinds)
    {
        // The caller owns the created tool, hence the unique_ptr.
        std::unique_ptr<ToolBase> tool(factory.createTool(kind.name));
        ASSERT_NE(tool, nullptr) << kind.name;
        EXPECT_TRUE(kind.is(tool.get())) << kind.name;
        EXPECT_EQ(tool->getToolClassName(), kind.name);
    }
    // A name the factory does not know gives null. Tool2D3DSlicing belongs to the other factory,
    // and that one in turn refuses the animation tool.
    EXPECT_EQ(factory.createTool("ToolCursor"), nullptr);
    EXPECT_EQ(factory.createTool("Tool2D3DSlicing"), nullptr);

    UIFactory2D3DSlicingQt slicing;
    std::unique_ptr<ToolBase> panel(slicing.createTool("Tool2D3DSlicing"));
    EXPECT_NE(dynamic_cast<QTool2D3DSlicing*>(panel.get()), nullptr);
    EXPECT_EQ(slicing.createTool("ToolSliceAnimation"), nullptr);
}

// -------------------------------------------------------------- orientation

TEST(SliceOrientationTest, TheComboSwitchesTheOrderAndShowsOrdersSetElsewhere)
{
    feln_test::widgetApplication();
    Tab first(40, 40, 40), second(40, 40, 40);
    ControllerToolSliceOrientation one(&first.common), two(&second.common);
    EventRecorder<Model2DSlice, Model2DSliceEvent> others;
    first.slice.subscribe(&others, Model2DSliceEvent::VOXEL_ORDER_CHANGED);
    QToolSliceOrientation panel;
    panel.setController(&first.tab, &one);
    panel.setController(&second.tab, &two);
    // Both controllers were registered before any tab was shown; this call decides which of them
    // the combo displays and writes to.
    panel.currentVisualizationTabChanged(&first.tab);
    QComboBox* combo = child<QComboBox>(panel, "m_comboBoxOrientation");
    ASSERT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->currentIndex(), 0);

    // Index 0 is radiological and 1 neurological. A single event at the observer means that the
    // panel, on hearing its own change, did not write the order a second time.
    combo->setCurrentIndex(1);
    EXPECT_TRUE(first.slice.isNeurological());
    EXPECT_EQ(others.events.size(), 1u) << "every other observer hears the order";
    EXPECT_EQ(combo->currentIndex(), 1);
    // The controller touches only the slice model. The Tab's slice handler listens to it and
    // carries the order over to the clipping model.
    EXPECT_EQ(first.clipping.getOrientation(), Clip::NEUROLOGICAL) << "the slice handler followed";

    // The same order again still notifies.
    one.setNeurologicalMode();
    EXPECT_EQ(others.events.size(), 2u);

    // Another writer: the combo follows, without writing back.
    first.slice.notify(first.slice.setRadiological(), nullptr);
    EXPECT_EQ(combo->currentIndex(), 0);
    // The count rises by the one notification sent above. If updating the combo wrote the order
    // back, it would be higher.
    EXPECT_EQ(others.events.size(), 3u);

    // A tab change shows the other tab's order; 2D slicing off disables the
    // combo, which keeps the last order shown.
    second.slice.notify(second.slice.setNeurological(), nullptr);
    panel.currentVisualizationTabChanged(&second.tab);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_TRUE(second.slice.isNeurological());
    // "2D_SLICE" of the shown tab switched off and on: the combo follows at
    // once, and shows the order again when it comes back.
    second.sliceState.setActivated(false);
    EXPECT_FALSE(combo->isEnabled());
    second.sliceState.setActivated(true);
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->currentIndex(), 1);
    // The tab not shown changes nothing in the panel.
    first.sliceState.setActivated(false);
    EXPECT_TRUE(combo->isEnabled());
    first.sliceState.setActivated(true);
    // The second tab is switched off, left and shown again. In between the combo shows index 0 for
    // the first tab, and on the return it is disabled without a refresh. It therefore stays at 0
    // although the second tab is neurological, so a disabled combo does not tell the current
    // order.
    second.sliceState.setActivated(false);
    panel.currentVisualizationTabChanged(&first.tab);
    panel.currentVisualizationTabChanged(&second.tab);
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->currentIndex(), 0) << "shown last for the first tab";
    EXPECT_TRUE(second.slice.isNeurological()) << "showing never writes the order";
}

// ----------------------------------------------------------- 2D slice panel

class TwoDSlicePanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        feln_test::widgetApplication();
        panel.currentVisualizationTabChanged(&t.tab);
        panel.setController(&t.tab, &controller);
        // Subscribed after the panel has its controller, so events from filling in the widgets are
        // not counted.
        t.slice.subscribe(&sliceEvents, Model2DSliceEvent::SLICE_CHANGED);
    }
    // SetUp runs only after the members are built, which is too late for the panel; this member
    // creates the application before it.
    const bool m_Application = (feln_test::widgetApplication(), true);
    // The sizes give the starting slices: sagittal 181 / 2 = 90, coronal and axial 256 / 2 = 128.
    Tab t{181, 256, 256};
    Controller2DSliceToolTab controller{&t.common};
    QTool2DSlice panel;
    EventRecorder<Model2DSlice, Model2DSliceEvent> sliceEvents;
};

TEST_F(TwoDSlicePanel, ASpinBoxEditMovesItsSliderAndTheSliceOnce)
{
    QSpinBox* box = child<QSpinBox>(panel, "m_spinBoxAxialSlice");
    QSlider* slider = child<QSlider>(panel, "m_sliderAxialSlice");
    EXPECT_EQ(slider->maximum(), 256);
    EXPECT_EQ(slider->value(), 128);
    // The spin box and its slider mirror each other, so one edit could come back through the
    // slider. The single event below shows that the slice is written once.
    box->setValue(50);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_EQ(t.axialSlice(), 50);
    EXPECT_EQ(box->value(), 50);
    EXPECT_EQ(sliceEvents.events.size(), 1u);
    EXPECT_EQ(t.views.getFocus(), RenderingSurfaceSet::FOCUS_AXIAL);

    // A slice moved elsewhere shows in the panel.
    t.slice.notify(t.slice.setSagittalSlice(7), nullptr);
    // The object name has Sagital with one t, and the lookup needs exactly that.
    EXPECT_EQ(child<QSlider>(panel, "m_sliderSagitalSlice")->value(), 7);
    EXPECT_EQ(child<QSpinBox>(panel, "m_spinBoxSagitalSlice")->value(), 7);
}

/// Types `digits` over the whole text of an enabled spin box, then Return.
static void typeInto(QSpinBox* box, const char* digits)
{
    box->selectAll();
    // Each digit is sent as a key event of its own, so the box passes through 5 on the way to 50.
    // The text is selected first so that the digits replace the old number instead of extending
    // it.
    QTest::keyClicks(box, digits);
    QTest::keyClick(box, Qt::Key_Return);
}

TEST_F(TwoDSlicePanel, ATypedNumberMovesTheSliceOnceWhenComplete)
{
    QSpinBox* box = child<QSpinBox>(panel, "m_spinBoxAxialSlice");
    // A disabled box would ignore the keys, and the checks below would then fail for a reason that
    // is hard to see.
    ASSERT_TRUE(box->isEnabled());
    typeInto(box, "50");
    EXPECT_EQ(t.axialSlice(), 50);
    EXPECT_EQ(child<QSlider>(panel, "m_sliderAxialSlice")->value(), 50);
    EXPECT_EQ(sliceEvents.events.size(), 1u) << "not through slice 5 on the way";
}

TEST_F(TwoDSlicePanel, InThe3DViewSwitchesTheSynchroniserAndTheCoronalSliderDrivesTop)
{
    QCheckBox* sync = child<QCheckBox>(panel, "m_checkBoxSynchronizeWithClipping");
    ASSERT_TRUE(sync->isEnabled());
    sync->click();
    EXPECT_TRUE(t.synchronizer.isSynchronizationActivated());
    // Moving the slider focuses the coronal view and selects the coronal pairing, so 40 reaches
    // the top position as well as the slice.
    child<QSlider>(panel, "m_sliderCoronalSlice")->setValue(40);
    EXPECT_TRUE(t.synchronizer.isSyncCoronalAndBottomTopEnabled());
    EXPECT_EQ(t.box()[3], 40);
    EXPECT_EQ(t.views.getFocus(), RenderingSurfaceSet::FOCUS_CORONAL);
}

TEST_F(TwoDSlicePanel, UncheckingTheGroupSwitches2DSlicingOffAndResetReturnsToTheMiddle)
{
    QGroupBox* group = child<QGroupBox>(panel, "m_groupBoxSliceLocation");
    QCheckBox* sync = child<QCheckBox>(panel, "m_checkBoxSynchronizeWithClipping");
    // Checked before the group goes off, so the later check can tell a kept state from the
    // unchecked default.
    sync->click();
    group->setChecked(false);
    EXPECT_FALSE(t.manager.isActivated("2D_SLICE"));
    EXPECT_FALSE(child<QSlider>(panel, "m_sliderAxialSlice")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(panel, "m_pushButtonResetSlices")->isEnabled());
    EXPECT_TRUE(sync->isChecked()) << "the check box keeps its state";

    group->setChecked(true);
    EXPECT_TRUE(t.manager.isActivated("2D_SLICE"));
    // Axial and sagittal are moved off the middle so that the reset has something to do; the
    // coronal slice is already at 128 and has to stay there.
    child<QSlider>(panel, "m_sliderAxialSlice")->setValue(3);
    child<QSlider>(panel, "m_sliderSagitalSlice")->setValue(170);
    child<QPushButton>(panel, "m_pushButtonResetSlices")->click();
    EXPECT_EQ(child<QSlider>(panel, "m_sliderAxialSlice")->value(), 128);
    EXPECT_EQ(child<QSlider>(panel, "m_sliderCoronalSlice")->value(), 128);
    EXPECT_EQ(child<QSlider>(panel, "m_sliderSagitalSlice")->value(), 90);
}

// ------------------------------------------------- 2D/3D slicing controller

TEST(SlicingControllerTest, ATopMoveCutsTheVolumeOnlyWhileClippingIsOn)
{
    // Clipping on: the highlighted planes are off (the two conflict), and the
    // move cuts at the slice. Clipping off, with the planes on or off (as
    // curvilinear reformatting leaves them), the box stays whole.
    struct Case
    {
        const char* name;
        bool clipping;
        bool planes;
        bool cut;
    };
    const Case cases[] = {
        {"clipping on", true, false, true},
        {"clipping off, planes on", false, true, false},
        {"clipping off, planes off", false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tab t(256, 256, 150);
        SlicingController controller(t);
        if (c.clipping)
            controller.set3DClippingActivated(true);
        // Clipping was switched on first where the row asks for it. The asserts that follow
        // confirm that the row's combination really holds before the move is judged.
        controller.set3DSliceActivated(c.planes);
        ASSERT_EQ(controller.is3DSliceActivated(), c.planes);
        ASSERT_EQ(controller.is3DClippingActivated(), c.clipping);
        // Read after the setup, because switching clipping on has already cut at the middle slices
        // 128, 128 and 75. The move should then change top alone.
        std::vector<int> expected = t.box();
        controller.setTopClipping(60);
        // The coronal slice follows in each row; only the effect on the box depends on clipping.
        EXPECT_EQ(t.coronalSlice(), 60);
        if (c.cut)
            expected[3] = 60;
        else
            expected = t.wholeBox();
        EXPECT_EQ(t.box(), expected);
        EXPECT_EQ(t.views.getFocus(), RenderingSurfaceSet::FOCUS_CORONAL);
    }
}

TEST(SlicingControllerTest, WithCurvilinearReformattingOnTheCoronalSpinBoxLeavesTheBoxWhole)
{
    // Curvilinear reformatting switches the highlighted planes and clipping
    // off; moving the coronal slice then used to write the top position and
    // cut the 3D view.
    Tab t(256, 256, 150);
    SlicingController controller(t);
    controller.set3DSliceActivated(true);
    // The listed restrictions do not include "2D_SLICE", so 2D slicing stays on and the slices
    // below can still move.
    t.manager.addStateWithRestrictions("CR", {"3D_CLIPPING", "2DSLICE_TO_3DCLIPPING_SYNC"});
    t.manager.activateFeature("CR", -1);
    ASSERT_TRUE(t.manager.isActivated("CR"));
    ASSERT_FALSE(controller.is3DSliceActivated());
    ASSERT_FALSE(controller.is3DClippingActivated());
    // Top moves the coronal slice and back the axial one. With clipping off both numbers must stay
    // out of the clipping model, or the 3D view would be cut.
    controller.setTopClipping(60);
    controller.setBackClipping(40);
    EXPECT_EQ(t.coronalSlice(), 60);
    EXPECT_EQ(t.axialSlice(), 40);
    EXPECT_EQ(t.box(), t.wholeBox());
}

TEST(SlicingControllerTest, ClippingTakesTheSlicesAndGivesBackTheWholeBox)
{
    Tab t(256, 256, 150);
    SlicingController controller(t);
    EXPECT_EQ(t.box(), t.wholeBox());
    // Three different slices, so the box shows where each one goes: sagittal 70 to left, coronal
    // 60 to top, axial 40 to back. The opposite sides keep their edges 256, 256 and 150.
    t.slice.notify(t.slice.setAxialSlice(40), nullptr);
    t.slice.notify(t.slice.setCoronalSlice(60), nullptr);
    t.slice.notify(t.slice.setSagittalSlice(70), nullptr);
    controller.set3DClippingActivated(true);
    EXPECT_TRUE(t.manager.isActivated("3D_CLIPPING"));
    EXPECT_FALSE(t.manager.isActivated("2D_SLICE"));
    EXPECT_FALSE(t.manager.isActivated("2DSLICE_TO_3DCLIPPING_SYNC"));
    EXPECT_EQ(t.box(), (std::vector<int>{70, 256, 256, 60, 40, 150})) << "left 70, top 60, back 40";

    // Resetting to the edges puts every slice on 1.
    controller.resetToEdge();
    // The slices follow left, top and back, and each of these has its edge at 1, so resetting them
    // gives the whole volume and slice 1 at the same time.
    EXPECT_EQ(std::vector<int>({t.axialSlice(), t.coronalSlice(), t.sagittalSlice()}), std::vector<int>({1, 1, 1}));
    EXPECT_EQ(t.box(), t.wholeBox());

    // Off: the positions reset before the feature goes.
    EventRecorder<Model3DClipping, Model3DClippingEvent> activation;
    // Copies the box while the ACTIVATION event is being delivered. A look after the call could
    // not tell whether the positions were reset before or after the feature went off.
    struct AtActivation : ModelObserver<Model3DClipping, Model3DClippingEvent>
    {
        Tab* tab;
        std::vector<int> seen;
        void update(Model3DClipping*, Model3DClippingEvent e) override
        {
            if (e == Model3DClippingEvent::ACTIVATION)
                seen = tab->box();
        }
    } observer;
    observer.tab = &t;
    // Subscribed once clipping is already on, so the activation recorded is the one from switching
    // it off.
    t.clipping.subscribe(&observer, Model3DClippingEvent::ACTIVATION);
    // Makes the box differ from the whole volume first; after the edge reset above, the order
    // check would otherwise pass without any reset.
    controller.setBackClipping(30);
    controller.set3DClippingActivated(false);
    EXPECT_EQ(observer.seen, t.wholeBox());
    // Both are default features that clipping had switched off, and they return when it ends.
    EXPECT_TRUE(t.manager.isActivated("2D_SLICE"));
    EXPECT_TRUE(t.manager.isActivated("2DSLICE_TO_3DCLIPPING_SYNC"));
}

TEST(SlicingControllerTest, NeurologicalOrderUsesTheRightPosition)
{
    Tab t(100, 80, 60);
    SlicingController controller(t);
    t.slice.notify(t.slice.setNeurological(), nullptr);
    t.slice.notify(t.slice.setSagittalSlice(30), nullptr);
    int l, r, b, top, back, front;
    // With clipping off the controller reports the sagittal slice in place of a position: under
    // right in neurological order, where radiological order uses left.
    controller.getClippingData(l, r, b, top, back, front);
    EXPECT_EQ(r, 30) << "without clipping the right pair shows the sagittal slice";
    controller.set3DClippingActivated(true);
    EXPECT_EQ(t.clipping.getRightClipping(Clip::STORED), 30);
    // Each slice goes to half its size, 100 / 2 = 50, 80 / 2 = 40 and 60 / 2 = 30, and the
    // position paired with it follows. The sagittal slice is still paired with right.
    controller.resetToMiddle();
    EXPECT_EQ(t.sagittalSlice(), 50);
    EXPECT_EQ(t.clipping.getRightClipping(Clip::STORED), 50);
    EXPECT_EQ(t.clipping.getTopClipping(Clip::STORED), 40);
    EXPECT_EQ(t.clipping.getBackClipping(Clip::STORED), 30);
}

TEST(SlicingMouseHandlerTest, APressCutsAtThePressedViewsSliceAndReplacesTheLastCut)
{
    // The middle slices are 16 axial, 24 coronal and 32 sagittal, so each cut can be traced to its
    // view.
    Tab t(64, 48, 32);
    ControllerMouseHandler2D3DSlicing axial(ControllerMouseHandler2D3DSlicing::AXIAL);
    ControllerMouseHandler2D3DSlicing coronal(ControllerMouseHandler2D3DSlicing::CORONAL);
    ControllerMouseHandler2D3DSlicing sagittal(ControllerMouseHandler2D3DSlicing::SAGITTAL);
    for (auto* h : {&axial, &coronal, &sagittal})
    {
        h->setModel2DSlice(&t.slice);
        h->setModel3dClipping(&t.clipping);
        h->setRenderingSurfaceSet(&t.views);
    }
    // The same position is used for the three views. The cut comes from the slice shown in the
    // pressed view and not from where the pointer is.
    MouseEvent press(5, 5, MouseEvent::RIGHT_BUTTON, MouseEvent::DEFAULT_TYPE);
    axial.mousePressEvent(press, &t.axial);
    std::vector<int> expected = t.wholeBox();
    expected[4] = 16;
    EXPECT_EQ(t.box(), expected);
    coronal.mousePressEvent(press, &t.coronal);
    // Starting again from the whole box means that a press resets the positions before it cuts;
    // without that, back would still be 16 here.
    expected = t.wholeBox();
    expected[3] = 24;
    EXPECT_EQ(t.box(), expected) << "only the coronal cut is left";
    sagittal.mousePressEvent(press, &t.sagittal);
    expected = t.wholeBox();
    expected[0] = 32;
    EXPECT_EQ(t.box(), expected);

    // With one model missing a press does nothing.
    ControllerMouseHandler2D3DSlicing lonely(ControllerMouseHandler2D3DSlicing::AXIAL);
    lonely.setModel2DSlice(&t.slice);
    // Without a clipping model the handler returns before changing anything, so the sagittal cut
    // from the last press remains.
    lonely.mousePressEvent(press, &t.axial);
    EXPECT_EQ(t.box(), expected);
}

TEST(SlicingMouseHandlerTest, SyncActivationAttachesOnceAndDetachesOnlyWhenAttached)
{
    Tab t(8, 8, 8);
    ControllerMouseHandler2D3DSlicing handler(ControllerMouseHandler2D3DSlicing::CORONAL);
    handler.setRenderingSurfaceSet(&t.views);
    // Adding a controller twice or removing an absent one would print a message. The silence shows
    // that the handler keeps track of whether it is attached and skips those calls.
    CaptureStdout();
    handler.setSyncActivated(false);
    handler.setSyncActivated(true);
    handler.setSyncActivated(true);
    EXPECT_EQ(GetCapturedStdout(), "") << "no duplicate addition, no removal of an absent controller";
    // Two activations leave one entry, on the surface of the handler's own view only.
    EXPECT_EQ(t.coronal.getControllers(), (std::vector<ControllerRenderingSurface*>{&handler}));
    EXPECT_TRUE(t.axial.getControllers().empty());
    handler.setSyncActivated(false);
    EXPECT_TRUE(t.coronal.getControllers().empty());
}

namespace
{
/// A panel that counts the refreshes its controller asks for.
struct CountingSlicingTool : Tool2D3DSlicing
{
    // One counter per kind of refresh. The overrides only count and touch no widgets, so this test
    // needs no application object.
    int enabled = 0, intervals = 0, clipping = 0;
    void updateComponentsEnabled() override { ++enabled; }
    void updateIntervals() override { ++intervals; }
    void updateClipping() override { ++clipping; }
};
} // namespace

TEST(SlicingControllerTest, ModelEventsRefreshThePanelOnlyWhileItShowsTheController)
{
    Tab t(20, 20, 20);
    SlicingController controller(t);
    CountingSlicingTool tool;
    tool.setController(&t.tab, &controller);
    // Not shown: nothing reaches the panel.
    t.slice.notify(t.slice.setAxialSlice(3), nullptr);
    EXPECT_EQ(tool.clipping + tool.enabled, 0);

    tool.currentVisualizationTabChanged(&t.tab);
    // Showing the tab refreshes the panel by itself, so the counters start again from zero before
    // the model events are measured.
    tool.enabled = tool.intervals = tool.clipping = 0;
    struct Row
    {
        // A change and the number of refreshes it should cause. The rows share one tab and keep
        // their effects, so 2D slicing is switched off and then on again before the later rows.
        std::function<void()> change;
        int enabled, clipping;
        const char* what;
    };
    const Row rows[] = {
        {[&] { t.slice.notify(t.slice.setAxialSlice(4), nullptr); }, 0, 1, "slice"},
        {[&] { t.clipping.setFrontClipping(9); t.clipping.notify(nullptr); }, 0, 1, "positions"},
        {[&] { t.sliceState.setActivated(false); }, 1, 0, "2D slice state"},
        {[&] { t.sliceState.setActivated(true); }, 1, 0, "2D slice state again"},
        {[&] { t.rendering3D.setHighlightedPlanesActivated(true); }, 1, 0, "highlighted planes"},
        {[&] { t.synchronizer.notify(t.synchronizer.setSynchronizationActivated(true), nullptr); }, 0, 1,
         "synchroniser"},
    };
    for (const Row& row : rows)
    {
        // The intervals counter is left out here on purpose of the last check, which then covers
        // the rows together.
        tool.enabled = tool.clipping = 0;
        row.change();
        EXPECT_EQ(tool.enabled, row.enabled) << row.what;
        EXPECT_EQ(tool.clipping, row.clipping) << row.what;
    }
    EXPECT_EQ(tool.intervals, 0) << "intervals change only with the tab";
}

// ---------------------------------------------------- "Anatomy Slicing" panel

class AnatomySlicingPanel : public ::testing::Test
{
protected:
    // Builds the application before the panel, which is a member further down.
    const bool m_Application = (feln_test::widgetApplication(), true);
    void show(Tab& tab, Controller2D3DSlicingTool& controller)
    {
        panel.setController(&tab.tab, &controller);
        panel.currentVisualizationTabChanged(&tab.tab);
    }
    // The tests select modes by index: 0 is Deactivated, 1 3D Slicing, 2 2D Stacking and 3 3D
    // Clipping.
    QComboBox* combo() { return child<QComboBox>(panel, "m_comboBox3DMode"); }
    // Looks the names up as plain QWidget, so sliders and spin boxes can share one list.
    std::vector<QWidget*> pairs(const std::vector<const char*>& names)
    {
        std::vector<QWidget*> out;
        for (const char* n : names)
            out.push_back(child<QWidget>(panel, n));
        return out;
    }
    // True only if the whole list is in the given state. A mixture gives false for either state,
    // so a single wrong widget fails the check.
    static bool enabled(const std::vector<QWidget*>& widgets, bool state)
    {
        for (QWidget* w : widgets)
            if (w->isEnabled() != state)
                return false;
        return true;
    }
    // A slider and a spin box for each of the six clipping positions.
    const std::vector<const char*> all = {"m_sliderClipZFront",  "m_spinBoxZFrontClipping",  "m_sliderClipZBack",
                                          "m_spinBoxZBackClipping", "m_sliderClipYBottom",   "m_spinBoxYBottomClipping",
                                          "m_sliderClipYTop",     "m_spinBoxYTopClipping",    "m_sliderClipXLeft",
                                          "m_spinBoxXLeftClipping", "m_sliderClipXRight",    "m_spinBoxXRightClipping"};
    QTool2D3DSlicing panel;
};

TEST_F(AnatomySlicingPanel, WithoutAControllerEverythingIsDisabled)
{
    EXPECT_EQ(combo()->count(), 4);
    EXPECT_EQ(combo()->itemText(2), "2D Stacking");
    EXPECT_FALSE(combo()->isEnabled());
    EXPECT_TRUE(enabled(pairs(all), false));
    EXPECT_FALSE(child<QPushButton>(panel, "m_pushButtonResetEdge")->isEnabled());
}

TEST_F(AnatomySlicingPanel, TheModeAndTheUsablePairsFollowTheFeatures)
{
    Tab t(9, 40, 30);
    SlicingController controller(t);
    show(t, controller);
    EXPECT_EQ(combo()->currentText(), "2D Stacking");
    // Without clipping only the positions that stand for a slice can be moved: top for coronal,
    // back for axial and, in radiological order, left for sagittal.
    EXPECT_TRUE(enabled(pairs({"m_sliderClipYTop", "m_spinBoxYTopClipping", "m_sliderClipZBack",
                               "m_spinBoxZBackClipping", "m_sliderClipXLeft", "m_spinBoxXLeftClipping"}),
                        true));
    EXPECT_TRUE(enabled(pairs({"m_sliderClipYBottom", "m_sliderClipZFront", "m_sliderClipXRight"}), false));
    // An interval maximum of 9: sliders 1 to 9, page step 0.
    QSlider* left = child<QSlider>(panel, "m_sliderClipXLeft");
    EXPECT_EQ(left->minimum(), 1);
    EXPECT_EQ(left->maximum(), 9);
    EXPECT_EQ(left->pageStep(), 0);
    // The middle of 9 is 9 / 2 = 4 in integer division.
    EXPECT_EQ(left->value(), 4) << "the sagittal slice";

    // Neurological order without clipping: the right pair moves.
    t.slice.notify(t.slice.setNeurological(), nullptr);
    EXPECT_TRUE(enabled(pairs({"m_sliderClipXRight", "m_spinBoxXRightClipping"}), true));
    EXPECT_TRUE(enabled(pairs({"m_sliderClipXLeft", "m_spinBoxXLeftClipping"}), false));

    // Highlighted planes with 2D slicing on: "3D Slicing".
    combo()->setCurrentIndex(1);
    EXPECT_TRUE(t.rendering3D.isHighlightedPlanesActivated());
    EXPECT_EQ(combo()->currentText(), "3D Slicing");

    // Clipping and the highlighted planes exclude each other, so choosing one switches the other
    // off. With clipping on, both ends of each interval can be moved, hence the full list below.
    combo()->setCurrentIndex(3);
    EXPECT_TRUE(t.clipping.isActivated());
    EXPECT_FALSE(t.rendering3D.isHighlightedPlanesActivated());
    EXPECT_EQ(combo()->currentText(), "3D Clipping");
    EXPECT_TRUE(enabled(pairs(all), true));

    combo()->setCurrentIndex(2);
    EXPECT_FALSE(t.clipping.isActivated());
    EXPECT_TRUE(t.manager.isActivated("2D_SLICE")) << "a default feature comes back";
    EXPECT_EQ(combo()->currentText(), "2D Stacking");

    combo()->setCurrentIndex(0);
    EXPECT_FALSE(t.manager.isActivated("2D_SLICE"));
    EXPECT_EQ(combo()->currentText(), "Deactivated");
    // The combo stays usable when the pairs and the reset buttons are not, since it is the panel's
    // way back to another mode.
    EXPECT_TRUE(combo()->isEnabled());
    EXPECT_TRUE(enabled(pairs(all), false));
    EXPECT_FALSE(child<QPushButton>(panel, "m_pushButtonResetMiddle")->isEnabled());
}

TEST_F(AnatomySlicingPanel, ATypedPositionLeavesItsPairWhereItWas)
{
    // Clipping on: top at the coronal slice 32, bottom at its edge 64. On the
    // way to 40 the digit 4 alone would pass the top position and drag it.
    Tab t(64, 64, 64);
    SlicingController controller(t);
    show(t, controller);
    combo()->setCurrentIndex(3);
    // Switching clipping on took the coronal slice, 64 / 2 = 32, as the top position. The typed
    // value 40 lies between it and the bottom edge, so top has no reason to move.
    ASSERT_EQ(t.clipping.getTopClipping(Clip::STORED), 32);
    ASSERT_EQ(t.clipping.getBottomClipping(Clip::STORED), 64);
    typeInto(child<QSpinBox>(panel, "m_spinBoxYBottomClipping"), "40");
    EXPECT_EQ(t.clipping.getBottomClipping(Clip::STORED), 40);
    EXPECT_EQ(t.clipping.getTopClipping(Clip::STORED), 32);
    EXPECT_EQ(child<QSlider>(panel, "m_sliderClipYBottom")->value(), 40);
    EXPECT_EQ(child<QSpinBox>(panel, "m_spinBoxYTopClipping")->value(), 32);
    // Moving bottom shows its slice too, so the coronal slice is now 40 while top stays at 32.
    EXPECT_EQ(t.coronalSlice(), 40);
}

TEST_F(AnatomySlicingPanel, ASliderAndItsSpinBoxMoveTogetherThroughOneControllerCall)
{
    Tab t(64, 64, 64);
    SlicingController controller(t);
    show(t, controller);
    combo()->setCurrentIndex(3);
    QSlider* back = child<QSlider>(panel, "m_sliderClipZBack");
    QSpinBox* backBox = child<QSpinBox>(panel, "m_spinBoxZBackClipping");
    // The first edit starts from the slider and the later one from the spin box, so both
    // directions of the link are covered along with the model behind them.
    back->setValue(30);
    EXPECT_EQ(backBox->value(), 30);
    EXPECT_EQ(t.clipping.getBackClipping(Clip::STORED), 30);
    EXPECT_EQ(t.axialSlice(), 30);
    backBox->setValue(20);
    EXPECT_EQ(back->value(), 20);
    EXPECT_EQ(t.clipping.getBackClipping(Clip::STORED), 20);
    // Front below back drags back along (the model keeps back <= front).
    child<QSpinBox>(panel, "m_spinBoxZFrontClipping")->setValue(10);
    // Back was 20 and front becomes 10, so the model lowers back to 10. The panel has to read the
    // positions back after the change instead of showing only the value that was entered.
    EXPECT_EQ(back->value(), 10) << "the panel shows the model";

    // A refresh of a tab whose clipping and 2D slicing are off keeps the
    // ranges and values shown.
    combo()->setCurrentIndex(0);
    // Read after the mode change, so the comparison covers just the refresh that follows.
    const int range = back->maximum(), value = back->value();
    panel.updateComponents();
    EXPECT_EQ(back->maximum(), range);
    EXPECT_EQ(back->value(), value);
}
