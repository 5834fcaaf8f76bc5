// Mouse drags in the 2D and 3D views turned into view transformations, the
// mapping of the mouse modes, and the event handlers that carry matrices to
// the rendering models and attach the mouse handlers while their features
// are active.
#include "modules/visualization/submodules/transformation/ControllerMouseHandler2DTransformations.h"
#include "modules/visualization/submodules/transformation/ControllerMouseHandler3DTransformations.h"
#include "modules/visualization/submodules/transformation/ControllerToolTransformation.h"
#include "modules/visualization/submodules/transformation/EventHandler2DTransformations.h"
#include "modules/visualization/submodules/transformation/EventHandler3DTransformations.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model2DTransformationUIState.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/StateManager.h"
#include "tests/modules/ModelTestSupport.h"
#include "tests/renderer/RecordingDoubles.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
using H2 = ControllerMouseHandler2DTransformations;
using H3 = ControllerMouseHandler3DTransformations;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Edge lengths of the volume handed to the 3D rendering model in the ray-caster test; the drag
// tests need no volume.
const std::uint16_t DIMS[3] = {16, 16, 16};
// A z rotation by 3 degrees has (cos 3, sin 3) as its first column, so these two values check a
// single drag step directly against the matrix entries.
const float SIN3 = std::sin(glm::radians(3.0f));
const float COS3 = std::cos(glm::radians(3.0f));

using feln_test::EventRecorder;
using feln_test::UNIT_SCALE;

// Compares entry by entry with a tolerance of 1e-5, since the drags go through float sines,
// quaternions and products and cannot be expected to match bit for bit. glm indexes the column
// first, so a failure prints [column][row].
void expectHandlerMatrix(const glm::mat4& actual, const glm::mat4& expected, const std::string& what)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5f) << what << " [" << c << "][" << r << "]";
}

// Positive degrees turn +x towards +y, which is the direction the drag tests expect from a move to
// the right.
glm::mat4 rotationZ(float degrees)
{
    return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(0, 0, 1));
}

/// The four views of a module, recorded, in a view set.
struct Views
{
    // Has to stay the first member: the four surfaces below bind to it in their initialisers, and
    // members are constructed in the order of declaration. Sharing one journal keeps the calls of
    // the four views in a single sequence.
    Journal journal;
    RecordingSurface view3D{journal, "3d", nullptr};
    RecordingSurface axial{journal, "axial", nullptr};
    RecordingSurface coronal{journal, "coronal", nullptr};
    RecordingSurface sagittal{journal, "sagittal", nullptr};
    RenderingSurfaceSet set;

    // The set receives addresses of sibling members, so a Views has to stay where it was
    // constructed; a copy's set would still refer to the surfaces of the source.
    Views()
    {
        set.setRenderingSurface3D(&view3D);
        set.setRenderingSurfaceAxial(&axial);
        set.setRenderingSurfaceCoronal(&coronal);
        set.setRenderingSurfaceSagittal(&sagittal);
    }
};

// Sends a press straight to the handler without going through the surface. It is a template
// because the 2D and 3D handlers take the same arguments. A drag starts here: the following move
// is measured from this position.
template <class Handler>
void press(Handler& handler, RenderingSurface& view, int x, int y, MouseEvent::MouseButton button = MouseEvent::LEFT_BUTTON)
{
    MouseEvent event(x, y, button, MouseEvent::DEFAULT_TYPE);
    handler.mousePressEvent(event, &view);
}

template <class Handler>
void move(Handler& handler, RenderingSurface& view, int x, int y, MouseEvent::MouseButton button = MouseEvent::LEFT_BUTTON)
{
    MouseEvent event(x, y, button, MouseEvent::DEFAULT_TYPE);
    handler.mouseMoveEvent(event, &view);
}

// Has no default button, unlike press and move, because the effect of a release depends on the
// button and the callers should name it.
template <class Handler>
void release(Handler& handler, RenderingSurface& view, int x, int y, MouseEvent::MouseButton button)
{
    MouseEvent event(x, y, button, MouseEvent::DEFAULT_TYPE);
    handler.mouseReleaseEvent(event, &view);
}

