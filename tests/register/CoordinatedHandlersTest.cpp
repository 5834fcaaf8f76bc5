// The coordinated handlers of a registered pair over real feature models
// without views: a change in the register or reference tab is copied to the
// other exactly once (no echo), the floating tab gets what its views need, the
// guard is idle afterwards, two pairs on one reference both follow, and a
// destroyed handler has left every model it watched.
#include "modules/visualization/submodules/registered_pairs/Coordinated2DSliceHandler.h"
#include "modules/visualization/submodules/registered_pairs/Coordinated3DClippingHandler.h"
#include "modules/visualization/submodules/registered_pairs/CoordinatedCursorHandler.h"
#include "modules/visualization/submodules/registered_pairs/CoordinatedTransformationHandlers.h"
#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "shell/core/StateManager.h"
#include "tests/register/CoordinationGuardSupport.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <vector>

namespace
{
using feln_test::expectIdle;

/// Records what a model tells it (an ordinary view of that tab).
template <typename M, typename E>
struct Recorder : ModelObserver<M, E>
{
    explicit Recorder(M& model, std::vector<E> events) : m_Model(model), m_Events(std::move(events))
    {
        for (E e : m_Events)
            model.subscribe(this, e);
    }
    ~Recorder() override
    {
        for (E e : m_Events)
            m_Model.unsubscribe(this, e);
    }
    void update(M*, E event) override { heard.push_back(event); }
    int count(E event) const { return static_cast<int>(std::count(heard.begin(), heard.end(), event)); }
    std::vector<E> heard;
    M& m_Model;
    std::vector<E> m_Events;
};

constexpr int NX = 64, NY = 48, NZ = 32;

/// One tab's slice, synchroniser and 2D rendering.
struct SliceTab
{
    SliceTab() : rendering(scale)
    {
        slice.setAxialInterval(1, NZ);
        slice.setCoronalInterval(1, NY);
        slice.setSagittalInterval(1, NX);
        slice.resetSlices();
        // The planes the tab draws, as its own slice handler pushes them.
        glm::vec3 c[4];
        slice.getAxialTexCoord(c[0], c[1], c[2], c[3]);
        rendering.getAxialData().setPlaneTexCoord(c[0], c[1], c[2], c[3]);
        slice.getCoronalTexCoord(c[0], c[1], c[2], c[3]);
        rendering.getCoronalData().setPlaneTexCoord(c[0], c[1], c[2], c[3]);
        slice.getSagittalTexCoord(c[0], c[1], c[2], c[3]);
        rendering.getSagittalData().setPlaneTexCoord(c[0], c[1], c[2], c[3]);
    }
    const float scale[4] = {1.0f, 0.8f, 0.6f, 1.0f};
    Model2DSlice slice;
    SliceSynchronizer sync;
    Model2DRendering rendering;
};

/// A pair: the register tab, the floating tab and the handler over a shared reference.
struct SlicePair
{
    explicit SlicePair(SliceTab& reference, const glm::mat4& m2d = glm::mat4(1.0f))
    {
        handler = std::make_unique<Coordinated2DSliceHandler>();
        handler->setInvRegistrationMatrix2D(m2d);
        handler->setRegisterCoordinationData(&guard);
        handler->setModel2DRenderingReference(&reference.rendering);
        handler->setModel2DRenderingFloating(&floating.rendering);
        handler->setModel2DRenderingRegister(&reg.rendering);
        handler->setModel2DSliceRegister(&reg.slice);
        handler->setModel2DSliceReference(&reference.slice);
        handler->setModel2DSliceFloating(&floating.slice);
        handler->setSliceSyncRegister(&reg.sync);
        handler->setSliceSyncReference(&reference.sync);
        handler->setSliceSyncFloating(&floating.sync);
        handler->coordinateSliceData(&reference.slice, &reg.slice, false);
        handler->coordinateSliceData(&reference.slice, &floating.slice, true);
        handler->coordinateSynchronizer(&reference.sync, &reg.sync, false);
        handler->coordinateVolumeData(&reference.rendering, &floating.rendering);
    }
    SliceTab reg, floating;
    RegisterCoordinationData guard;
    std::unique_ptr<Coordinated2DSliceHandler> handler;
};
} // namespace

