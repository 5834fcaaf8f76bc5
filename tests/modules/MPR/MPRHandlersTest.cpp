// The oblique plane's handlers over recorded views, without OpenGL: the 2D
// mouse handlers and trace passes (never initialised here), the matrix
// relay, the 3D clipping handler over a recording ray caster, the 3D-view
// lock, the panel controller, and the coordination of a registered pair
// with three tabs' models standing in for the pair's partners.
#include "modules/visualization/submodules/MPR/Controller2DMPRToolTab.h"
#include "modules/visualization/submodules/MPR/ControllerMouseHandlerMPR2D.h"
#include "modules/visualization/submodules/MPR/ControllerMouseHandlerMPR3D.h"
#include "modules/visualization/submodules/MPR/CoordinatedMPRHandler.h"
#include "modules/visualization/submodules/MPR/EventHandler2DTransformationToMPR.h"
#include "modules/visualization/submodules/MPR/EventHandlerMPR.h"
#include "modules/visualization/submodules/MPR/MPRRenderer2D.h"
#include "modules/visualization/submodules/MPR/ModelMPR.h"
#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/slicing/SliceCoordinates.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/StateManager.h"
#include "tests/renderer/RecordingDoubles.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Wires the handlers to real models and to doubles that write down what they are told, then checks
// that one change reaches each listener the right number of times. In a Tab, the controller or a
// mouse handler changes the ModelMPR, whose notification updates the 2D traces, the ray caster and
// the locked 3D view. In a Pair, a CoordinatedMPRHandler copies one tab's plane and state to its
// partners, while a shared guard stops the copies from echoing. Setters return or prepare an
// event, and nothing spreads until notify is called. This recorder subscribes when it is
// constructed, so a test creates it after the steps it does not want to see.
struct SubscribedRecorder : ModelObserver<ModelMPR, ModelMPREvent>
{
    std::vector<ModelMPREvent> events;
    explicit SubscribedRecorder(ModelMPR& model)
    {
        for (ModelMPREvent e :
             {ModelMPREvent::MOUSE_MODE_CHANGED, ModelMPREvent::STATE_CHANGED, ModelMPREvent::PLANE_CHANGED})
            model.subscribe(this, e);
    }
    void update(ModelMPR*, ModelMPREvent e) override { events.push_back(e); }
};

/// A ray caster that records what the clipping handler hands it, and that
/// can be uninitialised (its calls then throw, as the real one's do).
struct RecordingRayCaster
{
    // Starts as true, so a Tab is wired as if the 3D view already existed. A test that needs the
    // late case sets it to false afterwards.
    bool initialized = true;
    std::vector<std::string> calls;
    glm::vec4 plane{0.0f};
    // Holds the callbacks that arrived before initialisation; they run once and are then dropped.
    std::vector<std::function<void()>> listeners;

    bool isInitialized() const { return initialized; }
    void addInitializationListener(std::function<void()> listener)
    {
        // A listener that comes after initialisation runs at once, inside this call, so the code
        // that registers it has to be ready for that.
        if (initialized)
            listener();
        else
            listeners.push_back(std::move(listener));
    }
    void initialize()
    {
        // The flag is set before the listeners run because they call setMPRActivated and
        // setClippingPlane, which throw while it is false.
        initialized = true;
        for (auto& listener : listeners)
            listener();
        // Without this, a second initialize would hand the same state over again and lengthen the
        // recorded call list.
        listeners.clear();
    }
    void setMPRActivated(bool on)
    {
        if (!initialized)
            throw std::runtime_error("setMPRActivated -->> Object not initialized!");
        calls.push_back(on ? "on" : "off");
    }
    void setClippingPlane(const glm::vec4& p)
    {
        if (!initialized)
            throw std::runtime_error("setClippingPlane -->> Object not initialized!");
        // The call is logged apart from its value: the list shows order and number, and plane
        // keeps only the last value.
        calls.push_back("plane");
        plane = p;
    }
};

