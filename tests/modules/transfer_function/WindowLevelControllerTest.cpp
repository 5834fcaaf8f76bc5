// The window/level mouse handler and the transfer-function controller without
// panel: attaching to the 2D views, drag deltas, cursors and step sizes, the
// first window, the feature "WINDOWING_TF" and its conflicts, the tables and
// the equalisation flag handed to the models.
#include "tests/modules/transfer_function/ToolTestSupport.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/ControllerMouseHandlerRendering.h"
#include "renderer/MouseEvent.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <utility>

namespace
{
using feln_test::CursorSurface;
using feln_test::EventLog;
using feln_test::Module;
using TFEvent = ModelTransferFunctionEvent;
using VolumeEvent = ModelVolumeEvent;

// The cursors are plain numbers because the surfaces record them as int; 0 is Qt::ArrowCursor.
constexpr int ARROW = 0;
constexpr int VERTICAL_RESIZE = 5;   // Qt::SizeVerCursor
constexpr int HORIZONTAL_RESIZE = 6; // Qt::SizeHorCursor

// The right button is the default in these helpers because it is the one that drives window/level.
// Coordinates are absolute view positions, and the handler works out the deltas itself.
void pressView(CursorSurface& view, int x, int y, MouseEvent::MouseButton button = MouseEvent::RIGHT_BUTTON)
{
    MouseEvent event(x, y, button, MouseEvent::DEFAULT_TYPE);
    view.handleMousePressEvent(event);
}

// The position becomes the reference for the next move, so consecutive calls describe a path, not
// offsets from the press.
void moveView(CursorSurface& view, int x, int y, MouseEvent::MouseButton button = MouseEvent::RIGHT_BUTTON)
{
    MouseEvent event(x, y, button, MouseEvent::DEFAULT_TYPE);
    view.handleMouseMoveEvent(event);
}

void releaseView(CursorSurface& view, int x, int y, MouseEvent::MouseButton button = MouseEvent::RIGHT_BUTTON)
{
    MouseEvent event(x, y, button, MouseEvent::DEFAULT_TYPE);
    view.handleMouseReleaseEvent(event);
}

// Fills both outputs, the centre first. The editor's updateStepsWindowing takes the width first,
// so the order is easily mixed up.
void windowOf(const ModelTransferFunction& model, int& centre, int& width)
{
    model.getWindowingFunction(centre, width);
}
} // namespace

TEST(WindowLevelHandler, WindowingAttachesItToTheThreeTwoDViewsOnly)
{
    Module module(4095);
    ControllerMouseHandlerRendering* handler = module.transferFunctionTool.getWindowLevelHandler();
    feln_test::Views& views = module.views;
    EXPECT_FALSE(views.axial.lists(handler));

    module.transferFunctionTool.setWindowingState(true);
    EXPECT_TRUE(handler->isAttached());
    EXPECT_TRUE(views.axial.lists(handler));
    EXPECT_TRUE(views.coronal.lists(handler));
    EXPECT_TRUE(views.sagittal.lists(handler));
    EXPECT_FALSE(views.view3D.lists(handler)) << "never a controller of the 3D view";

    module.transferFunctionTool.setWindowingState(false);
    EXPECT_FALSE(handler->isAttached());
    // Switching off has to remove the handler from every view it was added to; one left behind
    // would still receive drags.
    for (CursorSurface* view : {&views.axial, &views.coronal, &views.sagittal})
        EXPECT_FALSE(view->lists(handler));
}

