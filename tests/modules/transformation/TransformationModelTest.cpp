// The 2D and 3D view transformation models: matrices, the fitted
// projections, mouse modes, queued and immediate events, and the features
// "2D_TRANSFORMATION" and "3D_TRANSFORMATION" in a state manager.
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model2DTransformationUIState.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "shell/core/StateManager.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <string>
#include <vector>

namespace
{
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Notes the events in the order of arrival and can run a callback from inside the update, that is,
// while the model is still notifying.
template <class M, class E>
struct Recorder : ModelObserver<M, E>
{
    std::vector<E> events;
    // Empty unless a test sets it. It is checked before the call because calling an empty
    // std::function throws.
    std::function<void()> during;
    void update(M*, E e) override
    {
        events.push_back(e);
        if (during)
            during();
    }
};

// Entry by entry, column first, with a tolerance of 1e-6.
void expectMatrix(const glm::mat4& actual, const glm::mat4& expected, const std::string& what)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-6f) << what << " [" << c << "][" << r << "]";
}

// Serves for scalings and also for expected projections: those of a centred cube are purely
// diagonal, and the fourth diagonal entry stays 1.
glm::mat4 diag(float x, float y, float z)
{
    return glm::scale(glm::mat4(1.0f), glm::vec3(x, y, z));
}

using Data = Model2DTransformation::TransformationData;
using E2 = Model2DTransformationEvent;
using E3 = Model3DTransformationEvent;
} // namespace

TEST(Model2DTransformationTest, ANewModelHasIdentityViewsAndTheRotateMode)
{
    Model2DTransformation model;
    EXPECT_EQ(model.getMouseMode(), Model2DTransformation::ROTATE);
    for (Data* data : {&model.getAxialData(), &model.getCoronalData(), &model.getSagittalData()})
    {
        expectMatrix(data->getModelViewMatrix(), glm::mat4(1.0f), "model-view");
        expectMatrix(data->getRotationMatrix(), glm::mat4(1.0f), "rotation");
        // The factor -1 turns z over: the near face at z = 1 gets depth -1 and the far face at z =
        // -1 gets depth +1. The 2D views have no margin, so x and y stay as they are.
        expectMatrix(data->getProjectionMatrix(), diag(1, 1, -1), "projection");
    }
    EXPECT_EQ(model.getAxialData().getEvent(), E2::AXIAL_CHANGED);
    EXPECT_EQ(model.getCoronalData().getEvent(), E2::CORONAL_CHANGED);
    EXPECT_EQ(model.getSagittalData().getEvent(), E2::SAGITTAL_CHANGED);
}

// The setter does not notify; it returns the event for the caller to pass on, or NONE if the mode
// is the one already held.
TEST(Model2DTransformationTest, MouseModeReportsOnlyAChange)
{
    Model2DTransformation model;
    struct Case
    {
        Model2DTransformation::MouseMode mode;
        E2 event;
    };
    // The rows run in sequence on one model, so each result depends on the row before. The first
    // equals the initial mode, and the second ZOOM repeats the first.
    const Case cases[] = {{Model2DTransformation::ROTATE, E2::NONE},
                          {Model2DTransformation::ZOOM, E2::MOUSE_MODE_CHANGED},
                          {Model2DTransformation::ZOOM, E2::NONE},
                          {Model2DTransformation::MOVE, E2::MOUSE_MODE_CHANGED}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(model.setMouseMode(c.mode), c.event) << c.mode;
        EXPECT_EQ(model.getMouseMode(), c.mode);
    }
}