/// One tab's oblique plane wired as the sub-module wires it, over recorded
/// 200 x 200 views.
struct Tab
{
    // Members are built in the order of declaration. The journal comes first because the four
    // surfaces take it by reference, and the model has to come before handler3D, which receives
    // its address.
    Journal journal;
    RecordingSurface view3D{journal, "3d", nullptr};
    RecordingSurface axial{journal, "axial", nullptr};
    RecordingSurface coronal{journal, "coronal", nullptr};
    RecordingSurface sagittal{journal, "sagittal", nullptr};
    RenderingSurfaceSet views;
    StateManager manager;
    Model2DSlice slice;
    Model3DClipping clipping;
    Model2DTransformation transformation2D;
    Model3DTransformation transformation3D;
    ModelMPR model;
    // Index 0 is axial, 1 coronal and 2 sagittal, here and in handlers and surfaces. The loops
    // pair the three arrays by index, so the order has to stay the same in each of them.
    MPRRenderer2D renderers[3] = {MPRRenderer2D(MPRRenderer2D::AXIAL), MPRRenderer2D(MPRRenderer2D::CORONAL),
                                  MPRRenderer2D(MPRRenderer2D::SAGITTAL)};
    ControllerMouseHandlerMPR2D handlers[3];
    RecordingRayCaster rayCaster;
    ControllerMouseHandlerMPR3D<RecordingRayCaster> handler3D{&model};
    EventHandler2DTransformationToMPR relay;
    EventHandlerMPR lock;
    Controller2DMPRToolTab controller;
    RenderingSurface* surfaces[3] = {&axial, &coronal, &sagittal};

    Tab()
    {
        // Each view gets its size first, the same 200 x 200 that the renderers are told below, so
        // mouse positions and traces refer to one viewport.
        for (RecordingSurface* view : {&view3D, &axial, &coronal, &sagittal})
            view->doResizeGL(200, 200);
        views.setRenderingSurface3D(&view3D);
        views.setRenderingSurfaceAxial(&axial);
        views.setRenderingSurfaceCoronal(&coronal);
        views.setRenderingSurfaceSagittal(&sagittal);
        // These two features are the defaults that switching the oblique plane on turns off and
        // switching it off brings back.
        for (const char* name : {"2D_SLICE", "MOVABLE_CURSOR"})
            manager.addDefaultFeature(name);
        transformation3D.setStateManager(&manager);
        // Delivers what attaching the state manager may have queued, so a test does not start with
        // a pending event.
        transformation3D.notify(nullptr);
        clipping.setStateManager(&manager);
        // The clipping and slice intervals run from 1 to 20, matching the 20 voxels per axis given
        // below.
        clipping.setLeftRightInterval(1, 20);
        clipping.setBottomTopInterval(1, 20);
        clipping.setBackFrontInterval(1, 20);
        slice.setAxialInterval(1, 20);
        slice.setCoronalInterval(1, 20);
        slice.setSagittalInterval(1, 20);
        // Comes after the intervals because the slices are to be reset within them.
        slice.resetSlices();

        const std::uint16_t dims[3] = {20, 20, 20};
        const double spacing[3] = {1, 1, 1};
        float phy[3], scale[4];
        // Fills phy and scale from the grid. With equal dimensions and spacing no axis is
        // favoured, which keeps the expected coordinates in the tests simple.
        SliceCoordinates::viewScales(dims, spacing, phy, scale);
        model.setStateManager(&manager);
        model.setModel2Dtransformation(&transformation2D);
        model.setModel2DSlice(&slice);
        model.setPhyScale(phy);
        model.setScaleFactors(scale);

        handler3D.setRaycastingVolumeRenderer3D(&rayCaster);
        handler3D.setRenderingSurfaceSet(&views);
        for (int view = 0; view < 3; ++view)
        {
            renderers[view].viewportChanged(0, 0, 200, 200);
            handlers[view].setModelMPR(&model);
            handlers[view].setRenderer(&renderers[view]);
            handlers[view].setRenderingSurfaceSet(&views);
        }
        relay.setModel2DTransformation(&transformation2D);
        relay.setRendererMPRAxial(&renderers[0]);
        relay.setRendererMPRCoronal(&renderers[1]);
        relay.setRendererMPRSagittal(&renderers[2]);
        lock.setModelMPR(&model);
        lock.setModel3DTransformation(&transformation3D);
        controller.setModelMPR(&model);
        controller.setModel2DTransformation(&transformation2D);
        controller.setModel3DClipping(&clipping);
        // Drops what the set-up itself recorded, such as the resizing of the views, so the tests
        // count from zero.
        journal.clear();
    }
};