/// One 2D handler per view over one model, wired as the sub-module wires them.
struct TwoD
{
    Views views;
    Model2DTransformation model;
    H2 axial{H2::AXIAL};
    H2 coronal{H2::CORONAL};
    H2 sagittal{H2::SAGITTAL};
    // Collects the events of the three views in one list, so a drag in one view that touched
    // another view's data would show up as an extra entry.
    EventRecorder<Model2DTransformation, Model2DTransformationEvent> events;

    TwoD()
    {
        for (H2* h : {&axial, &coronal, &sagittal})
        {
            h->setModel2DTransformation(&model);
            h->setRenderingSurfaceSet(&views.set);
        }
        // The mouse mode event is left out on purpose of the count: the recorder then lists matrix
        // changes alone, and a test can compare the list with exactly the view it dragged.
        for (auto e : {Model2DTransformationEvent::AXIAL_CHANGED, Model2DTransformationEvent::CORONAL_CHANGED,
                       Model2DTransformationEvent::SAGITTAL_CHANGED})
            model.subscribe(&events, e);
    }
};

// The 3D counterpart: one handler over one model, since there is a single 3D view. No mouse mode
// is set, so a test that does not choose one exercises the rotation a new handler starts with.
struct ThreeD
{
    Views views;
    Model3DTransformation model;
    H3 handler;

    ThreeD()
    {
        // A new 3D model already has a matrices event in its queue. Draining it here, before
        // anything subscribes, means that recorders added later see just what a drag causes.
        model.notify(nullptr);
        handler.setModel3DTransformation(&model);
        handler.setRenderingSurfaceSet(&views.set);
    }
};
} // namespace

// The sign of dx alone decides the direction. Starting from 10 degrees, the move (-5, 7) ends at 7
// degrees, (80, 0) at 13, and (0, 25) stays at 10 but is still stored and notified.
TEST(Transformation2DDragTest, EachRotationMoveTurnsByExactlyThreeDegrees)
{
    struct Case
    {
        int dx, dy;
        float degrees;
    };
    // Whatever the distance: one handled move, one step of 3 degrees; a
    // vertical move turns nothing.
    const Case cases[] = {{1, 0, 3}, {80, 0, 3}, {-5, 7, -3}, {-300, 0, -3}, {0, 25, 0}};
    for (const Case& c : cases)
    {
        // A new fixture for each case, so that the steps do not add up and each one starts from
        // the same 10 degrees.
        TwoD f;
        f.coronal.setMouseMode(H2::ROTATION);
        // A start other than identity proves that the step is combined with the stored rotation
        // instead of replacing it. The setter returns its event without delivering it, so the
        // recorder stays empty until the move.
        f.model.getCoronalData().setRotationMatrix(rotationZ(10));
        press(f.coronal, f.views.coronal, 200, 200);
        // Drops whatever the press recorded, so the repaint counted below belongs to the move.
        f.views.journal.clear();
        move(f.coronal, f.views.coronal, 200 + c.dx, 200 + c.dy);
        expectHandlerMatrix(f.model.getCoronalData().getRotationMatrix(), rotationZ(10 + c.degrees),
                     "move (" + std::to_string(c.dx) + ", " + std::to_string(c.dy) + ")");
        EXPECT_EQ(f.events.events, (std::vector<Model2DTransformationEvent>{Model2DTransformationEvent::CORONAL_CHANGED}))
            << "the rotation is stored and its view notified, also when unchanged";
        EXPECT_EQ(count(f.views.journal, "coronal.update"), 1u);
        EXPECT_EQ(f.views.set.getFocus(), RenderingSurfaceSet::FOCUS_CORONAL);
    }
    // The quaternion of half-angle 1.5 degrees.
    TwoD f;
    // No mode is set on this handler: a new one rotates.
    press(f.axial, f.views.axial, 0, 0);
    move(f.axial, f.views.axial, 4, 0);
    const glm::mat4 r = f.model.getAxialData().getRotationMatrix();
    // r[0] is the first column, the image of +x. After one step to the right it is (cos 3, sin 3),
    // whose positive second entry gives the sense of the turn.
    EXPECT_NEAR(r[0][0], COS3, 1e-6f);
    EXPECT_NEAR(r[0][1], SIN3, 1e-6f) << "+x turns towards +y";
}

