// The cursor's mouse handlers, its transformation relays and its panel
// controller over recorded views, without OpenGL: the passes are never
// initialised and only keep what they are given.
#include "modules/visualization/submodules/cursor/Controller2DCursorToolTab.h"
#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor2D.h"
#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor3D.h"
#include "modules/visualization/submodules/cursor/CursorRenderer2D.h"
#include "modules/visualization/submodules/cursor/CursorRenderer3D.h"
#include "modules/visualization/submodules/cursor/EventHandler2DTransformationToCursor.h"
#include "modules/visualization/submodules/cursor/EventHandler3DTransformationToCursor.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/slicing/SliceCoordinates.h"
#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/StateManager.h"
#include "tests/renderer/RecordingDoubles.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <memory>
#include <string>

namespace
{
using H2 = ControllerMouseHandlerCursor2D;

/// A ray caster that is never initialised (no OpenGL here).
class IdleRayCaster : public BaseRaycastingVolumeRenderer3D
{
public:
    // The base constructor runs before the members of this class exist, so the sizes it is given
    // have to be static constants; a plain member would still be unset at this point.
    IdleRayCaster() : BaseRaycastingVolumeRenderer3D(DIMS, SCALE) {}

protected:
    // Both shader factories hand back null, so no shader has to be compiled and no context is
    // needed. The getter for the back shader is expected to read null in the last test.
    BaseRaycastingShader* createRaycastingShader() override { return nullptr; }
    BaseRaycastingShader* createBackRaycastingShader() override { return nullptr; }

private:
    static constexpr std::uint16_t DIMS[3] = {16, 16, 16};
    static constexpr float SCALE[4] = {1, 1, 1, 1};
};

/// A module's cursor wired as the sub-module wires it, over four recorded
/// 200 x 200 views whose square viewports fill them.
struct Tab
{
    // Declared first because every recording surface below is built with a reference to it.
    // Members are initialised in declaration order and destroyed in reverse, so the journal
    // outlives all the surfaces that write to it.
    Journal journal;
    RecordingSurface view3D{journal, "3d", nullptr};
    RecordingSurface axial{journal, "axial", nullptr};
    RecordingSurface coronal{journal, "coronal", nullptr};
    RecordingSurface sagittal{journal, "sagittal", nullptr};
    // The models and view set from here to the cursor come before the renderers, handlers and
    // relays that are given pointers to them. Reverse destruction then takes the users down first;
    // keep that order when adding a member.
    RenderingSurfaceSet views;
    StateManager manager;
    Model2DSlice slice;
    Model3DClipping clipping;
    SliceSynchronizer synchronizer;
    Model2DTransformation transformation2D;
    Model3DTransformation transformation3D;
    ModelCursor cursor;
    IdleRayCaster rayCaster;
    CursorRenderer2D renderers[3];
    CursorRenderer3D renderer3D;
    // One handler per 2D view. The arrays renderers, handlers and surfaces share one index: 0
    // axial, 1 coronal, 2 sagittal. The loops in the tests pair them by that index, so the three
    // orders must change together.
    H2 handlers[3] = {H2(H2::AXIAL), H2(H2::CORONAL), H2(H2::SAGITTAL)};
    ControllerMouseHandlerCursor3D handler3D;
    EventHandler2DTransformationToCursor relay2D;
    EventHandler3DTransformationToCursor relay3D;
    Controller2DCursorToolTab controller;
    RenderingSurface* surfaces[3] = {&axial, &coronal, &sagittal};