TEST(MPRHandlers, SwitchingOnAttachesTheHandlersAndShowsTheTraces)
{
    Tab tab;
    for (int view = 0; view < 3; ++view)
    {
        // Checked before the switch as well, so that the later assertions prove a change and not a
        // state that was there from the start.
        EXPECT_FALSE(attached(*tab.surfaces[view], &tab.handlers[view]));
        EXPECT_FALSE(tab.renderers[view].isEnabled());
    }
    tab.controller.setMultiplanarReformatingActivated(true);
    for (int view = 0; view < 3; ++view)
    {
        EXPECT_TRUE(attached(*tab.surfaces[view], &tab.handlers[view])) << view;
        EXPECT_TRUE(tab.renderers[view].isEnabled()) << view;
    }
    glm::vec3 p1, p2, c, tick;
    tab.renderers[2].getCoordinates(p1, p2, c, tick);
    // 0.7071 is 1 / sqrt(2), so the trace runs at 45 degrees. The tick checked next is a tenth of
    // that length with the opposite sign.
    EXPECT_NEAR(p1.x, 0.70710677f, 1e-6f); // the model's trace replaced the pass's default
    EXPECT_NEAR(tick.x, -0.070710677f, 1e-6f);
    // The order counts here: the caster is switched on first and receives the plane afterwards,
    // each exactly once.
    EXPECT_EQ(tab.rayCaster.calls, (std::vector<std::string>{"on", "plane"}));
    EXPECT_EQ(tab.rayCaster.plane, tab.model.getClippingPlane());
    EXPECT_GE(count(tab.journal, "3d.update"), 1u);

    tab.controller.setMultiplanarReformatingActivated(false);
    for (int view = 0; view < 3; ++view)
    {
        EXPECT_FALSE(attached(*tab.surfaces[view], &tab.handlers[view])) << view;
        EXPECT_FALSE(tab.renderers[view].isEnabled()) << view;
    }
    EXPECT_EQ(tab.rayCaster.calls.back(), "off");
}

TEST(MPRHandlers, ALeftDragTurnsThePlaneAndEveryViewFollows)
{
    Tab tab;
    tab.controller.setMultiplanarReformatingActivated(true);
    // Subscribed after the switch, so the activation is not in its list and the single event
    // expected below belongs to the drag.
    SubscribedRecorder others(tab.model);
    tab.journal.clear();
    tab.rayCaster.calls.clear();
    const glm::vec3 before = tab.model.getDirection2D();
    // The view is 200 x 200 with its centre at (100, 100), so the press lies 80 pixels to the side
    // of the centre. The following move with the same button is what turns the plane.
    mouse(tab.handlers[2], tab.sagittal, true, 180, 100, MouseEvent::LEFT_BUTTON);
    EXPECT_EQ(tab.views.getFocus(), RenderingSurfaceSet::FOCUS_SAGITTAL);
    mouse(tab.handlers[2], tab.sagittal, false, 170, 60, MouseEvent::LEFT_BUTTON);
    EXPECT_NE(tab.model.getDirection2D(), before);

    // The m values come from the model and the r values from the renderer. Comparing them view by
    // view shows that the two views that were not dragged were updated too.
    glm::vec3 m1, m2, mc, mt, r1, r2, rc, rt;
    for (int view = 0; view < 3; ++view)
    {
        if (view == 0)
            tab.model.getAxialMPRCoordinates(m1, m2, mc, mt);
        else if (view == 1)
            tab.model.getCoronalMPRCoordinates(m1, m2, mc, mt);
        else
            tab.model.getSagittalMPRCoordinates(m1, m2, mc, mt);
        tab.renderers[view].getCoordinates(r1, r2, rc, rt);
        EXPECT_EQ(r1, m1) << view;
        EXPECT_EQ(rt, mt) << view;
    }
    EXPECT_EQ(others.events, std::vector<ModelMPREvent>{ModelMPREvent::PLANE_CHANGED});
    EXPECT_EQ(count(tab.journal, "sagittal.update"), 1u); // the dragging handler is not told again
    EXPECT_EQ(count(tab.journal, "axial.update"), 1u);
    // The journals were cleared after the switch, so a lone plane entry means that the drag did
    // not send the activation again.
    EXPECT_EQ(tab.rayCaster.calls, std::vector<std::string>{"plane"});
    EXPECT_EQ(tab.rayCaster.plane, tab.model.getClippingPlane());

    // The right button, or a drag while off, changes nothing.
    const glm::vec3 turned = tab.model.getDirection2D();
    // The mode is still rotate and the plane is on, so only the choice of button can be the reason
    // that nothing moves.
    mouse(tab.handlers[2], tab.sagittal, true, 180, 100, MouseEvent::RIGHT_BUTTON);
    mouse(tab.handlers[2], tab.sagittal, false, 100, 20, MouseEvent::RIGHT_BUTTON);
    EXPECT_EQ(tab.model.getDirection2D(), turned);
    tab.controller.setMultiplanarReformatingActivated(false);
    // Calls the handler directly although it is no longer attached to the view, which shows that
    // the model's state is checked as well and not just the attachment.
    mouse(tab.handlers[2], tab.sagittal, true, 180, 100, MouseEvent::LEFT_BUTTON);
    mouse(tab.handlers[2], tab.sagittal, false, 100, 20, MouseEvent::LEFT_BUTTON);
    EXPECT_EQ(tab.model.getDirection2D(), turned);
}