TEST(Coordinated2DSlice, ARegisterSliceIsCopiedOnceAndTheFloatingPlaneSamplesThroughTheRegister)
{
    SliceTab reference;
    // A translation of 4, -3, 2 voxels in texture coordinates.
    const glm::vec3 shift(-4.0f / NX, 3.0f / NY, -2.0f / NZ);
    SlicePair pair(reference, glm::translate(glm::mat4(1.0f), shift));
    EXPECT_EQ(pair.reg.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), NZ / 2) << "the first copy";
    const std::uint16_t floatingAxial = pair.floating.slice.getAxialSlice(Model2DSlice::VIEW_ORDER);

    Recorder<Model2DSlice, Model2DSliceEvent> referenceView(reference.slice, {Model2DSliceEvent::SLICE_CHANGED});
    Recorder<Model2DSlice, Model2DSliceEvent> registerView(pair.reg.slice, {Model2DSliceEvent::SLICE_CHANGED});
    Recorder<Model2DRendering, Model2DRenderingEvent> floatingView(pair.floating.rendering,
                                                                   {Model2DRenderingEvent::AXIAL_PLANE,
                                                                    Model2DRenderingEvent::CORONAL_PLANE});
    pair.reg.slice.notify(pair.reg.slice.setAxialSlice(21), nullptr);

    EXPECT_EQ(reference.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), 21);
    EXPECT_EQ(referenceView.count(Model2DSliceEvent::SLICE_CHANGED), 1);
    EXPECT_EQ(registerView.count(Model2DSliceEvent::SLICE_CHANGED), 1) << "its own change only: no echo";
    EXPECT_EQ(floatingView.count(Model2DRenderingEvent::AXIAL_PLANE), 1);
    EXPECT_EQ(floatingView.count(Model2DRenderingEvent::CORONAL_PLANE), 0) << "only the view that moved";
    EXPECT_EQ(pair.floating.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), floatingAxial) << "floating indices stay";
    glm::vec3 r[4], f[4];
    pair.reg.slice.getAxialTexCoord(r[0], r[1], r[2], r[3]);
    pair.floating.rendering.getAxialData().getPlaneTexCoord(f[0], f[1], f[2], f[3]);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(glm::length(f[i] - (r[i] + shift)), 0.0f, 1e-6f) << i;
    expectIdle(pair.guard);

    // The same indices again: no plane is recomputed, the target still hears event 1.
    pair.reg.slice.notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
    EXPECT_EQ(referenceView.count(Model2DSliceEvent::SLICE_CHANGED), 2);
    EXPECT_EQ(floatingView.count(Model2DRenderingEvent::AXIAL_PLANE), 1);
}

TEST(Coordinated2DSlice, OrderAndSynchroniserFollowBothWaysTheFloatingKeepsItsStart)
{
    SliceTab reference;
    SlicePair pair(reference);
    reference.slice.notify(reference.slice.setNeurological(), nullptr);
    EXPECT_TRUE(pair.reg.slice.isNeurological());
    EXPECT_TRUE(pair.floating.slice.isRadiological()) << "the floating order is copied at start only";

    pair.reg.sync.notify(pair.reg.sync.setSynchronizationActivated(true), nullptr);
    pair.reg.sync.notify(pair.reg.sync.enableSyncOnlyCoronalAndBottomTop(true), nullptr);
    EXPECT_TRUE(reference.sync.isSynchronizationActivated());
    EXPECT_TRUE(reference.sync.isSyncCoronalAndBottomTopEnabled());
    EXPECT_FALSE(pair.floating.sync.isSynchronizationActivated());
    expectIdle(pair.guard);
}