TEST(WindowLevelHandler, ARightDragStepSetsTheDeltaAndTheCursorOfItsDirection)
{
    Module module(4095);
    // The log exists before windowing is switched on, and the count still starts at 1 with the
    // first move. Switching on therefore sends no delta event.
    EventLog<ModelTransferFunction, TFEvent> events(&module.transferFunction, {TFEvent::WINDOWING_DELTA});
    module.transferFunctionTool.setWindowingState(true);
    feln_test::Views& v = module.views;

    struct Step
    {
        int x, y, dx, dy, cursor;
    };
    // Each delta is measured from the previous position, not from the press. The last step goes
    // from (115, 115) to (105, 112), which is (-10, -3); 10 is more than 3, so it counts as
    // horizontal.
    const Step steps[] = {
        {100, 110, 0, 10, VERTICAL_RESIZE},   // straight down
        {110, 110, 10, 0, HORIZONTAL_RESIZE}, // straight right
        {115, 115, 5, 5, VERTICAL_RESIZE},    // a diagonal counts as vertical
        {115, 115, 0, 0, VERTICAL_RESIZE},    // no motion too
        {105, 112, -10, -3, HORIZONTAL_RESIZE},
    };
    // The press sets the starting point: without it the first move to (100, 110) would have no
    // reference for its delta (0, 10).
    pressView(v.axial, 100, 100);
    int delivered = 0;
    for (const Step& s : steps)
    {
        moveView(v.axial, s.x, s.y);
        // Zero is a valid delta in the table, so the outputs start at a value no step produces. A
        // call that filled in nothing would then be noticed.
        int dx = INT_MIN, dy = INT_MIN;
        module.transferFunction.getWindowingDelta(dx, dy);
        EXPECT_EQ(dx, s.dx) << "to " << s.x << "," << s.y;
        EXPECT_EQ(dy, s.dy) << "to " << s.x << "," << s.y;
        EXPECT_EQ(static_cast<int>(events.seen.size()), ++delivered) << "one event 0 per step";
        // The mouse moves only in the axial view, yet the cursor has to change in all three, as
        // they share one window.
        for (CursorSurface* view : {&v.axial, &v.coronal, &v.sagittal})
            EXPECT_EQ(view->lastCursor(), s.cursor) << "to " << s.x << "," << s.y;
    }
    EXPECT_TRUE(v.view3D.cursors.empty());
    releaseView(v.axial, 105, 112);
    for (CursorSurface* view : {&v.axial, &v.coronal, &v.sagittal})
        EXPECT_EQ(view->lastCursor(), ARROW);
}

TEST(WindowLevelHandler, EachPressSetsTheStepFromTheRangeAndThePressedViewsShorterSide)
{
    struct Case
    {
        int maximum, width, height, step;
    };
    // The range is divided by the shorter side and cut to a whole number: 4095 / 400 gives 10 and
    // 65535 / 512 gives 127. For 1000 / 300 the quotient is only 3 while the expected step is 5,
    // so small steps are raised.
    const Case cases[] = {{4095, 512, 400, 10}, {1000, 400, 300, 5}, {65535, 512, 512, 127}};
    for (const Case& c : cases)
    {
        Module module(c.maximum);
        module.transferFunctionTool.setWindowingState(true);
        // The view is resized after the handler was attached and before the press. The step has to
        // come from the size at the press, not from the one at switch-on.
        module.views.coronal.doResizeGL(c.width, c.height);
        pressView(module.views.coronal, 10, 10);
        // No move follows the press, so the steps are already in the model before the first delta
        // arrives. Centre and width get the same step.
        int centreStep = 0, widthStep = 0;
        module.transferFunction.getWindowingSteps(centreStep, widthStep);
        EXPECT_EQ(centreStep, c.step) << c.maximum << " on " << c.width << " x " << c.height;
        EXPECT_EQ(widthStep, c.step);
    }
}

TEST(WindowLevelHandler, LeftButtonsChangeNothingAndAnyReleaseRestoresTheArrow)
{
    Module module(4095);
    EventLog<ModelTransferFunction, TFEvent> events(&module.transferFunction, {TFEvent::WINDOWING_DELTA});
    module.transferFunctionTool.setWindowingState(true);
    pressView(module.views.sagittal, 50, 50, MouseEvent::LEFT_BUTTON);
    moveView(module.views.sagittal, 50, 80, MouseEvent::LEFT_BUTTON);
    EXPECT_TRUE(events.seen.empty());
    // A left drag must not even touch the cursor, because that button belongs to other handlers of
    // the view.
    EXPECT_TRUE(module.views.sagittal.cursors.empty());
    releaseView(module.views.sagittal, 50, 80, MouseEvent::NO_BUTTON);
    // The whole list is compared: exactly one cursor was set, the arrow from the release, and it
    // reached all three views.
    for (CursorSurface* view : {&module.views.axial, &module.views.coronal, &module.views.sagittal})
        EXPECT_EQ(view->cursors, std::vector<int>{ARROW});
}