TEST(MPRHandlers, AZoomMovesTheTraceWithTheImage)
{
    Tab tab;
    Model2DTransformation::TransformationData& axial = tab.transformation2D.getAxialData();
    const glm::mat4 zoom = glm::scale(glm::mat4(1.0f), glm::vec3(1.5f));
    // The setter returns the event that fits the axial view, and notify passes it to the relay,
    // which computes the matrix for that one renderer.
    tab.transformation2D.notify(axial.setScalingMatrix(zoom), nullptr);
    EXPECT_EQ(tab.renderers[0].getMVPMatrix(), axial.getProjectionMatrix() * axial.getModelViewMatrix());
    // The coronal pass keeps the identity because only the axial view was zoomed. The plane in the
    // model does not change either: a zoom alters how the trace is drawn and not where the cut
    // lies.
    EXPECT_EQ(tab.renderers[1].getMVPMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(tab.model.getDirection2D().y, -0.70710677f);
}

TEST(MPRHandlers, TheRayCasterTakesTheStateOnceItExists)
{
    Tab tab;
    // The handlers were wired while the caster was ready, and only now is it made unavailable.
    // Each change from here on finds a caster whose calls would throw.
    tab.rayCaster.initialized = false;
    EXPECT_NO_THROW(tab.controller.setMultiplanarReformatingActivated(true));
    EXPECT_NO_THROW(tab.model.notify(tab.model.setPMean2D(glm::vec3(0.1f)), nullptr));
    EXPECT_TRUE(tab.rayCaster.calls.empty());
    // Set without a notification, so the handler is not told of it. The plane checked at the end
    // can only match if the handler reads the model at the moment of initialisation.
    tab.model.setPMean3D(glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
    tab.rayCaster.initialize();
    // Two changes were announced while the caster was not ready, yet it has to receive one
    // activation and one plane and not a pair for each change.
    EXPECT_EQ(tab.rayCaster.calls, (std::vector<std::string>{"on", "plane"}));
    EXPECT_EQ(tab.rayCaster.plane, tab.model.getClippingPlane());
}

TEST(MPRHandlers, LockingAimsThe3DViewAlongTheNormal)
{
    Tab tab;
    // A rotation and a scaling other than the identity are set first; without them the reset to
    // the identity below would prove nothing.
    tab.transformation3D.setRotationMatrix(glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0)));
    tab.transformation3D.setScalingMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
    tab.transformation3D.notify(nullptr);
    tab.controller.setMultiplanarReformatingActivated(true);
    tab.controller.setUseMultiplanar3DTransormation(true);
    // Locking takes the mouse transformation away, both in the model and as a feature of the state
    // manager, so that dragging cannot turn the view off the normal.
    EXPECT_FALSE(tab.transformation3D.isTransformationActivated());
    EXPECT_FALSE(tab.manager.isActivated("3D_TRANSFORMATION"));
    EXPECT_EQ(tab.transformation3D.getRotationMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(tab.transformation3D.getScalingMatrix(), glm::mat4(1.0f));
    // The aim sits in the post transformation, apart from the rotation and scaling that the mouse
    // controls. Unlocking can therefore remove it by setting that one matrix to the identity.
    EXPECT_EQ(tab.transformation3D.getPostTransformationMatrix(), tab.model.getMultiplanarReformating3DMatrix());
    // The initial normal (0, -0.7071, 0.7071) points along the view axis.
    const glm::vec4 n = tab.transformation3D.getModelViewMatrix(true) * glm::vec4(0, -0.70710677f, 0.70710677f, 0);
    // The vector has w = 0, so it is turned as a direction and a translation in the matrix has no
    // effect on it.
    EXPECT_NEAR(n.x, 0.0f, 1e-6f);
    EXPECT_NEAR(n.y, 0.0f, 1e-6f);
    EXPECT_NEAR(n.z, 1.0f, 1e-6f);

    // Every plane change re-aims it.
    tab.model.setDirection3D(glm::vec4(0.48f, 0.6f, 0.64f, 1.0f));
    // The setter alone moves nothing; the lock handler follows the notification. The direction
    // (0.48, 0.6, 0.64) has length 1, since 0.2304 + 0.36 + 0.4096 = 1.
    tab.model.notify(ModelMPREvent::PLANE_CHANGED, nullptr);
    EXPECT_EQ(tab.transformation3D.getPostTransformationMatrix(), tab.model.getMultiplanarReformating3DMatrix());

    // Switching reformatting off leaves the view locked and aimed.
    tab.controller.setMultiplanarReformatingActivated(false);
    // The lock is a setting of its own: switching the plane off does not release the 3D view, so a
    // caller who wants it free has to unlock it as well.
    EXPECT_FALSE(tab.transformation3D.isTransformationActivated());
    // Unlocking gives the mouse transformation back with an identity post.
    tab.controller.setUseMultiplanar3DTransormation(false);
    EXPECT_TRUE(tab.transformation3D.isTransformationActivated());
    EXPECT_EQ(tab.transformation3D.getPostTransformationMatrix(), glm::mat4(1.0f));
}

TEST(MPRController, SwitchingOnResetsThe2DViewsAndTheClippingBox)
{
    Tab tab;
    Model2DTransformation::TransformationData& coronal = tab.transformation2D.getCoronalData();
    // Set without a notification, so the renderer has not seen the zoom yet. The check of its
    // matrix below therefore also shows that the reset is announced.
    coronal.setScalingMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(3.0f)));
    tab.clipping.setLeftClipping(5);
    tab.clipping.notify(nullptr);
    tab.controller.setMultiplanarReformatingActivated(true);
    EXPECT_EQ(coronal.getScalingMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(tab.renderers[1].getMVPMatrix(), coronal.getProjectionMatrix() * coronal.getModelViewMatrix());
    // The left clip goes from 5 back to 1, the lower end of the interval given in the set-up.
    EXPECT_EQ(tab.clipping.getLeftClipping(Model3DClipping::VOLUME), 1);
    EXPECT_TRUE(tab.manager.isActivated("MULTIPLANAR"));
    EXPECT_FALSE(tab.manager.isActivated("2D_SLICE"));
    EXPECT_FALSE(tab.manager.isActivated("MOVABLE_CURSOR"));

    // Off again: the defaults come back, the views keep their reset.
    tab.controller.setMultiplanarReformatingActivated(false);
    EXPECT_TRUE(tab.manager.isActivated("2D_SLICE"));
    EXPECT_TRUE(tab.manager.isActivated("MOVABLE_CURSOR"));
    // The zoom that was there before the switch is gone for good; switching off does not restore
    // it.
    EXPECT_EQ(coronal.getScalingMatrix(), glm::mat4(1.0f));
}