    Tab()
    {
        // The sizes are set by hand since no window does it. Picks depend on them: in a 200 pixel
        // view, x pixel 150 becomes 2 * 150 / 200 - 1 = 0.5, and y pixel 50, counted from the top,
        // becomes 1 - 2 * 50 / 200 = 0.5.
        for (RecordingSurface* view : {&view3D, &axial, &coronal, &sagittal})
            view->doResizeGL(200, 200);
        views.setRenderingSurface3D(&view3D);
        views.setRenderingSurfaceAxial(&axial);
        views.setRenderingSurfaceCoronal(&coronal);
        views.setRenderingSurfaceSagittal(&sagittal);

        slice.setAxialInterval(1, 16);
        slice.setCoronalInterval(1, 16);
        slice.setSagittalInterval(1, 16);
        // Comes after the intervals, since the start slices depend on them: with 1 to 16 each axis
        // starts at slice 8. Its coordinate is 8 * 0.125 - 1 = 0, which is why the tests expect an
        // untouched cursor at the origin.
        slice.resetSlices();
        clipping.setStateManager(&manager);
        clipping.setLeftRightInterval(1, 16);
        clipping.setBottomTopInterval(1, 16);
        clipping.setBackFrontInterval(1, 16);
        synchronizer.setModel2DSlice(&slice);
        synchronizer.setModel3DClipping(&clipping);
        synchronizer.setStateManager(&manager);
        transformation3D.setStateManager(&manager);

        const std::uint16_t dims[3] = {16, 16, 16};
        const double spacing[3] = {1, 1, 1};
        float phy[3], scale[4];
        // For 16 voxels of 1 mm on each axis the largest extent is 16 mm, so the half voxel in
        // view units is 1/16 and each half extent is 1. One slice step is therefore 0.125 in
        // cursor coordinates.
        SliceCoordinates::viewScales(dims, spacing, phy, scale);
        cursor.setModel2DSlice(&slice);
        cursor.setModelViewMatrixAxial(transformation2D.getAxialData().getModelViewMatrix());
        cursor.setProjectionMatrixAxial(transformation2D.getAxialData().getProjectionMatrix());
        cursor.setModelViewMatrixCoronal(transformation2D.getCoronalData().getModelViewMatrix());
        cursor.setProjectionMatrixCoronal(transformation2D.getCoronalData().getProjectionMatrix());
        cursor.setModelViewMatrixSagittal(transformation2D.getSagittalData().getModelViewMatrix());
        cursor.setProjectionMatrixSagittal(transformation2D.getSagittalData().getProjectionMatrix());
        cursor.setPhyScale(phy);
        cursor.setScaleFactors(scale);
        // This registers MOVABLE_CURSOR as the active default feature and LOCKED_CURSOR as an
        // inactive one. It is done before the handlers and relays receive the cursor, so they are
        // wired to a cursor that is already active and movable.
        cursor.setStateManager(&manager);

        handler3D.setModelCursor(&cursor);
        handler3D.setRenderingSurfaceSet(&views);
        handler3D.setSliceSynchronizer(&synchronizer);
        handler3D.setRaycastingVolumeRenderer3D(&rayCaster);
        // Nothing here attaches a handler to a surface explicitly. The setters bring that about,
        // and the test that switches the cursor off first asserts that each handler is attached to
        // its own view.
        for (H2& handler : handlers)
        {
            handler.setModelCursor(&cursor);
            handler.setSliceSynchronizer(&synchronizer);
            handler.setRenderingSurfaceSet(&views);
        }
        controller.setModelCursor(&cursor);
        relay3D.setModel3DTransformation(&transformation3D);
        relay3D.setModelCursor(&cursor);
        relay2D.setModel2DTransformation(&transformation2D);
        relay2D.setModelCursor(&cursor);

        renderer3D.setRaycastingVolumeRenderer3D(&rayCaster);
        relay3D.setCursorRenderer3D(&renderer3D);
        handler3D.setCursorRenderer(&renderer3D);
        relay2D.setRendererCursorAxial(&renderers[0]);
        relay2D.setRendererCursorCoronal(&renderers[1]);
        relay2D.setRendererCursorSagittal(&renderers[2]);
        // The passes get their viewport and matrix directly, as no OpenGL resize or paint reaches
        // them. The identity set here is also what the zoom test compares the coronal pass with to
        // show that it was left alone.
        for (int view = 0; view < 3; ++view)
        {
            renderers[view].viewportChanged(0, 0, 200, 200);
            renderers[view].setModelViewMatrix(glm::mat4(1.0f));
            handlers[view].setRenderer(&renderers[view]);
        }
        renderer3D.viewportChanged(0, 0, 200, 200);
        // Must stay last: resizing and wiring may already have written entries, and the tests
        // compare exact counts that have to start from zero.
        journal.clear();
    }
};

TEST(CursorHandlers2D, ARightClickMovesTheCursorInEveryView)
{
    Tab tab;
    // Axial pixel (150, 50) is the drawing point (0.5, 0.5): x 0.5, y -0.5.
    mouse(tab.handlers[0], tab.axial, true, 150, 50, MouseEvent::RIGHT_BUTTON);
    EXPECT_EQ(tab.cursor.getCursorPosition3D(), glm::vec3(0.5f, -0.5f, 0.0f));
    EXPECT_EQ(tab.renderers[0].getPosition(), glm::vec3(0.5f, 0.5f, 0.0f));
    // The other views heard of it and took their own drawn position.
    EXPECT_EQ(tab.renderers[1].getPosition(), tab.cursor.getCursorPositionCoronal());
    EXPECT_EQ(tab.renderers[2].getPosition(), tab.cursor.getCursorPositionSagittal());
    EXPECT_EQ(tab.renderer3D.getCursorPosition3D(), tab.cursor.getCursorPosition3D());
    // x = 0.5 gives (0.5 + 1) / 0.125 = 12 exactly, the face between voxels 12 and 13; a face
    // belongs to the lower slice. The coronal slices count against y, so y = -0.5 gives (1 + 0.5)
    // / 0.125 = 12 as well.
    EXPECT_EQ(tab.slice.getSagittalSlice(Model2DSlice::VIEW_ORDER), 12);
    EXPECT_EQ(tab.slice.getCoronalSlice(Model2DSlice::VIEW_ORDER), 12);
    // One click changes the cursor and two slices, yet each view may be repainted just once for
    // it.
    EXPECT_EQ(count(tab.journal, "axial.update"), 1u);
    EXPECT_EQ(count(tab.journal, "coronal.update"), 1u);
    EXPECT_EQ(count(tab.journal, "sagittal.update"), 1u);
    EXPECT_EQ(count(tab.journal, "3d.update"), 1u);
    EXPECT_EQ(tab.views.getFocus(), RenderingSurfaceSet::FOCUS_AXIAL);

    // A drag keeps moving it.
    tab.journal.clear();
    // The false argument makes this a move with the button held, not a press. Pixel (50, 100) is
    // the drawing point (-0.5, 0), and the sagittal view draws y across and z upwards, hence the
    // two coordinates checked below.
    mouse(tab.handlers[2], tab.sagittal, false, 50, 100, MouseEvent::RIGHT_BUTTON);
    EXPECT_FLOAT_EQ(tab.cursor.getCursorPosition3D().y, -0.5f);
    EXPECT_FLOAT_EQ(tab.cursor.getCursorPosition3D().z, 0.0f);
    EXPECT_EQ(count(tab.journal, "axial.update"), 1u);
    EXPECT_EQ(count(tab.journal, "sagittal.update"), 1u);
}

TEST(CursorHandlers2D, TheLeftButtonOnlyFocusesAndRepaints)
{
    Tab tab;
    mouse(tab.handlers[1], tab.coronal, true, 150, 50, MouseEvent::LEFT_BUTTON);
    mouse(tab.handlers[1], tab.coronal, false, 160, 40, MouseEvent::LEFT_BUTTON);
    EXPECT_EQ(tab.cursor.getCursorPosition3D(), glm::vec3(0.0f));
    EXPECT_EQ(tab.views.getFocus(), RenderingSurfaceSet::FOCUS_CORONAL);
    // The press and the drag together lead to a single repaint, and only in the view that was
    // clicked.
    EXPECT_EQ(count(tab.journal, "coronal.update"), 1u);
    EXPECT_EQ(count(tab.journal, "axial.update"), 0u);
}

TEST(CursorHandlers2D, ALockedCursorOnlyTakesTheFocus)
{
    Tab tab;
    tab.cursor.setCursorMode(ModelCursor::LOCKED);
    tab.manager.activateFeature("LOCKED_CURSOR", -1); // as another feature would
    // The model's setters return an event but tell no observer; the caller has to announce it.
    // Without this call the handlers would not hear of the new mode.
    tab.cursor.notifyAll(ModelCursorEvent::MODE, &tab.cursor, ModelCursorEvent::MODE);
    // Asserted, not just expected: the checks below are about a handler that knows of the lock, so
    // there is no point in going on without it.
    ASSERT_TRUE(tab.handlers[0].isLockedState());
    mouse(tab.handlers[0], tab.axial, true, 150, 50, MouseEvent::RIGHT_BUTTON);
    mouse(tab.handlers[0], tab.axial, false, 150, 50, MouseEvent::RIGHT_BUTTON);
    EXPECT_EQ(tab.cursor.getCursorPosition3D(), glm::vec3(0.0f));
    EXPECT_EQ(tab.views.getFocus(), RenderingSurfaceSet::FOCUS_AXIAL);
    EXPECT_EQ(count(tab.journal, "axial.update"), 0u);
}

TEST(CursorHandlers, SwitchingTheCursorOffDetachesThe2DHandlersOnly)
{
    Tab tab;
    for (int view = 0; view < 3; ++view)
        ASSERT_TRUE(attached(*tab.surfaces[view], &tab.handlers[view]));
    ASSERT_TRUE(attached(tab.view3D, &tab.handler3D));

    // The restriction makes PAINTING exclude MOVABLE_CURSOR, so activating it switches the cursor
    // off through the state manager, the way a competing tool would. Nothing here calls the cursor
    // or the handlers directly.
    tab.manager.addStateWithRestrictions("PAINTING", {"MOVABLE_CURSOR"});
    tab.manager.activateFeature("PAINTING", -1);
    for (int view = 0; view < 3; ++view)
    {
        EXPECT_FALSE(attached(*tab.surfaces[view], &tab.handlers[view])) << view;
        EXPECT_FALSE(tab.renderers[view].isEnabled()) << view;
    }
    // The 3D handler stays attached, so its view can still take the focus while the cursor is
    // hidden. Only its renderer is disabled.
    EXPECT_TRUE(attached(tab.view3D, &tab.handler3D));
    EXPECT_FALSE(tab.renderer3D.isEnabled());
    // The 3D handler ignores the right button while the cursor is off.
    mouse(tab.handler3D, tab.view3D, true, 100, 100, MouseEvent::RIGHT_BUTTON);
    EXPECT_EQ(tab.views.getFocus(), RenderingSurfaceSet::FOCUS_3D);

    // Back on: attached once again, with the cursor where it is now.
    tab.slice.setAxialSlice(12);
    // Setting a slice does not inform anyone by itself; this notification lets the hidden cursor
    // follow. Slice 12 lies at 12 * 0.125 - 1 = 0.5, the depth the axial renderer must show once
    // it is enabled again.
    tab.slice.notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
    tab.manager.deactivateFeature("PAINTING", -1, true);
    for (int view = 0; view < 3; ++view)
    {
        EXPECT_TRUE(attached(*tab.surfaces[view], &tab.handlers[view])) << view;
        EXPECT_TRUE(tab.renderers[view].isEnabled()) << view;
        // Guards against a second attachment on return: a handler listed twice would receive each
        // mouse event twice.
        EXPECT_EQ(tab.surfaces[view]->getControllers().size(), 1u) << view;
    }
    EXPECT_FLOAT_EQ(tab.renderers[0].getPosition().z, 0.5f);
    EXPECT_TRUE(tab.renderer3D.isEnabled());
}

TEST(CursorHandlers3D, ShownAgainTheThreeDCursorStandsWhereTheModelsPositionMovedTo)
{
    Tab tab;
    tab.cursor.setCursorPosition3D(glm::vec3(0.1f, -0.2f, 0.3f));
    tab.cursor.notifyAll(ModelCursorEvent::POSITION, &tab.cursor, ModelCursorEvent::POSITION);
    ASSERT_EQ(tab.renderer3D.getCursorPosition3D(), glm::vec3(0.1f, -0.2f, 0.3f));
    // Hidden (a feature that takes the cursor away), the position moves with
    // the slices; shown again, the 3D cursor takes it as the 2D ones do.
    tab.manager.addStateWithRestrictions("PAINTING", {"MOVABLE_CURSOR"});
    tab.manager.activateFeature("PAINTING", -1);
    ASSERT_FALSE(tab.renderer3D.isEnabled());
    // Slice 3 lies at z = 3 * 0.125 - 1 = -0.625 and sagittal slice 13 at x = 0.625, both far from
    // the position the renderer was last given.
    tab.slice.setAxialSlice(3);
    tab.slice.setSagittalSlice(13);
    tab.slice.notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
    const glm::vec3 moved = tab.cursor.getCursorPosition3D();
    // Makes sure the position really changed while hidden; otherwise a renderer that kept its old
    // position would pass the final comparison.
    ASSERT_GT(glm::length(moved - glm::vec3(0.1f, -0.2f, 0.3f)), 0.1f);
    tab.manager.deactivateFeature("PAINTING", -1, true);
    ASSERT_TRUE(tab.renderer3D.isEnabled());
    EXPECT_EQ(tab.renderer3D.getCursorPosition3D(), moved);
    EXPECT_EQ(tab.renderers[0].getPosition().z, tab.cursor.getCursorPositionAxial().z);
}

TEST(CursorHandlers3D, AnyPressStopsSliceToClippingSynchronisation)
{
    Tab tab;
    tab.synchronizer.setSynchronizationActivated(true);
    tab.synchronizer.enableSyncOnlyAxialAndBackFront(true);
    ASSERT_TRUE(tab.synchronizer.isSyncAxialAndBackFrontEnabled());
    mouse(tab.handler3D, tab.view3D, true, 10, 10, MouseEvent::LEFT_BUTTON);
    // The press releases the axial and back-front pair but leaves the general synchronisation
    // switch on.
    EXPECT_TRUE(tab.synchronizer.isSynchronizationActivated());
    EXPECT_FALSE(tab.synchronizer.isSyncAxialAndBackFrontEnabled());
    EXPECT_EQ(tab.views.getFocus(), RenderingSurfaceSet::FOCUS_3D);
}

TEST(CursorHandlers3D, ARayCasterWithoutDepthLeavesTheCursorWhereItIs)
{
    Tab tab;
    ASSERT_FALSE(tab.rayCaster.isInitialized());
    // The pixel is the centre of the view, well inside the viewport, so the pick is not refused
    // for its place. What is lacking is a depth, since the ray caster was never initialised.
    EXPECT_NO_THROW(mouse(tab.handler3D, tab.view3D, true, 100, 100, MouseEvent::RIGHT_BUTTON));
    EXPECT_NO_THROW(mouse(tab.handler3D, tab.view3D, false, 120, 100, MouseEvent::RIGHT_BUTTON));
    EXPECT_EQ(tab.cursor.getCursorPosition3D(), glm::vec3(0.0f));
    EXPECT_EQ(tab.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), 8);
}