TEST(Model2DTransformationTest, ZoomFitsTheDepthRangeAndSettersAlwaysReturnTheViewsEvent)
{
    Model2DTransformation model;
    EXPECT_EQ(model.getAxialData().setScalingMatrix(diag(2, 2, 2)), E2::AXIAL_CHANGED);
    expectMatrix(model.getAxialData().getModelViewMatrix(), diag(2, 2, 2), "model-view");
    // The doubled cube spans z in [-2, 2]: depth z' = -z / 2.
    expectMatrix(model.getAxialData().getProjectionMatrix(), diag(1, 1, -0.5f), "projection");

    // Storing the matrix it holds still reports the view.
    EXPECT_EQ(model.getSagittalData().setRotationMatrix(glm::mat4(1.0f)), E2::SAGITTAL_CHANGED);
    EXPECT_EQ(model.getCoronalData().setTranslationMatrix(glm::mat4(1.0f)), E2::CORONAL_CHANGED);
}

// The product is fixed as T x R x S, however the setters are called; here they run in the order
// translation, rotation, scaling.
TEST(Model2DTransformationTest, ModelViewScalesFirstThenRotatesThenTranslates)
{
    Model2DTransformation model;
    Data& data = model.getSagittalData();
    const glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -0.25f, 0.0f));
    const glm::mat4 r = glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(0, 0, 1));
    const glm::mat4 s = diag(3, 3, 3);
    data.setTranslationMatrix(t);
    data.setRotationMatrix(r);
    data.setScalingMatrix(s);
    expectMatrix(data.getModelViewMatrix(), t * r * s, "T x R x S");
    // (1, 0, 0) is scaled to 3, turned by 30 degrees, then moved.
    const glm::vec4 p = data.getModelViewMatrix() * glm::vec4(1, 0, 0, 1);
    // 3 x cos 30 + 0.5 is about 3.098, and y is 3 x 0.5 - 0.25 = 1.25. If the translation came
    // before the scaling, its 0.5 would be tripled to 1.5.
    EXPECT_NEAR(p.x, 3 * std::cos(glm::radians(30.0f)) + 0.5f, 1e-5f);
    EXPECT_NEAR(p.y, 3 * std::sin(glm::radians(30.0f)) - 0.25f, 1e-5f);
}

TEST(Model2DTransformationTest, ResetOfOneViewLeavesTheOthers)
{
    Model2DTransformation model;
    for (Data* data : {&model.getAxialData(), &model.getCoronalData(), &model.getSagittalData()})
        data->setScalingMatrix(diag(2, 2, 2));
    EXPECT_EQ(model.getCoronalData().resetTransformations(), E2::CORONAL_CHANGED);
    expectMatrix(model.getCoronalData().getModelViewMatrix(), glm::mat4(1.0f), "coronal");
    // The projection must follow the reset: left at the depth factor -0.5 of the doubled cube, it
    // would no longer fit the unit cube.
    expectMatrix(model.getCoronalData().getProjectionMatrix(), diag(1, 1, -1), "coronal projection");
    expectMatrix(model.getAxialData().getModelViewMatrix(), diag(2, 2, 2), "axial");
    expectMatrix(model.getSagittalData().getModelViewMatrix(), diag(2, 2, 2), "sagittal");
}

// A setter called from an observer prints a notice to standard error but still stores its value.
// These setters return events instead of sending them, so the observer is not entered again.
TEST(Model2DTransformationTest, SettersCalledDuringANotificationSaySoAndStillApply)
{
    Model2DTransformation model;
    Recorder<Model2DTransformation, E2> observer;
    model.subscribe(&observer, E2::AXIAL_CHANGED);
    observer.during = [&] {
        model.getAxialData().setRotationMatrix(diag(2, 2, 2));
        model.getAxialData().setScalingMatrix(diag(2, 2, 2));
        model.getAxialData().setTranslationMatrix(diag(2, 2, 2));
        model.getAxialData().resetTransformations(); // prints nothing
        model.setMouseMode(Model2DTransformation::MOVE);
    };
    CaptureStderr();
    model.notify(E2::AXIAL_CHANGED, nullptr);
    // The whole output is compared, which fixes the order of the notices and shows that resetting
    // a view added none.
    EXPECT_EQ(GetCapturedStderr(),
              "Model2DTransformation::TransformationData::setRotationMatrix -->> A notification is in progress!\n"
              "Model2DTransformation::TransformationData::setScalingMatrix -->> A notification is in progress!\n"
              "Model2DTransformation::TransformationData::setTranslationMatrix -->> A notification is in progress!\n"
              "Model2DTransformation::setMouseMode -->> A notification is in progress!\n");
    EXPECT_EQ(model.getMouseMode(), Model2DTransformation::MOVE);
}