TEST(MPRController, TheMouseModeCodes)
{
    Tab tab;
    SubscribedRecorder others(tab.model);
    EXPECT_EQ(tab.controller.getMouseModeMultiplanar(), Controller2DMPRToolTab::ROTATE_CODE);
    // -5 stands for moving and -6 for rotating, and reading the mode returns such a code again.
    tab.controller.setMouseModeMultiplanar(-5);
    EXPECT_EQ(tab.model.getMouseMode(), ModelMPR::MOVE);
    EXPECT_EQ(tab.controller.getMouseModeMultiplanar(), -5);
    EXPECT_EQ(others.events, std::vector<ModelMPREvent>{ModelMPREvent::MOUSE_MODE_CHANGED});
    // A code the controller does not know is ignored: the mode stays as it was and no event goes
    // out.
    tab.controller.setMouseModeMultiplanar(3);
    EXPECT_EQ(tab.model.getMouseMode(), ModelMPR::MOVE);
    EXPECT_EQ(others.events.size(), 1u);
    tab.controller.setMouseModeMultiplanar(-6);
    EXPECT_EQ(tab.model.getMouseMode(), ModelMPR::ROTATE);
    // An unchanged lock notifies nobody.
    others.events.clear();
    // The lock is already off, so this asks for the present state and has to stay silent.
    tab.controller.setUseMultiplanar3DTransormation(false);
    EXPECT_TRUE(others.events.empty());
}

// --- registered pairs ---------------------------------------------------------

/// The reference, register and floating tabs of a pair, each with its own
/// module's state manager.
struct Pair
{
    // One manager for each tab, since switching the plane on changes the features of a tab's own
    // module and the test looks at them separately.
    StateManager managers[3];
    ModelMPR reference, registered, floating;
    // Shared by the handlers of a pair. While it holds a direction, a copy is running and other
    // handlers stand back.
    RegisterCoordinationData guard;
    CoordinatedMPRHandler handler;
    glm::mat4 registration{1.0f};