TEST(CursorHandlers, AShapeReachesEveryViewButTheController)
{
    Tab tab;
    int controllerCalls = 0;
    // Counts deliveries to an outside subscriber, to show that the change made through the
    // controller is announced once to others.
    tab.cursor.subscribe(ModelCursorEvent::DRAW_TYPE, [&](ModelCursor*, ModelCursorEvent) { ++controllerCalls; });
    tab.controller.setDrawCursorType(LINE);
    EXPECT_EQ(tab.cursor.getDrawCursorType(), LINE);
    for (const CursorRenderer2D& renderer : tab.renderers)
        EXPECT_EQ(renderer.getDrawCursorType(), LINE);
    EXPECT_EQ(tab.renderer3D.getDrawCursorType(), LINE);
    EXPECT_EQ(controllerCalls, 1); // the test's own subscriber; the controller skipped itself
    // The 2D views are only required to repaint at least once, while the 3D view below is held to
    // exactly one.
    EXPECT_GE(count(tab.journal, "axial.update"), 1u);
    EXPECT_GE(count(tab.journal, "sagittal.update"), 1u);
    EXPECT_EQ(count(tab.journal, "3d.update"), 1u);
}

TEST(CursorRelays, AZoomedViewPicksUnderTheMouseAtTheNewZoom)
{
    Tab tab;
    Model2DTransformation::TransformationData& axial = tab.transformation2D.getAxialData();
    // The setter returns the event that says which view changed, and notify passes it on to the
    // relay, which updates the renderer and the cursor's own matrices. A pick would use the old
    // zoom if the cursor were left out.
    tab.transformation2D.notify(axial.setScalingMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f))), nullptr);
    EXPECT_EQ(tab.renderers[0].getModelViewMatrix(), axial.getModelViewMatrix());
    EXPECT_EQ(tab.renderers[0].getProjectionMatrix(), axial.getProjectionMatrix());
    EXPECT_EQ(tab.renderers[1].getModelViewMatrix(), glm::mat4(1.0f)); // other views untouched
    mouse(tab.handlers[0], tab.axial, true, 150, 50, MouseEvent::RIGHT_BUTTON);
    // The drawing point (0.5, 0.5) is divided by the zoom of 2, giving (0.25, 0.25); the axial
    // view draws y negated, so the model holds y = -0.25. The tolerance allows for rounding in the
    // unprojection.
    EXPECT_NEAR(tab.cursor.getCursorPosition3D().x, 0.25f, 1e-5f);
    EXPECT_NEAR(tab.cursor.getCursorPosition3D().y, -0.25f, 1e-5f);
}