// The manager owns the truth about activation; the UI state mirrors it and sends one event for
// each change, whichever side caused it.
TEST(Model2DTransformationUIStateTest, FollowsTheFeatureAndItsConflicts)
{
    StateManager manager;
    Model2DTransformationUIState state;
    EXPECT_FALSE(state.isTransformationActivated()) << "no feature record yet";
    // Registers the feature with the manager as a default one, which makes it active right away.
    state.setStateManager(&manager);
    EXPECT_TRUE(manager.isDefaultFeature("2D_TRANSFORMATION"));
    EXPECT_TRUE(state.isTransformationActivated());
    EXPECT_TRUE(state.isEnabled());

    Recorder<Model2DTransformationUIState, Model2DTransformationUIStateEvent> observer;
    state.subscribe(&observer, Model2DTransformationUIStateEvent::STATE_CHANGED);
    // The new state excludes the transformation feature, so activating it switches the
    // transformation off, and ending it lets the default feature return.
    ASSERT_TRUE(manager.addStateWithRestrictions("MULTIPLANAR", {"2D_SLICE", "2D_TRANSFORMATION"}));
    manager.activateFeature("MULTIPLANAR", -1);
    EXPECT_FALSE(state.isTransformationActivated());
    EXPECT_EQ(observer.events.size(), 1u);
    manager.deactivateFeature("MULTIPLANAR", -1, true);
    EXPECT_TRUE(state.isTransformationActivated()) << "a default feature comes back";
    EXPECT_EQ(observer.events.size(), 2u);

    // The change reaches the manager and the observer within this call, with no notify needed. The
    // 3D model behaves differently and queues the event of its own setter.
    state.setTransformationActivated(false);
    EXPECT_FALSE(manager.isActivated("2D_TRANSFORMATION"));
    EXPECT_EQ(observer.events.size(), 3u);
    state.setTransformationActivated(true);
    EXPECT_TRUE(manager.isActivated("2D_TRANSFORMATION"));
    EXPECT_EQ(observer.events.size(), 4u);
}

// If the feature is already registered, the state does not attach itself: it reports neither
// active nor enabled, and its setter does not reach the manager. The 3D model, in contrast, takes
// over the activation it finds.
TEST(Model2DTransformationUIStateTest, AManagerThatKnowsTheFeatureLeavesTheStateInert)
{
    StateManager manager;
    ASSERT_TRUE(manager.addDefaultFeature("2D_TRANSFORMATION"));
    Model2DTransformationUIState state;
    state.setStateManager(&manager);
    EXPECT_FALSE(state.isTransformationActivated());
    EXPECT_FALSE(state.isEnabled());
    state.setTransformationActivated(false);
    EXPECT_TRUE(manager.isActivated("2D_TRANSFORMATION"));
}