// The factor of a move is 1 + dy / 500 with dy counted downwards, and it multiplies the stored
// scaling evenly along the three axes. From 700 to 750 this is 1 + 50 / 500 = 1.1.
TEST(Transformation2DDragTest, ZoomIsOnePlusDyOver500AndIgnoresFactorsOfZeroOrBelow)
{
    TwoD f;
    f.axial.setMouseMode(H2::SCALING);
    press(f.axial, f.views.axial, 100, 700);
    move(f.axial, f.views.axial, 100, 750); // 50 down
    expectHandlerMatrix(f.model.getAxialData().getScalingMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(1.1f)), "x 1.1");

    // 600 up gives a negative factor, 500 up a factor of 0: both ignored, and
    // the next move is measured from the position before them.
    f.events.events.clear();
    // From 750 to 150 the factor is 1 - 600 / 500 = -0.2, which would mirror the picture.
    move(f.axial, f.views.axial, 100, 150);
    // Still measured from 750, this gives 1 - 500 / 500 = 0. Had the ignored move shifted the
    // reference to 150, the same move would count as 100 down, zoom by 1.2 and record an event.
    move(f.axial, f.views.axial, 100, 250);
    EXPECT_TRUE(f.events.events.empty());
    expectHandlerMatrix(f.model.getAxialData().getScalingMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(1.1f)), "kept");
    // The reference is still 750, so this is again 1.1, and it multiplies the stored value: 1.1 x
    // 1.1 = 1.21.
    move(f.axial, f.views.axial, 100, 800); // 50 down from 750
    expectHandlerMatrix(f.model.getAxialData().getScalingMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(1.21f)),
                 "x 1.1 again");
    // A zoom scales the depth range too: the cube stays between the planes.
    EXPECT_NEAR((f.model.getAxialData().getProjectionMatrix() * glm::vec4(0, 0, 1.21f, 1)).z, -1.0f, 1e-5f);
}

// A drag of 100 pixels moves the picture by 1. The y sign flips because mouse positions grow
// downwards while the view's y axis points up, so 50 pixels down become -0.5.
TEST(Transformation2DDragTest, MoveTranslatesAlongTheViewWhateverItsRotationAndZoom)
{
    TwoD f;
    Model2DTransformation::TransformationData& data = f.model.getSagittalData();
    // The rotation, the zoom and the earlier offset are there to catch a wrong order. If the drag
    // went through the rotation or the zoom, the result would be turned by 45 degrees or doubled
    // instead of being 0.25 + 1 = 1.25 along x.
    data.setRotationMatrix(rotationZ(45));
    data.setScalingMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
    data.setTranslationMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0.25f, 0, 0)));
    f.sagittal.setMouseMode(H2::TRANSLATION);
    press(f.sagittal, f.views.sagittal, 10, 10);
    move(f.sagittal, f.views.sagittal, 110, 60);
    expectHandlerMatrix(data.getTranslationMatrix(), glm::translate(glm::mat4(1.0f), glm::vec3(1.25f, -0.5f, 0)),
                 "(100, 50) moves by (1, -0.5, 0)");
    // The picture's centre follows.
    const glm::vec4 centre = data.getModelViewMatrix() * glm::vec4(0, 0, 0, 1);
    // Rotation and scaling leave the origin in place, so the centre lands exactly on the
    // translation.
    EXPECT_NEAR(centre.x, 1.25f, 1e-6f);
    EXPECT_NEAR(centre.y, -0.5f, 1e-6f);
}

TEST(Transformation2DDragTest, TheRightButtonDragsNothing)
{
    TwoD f;
    // The three modes run on the same handler and model, and the checks come after the loop, so a
    // change made in any one mode would still be visible there.
    for (H2::MouseMode mode : {H2::ROTATION, H2::SCALING, H2::TRANSLATION})
    {
        f.axial.setMouseMode(mode);
        press(f.axial, f.views.axial, 0, 0, MouseEvent::RIGHT_BUTTON);
        move(f.axial, f.views.axial, 90, 90, MouseEvent::RIGHT_BUTTON);
        release(f.axial, f.views.axial, 90, 90, MouseEvent::RIGHT_BUTTON);
    }
    EXPECT_TRUE(f.events.events.empty());
    EXPECT_TRUE(f.views.journal.empty());
    // The model-view matrix combines translation, rotation and scaling, so comparing it with
    // identity covers the three modes at once.
    expectHandlerMatrix(f.model.getAxialData().getModelViewMatrix(), glm::mat4(1.0f), "untouched");
    EXPECT_EQ(f.views.set.getFocus(), RenderingSurfaceSet::FOCUS_NONE);

    // The left button's release repaints and gives the view the focus.
    release(f.sagittal, f.views.sagittal, 0, 0, MouseEvent::LEFT_BUTTON);
    EXPECT_EQ(f.views.set.getFocus(), RenderingSurfaceSet::FOCUS_SAGITTAL);
    EXPECT_EQ(count(f.views.journal, "sagittal.update"), 1u);
}