    explicit Pair(const glm::mat4& matrix = glm::mat4(1.0f)) : registration(matrix)
    {
        reference.setStateManager(&managers[0]);
        registered.setStateManager(&managers[1]);
        floating.setStateManager(&managers[2]);
        handler.setRegisterCoordinationData(&guard);
        handler.setRegistrationMatrix(matrix);
        handler.setModelMPRRegister(&registered);
        handler.setModelMPRReference(&reference);
        handler.setModelMPRFloating(&floating);
    }

    // Stores the plane in its 2D and its 3D form and notifies once at the end, so the partners
    // receive a complete plane. A notification after each setter would spread half-changed states.
    static void movePlane(ModelMPR& m, glm::vec3 p, glm::vec3 d)
    {
        m.setPMean2D(p);
        m.setDirection2D(d);
        m.setPMean3D(glm::vec4(p, 1.0f));
        m.setDirection3D(glm::vec4(d, 1.0f));
        m.notify(ModelMPREvent::PLANE_CHANGED, nullptr);
    }
};

TEST(MPRPairs, WithTheIdentityEveryTabGetsThePlane)
{
    Pair pair;
    const glm::vec3 p(0.1f, -0.2f, 0.3f), d(0.48f, 0.6f, 0.64f);
    // The move starts at the register tab, which shows that the reference can be a receiver as
    // well as a source.
    Pair::movePlane(pair.registered, p, d);
    for (ModelMPR* m : {&pair.reference, &pair.floating})
    {
        EXPECT_EQ(m->getPMean2D(), p);
        EXPECT_EQ(m->getDirection2D(), d);
        EXPECT_EQ(glm::vec3(m->getPMean3D()), p);
        EXPECT_EQ(glm::vec3(m->getDirection3D()), d);
    }
    // The copy has to release the guard when it is done; if it stayed set, later changes in the
    // pair would be ignored.
    EXPECT_FALSE(pair.guard.isCoordinating());

    // Activation, lock and mouse mode travel too, switching each module's feature.
    pair.reference.setActivated(true);
    // Both settings are changed before the single notification below, and both have to arrive with
    // it.
    pair.reference.setUseMultiplanar3DTransormation(true);
    pair.reference.notify(ModelMPREvent::STATE_CHANGED, nullptr);
    // Index 0 is left out because it belongs to the reference, where the change was made.
    for (int i : {1, 2})
        EXPECT_TRUE(pair.managers[i].isActivated("MULTIPLANAR")) << i;
    EXPECT_TRUE(pair.registered.useMultiplanar3DTransormation());
    EXPECT_TRUE(pair.floating.useMultiplanar3DTransormation());
    pair.registered.notify(pair.registered.setMouseMode(ModelMPR::MOVE), nullptr);
    EXPECT_EQ(pair.reference.getMouseMode(), ModelMPR::MOVE);
    EXPECT_EQ(pair.floating.getMouseMode(), ModelMPR::MOVE);
}