TEST(Coordinated2DSlice, TheFloatingPlanesTakeTheReferencesAspect)
{
    SliceTab reference;
    SlicePair pair(reference);
    glm::vec3 p[4];
    pair.floating.rendering.getSagittalData().getPlanePos(p[0], p[1], p[2], p[3]);
    EXPECT_EQ(p[0], glm::vec3(0.8f, 0.6f, 0));
    EXPECT_EQ(p[2], glm::vec3(-0.8f, -0.6f, 0));
    // Identity register on equal grids: the floating planes sample as the reference's.
    glm::vec3 r[4], f[4];
    reference.rendering.getAxialData().getPlaneTexCoord(r[0], r[1], r[2], r[3]);
    pair.floating.rendering.getAxialData().getPlaneTexCoord(f[0], f[1], f[2], f[3]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f[i], r[i]);
}

TEST(Coordinated2DSlice, TwoPairsOnOneReferenceBothFollowAndAGonePairLeavesTheReference)
{
    SliceTab reference;
    auto first = std::make_unique<SlicePair>(reference);
    SlicePair second(reference);
    reference.slice.notify(reference.slice.setCoronalSlice(7), nullptr);
    EXPECT_EQ(first->reg.slice.getCoronalSlice(Model2DSlice::VIEW_ORDER), 7);
    EXPECT_EQ(second.reg.slice.getCoronalSlice(Model2DSlice::VIEW_ORDER), 7);
    // A change in one pair's tab reaches the reference and, from there, not the other pair
    // (the reference's notification comes from a copy and names only the copying handler to skip).
    second.reg.slice.notify(second.reg.slice.setSagittalSlice(9), nullptr);
    EXPECT_EQ(reference.slice.getSagittalSlice(Model2DSlice::VIEW_ORDER), 9);
    EXPECT_EQ(first->reg.slice.getSagittalSlice(Model2DSlice::VIEW_ORDER), 9) << "separate guards";
    expectIdle(first->guard);
    expectIdle(second.guard);

    // The first pair goes (its tab closed): the reference no longer reaches its models.
    first.reset();
    reference.slice.notify(reference.slice.setAxialSlice(3), nullptr);
    reference.sync.notify(reference.sync.setSynchronizationActivated(true), nullptr);
    EXPECT_EQ(second.reg.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), 3);
}

TEST(Coordinated2DSlice, AChangeDuringACopyOrFromAnUnrelatedModelCopiesNothing)
{
    SliceTab reference, stranger;
    SlicePair pair(reference);
    pair.guard.setCoordinationDirection(RegisterCoordinationData::FROM_REFERENCE);
    reference.slice.notify(reference.slice.setAxialSlice(5), nullptr);
    EXPECT_NE(pair.reg.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), 5);
    pair.guard.setCoordinationDirection(RegisterCoordinationData::NONE);
    pair.handler->update(&stranger.slice, Model2DSliceEvent::SLICE_CHANGED);
    EXPECT_NE(pair.reg.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), 5);
    expectIdle(pair.guard);
}

TEST(Coordinated3DTransformation, ARotationReachesReferenceAndFloatingOnceAndThePreMatrixStays)
{
    Model3DTransformation reg, reference, floating;
    RegisterCoordinationData guard;
    const glm::mat4 pre = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0, 0));
    floating.setPreTransformationMatrix(pre);
    Coordinated3DTransformationHandler handler;
    handler.setRegisterCoordinationData(&guard);
    handler.setModel3DTransformationRegister(&reg);
    handler.setModel3DTransformationReference(&reference);
    handler.setModel3DTransformationFloating(&floating);
    reg.notify(nullptr);
    reference.notify(nullptr);
    floating.notify(nullptr);

    Recorder<Model3DTransformation, Model3DTransformationEvent> referenceView(
        reference, {Model3DTransformationEvent::MATRICES_CHANGED});
    Recorder<Model3DTransformation, Model3DTransformationEvent> registerView(
        reg, {Model3DTransformationEvent::MATRICES_CHANGED});
    Recorder<Model3DTransformation, Model3DTransformationEvent> floatingView(
        floating, {Model3DTransformationEvent::MATRICES_CHANGED});
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 1, 0));
    reg.setRotationMatrix(turn);
    reg.notify(nullptr);
    EXPECT_EQ(reference.getRotationMatrix(), turn);
    EXPECT_EQ(floating.getRotationMatrix(), turn);
    EXPECT_EQ(floating.getPreTransformationMatrix(), pre);
    EXPECT_EQ(referenceView.heard.size(), 1u);
    EXPECT_EQ(floatingView.heard.size(), 1u);
    EXPECT_EQ(registerView.heard.size(), 1u) << "no echo";
    expectIdle(guard);

    // From the reference: the mouse mode.
    reference.setMouseMode(Model3DTransformation::ZOOM);
    reference.notify(nullptr);
    EXPECT_EQ(reg.getMouseMode(), Model3DTransformation::ZOOM);
    EXPECT_EQ(floating.getMouseMode(), Model3DTransformation::ZOOM);
    expectIdle(guard);
}