// The axis lies in the view plane at right angles to the drag: (dy, dx, 0) divided by its length.
// The drag (6, 8) has length 10 and gives (0.8, 0.6, 0). The angle stays 3 degrees whatever the
// length.
TEST(Transformation3DDragTest, RotationTurnsAboutTheAxisAcrossTheDragAndTheNearFaceFollows)
{
    struct Case
    {
        int dx, dy;
        glm::vec3 axis;
    };
    const Case cases[] = {{10, 0, {0, 1, 0}}, {0, 10, {1, 0, 0}}, {-3, 0, {0, -1, 0}}, {6, 8, {0.8f, 0.6f, 0}}};
    for (const Case& c : cases)
    {
        ThreeD f;
        press(f.handler, f.views.view3D, 50, 50);
        move(f.handler, f.views.view3D, 50 + c.dx, 50 + c.dy);
        expectHandlerMatrix(f.model.getRotationMatrix(), glm::rotate(glm::mat4(1.0f), glm::radians(3.0f), c.axis),
                     "drag (" + std::to_string(c.dx) + ", " + std::to_string(c.dy) + ")");
    }
    // The near face (z = +1) follows the mouse: right for a drag to the
    // right, down (-y) for a drag downwards.
    ThreeD right, down;
    press(right.handler, right.views.view3D, 0, 0);
    move(right.handler, right.views.view3D, 10, 0);
    // Turning about +y by 3 degrees takes (0, 0, 1) to (sin 3, 0, cos 3), so x becomes positive.
    EXPECT_GT((right.model.getRotationMatrix() * glm::vec4(0, 0, 1, 1)).x, 0.0f);
    press(down.handler, down.views.view3D, 0, 0);
    move(down.handler, down.views.view3D, 0, 10);
    // Turning about +x takes (0, 0, 1) to (0, -sin 3, cos 3), so y becomes negative.
    EXPECT_LT((down.model.getRotationMatrix() * glm::vec4(0, 0, 1, 1)).y, 0.0f);
}

// This is where the 3D handler differs from the 2D ones: an ignored zoom still moves the reference
// position here, while a 2D handler keeps the position before it.
TEST(Transformation3DDragTest, EveryMoveIsMeasuredFromTheLastMoveEvenAnIgnoredZoom)
{
    ThreeD f;
    EventRecorder<Model3DTransformation, Model3DTransformationEvent> events;
    f.model.subscribe(&events, Model3DTransformationEvent::MATRICES_CHANGED);
    f.handler.setMouseMode(H3::SCALING);
    press(f.handler, f.views.view3D, 0, 700);
    move(f.handler, f.views.view3D, 0, 100); // 600 up: ignored
    EXPECT_TRUE(events.events.empty());
    // From 100 to 150 the factor is 1.1. Measured from the press at 700 it would be 1 - 550 / 500
    // = -0.1 and be ignored, so the matrix and the single event both prove which reference was
    // used.
    move(f.handler, f.views.view3D, 0, 150); // 50 down from the ignored position
    expectHandlerMatrix(f.model.getScalingMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(1.1f)), "x 1.1");
    EXPECT_EQ(events.events.size(), 1u);
    move(f.handler, f.views.view3D, 0, -350); // exactly 500 up: a factor of 0, ignored
    expectHandlerMatrix(f.model.getScalingMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(1.1f)), "kept");
    EXPECT_EQ(f.views.set.getFocus(), RenderingSurfaceSet::FOCUS_3D);

    f.handler.setMouseMode(H3::TRANSLATION);
    // The new press replaces the reference left at y = -350 by the zoom; without it the next move
    // would count as 400 down instead of 50.
    press(f.handler, f.views.view3D, 0, 0);
    move(f.handler, f.views.view3D, 100, 50);
    expectHandlerMatrix(f.model.getTranslationMatrix(), glm::translate(glm::mat4(1.0f), glm::vec3(1, -0.5f, 0)),
                 "(100, 50) moves by (1, -0.5, 0)");
}