TEST(Model3DTransformationTest, ANewModelShowsTheCubeWithMarginsAndHasEventZeroPending)
{
    Model3DTransformation model;
    expectMatrix(model.getModelViewMatrix(false), glm::mat4(1.0f), "model-view");
    expectMatrix(model.getModelViewMatrix(true), glm::mat4(1.0f), "model-view with pre and post");
    // The 3D projection keeps a margin of 30 percent: the cube's edge at x = 1 lands at 1 / 1.3,
    // about 0.77, instead of on the border of the view.
    expectMatrix(model.getProjectionMatrix(true), diag(1 / 1.3f, 1 / 1.3f, -1), "projection");
    EXPECT_EQ(model.getMouseMode(), Model3DTransformation::ROTATE);
    EXPECT_TRUE(model.isTransformationActivated());
    EXPECT_TRUE(model.isEnabled());

    Recorder<Model3DTransformation, E3> observer;
    model.subscribe(&observer, E3::MATRICES_CHANGED);
    model.subscribe(&observer, E3::MOUSE_MODE_CHANGED);
    // The observer subscribed after construction, yet it receives the matrices event, because that
    // event waits in the queue until the first notify.
    model.notify(nullptr);
    EXPECT_EQ(observer.events, (std::vector<E3>{E3::MATRICES_CHANGED}));
    model.notify(nullptr);
    EXPECT_EQ(observer.events.size(), 1u) << "the queue was emptied";
}

// Pre is applied first and post last, around the matrices the mouse changes. A reset clears what
// lies between them and keeps both.
TEST(Model3DTransformationTest, PreAndPostTransformationsWrapTheMouseMatrices)
{
    Model3DTransformation model;
    const glm::mat4 pre = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0.5f));
    const glm::mat4 post = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0));
    model.setPreTransformationMatrix(pre);
    expectMatrix(model.getModelViewMatrix(true), pre, "pre only");
    expectMatrix(model.getModelViewMatrix(false), glm::mat4(1.0f), "without pre and post");
    // The shifted cube spans z in [-0.5, 1.5]: the near corner at 1.5 maps
    // to depth -1, the far one at -0.5 to +1.
    const glm::mat4 projection = model.getProjectionMatrix(true);
    // The depth range is fitted to the shifted cube: its middle is z = 0.5 and its half length 1,
    // so depth = -(z - 0.5). This gives -1 at 1.5 and +1 at -0.5.
    EXPECT_NEAR((projection * glm::vec4(0, 0, 1.5f, 1)).z, -1.0f, 1e-6f);
    EXPECT_NEAR((projection * glm::vec4(0, 0, -0.5f, 1)).z, 1.0f, 1e-6f);

    const glm::mat4 s = diag(2, 2, 2);
    const glm::mat4 r = glm::rotate(glm::mat4(1.0f), glm::radians(20.0f), glm::vec3(1, 0, 0));
    model.setPostTransformationMatrix(post);
    model.setScalingMatrix(s);
    model.setRotationMatrix(r);
    // No translation is set, so T is identity and does not appear in the expected product.
    expectMatrix(model.getModelViewMatrix(true), post * r * s * pre, "Post x T x R x S x Pre");
    model.resetTransformations();
    expectMatrix(model.getModelViewMatrix(true), post * pre, "reset keeps pre and post");
    expectMatrix(model.getPreTransformationMatrix(), pre, "pre");
    expectMatrix(model.getPostTransformationMatrix(), post, "post");
}

TEST(Model3DTransformationTest, EventsAreQueuedOncePerKind)
{
    Model3DTransformation model;
    // Must come before the setters. With the construction's matrices event still waiting, that
    // kind would stand ahead of the mouse mode and the order checked below would be reversed.
    model.notify(nullptr); // the construction's event
    Recorder<Model3DTransformation, E3> observer;
    for (E3 e : {E3::MATRICES_CHANGED, E3::MOUSE_MODE_CHANGED, E3::ACTIVATION_CHANGED})
        model.subscribe(&observer, e);
    // The 2D model answers NONE in this case; the 3D model queues its event without comparing the
    // modes.
    model.setMouseMode(Model3DTransformation::ROTATE); // unchanged: still queued
    model.setScalingMatrix(diag(2, 2, 2));
    model.setTranslationMatrix(glm::mat4(1.0f));
    EXPECT_TRUE(observer.events.empty()) << "nothing is delivered before notify";
    model.notify(nullptr);
    // Three setter calls lead to two events: the kinds come out in the order in which they were
    // first queued, and the second matrix setter adds nothing.
    EXPECT_EQ(observer.events, (std::vector<E3>{E3::MOUSE_MODE_CHANGED, E3::MATRICES_CHANGED}));
}