TEST(Coordinated2DTransformation, AnAxialZoomReachesTheOtherAxialViewsOnly)
{
    Model2DTransformation reg, reference, floating;
    RegisterCoordinationData guard;
    auto handler = std::make_unique<Coordinated2DTransformationHandler>();
    handler->setRegisterCoordinationData(&guard);
    handler->setModel2DTransformationRegister(&reg);
    handler->setModel2DTransformationReference(&reference);
    handler->setModel2DTransformationFloating(&floating);
    Recorder<Model2DTransformation, Model2DTransformationEvent> referenceView(
        reference, {Model2DTransformationEvent::AXIAL_CHANGED, Model2DTransformationEvent::CORONAL_CHANGED,
                    Model2DTransformationEvent::MOUSE_MODE_CHANGED});
    Recorder<Model2DTransformation, Model2DTransformationEvent> floatingView(
        floating, {Model2DTransformationEvent::AXIAL_CHANGED, Model2DTransformationEvent::MOUSE_MODE_CHANGED});
    const glm::mat4 zoom = glm::scale(glm::mat4(1.0f), glm::vec3(1.5f));
    reg.notify(reg.getAxialData().setScalingMatrix(zoom), nullptr);
    EXPECT_EQ(reference.getAxialData().getScalingMatrix(), zoom);
    EXPECT_EQ(floating.getAxialData().getScalingMatrix(), zoom);
    EXPECT_EQ(reference.getCoronalData().getScalingMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(referenceView.count(Model2DTransformationEvent::AXIAL_CHANGED), 1);
    EXPECT_EQ(referenceView.count(Model2DTransformationEvent::CORONAL_CHANGED), 0);
    EXPECT_EQ(floatingView.count(Model2DTransformationEvent::AXIAL_CHANGED), 1);

    reference.notify(reference.setMouseMode(Model2DTransformation::ZOOM), nullptr);
    EXPECT_EQ(reg.getMouseMode(), Model2DTransformation::ZOOM);
    EXPECT_EQ(floatingView.count(Model2DTransformationEvent::MOUSE_MODE_CHANGED), 1);
    expectIdle(guard);

    handler.reset();
    reference.notify(reference.getAxialData().setScalingMatrix(glm::mat4(1.0f)), nullptr);
    EXPECT_EQ(reg.getAxialData().getScalingMatrix(), zoom) << "a gone handler copies nothing";
}

namespace
{
struct ClippingTab
{
    ClippingTab(const float s0, const float s1, const float s2) : rendering(scale(s0, s1, s2), dims)
    {
        clipping.setLeftRightInterval(1, NX);
        clipping.setBottomTopInterval(1, NY);
        clipping.setBackFrontInterval(1, NZ);
        clipping.resetClipping();
        clipping.notify(nullptr);
    }
    static const float* scale(float a, float b, float c)
    {
        static thread_local float s[4];
        s[0] = a;
        s[1] = b;
        s[2] = c;
        s[3] = 1.0f;
        return s;
    }
    const std::uint16_t dims[3] = {NX, NY, NZ};
    Model3DClipping clipping;
    Model3DRendering rendering;
};
} // namespace

TEST(Coordinated3DClipping, ALeftPlaneReachesTheReferenceOnceAndCropsTheFloatingThroughTheRegister)
{
    ClippingTab reg(1.0f, 0.75f, 0.5f), reference(1.0f, 0.75f, 0.5f), floating(1.0f, 0.75f, 0.5f);
    RegisterCoordinationData guard;
    Coordinated3DClippingHandler handler;
    handler.setRegisterCoordinationData(&guard);
    // Equal grids, identity register: MCLIP = D(1/e).
    handler.setInvRegistrationMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1 / 0.75f, 1 / 0.5f)));
    handler.setModel3DClippingRegister(&reg.clipping);
    handler.setModel3DClippingReference(&reference.clipping);
    handler.setModel3DClippingFloating(&floating.clipping);
    handler.setModel3DRenderingRegister(&reg.rendering);
    handler.setModel3DRenderingReference(&reference.rendering);
    handler.setModel3DRenderingFloating(&floating.rendering);

    Recorder<Model3DClipping, Model3DClippingEvent> referenceView(reference.clipping, {Model3DClippingEvent::POSITIONS});
    Recorder<Model3DRendering, Model3DRenderingEvent> floatingView(floating.rendering,
                                                                   {Model3DRenderingEvent::PROXY_GEOMETRY});
    // The pair's rendering holds another box (as a tab's rendering does when
    // another pair carried its box into it): the floating box is cut from
    // the clipping itself, at the outer faces of its bounding voxels.
    reg.rendering.setProxyGeometryDim(-0.5f, 1.0f, -1.0f, 0.25f, 0.75f, -1.0f);
    reg.clipping.setLeftClipping(17);
    reg.clipping.notify(nullptr);
    EXPECT_EQ(reference.clipping.getLeftClipping(Model3DClipping::STORED), 17);
    EXPECT_EQ(referenceView.heard.size(), 1u);
    EXPECT_EQ(floatingView.heard.size(), 1u);
    EXPECT_EQ(floating.clipping.getLeftClipping(Model3DClipping::STORED), 1) << "the floating clipping stays";
    float b[6];
    floating.rendering.getProxyGeometryDim(b[0], b[1], b[2], b[3], b[4], b[5]);
    // Left at voxel 17's lower face; the other bounds at the outer faces of the end voxels.
    const float expected[6] = {32.0f / NX - 1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(b[i], expected[i], 1e-6f) << i;
    expectIdle(guard);
}