TEST(Transformation3DDragTest, TheRightButtonDragsNothingButItsReleaseFocusesThe3DView)
{
    ThreeD f;
    press(f.handler, f.views.view3D, 0, 0, MouseEvent::RIGHT_BUTTON);
    move(f.handler, f.views.view3D, 40, 40, MouseEvent::RIGHT_BUTTON);
    expectHandlerMatrix(f.model.getRotationMatrix(), glm::mat4(1.0f), "untouched");
    EXPECT_EQ(f.views.set.getFocus(), RenderingSurfaceSet::FOCUS_NONE);
    // The release gives the focus even for the right button, whereas the 2D handlers leave the
    // focus at none in the same situation.
    release(f.handler, f.views.view3D, 40, 40, MouseEvent::RIGHT_BUTTON);
    EXPECT_EQ(f.views.set.getFocus(), RenderingSurfaceSet::FOCUS_3D);
}

// Follows a mode from the panel's button id through the controller into both models, and from
// there through the event handlers into the mouse handlers, then reads it back from the
// controller.
TEST(TransformationModesTest, ModelHandlerAndPanelCodesMapOneToOne)
{
    // Rows of the mapping: model mode, 2D handler mode, 3D handler mode, panel button id.
    struct Row
    {
        int model;
        H2::MouseMode mode2D;
        H3::MouseMode mode3D;
        short panel;
    };
    // The ids cannot be computed from the model modes: translation is 1 in the models but -4 in
    // the panel, and scaling is 2 but -3. The mapping has to be spelled out case by case.
    const Row rows[] = {{0, H2::ROTATION, H3::ROTATION, -2}, {1, H2::TRANSLATION, H3::TRANSLATION, -4},
                        {2, H2::SCALING, H3::SCALING, -3}};
    for (const Row& row : rows)
    {
        // From the panel to the models and on to the handlers.
        StateManager manager;
        Views views;
        Model2DTransformation model2D;
        Model2DTransformationUIState state;
        // The manager is declared ahead of the state and the 3D model, so it is destroyed after
        // them; both register a feature with it.
        state.setStateManager(&manager);
        Model3DTransformation model3D;
        model3D.setStateManager(&manager);
        H2 axial(H2::AXIAL), coronal(H2::CORONAL), sagittal(H2::SAGITTAL);
        H3 handler3D;
        EventHandler2DTransformations events2D;
        // No rendering model is given to either event handler, since the mode mapping needs just
        // the transformation models, the UI state and the mouse handlers.
        events2D.setModel2DTransformation(&model2D);
        events2D.setModel2DTransformationUIState(&state);
        events2D.setControllerMouseHandler2DTransformationsAxial(&axial);
        events2D.setControllerMouseHandler2DTransformationsCoronal(&coronal);
        events2D.setControllerMouseHandler2DTransformationsSagittal(&sagittal);
        EventHandler3DTransformations events3D;
        events3D.setModel3DTransformation(&model3D);
        events3D.setRenderingSurfaceSet(&views.set);
        events3D.setControllerMouseHandler3DTransformations(&handler3D);
        ControllerToolTransformation controller;
        controller.setModel2DTransformation(&model2D);
        controller.setModel2DTransformationUIState(&state);
        controller.setModel3DTransformation(&model3D);
        // Start from another mode so that every row is a change.
        controller.setMouseMode(row.panel == -2 ? -3 : -2);

        // The test itself never calls notify. The 3D model only queues its mode event, so the
        // controller has to deliver it as well as store the mode, or the 3D mouse handler would
        // keep the old one.
        controller.setMouseMode(row.panel);
        EXPECT_EQ(static_cast<int>(model2D.getMouseMode()), row.model) << row.panel;
        EXPECT_EQ(static_cast<int>(model3D.getMouseMode()), row.model) << row.panel;
        for (H2* h : {&axial, &coronal, &sagittal})
            EXPECT_EQ(h->getMouseMode(), row.mode2D) << row.panel;
        EXPECT_EQ(handler3D.getMouseMode(), row.mode3D) << row.panel;
        EXPECT_EQ(controller.getMouseMode(), row.panel);

        // Left without a value because modeOf fills them through its reference parameter when it
        // returns true; the ASSERT lines end the test before an unset mode could be read.
        H2::MouseMode m2;
        H3::MouseMode m3;
        ASSERT_TRUE(H2::modeOf(static_cast<Model2DTransformation::MouseMode>(row.model), m2));
        ASSERT_TRUE(H3::modeOf(static_cast<Model3DTransformation::MouseMode>(row.model), m3));
        EXPECT_EQ(m2, row.mode2D);
        EXPECT_EQ(m3, row.mode3D);
    }
    H2::MouseMode m2 = H2::ROTATION;
    EXPECT_FALSE(H2::modeOf(static_cast<Model2DTransformation::MouseMode>(7), m2));
}