// There are two ways to change the activation. The model's setter updates the manager at once but
// queues its event until notify, while a change made in the manager is passed to the observers
// immediately.
TEST(Model3DTransformationTest, ActivationDrivesTheFeatureAndTheFeatureDrivesTheModel)
{
    StateManager manager;
    Model3DTransformation model;
    model.setStateManager(&manager);
    model.notify(nullptr);
    EXPECT_TRUE(manager.isActivated("3D_TRANSFORMATION"));
    Recorder<Model3DTransformation, E3> observer;
    model.subscribe(&observer, E3::ACTIVATION_CHANGED);

    model.setTransformationActivated(true); // already active: nothing queued
    model.notify(nullptr);
    EXPECT_TRUE(observer.events.empty());

    // The manager has the new state as soon as this returns, so for a moment it is ahead of what
    // the observers have been told.
    model.setTransformationActivated(false);
    EXPECT_FALSE(manager.isActivated("3D_TRANSFORMATION"));
    EXPECT_TRUE(observer.events.empty()) << "queued, not delivered";
    model.notify(nullptr);
    EXPECT_EQ(observer.events.size(), 1u);

    // The manager's own changes come back through the handler, at once.
    manager.activateFeature("3D_TRANSFORMATION", -1);
    EXPECT_TRUE(model.isTransformationActivated());
    EXPECT_EQ(observer.events.size(), 2u);

    // Disabling also ends an activation, so both flags drop and one event is sent. Until the
    // feature is enabled again, the setter has no effect.
    manager.disableFeature("3D_TRANSFORMATION", -1);
    EXPECT_FALSE(model.isEnabled());
    EXPECT_FALSE(model.isTransformationActivated());
    EXPECT_EQ(observer.events.size(), 3u);
    model.setTransformationActivated(true); // disabled: ignored
    EXPECT_FALSE(model.isTransformationActivated());
    // Enabling just permits activation again. The model stays inactive, and so the count remains
    // 3.
    manager.enableFeature("3D_TRANSFORMATION", -1, false);
    EXPECT_TRUE(model.isEnabled());
    EXPECT_EQ(observer.events.size(), 3u) << "enabling changes no activation";
}

// Calls the state handler directly, with no manager and no notify. An event is sent at once, but
// only if the activation flag really changes.
TEST(Model3DTransformationTest, HandlerStatesWithoutAManagerFollowTheirTable)
{
    Model3DTransformation model;
    Recorder<Model3DTransformation, E3> observer;
    model.subscribe(&observer, E3::ACTIVATION_CHANGED);
    struct Case
    {
        FeatureState state;
        bool activated;
        bool enabled;
        // The total since the subscription, not the number for this row.
        std::size_t events;
    };
    // The model starts active, so the first ACTIVATED sends nothing. DISABLED switches it off, the
    // first event; ENABLED and DEACTIVATED find it already off; the last two rows each flip it,
    // giving 2 and 3.
    const Case cases[] = {
        {FeatureState::ACTIVATED, true, true, 0},   {FeatureState::DISABLED, false, false, 1},
        {FeatureState::ENABLED, false, true, 1},    {FeatureState::DEACTIVATED, false, true, 1},
        {FeatureState::ACTIVATED, true, true, 2},   {FeatureState::DEACTIVATED, false, true, 3},
    };
    for (const Case& c : cases)
    {
        model.handle3DTransformationStateChanged("3D_TRANSFORMATION", c.state);
        EXPECT_EQ(model.isTransformationActivated(), c.activated) << static_cast<int>(c.state);
        EXPECT_EQ(model.isEnabled(), c.enabled) << static_cast<int>(c.state);
        EXPECT_EQ(observer.events.size(), c.events) << static_cast<int>(c.state);
    }
}