TEST(WindowLevelHandler, SwitchingOnSetsTheFirstWindowOncePerSwitchOn)
{
    // Default range from the VOI window (2048, 1000): 1548 .. 2547.
    Module module(4095, {2048}, {1000});
    module.transferFunctionTool.setWindowingState(true);
    int centre = 0, width = 0;
    windowOf(module.transferFunction, centre, width);
    EXPECT_EQ(width, 999);
    EXPECT_EQ(centre, 2047);

    // Moves the window away from the default (2047, 999), so that setting the first window again
    // would show.
    module.transferFunction.updateWindowingFunction(1500, 300);
    module.transferFunctionTool.getWindowLevelHandler()->setStateWindowing(true); // again: no new first window
    windowOf(module.transferFunction, centre, width);
    EXPECT_EQ(centre, 1500);
    module.transferFunctionTool.setWindowingState(false);
    // Only a real change from off to on sets the window anew. The dragged values 1500 and 300 are
    // given up at this point.
    module.transferFunctionTool.setWindowingState(true);
    windowOf(module.transferFunction, centre, width);
    EXPECT_EQ(centre, 2047) << "every switch-on starts from the default range";
}

// The handler gets the views and both models but no controller. The request to switch on then has
// to be ignored as a whole, leaving no view with a half-connected handler.
TEST(WindowLevelHandler, WithoutItsControllerItStaysDetached)
{
    feln_test::ModuleModels models(4095);
    ControllerMouseHandlerRendering handler;
    handler.setRenderingSurfaceSet(&models.views.set);
    handler.setModelVolume(&models.volume);
    handler.setModelTransferFunction(&models.transferFunction);
    handler.setStateWindowing(true);
    EXPECT_FALSE(handler.isAttached());
    EXPECT_FALSE(models.views.axial.lists(&handler));
}

TEST(TransferFunctionController, RegistersWindowingAsAFeatureThatGivesWayToItsConflicts)
{
    Module module(4095);
    StateManager& states = module.states;
    ASSERT_TRUE(states.isAdded("WINDOWING_TF"));
    EXPECT_FALSE(states.isDefaultFeature("WINDOWING_TF"));
    EXPECT_FALSE(states.isActivated("WINDOWING_TF")) << "off until switched on";

    // All conflicts run through the same module, so each pass has to end with windowing off for
    // the next one to start from the same state.
    for (const char* conflict : {"2D_TRANSFORMATION", "MULTIPLANAR", "ROI", "MOVABLE_CURSOR"})
    {
        // A conflicting feature may already be registered with the manager, so it is added only if
        // it is not there yet.
        if (!states.isAdded(conflict))
            states.addStateWithRestrictions(conflict, {});
        module.transferFunctionTool.setWindowingState(true);
        ASSERT_TRUE(states.isActivated("WINDOWING_TF")) << conflict;
        // The conflict is activated at the manager, not through the controller. State, handler and
        // feature therefore have to follow from the manager's notification alone.
        states.activateFeature(conflict, -1);
        EXPECT_FALSE(module.transferFunctionTool.getWindowingState()) << conflict << " switches windowing off";
        EXPECT_FALSE(module.transferFunctionTool.getWindowLevelHandler()->isAttached()) << conflict;
        EXPECT_FALSE(states.isActivated("WINDOWING_TF")) << conflict;

        // And windowing switched on by someone else turns the handler on.
        states.activateFeature("WINDOWING_TF", -1);
        EXPECT_TRUE(module.transferFunctionTool.getWindowingState()) << conflict;
        // The exclusion works in both directions: activating windowing switches the conflicting
        // feature off again.
        EXPECT_FALSE(states.isActivated(conflict));
        module.transferFunctionTool.setWindowingState(false);
    }
}

TEST(TransferFunctionController, TheFeatureMovesWithTheStateManagerAndGoesWithTheController)
{
    // The models and both managers are declared outside the inner block, so that they outlive the
    // controller and can be asked afterwards what it left behind.
    feln_test::ModuleModels models(4095);
    StateManager other;
    {
        ControllerTransferFunctionTool controller;
        controller.setModelTransferFunction(&models.transferFunction);
        controller.setStateManager(&models.states);
        const int id = controller.getSubscriptionId();
        controller.setStateManager(&models.states);
        // Subscribing again would give a new id and register the feature a second time, so an
        // unchanged id shows that the call returned early.
        EXPECT_EQ(controller.getSubscriptionId(), id) << "the same manager again changes nothing";

        // Changing the manager has to remove the feature from the old one first. Otherwise the old
        // manager would keep a feature that no controller serves.
        controller.setStateManager(&other);
        EXPECT_FALSE(models.states.isAdded("WINDOWING_TF"));
        EXPECT_TRUE(other.isAdded("WINDOWING_TF"));
    }
    EXPECT_FALSE(other.isAdded("WINDOWING_TF")) << "a deleted controller takes its feature along";

    // A manager that already has the feature, active: the controller follows it.
    models.states.addStateWithRestrictions("WINDOWING_TF", {});
    models.states.activateFeature("WINDOWING_TF", -1);
    ControllerTransferFunctionTool late;
    // Joining has to read the current state as well as subscribe: the activation happened before
    // this controller existed, and no later event would report it.
    late.setStateManager(&models.states);
    EXPECT_TRUE(late.getWindowingState());
}