TEST(CursorRelays, TheThreeDCursorTakesTheMatricesTheVolumeIsDrawnWith)
{
    Tab tab;
    const glm::mat4 post = glm::rotate(glm::mat4(1.0f), glm::radians(40.0f), glm::vec3(1, 0, 0));
    tab.transformation3D.setRotationMatrix(glm::rotate(glm::mat4(1.0f), glm::radians(25.0f), glm::vec3(0, 1, 0)));
    tab.transformation3D.setPostTransformationMatrix(post);
    tab.transformation3D.notify(nullptr);
    EXPECT_EQ(tab.renderer3D.getModelViewMatrix(), tab.transformation3D.getModelViewMatrix(true));
    EXPECT_EQ(tab.renderer3D.getProjectionMatrix(), tab.transformation3D.getProjectionMatrix(true));
    // Shows that the two variants of the matrix differ for these rotations, so the equality above
    // cannot hold by accident with the wrong one.
    EXPECT_NE(tab.renderer3D.getModelViewMatrix(), tab.transformation3D.getModelViewMatrix(false));
}

TEST(CursorRelays, APreTransformedVolumeAndTheCursorMeetOnTheSamePixel)
{
    // A registered pair's floating tab: its volume is carried into the
    // reference's view coordinates by the pre-transformation (here turned
    // about an oblique axis, scaled per axis and shifted); the cursor holds a
    // reference view point. Drawn, the cursor must stand on the pixel and at
    // the depth of the floating volume's point that the pre-transformation
    // puts there, wherever the view is turned.
    Tab tab;
    // Applied from right to left: scale, then turn, then shift. The uneven scale and oblique axis
    // make the order matter, so a wrongly placed or omitted factor shows up in the result.
    const glm::mat4 pre = glm::translate(glm::mat4(1.0f), glm::vec3(0.12f, -0.07f, 0.2f)) *
                          glm::rotate(glm::mat4(1.0f), glm::radians(10.0f), glm::normalize(glm::vec3(1, 2, 2))) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(0.9f, 1.1f, 0.7f));
    tab.transformation3D.setPreTransformationMatrix(pre);
    tab.transformation3D.setRotationMatrix(glm::rotate(glm::mat4(1.0f), glm::radians(35.0f), glm::vec3(0, 1, 0)));
    tab.transformation3D.setPostTransformationMatrix(
        glm::rotate(glm::mat4(1.0f), glm::radians(-20.0f), glm::vec3(1, 0, 0)));
    tab.transformation3D.notify(nullptr);
    const glm::vec3 referenceView(0.3f, -0.25f, 0.4f);
    // The pre-transformation leads from floating to reference coordinates, so its inverse finds
    // the floating point that ends up at the chosen reference point.
    const glm::vec3 floatingView = glm::vec3(glm::inverse(pre) * glm::vec4(referenceView, 1.0f));
    const glm::mat4 volume =
        tab.transformation3D.getProjectionMatrix(true) * tab.transformation3D.getModelViewMatrix(true);
    const glm::vec4 expected = volume * glm::vec4(floatingView, 1.0f);
    // The cursor's point is already in reference coordinates, so it is drawn without the
    // pre-transformation; the volume's own point above goes through matrices that include it.
    const glm::vec4 drawn =
        tab.renderer3D.getProjectionMatrix() * tab.renderer3D.getModelViewMatrix() * glm::vec4(referenceView, 1.0f);
    // Dividing by w gives normalised device coordinates; the third one compares depth, which
    // decides what hides what.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(drawn[i] / drawn.w, expected[i] / expected.w, 1e-5f) << i;

    // A pick on the volume's surface puts the cursor on the reference view
    // point of the floating point seen there.
    const glm::vec4 viewport(0, 0, 200, 200);
    // Any depth below 1 counts as a hit, as 1 marks the empty background and would be refused.
    const float depth = 0.4f;
    ASSERT_EQ(tab.cursor.setCursorPositionFrom3DView(glm::ivec2(130, 70), viewport, glm::ivec2(200, 200), depth),
              ModelCursorEvent::POSITION);
    // Mouse rows count from the top and window coordinates from the bottom, so row 70 becomes 200
    // - 70 = 130. The NO variant assumes clip depths from -1 to 1, turning 0.4 into 2 * 0.4 - 1 =
    // -0.2.
    const glm::vec3 seen = glm::unProjectNO(glm::vec3(130, 130, depth), tab.transformation3D.getModelViewMatrix(true),
                                            tab.transformation3D.getProjectionMatrix(true), viewport);
    // Unprojecting yields a floating point, and the pre-transformation carries it to the reference
    // coordinates the cursor keeps.
    const glm::vec3 picked = glm::vec3(pre * glm::vec4(seen, 1.0f));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(tab.cursor.getCursorPosition3D()[i], picked[i], 1e-4f) << i;
}

TEST(CursorRenderers, TheThreeDCursorIsBuiltOnlyOnceTheViewIsUp)
{
    Tab tab;
    // Enabling must not build anything while there is no context; the request is accepted and the
    // renderer stays uninitialised.
    tab.renderer3D.setEnableCursor(true);
    EXPECT_FALSE(tab.renderer3D.isInitialized());
    EXPECT_EQ(tab.rayCaster.getRaycastingBackShader(), nullptr);
    // A shape chosen before initialisation has to be remembered without touching OpenGL.
    tab.renderer3D.setDrawCursorType(RADIUS);
    EXPECT_EQ(tab.renderer3D.getDrawCursorType(), RADIUS);
}
} // namespace