TEST(Coordinated3DClipping, AMappedBoxBeyondTheCubeIsCutBackOnlyOnItsOwnSide)
{
    ClippingTab reference(1.0f, 1.0f, 1.0f), floating(1.0f, 1.0f, 1.0f), reg(1.0f, 1.0f, 1.0f);
    RegisterCoordinationData guard;
    Coordinated3DClippingHandler handler;
    handler.setRegisterCoordinationData(&guard);
    handler.setModel3DClippingReference(&reference.clipping);
    handler.setModel3DRenderingReference(&reference.rendering);
    handler.setModel3DRenderingRegister(&reg.rendering);
    handler.setModel3DRenderingFloating(&floating.rendering);
    // The reference's rendering holds a box another pair carried into it;
    // the mapped box is that of the reference's own clipping, the whole
    // volume to the outer faces of its end voxels.
    reference.rendering.setProxyGeometryDim(-0.2f, 0.3f, -0.4f, 0.1f, 0.6f, -0.7f);
    struct Case
    {
        glm::vec3 shift;
        float expected[6]; // left, right, bottom, top, front, back
    };
    // The whole volume (-1 .. 1 on each axis) shifted, cut back to the cube on
    // the side it crosses.
    const Case cases[] = {
        {{0.5f, 0, 0}, {-0.5f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f}},
        {{-0.5f, 0, 0}, {-1.0f, 0.5f, -1.0f, 1.0f, 1.0f, -1.0f}},
        {{0, 0.25f, -0.5f}, {-1.0f, 1.0f, -0.75f, 1.0f, 0.5f, -1.0f}},
        {{0, 0, 0.5f}, {-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -0.5f}},
    };
    for (const Case& c : cases)
    {
        handler.setInvRegistrationMatrix(glm::translate(glm::mat4(1.0f), c.shift));
        handler.coordinateData(&reference.rendering, &floating.rendering, true);
        float b[6];
        floating.rendering.getProxyGeometryDim(b[0], b[1], b[2], b[3], b[4], b[5]);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(b[i], c.expected[i], 1e-6f) << "shift " << c.shift.x << " " << c.shift.y << " " << c.shift.z
                                                    << " bound " << i;
    }
    expectIdle(guard);
}