TEST(MPRPairs, TheFloatingTabsThreeDCutGoesThroughTheSameAnatomyAsTheReferences)
{
    // The two volumes' extents (view coordinates -e .. e) differ on every
    // axis; M places the floating volume's view coordinates in the
    // reference's, turned 0.3 rad about an oblique axis, shifted and scaled
    // per axis (the two grids' voxels differ in size).
    const float referenceScale[4] = {1.0f, 0.75f, 0.5f, 1.0f};
    // The extents differ from the reference's on each axis, so a handler that copied the plane
    // without converting it would fail the comparison.
    const float floatingScale[4] = {0.9f, 1.0f, 0.6f, 1.0f};
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, -0.05f, 0.2f)) *
                        glm::rotate(glm::mat4(1.0f), 0.3f, glm::normalize(glm::vec3(1, 2, 3))) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(1.1f, 0.8f, 0.9f));
    Pair pair(m);
    pair.reference.setScaleFactors(referenceScale);
    pair.floating.setScaleFactors(floatingScale);
    const glm::vec3 p(0.1f, -0.2f, 0.15f), d(0.48f, 0.6f, 0.64f);
    Pair::movePlane(pair.reference, p, d);
    // The 2D copy as it is: the floating 2D views are drawn on the reference's planes.
    EXPECT_EQ(pair.floating.getPMean2D(), p);
    EXPECT_EQ(pair.floating.getDirection2D(), d);

    // Each tab's cut as its 3D view applies it: a plane in the volume's
    // texture coordinates, t = (v / e + 1) / 2 for view coordinates v.
    const glm::vec4 referenceCut = pair.reference.getClippingPlane();
    // Both cuts are read after the move. The floating one comes from the 3D form that the handler
    // converted through the matrix, while the 2D form checked above was copied as it is.
    const glm::vec4 floatingCut = pair.floating.getClippingPlane();
    // For an extent of 0.75, the view coordinate -0.75 becomes 0, 0 becomes 0.5 and 0.75 becomes
    // 1.
    auto texture = [](const float* e, glm::vec3 v) { return (v / glm::vec3(e[0], e[1], e[2]) + 1.0f) / 2.0f; };
    // The inverse of the lambda above: 0.5 goes back to 0 and 1 goes back to the extent of its
    // axis.
    auto view = [](const float* e, glm::vec3 t) { return (2.0f * t - 1.0f) * glm::vec3(e[0], e[1], e[2]); };
    // Zero means that the point lies on the plane, and the sign tells the side. The value grows
    // with the length of the normal, so it has to be divided by that length before it can be read
    // as a distance.
    auto side = [](const glm::vec4& plane, glm::vec3 t) { return glm::dot(plane, glm::vec4(t, 1.0f)); };
    // The reference's cut, in its view coordinates, goes through the point
    // the tab shows (its x reversed in the model) with the normal d.
    ASSERT_NEAR(side(referenceCut, texture(referenceScale, glm::vec3(-p.x, p.y, p.z))), 0.0f, 1e-6f);
    // Points of the floating volume on either side of and on its cut lie on
    // the same side of, or on, the reference's cut once carried through M.
    const float size = glm::length(glm::vec3(floatingCut));
    // The two normals may differ in length, so each plane is divided by its own before distances
    // are compared with fixed tolerances.
    const float referenceSize = glm::length(glm::vec3(referenceCut));
    int onEachSide[2] = {0, 0};
    // Each axis takes the seven values 0.05, 0.20 and so on up to 0.95, which makes 343 points
    // spread through the whole volume.
    for (float x = 0.05f; x < 1.0f; x += 0.15f)
        for (float y = 0.05f; y < 1.0f; y += 0.15f)
            for (float z = 0.05f; z < 1.0f; z += 0.15f)
            {
                const glm::vec3 tf(x, y, z);
                // The point goes from the floating texture to floating view coordinates, through
                // the matrix into the reference's view coordinates, and from there to the
                // reference's texture. Leaving out either scale would mix the units of the two
                // volumes.
                const glm::vec3 inReference =
                    texture(referenceScale, glm::vec3(m * glm::vec4(view(floatingScale, tf), 1.0f)));
                const float f = side(floatingCut, tf) / size;
                const float r = side(referenceCut, inReference) / referenceSize;
                // So close to the cut, rounding could decide the sign, so these points are only
                // required to lie near the other cut too. The rest must agree on the side, which
                // also fixes the orientation of the normal.
                if (std::abs(f) < 1e-3f)
                    EXPECT_NEAR(r, 0.0f, 2e-3f) << x << " " << y << " " << z;
                else
                    EXPECT_EQ(f > 0.0f, r > 0.0f) << x << " " << y << " " << z;
                ++onEachSide[f > 0.0f ? 1 : 0];
            }
    // Guards against an empty success: a cut that missed the floating volume would leave all
    // points on one side, where equal signs say little.
    EXPECT_GT(onEachSide[0], 10);
    EXPECT_GT(onEachSide[1], 10);
    // Points on the floating cut: the point the floating model holds and
    // steps along its cut both land on the reference's cut.
    const glm::vec3 n(floatingCut);
    // Two vectors lying in the cut, perpendicular to each other. The first needs a normal that is
    // not parallel to z, or the cross product would be zero and could not be normalised.
    const glm::vec3 along1 = glm::normalize(glm::cross(n, glm::vec3(0, 0, 1)));
    const glm::vec3 along2 = glm::normalize(glm::cross(n, along1));
    // The point of the plane closest to the origin. For n = (0, 0, 2) and w = -1 it is (0, 0,
    // 0.5), and 2 * 0.5 - 1 = 0 confirms that it lies on the cut.
    const glm::vec3 onCut = -floatingCut.w * n / glm::dot(n, n);
    for (float a : {-0.3f, 0.0f, 0.4f})
        for (float b : {-0.2f, 0.25f})
        {
            const glm::vec3 tf = onCut + a * along1 + b * along2;
            // Checks the constructed point itself first, so that a failure below points to the
            // conversion and not to the way the point was made.
            ASSERT_NEAR(side(floatingCut, tf), 0.0f, 1e-5f);
            const glm::vec3 inReference =
                texture(referenceScale, glm::vec3(m * glm::vec4(view(floatingScale, tf), 1.0f)));
            EXPECT_NEAR(side(referenceCut, inReference) / referenceSize, 0.0f, 1e-5f) << a << " " << b;
        }
    // The register tab gets the reference's plane unchanged.
    EXPECT_EQ(pair.registered.getPMean3D(), glm::vec4(p, 1.0f));
}