TEST(TransferFunctionController, AVolumeWithoutARangeCannotBeWindowed)
{
    Module module(0);
    EXPECT_FALSE(module.transferFunctionTool.isWindowingPossible());
    // The request is refused, not postponed. The controller's state, the handler and the feature
    // all stay off, so nothing is left half switched on.
    module.transferFunctionTool.setWindowingState(true);
    EXPECT_FALSE(module.transferFunctionTool.getWindowingState());
    EXPECT_FALSE(module.transferFunctionTool.getWindowLevelHandler()->isAttached());
    EXPECT_FALSE(module.states.isActivated("WINDOWING_TF"));
}

TEST(TransferFunctionController, AnEditorTableBecomesTheVolumesTransferFunction)
{
    Module module(4095);
    EventLog<ModelVolume, VolumeEvent> events(&module.volume, {VolumeEvent::TRANSFER_FUNCTION});
    // Four bytes per entry, one for each of red, green, blue and opacity: 4096 entries make 16384
    // bytes.
    std::unique_ptr<unsigned char[]> owned(new unsigned char[4096 * 4]);
    // The remainder by 251 keeps the values within a byte and out of step with the groups of four:
    // entry 0 is 0, 1, 2, 3 and entry 63 is 1, 2, 3, 4.
    for (int i = 0; i < 4096 * 4; ++i)
        owned[i] = static_cast<unsigned char>(i % 251);
    // The address is noted before the move, since `owned` is null afterwards. Finding the same
    // address in the buffer proves that the table was not copied.
    const unsigned char* table = owned.get();
    module.transferFunctionTool.updateTransferFunctionTexture(std::move(owned), 4096);
    ASSERT_EQ(events.seen.size(), 1u);
    const felnTFBuffer* buffer = module.volume.getTransferFunction().get();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getTFBuffer(), table) << "the table itself, handed over";
    EXPECT_EQ(buffer->getBufferSize(), 4096);
    EXPECT_EQ(module.tables.tables, 1);

    // The order is red, green, blue, opacity. Curves may differ in length, and an empty one is
    // accepted.
    module.transferFunctionTool.updateTransferFunctionPoints({0, 1, 1, 0}, {0, 1}, {}, {1, 0});
    std::vector<float> r, g, b, a;
    module.transferFunctionTool.getTransferFunctionPoints(r, g, b, a);
    EXPECT_EQ(r, std::vector<float>({0, 1, 1, 0}));
    EXPECT_EQ(a, std::vector<float>({1, 0}));
    EXPECT_EQ(events.seen.size(), 1u) << "points alone notify nothing";
}

TEST(TransferFunctionController, EqualisationIsNotifiedOnlyWhenItChanges)
{
    Module module(4095);
    EventLog<ModelTransferFunction, TFEvent> flag(&module.transferFunction, {TFEvent::EQUALIZATION});
    EventLog<ModelVolume, VolumeEvent> map(&module.volume, {VolumeEvent::USHORT_DATA});
    ControllerTransferFunctionTool& controller = module.transferFunctionTool;

    // Two calls belong to every change: setEqualizated sets the flag in one model, the other
    // selects the intensity map of the volume. Repeating the current values must notify neither,
    // since it would cause needless redraws.
    controller.setEqualizated(false);
    controller.useNormalizedVolume();
    EXPECT_TRUE(flag.seen.empty()) << "already off";
    EXPECT_TRUE(map.seen.empty());

    for (bool on : {true, false})
    {
        controller.setEqualizated(on);
        if (on)
            controller.useEqualizedVolume();
        else
            controller.useNormalizedVolume();
        EXPECT_EQ(controller.equalizated(), on);
        EXPECT_EQ(module.volume.isEqualized(), on);
    }
    EXPECT_EQ(flag.seen.size(), 2u);
    EXPECT_EQ(map.seen.size(), 2u) << "the volume is shown through the other intensity map each time";
}