TEST(Coordinated3DClipping, TheHighlightedPlanesSwitchFollowsWithoutTheFloating)
{
    ClippingTab reference(1, 1, 1), reg(1, 1, 1), floating(1, 1, 1);
    RegisterCoordinationData guard;
    Coordinated3DClippingHandler handler;
    handler.setRegisterCoordinationData(&guard);
    handler.setModel3DRenderingRegister(&reg.rendering);
    handler.setModel3DRenderingReference(&reference.rendering);
    handler.setModel3DRenderingFloating(&floating.rendering);
    const bool before = floating.rendering.isHighlightedPlanesActivated();
    reference.rendering.setHighlightedPlanesActivated(!reference.rendering.isHighlightedPlanesActivated());
    reference.rendering.notify(Model3DRenderingEvent::HIGHLIGHT_SWITCHED, nullptr);
    EXPECT_EQ(reg.rendering.isHighlightedPlanesActivated(), reference.rendering.isHighlightedPlanesActivated());
    EXPECT_EQ(floating.rendering.isHighlightedPlanesActivated(), before);
    expectIdle(guard);
}

namespace
{
/// Counts one cursor's notifications of one event, as a view of that tab would.
struct CursorListener
{
    CursorListener(ModelCursor& cursor, ModelCursorEvent event) : m_Cursor(cursor), m_Event(event)
    {
        m_Id = cursor.subscribe(event, [this](ModelCursor*, ModelCursorEvent) { ++heard; });
    }
    ~CursorListener() { m_Cursor.unsubscribe(m_Event, m_Id); }
    int heard = 0;
    ModelCursor& m_Cursor;
    ModelCursorEvent m_Event;
    int m_Id = -1;
};

struct CursorPair
{
    explicit CursorPair(ModelCursor& reference)
    {
        handler = std::make_unique<CoordinatedCursorHandler>();
        handler->setRegisterCoordinationData(&guard);
        handler->setModelCursorRegister(&reg);
        handler->setModelCursorReference(&reference);
        handler->setModelCursorFloating(&floating);
        handler->coordinateData(&reference, &reg, false);
        handler->coordinateData(&reference, &floating, true);
    }
    ModelCursor reg, floating;
    RegisterCoordinationData guard;
    std::unique_ptr<CoordinatedCursorHandler> handler;
};
} // namespace