// Setting another manager removes the feature from the previous one, so the model is tied to one
// manager at a time.
TEST(Model3DTransformationTest, ASecondManagerTakesTheFeatureFromTheFirst)
{
    StateManager first, second;
    Model3DTransformation model;
    model.setStateManager(&first);
    model.setStateManager(&second);
    EXPECT_FALSE(first.isAdded("3D_TRANSFORMATION"));
    EXPECT_TRUE(second.isActivated("3D_TRANSFORMATION"));

    // A manager that knows the feature already gives its activation.
    StateManager third;
    ASSERT_TRUE(third.addDefaultFeature("3D_TRANSFORMATION"));
    // A new model is active by default, so the feature is switched off beforehand: the false read
    // below can then only come from the manager.
    third.deactivateFeature("3D_TRANSFORMATION", -1, false);
    Model3DTransformation other;
    other.setStateManager(&third);
    EXPECT_FALSE(other.isTransformationActivated());
}

// Releasing keeps the feature registered and just stops the model from being told, unlike a change
// of manager, which removes the feature from the old one.
TEST(Model3DTransformationTest, ReleasingTheManagerLeavesTheFeatureButNotTheHandler)
{
    StateManager manager;
    {
        // The inner scope destroys the model while the manager lives on, so that a later change in
        // the manager would reveal a handler that is still registered.
        Model3DTransformation model;
        model.setStateManager(&manager);
        model.releaseStateManager();
        manager.deactivateFeature("3D_TRANSFORMATION", -1, false);
        EXPECT_TRUE(model.isTransformationActivated()) << "no longer told";
    }
    EXPECT_TRUE(manager.isAdded("3D_TRANSFORMATION"));
    manager.activateFeature("3D_TRANSFORMATION", -1); // must not reach the destroyed model
    EXPECT_TRUE(manager.isActivated("3D_TRANSFORMATION"));
}

// As in the 2D model, the operations print a notice and still take effect, but here the reset
// prints one too. Their own events are queued, so the observer is not entered again.
TEST(Model3DTransformationTest, OperationsDuringANotificationSaySoAndStillApply)
{
    Model3DTransformation model;
    Recorder<Model3DTransformation, E3> observer;
    model.subscribe(&observer, E3::MATRICES_CHANGED);
    observer.during = [&] {
        model.setMouseMode(Model3DTransformation::ZOOM);
        // Placed before the scaling setter: run after it, the reset would wipe out the factor 2
        // that is checked at the end.
        model.resetTransformations();
        model.setScalingMatrix(diag(2, 2, 2));
        model.setRotationMatrix(glm::mat4(1.0f));
        model.setTranslationMatrix(glm::mat4(1.0f));
        model.setTransformationActivated(false);
        model.setPreTransformationMatrix(glm::mat4(1.0f));
        model.setPostTransformationMatrix(glm::mat4(1.0f));
    };
    CaptureStderr();
    // This overload sends the given event at once, whereas notify with the single argument empties
    // the queue.
    model.notify(E3::MATRICES_CHANGED, nullptr);
    // One line per operation, in the order of the calls in the callback, so the comparison also
    // fails on a repeated or reordered notice.
    const std::string expected = [] {
        std::string s;
        for (const char* op : {"setMouseMode", "resetTransformations", "setScalingMatrix", "setRotationMatrix",
                               "setTranslationMatrix", "setTransformationActivated", "setPreTransformationMatrix",
                               "setPostTransformationMatrix"})
            s += std::string("Model3DTransformation::") + op + " -->> A notification is in progress!\n";
        return s;
    }();
    EXPECT_EQ(GetCapturedStderr(), expected);
    EXPECT_EQ(model.getMouseMode(), Model3DTransformation::ZOOM);
    expectMatrix(model.getScalingMatrix(), diag(2, 2, 2), "scaling");
    EXPECT_FALSE(model.isTransformationActivated());
}