// Changes one view's data at a time and checks the whole path: transformation model, event
// handler, slice data of the rendering model, repaint of the matching surface.
TEST(TransformationEventHandlersTest, AViewsMatrixChangeReachesItsSliceDataAndRepaintsItsView)
{
    Views views;
    Model2DTransformation model;
    Model2DRendering rendering(UNIT_SCALE);
    EventRecorder<Model2DRendering, Model2DRenderingEvent> renderingEvents;
    for (auto e : {Model2DRenderingEvent::AXIAL_MATRICES, Model2DRenderingEvent::CORONAL_MATRICES,
                   Model2DRenderingEvent::SAGITTAL_MATRICES})
        rendering.subscribe(&renderingEvents, e);
    EventHandler2DTransformations handler;
    handler.setModel2DTransformation(&model);
    handler.setModel2dRendering(&rendering);
    handler.setRenderingSurfaceSet(&views.set);

    struct Case
    {
        // Member pointers select the view's accessor in both models, which lets one loop body
        // serve the three views.
        Model2DTransformation::TransformationData& (Model2DTransformation::*data)();
        Model2DRendering::SliceData& (Model2DRendering::*slice)();
        Model2DRenderingEvent event;
        const char* repaint;
    };
    const Case cases[] = {
        {&Model2DTransformation::getSagittalData, &Model2DRendering::getSagittalData,
         Model2DRenderingEvent::SAGITTAL_MATRICES, "sagittal.update"},
        {&Model2DTransformation::getCoronalData, &Model2DRendering::getCoronalData,
         Model2DRenderingEvent::CORONAL_MATRICES, "coronal.update"},
        {&Model2DTransformation::getAxialData, &Model2DRendering::getAxialData, Model2DRenderingEvent::AXIAL_MATRICES,
         "axial.update"},
    };
    for (const Case& c : cases)
    {
        // The models, recorder and journal are shared by the cases, so both lists start empty for
        // each view.
        renderingEvents.events.clear();
        views.journal.clear();
        Model2DTransformation::TransformationData& data = (model.*c.data)();
        // The setter stores the matrix and returns the view's event, and notify delivers that
        // event at once. Without the notify the new matrix would not reach the rendering model.
        model.notify(data.setScalingMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f))), nullptr);
        const Model2DRendering::SliceData& slice = (rendering.*c.slice)();
        expectHandlerMatrix(slice.getModelViewMatrix(), data.getModelViewMatrix(), c.repaint);
        expectHandlerMatrix(slice.getProjectionMatrix(), data.getProjectionMatrix(), c.repaint);
        // The complete lists are compared, here and for the journal: one entry of the right kind
        // also proves that the other two views were neither updated nor repainted.
        EXPECT_EQ(renderingEvents.events, (std::vector<Model2DRenderingEvent>{c.event}));
        EXPECT_EQ(views.journal, (Journal{c.repaint}));
    }
}