TEST(CoordinatedCursor, MovingTheRegisterCursorMovesTheOthersOnceTheFloatingStaysLocked)
{
    ModelCursor reference;
    CursorPair pair(reference);
    EXPECT_TRUE(pair.floating.isLocked()) << "locked from the start";
    EXPECT_TRUE(pair.reg.isMovable());
    CursorListener referenceView(reference, ModelCursorEvent::POSITION);
    CursorListener floatingView(pair.floating, ModelCursorEvent::POSITION);
    CursorListener registerView(pair.reg, ModelCursorEvent::POSITION);
    const glm::vec3 point(0.25f, -0.5f, 0.125f);
    pair.reg.setCursorPosition3D(point);
    pair.reg.notifyAll(ModelCursorEvent::POSITION, &pair.reg, ModelCursorEvent::POSITION);
    EXPECT_EQ(reference.getCursorPosition3D(), point);
    EXPECT_EQ(pair.floating.getCursorPosition3D(), point);
    EXPECT_EQ(referenceView.heard, 1);
    EXPECT_EQ(floatingView.heard, 1);
    EXPECT_EQ(registerView.heard, 1) << "no echo";
    expectIdle(pair.guard);

    // The reference locks: the register follows, the floating hears nothing (it is locked already).
    CursorListener floatingMode(pair.floating, ModelCursorEvent::MODE);
    reference.notifyAll(ModelCursorEvent::MODE, &reference, reference.setCursorMode(ModelCursor::LOCKED));
    EXPECT_TRUE(pair.reg.isLocked());
    EXPECT_EQ(floatingMode.heard, 0);
    // The register becomes movable: the reference too, never the floating.
    pair.reg.notifyAll(ModelCursorEvent::MODE, &pair.reg, pair.reg.setCursorMode(ModelCursor::MOVABLE));
    EXPECT_TRUE(reference.isMovable());
    EXPECT_TRUE(pair.floating.isLocked());
    // Switching off in the reference switches the others off.
    reference.notifyAll(ModelCursorEvent::STATE, &reference, reference.setActivated(false));
    EXPECT_FALSE(pair.reg.isActivated());
    EXPECT_FALSE(pair.floating.isActivated());
    expectIdle(pair.guard);
}

// While hidden a cursor follows its slices without telling anyone; shown
// again, the pair's other cursors take the point it moved to.
TEST(CoordinatedCursor, ACursorShownAgainBringsTheOthersToWhereItMovedWhileHidden)
{
    ModelCursor reference;
    CursorPair pair(reference);
    const glm::vec3 start(0.25f, -0.5f, 0.125f);
    reference.setCursorPosition3D(start);
    reference.notifyAll(ModelCursorEvent::POSITION, &reference, ModelCursorEvent::POSITION);
    ASSERT_EQ(pair.floating.getCursorPosition3D(), start);

    // Hidden from the reference tab, then from the pair's tab.
    for (ModelCursor* source : {&reference, &pair.reg})
    {
        source->notifyAll(ModelCursorEvent::STATE, source, source->setActivated(false));
        ASSERT_FALSE(pair.floating.isActivated());
        const glm::vec3 moved = source->getCursorPosition3D() + glm::vec3(0.125f, 0.25f, -0.375f);
        reference.setCursorPosition3D(moved); // both followed the same slices, silently
        pair.reg.setCursorPosition3D(moved);
        CursorListener floatingView(pair.floating, ModelCursorEvent::POSITION);
        bool shownWhereItIs = false;
        const int id = pair.floating.subscribe(ModelCursorEvent::STATE, [&](ModelCursor* c, ModelCursorEvent) {
            shownWhereItIs = c->isActivated() && c->getCursorPosition3D() == moved;
        });
        source->notifyAll(ModelCursorEvent::STATE, source, source->setActivated(true));
        pair.floating.unsubscribe(ModelCursorEvent::STATE, id);
        EXPECT_TRUE(pair.floating.isActivated());
        EXPECT_EQ(pair.floating.getCursorPosition3D(), moved);
        EXPECT_EQ(floatingView.heard, 1);
        EXPECT_TRUE(shownWhereItIs) << "the floating tab's views show it at the new point";
        EXPECT_TRUE(pair.floating.isLocked());
        expectIdle(pair.guard);
    }
}

TEST(CoordinatedCursor, TwoPairsFollowOneReferenceAndAGoneHandlerLeavesIt)
{
    ModelCursor reference;
    auto first = std::make_unique<CursorPair>(reference);
    CursorPair second(reference);
    const glm::vec3 point(-0.125f, 0.25f, 0.5f);
    reference.setCursorPosition3D(point);
    reference.notifyAll(ModelCursorEvent::POSITION, &reference, ModelCursorEvent::POSITION);
    EXPECT_EQ(first->reg.getCursorPosition3D(), point);
    EXPECT_EQ(second.reg.getCursorPosition3D(), point);
    EXPECT_EQ(second.floating.getCursorPosition3D(), point);
    first.reset();
    const glm::vec3 other(0.5f, 0.5f, 0.5f);
    reference.setCursorPosition3D(other);
    reference.notifyAll(ModelCursorEvent::POSITION, &reference, ModelCursorEvent::POSITION);
    EXPECT_EQ(second.reg.getCursorPosition3D(), other);
}