TEST(MPRPairs, CopiesDoNotEchoAndTheFloatingTabIsNotFollowed)
{
    Pair pair;
    // Both recorders start after the wiring and hear their model beside the pair's handler, so an
    // echo would show up as a second event.
    SubscribedRecorder atReference(pair.reference);
    SubscribedRecorder atRegister(pair.registered);
    Pair::movePlane(pair.registered, glm::vec3(0.2f), glm::vec3(0, 0, 1));
    // The reference heard the copy once; nothing came back to the register.
    EXPECT_EQ(atReference.events, std::vector<ModelMPREvent>{ModelMPREvent::PLANE_CHANGED});
    // This one event is the register's own move. A copy coming back from the reference would have
    // added another.
    EXPECT_EQ(atRegister.events, std::vector<ModelMPREvent>{ModelMPREvent::PLANE_CHANGED});

    // While another handler of the pair copies, this one stands still.
    pair.guard.setCoordinationDirection(RegisterCoordinationData::FROM_REFERENCE);
    // The reference itself takes the new plane; only the passing on is suppressed, so the register
    // keeps the 0.2 it had.
    Pair::movePlane(pair.reference, glm::vec3(-0.3f), glm::vec3(0, 1, 0));
    EXPECT_EQ(pair.registered.getPMean2D(), glm::vec3(0.2f));
    // The guard has to be free again before the next step, or the floating tab would go unheard
    // because of it and the check would prove nothing.
    pair.guard.setCoordinationDirection(RegisterCoordinationData::NONE);

    // Copies go to the floating tab and not from it: the reference keeps the -0.3 of its own move,
    // and the register keeps 0.2.
    Pair::movePlane(pair.floating, glm::vec3(0.7f), glm::vec3(1, 0, 0));
    EXPECT_EQ(pair.reference.getPMean2D(), glm::vec3(-0.3f));
    EXPECT_EQ(pair.registered.getPMean2D(), glm::vec3(0.2f));
}

TEST(MPRPairs, TheFirstFullCopyBringsEverythingOver)
{
    Pair pair;
    // None of these setters is followed by a notification, so the register still has its initial
    // state when the explicit copy below begins.
    pair.reference.setActivated(true);
    pair.reference.setMouseMode(ModelMPR::MOVE);
    pair.reference.setPMean2D(glm::vec3(0.25f));
    pair.reference.setPMean3D(glm::vec4(0.25f, 0.25f, 0.25f, 1.0f));
    SubscribedRecorder atRegister(pair.registered);
    pair.handler.coordinateData(&pair.reference, &pair.registered, false);
    EXPECT_TRUE(pair.registered.isActivated());
    EXPECT_EQ(pair.registered.getMouseMode(), ModelMPR::MOVE);
    EXPECT_EQ(pair.registered.getPMean3D(), glm::vec4(0.25f, 0.25f, 0.25f, 1.0f));
    // The order is part of the expectation: the state comes first, then the plane and last the
    // mouse mode, each sent once.
    EXPECT_EQ(atRegister.events, (std::vector<ModelMPREvent>{ModelMPREvent::STATE_CHANGED,
                                                             ModelMPREvent::PLANE_CHANGED,
                                                             ModelMPREvent::MOUSE_MODE_CHANGED}));
    EXPECT_FALSE(pair.guard.isCoordinating());
    // Nothing while a copy runs, or without a target.
    pair.guard.setCoordinationDirection(RegisterCoordinationData::FROM_REGISTER);
    // The reference now holds -1 and the floating tab is still at its initial 0, so the value
    // tells whether the copy was carried out.
    pair.reference.setPMean2D(glm::vec3(-1.0f));
    pair.handler.coordinateData(&pair.reference, &pair.floating, true);
    EXPECT_EQ(pair.floating.getPMean2D(), glm::vec3(0.0f));
    pair.guard.setCoordinationDirection(RegisterCoordinationData::NONE);
    // A null target has to be tolerated even with the guard free, as it is again here.
    EXPECT_NO_THROW(pair.handler.coordinateData(&pair.reference, nullptr, true));
}
} // namespace