// Attachment follows the feature's state: activating a state that excludes the feature detaches
// the three handlers, and ending that state attaches them again, once.
TEST(TransformationEventHandlersTest, TwoDHandlersFollowTheFeatureAndAttachOnce)
{
    StateManager manager;
    Views views;
    Model2DTransformation model;
    Model2DTransformationUIState state;
    state.setStateManager(&manager);
    H2 axial(H2::AXIAL), coronal(H2::CORONAL), sagittal(H2::SAGITTAL);
    EventHandler2DTransformations handler;
    handler.setModel2DTransformation(&model);
    handler.setModel2DTransformationUIState(&state);
    handler.setRenderingSurfaceSet(&views.set);
    handler.setControllerMouseHandler2DTransformationsAxial(&axial);
    handler.setControllerMouseHandler2DTransformationsCoronal(&coronal);
    handler.setControllerMouseHandler2DTransformationsSagittal(&sagittal);
    handler.updateRenderingSurfaceController(); // the feature is on: attached
    // Reads the current counts at every call, in the order axial, coronal, sagittal.
    auto attached = [&] {
        return std::make_tuple(views.axial.getControllers().size(), views.coronal.getControllers().size(),
                               views.sagittal.getControllers().size());
    };
    EXPECT_EQ(attached(), std::make_tuple(1u, 1u, 1u));

    ASSERT_TRUE(manager.addStateWithRestrictions("MULTIPLANAR", {"2D_TRANSFORMATION"}));
    manager.activateFeature("MULTIPLANAR", -1);
    EXPECT_EQ(attached(), std::make_tuple(0u, 0u, 0u));
    // Adding a controller twice would be reported on standard output, so an empty capture shows
    // that the repeated event below did not try to attach the handlers again.
    CaptureStdout();
    manager.deactivateFeature("MULTIPLANAR", -1, true);
    state.notify(Model2DTransformationUIStateEvent::STATE_CHANGED, nullptr); // a repeated event
    EXPECT_EQ(GetCapturedStdout(), "") << "no duplicate addition";
    EXPECT_EQ(attached(), std::make_tuple(1u, 1u, 1u));
    EXPECT_EQ(views.axial.getControllers().front(), &axial);
}

// The rendering model must receive the matrices that include the pre and post transformations, not
// the mouse matrices alone.
TEST(TransformationEventHandlersTest, ThreeDMatricesGoToTheRayCasterWithPreAndPostAndTheHandlerFollowsTheFeature)
{
    StateManager manager;
    Views views;
    Model3DTransformation model;
    model.setStateManager(&manager);
    Model3DRendering rendering(UNIT_SCALE, DIMS);
    EventRecorder<Model3DRendering, Model3DRenderingEvent> renderingEvents;
    rendering.subscribe(&renderingEvents, Model3DRenderingEvent::MATRICES);
    H3 handler3D;
    EventHandler3DTransformations handler;
    handler.setModel3DTransformation(&model);
    handler.setModel3dRendering(&rendering);
    handler.setRenderingSurfaceSet(&views.set);
    handler.setControllerMouseHandler3DTransformations(&handler3D);

    const glm::mat4 pre = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0.5f));
    // Makes the two variants distinguishable. With the scaling by 2, Scaling x Pre puts the origin
    // at z = 2 x 0.5 = 1, while the matrix without pre and post leaves it at 0.
    model.setPreTransformationMatrix(pre);
    model.setScalingMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
    views.journal.clear();
    // Two setters were called, but the matrices event is queued once, so this delivers a single
    // event and causes a single repaint.
    model.notify(nullptr);
    expectHandlerMatrix(rendering.getModelViewMatrix(), model.getModelViewMatrix(true), "model-view");
    expectHandlerMatrix(rendering.getProjectionMatrix(), model.getProjectionMatrix(true), "projection");
    EXPECT_EQ(renderingEvents.events, (std::vector<Model3DRenderingEvent>{Model3DRenderingEvent::MATRICES}));
    EXPECT_EQ(views.journal, (Journal{"3d.update"}));

    model.setMouseMode(Model3DTransformation::MOVE);
    model.notify(nullptr);
    EXPECT_EQ(handler3D.getMouseMode(), H3::TRANSLATION);

    // Attached by hand so that the deactivation below has something to remove.
    views.view3D.addController(&handler3D);
    model.setTransformationActivated(false);
    model.notify(nullptr);
    EXPECT_TRUE(views.view3D.getControllers().empty());
    model.setTransformationActivated(true);
    model.notify(nullptr);
    // Comparing the whole list shows that the handler came back, and that it was added just once.
    EXPECT_EQ(views.view3D.getControllers(), (std::vector<ControllerRenderingSurface*>{&handler3D}));
}