namespace
{
// One tab's cursor on its module's StateManager, as in the program.
struct TabCursor
{
    TabCursor() { cursor.setStateManager(&state); }
    // What a pair does to its floating module: it gives its cursor up.
    void floatInAPair()
    {
        state.disableFeature(ModelCursor::MOVABLE_FEATURE, -1);
        state.disableFeature(ModelCursor::LOCKED_FEATURE, -1);
    }
    StateManager state;
    ModelCursor cursor;
};

// A pair as the program builds it over two tabs: the floating tab gives its
// cursor up, then the register takes the reference's and the floating is locked.
struct TabPair
{
    TabPair(TabCursor& reference, TabCursor& floating)
    {
        floating.floatInAPair();
        handler.setRegisterCoordinationData(&guard);
        handler.setModelCursorRegister(&reg);
        handler.setModelCursorReference(&reference.cursor);
        handler.setModelCursorFloating(&floating.cursor);
        handler.coordinateData(&reference.cursor, &reg, false);
        handler.coordinateData(&reference.cursor, &floating.cursor, true);
    }
    ModelCursor reg;
    RegisterCoordinationData guard;
    CoordinatedCursorHandler handler;
};
} // namespace

// Two pairs over the same two tabs, the second the other way round: its
// reference floats in the first pair. Both pair tabs keep a drawn, movable
// cursor that moves the other views; the tabs stay locked in the pairs.
TEST(CoordinatedCursor, APairWhoseReferenceFloatsInAnotherPairKeepsAMovableCursor)
{
    for (bool switchedOffBefore : {false, true})
    {
        TabCursor first, second;
        const glm::vec3 start(0.125f, 0.25f, -0.25f);
        first.cursor.setCursorPosition3D(start);
        TabPair one(first, second);
        if (switchedOffBefore)
            one.reg.notifyAll(ModelCursorEvent::STATE, &one.reg, one.reg.setActivated(false));
        TabPair two(second, first);
        for (const ModelCursor* reg : {&one.reg, &two.reg})
        {
            EXPECT_EQ(reg->isActivated(), !(switchedOffBefore && reg == &one.reg)) << switchedOffBefore << (reg == &one.reg ? " first pair" : " second pair");
            EXPECT_TRUE(reg->isMovable()) << switchedOffBefore;
        }
        EXPECT_EQ(two.reg.getCursorPosition3D(), start) << "the position is shared";
        EXPECT_TRUE(first.cursor.isLocked());
        EXPECT_TRUE(second.cursor.isLocked());

        // A click in the second pair's tab moves both tabs and the first pair's tab.
        const glm::vec3 point(-0.5f, 0.25f, 0.375f);
        two.reg.setCursorPosition3D(point);
        two.reg.notifyAll(ModelCursorEvent::POSITION, &two.reg, ModelCursorEvent::POSITION);
        EXPECT_EQ(second.cursor.getCursorPosition3D(), point);
        EXPECT_EQ(first.cursor.getCursorPosition3D(), point);
        // Locking or switching a tab's cursor from one pair leaves the other pair's own.
        one.reg.notifyAll(ModelCursorEvent::MODE, &one.reg, one.reg.setCursorMode(ModelCursor::MOVABLE));
        second.cursor.notifyAll(ModelCursorEvent::MODE, &second.cursor, second.cursor.setCursorMode(ModelCursor::LOCKED));
        second.cursor.notifyAll(ModelCursorEvent::STATE, &second.cursor, second.cursor.setActivated(false));
        EXPECT_TRUE(two.reg.isMovable());
        EXPECT_TRUE(two.reg.isActivated());
        EXPECT_TRUE(first.cursor.isLocked()) << "a floating tab is never made movable";
        expectIdle(one.guard);
        expectIdle(two.guard);
    }
}
