// The oblique plane model: its initial plane, the traces it gives each 2D
// view, the cutting plane and the view matrix of the 3D view, the drags
// that turn and move it, the slices it moves, and its feature.
#include "modules/visualization/submodules/MPR/ModelMPR.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/SliceCoordinates.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "shell/core/StateManager.h"
#include "tests/modules/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using Recorder = feln_test::EventRecorder<ModelMPR, ModelMPREvent>;

// The checks are non-fatal, so a vector with several wrong components reports each of them, with
// its index after the caller's label.
void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance, const std::string& what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

// glm indexes a matrix by column and then by row. std::isfinite rejects infinities as well as NaN,
// so one bad entry anywhere fails the whole matrix.
bool finite(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

/// A plane model over a 20 x 20 x 20 volume of 1 mm (s = 1, p = 1/20) with
/// the 2D views' own matrices, wired as the sub-module wires it; drags go
/// to 200 x 200 views whose square viewport fills them.
struct Fixture
{
    // The order of declaration matters: members are destroyed in reverse, so the model goes before
    // the state manager, the transformation and the slices whose addresses the constructor hands
    // to it.
    StateManager manager;
    Model2DTransformation views;
    Model2DSlice slice;
    ModelMPR model;
    Recorder events;
    const int viewport[4] = {0, 0, 200, 200};

    Fixture()
    {
        // Slice numbers run from 1 to 20 on each axis, matching the 20 voxels in dims. Tests that
        // expect 1 or 20 at the ends of the volume rely on these intervals.
        slice.setAxialInterval(1, 20);
        slice.setCoronalInterval(1, 20);
        slice.setSagittalInterval(1, 20);
        slice.resetSlices();
        const std::uint16_t dims[3] = {20, 20, 20};
        const double spacing[3] = {1, 1, 1};
        float phy[3], scale[4];
        // phy and scale are filled here from the dimensions and the spacing, so this call has to
        // come before they are passed to the model.
        SliceCoordinates::viewScales(dims, spacing, phy, scale);
        model.setStateManager(&manager);
        model.setModel2Dtransformation(&views);
        model.setModel2DSlice(&slice);
        model.setPhyScale(phy);
        model.setScaleFactors(scale);
        // The recorder listens to the three real events. Tests clear its list, or count on it
        // being empty, before they compare it with an exact sequence.
        for (ModelMPREvent e :
             {ModelMPREvent::MOUSE_MODE_CHANGED, ModelMPREvent::STATE_CHANGED, ModelMPREvent::PLANE_CHANGED})
            model.subscribe(&events, e);
    }

    /// Pixel of drawing point (u, v) (y downwards).
    static int px(float u) { return static_cast<int>(std::lround((u + 1.0f) * 100.0f)); }
    // Pixel rows grow downwards while v grows upwards, hence the 1 - v: v = 1 is row 0, and v =
    // -0.3 is row lround(1.3 * 100) = 130.
    static int py(float v) { return static_cast<int>(std::lround((1.0f - v) * 100.0f)); }

    /// A drag in `view` (0 axial, 1 coronal, 2 sagittal) through drawing points.
    void drag(int view, const std::vector<glm::vec2>& points)
    {
        // The three views have separate entry points with the same signature, so member pointers
        // let one routine drive any of them. The path needs at least one point, because points[0]
        // is read unconditionally.
        auto init = view == 0   ? &ModelMPR::setInitMousePositionAxial
                    : view == 1 ? &ModelMPR::setInitMousePositionCoronal
                                : &ModelMPR::setInitMousePositionSagittal;
        auto step = view == 0   ? &ModelMPR::setMousePositionAxial
                    : view == 1 ? &ModelMPR::setMousePositionCoronal
                                : &ModelMPR::setMousePositionSagittal;
        (model.*init)(px(points[0].x), py(points[0].y), viewport);
        // The first point only sets where the drag starts. Each later point is one mouse move, so
        // a path of n points makes n - 1 moves and a single point makes none.
        for (std::size_t i = 1; i < points.size(); ++i)
            (model.*step)(px(points[i].x), py(points[i].y), viewport);
    }

    // Fetches the trace's two end points, its centre and the tip of its tick, all in drawing
    // coordinates. The tip is a position, not an offset: subtract the centre to get the direction
    // of the normal on the screen.
    void trace(int view, glm::vec3& p1, glm::vec3& p2, glm::vec3& c, glm::vec3& tick) const
    {
        if (view == 0)
            model.getAxialMPRCoordinates(p1, p2, c, tick);
        else if (view == 1)
            model.getCoronalMPRCoordinates(p1, p2, c, tick);
        else
            model.getSagittalMPRCoordinates(p1, p2, c, tick);
    }

    // The order is changed before the notification goes out, so an observer that reads the slice
    // model while handling the event finds the new order.
    void setNeurological()
    {
        slice.setNeurological();
        slice.notify(Model2DSliceEvent::VOXEL_ORDER_CHANGED, nullptr);
    }
};

TEST(MPRModel, StartsWithTheTiltedPlaneThroughTheCentreSwitchedOff)
{
    ModelMPR model;
    // The normal leans 45 degrees between -y and +z, with an x component that is negligible but
    // not zero. The comparisons are exact, so even a rounding difference in the starting values
    // fails here.
    const glm::vec3 d = model.getDirection2D();
    EXPECT_EQ(d.x, -1.1920929e-7f);
    EXPECT_EQ(d.y, -0.70710677f);
    EXPECT_EQ(d.z, 0.70710677f);
    EXPECT_EQ(model.getDirection3D(), glm::vec4(d, 1.0f));
    EXPECT_EQ(model.getPMean2D(), glm::vec3(0.0f));
    EXPECT_EQ(model.getPMean3D(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(model.isActivated());
    EXPECT_TRUE(model.isEnabled());
    EXPECT_FALSE(model.useMultiplanar3DTransormation());
    EXPECT_EQ(model.getMouseMode(), ModelMPR::ROTATE);
    EXPECT_EQ(model.getRadiologicalFlag(), 1);
}

TEST(MPRModel, TheFirstTracesCrossTheViewsWithTheirTicksUp)
{
    Fixture f;
    struct Case
    {
        int view;
        glm::vec3 p1, p2, tick;
    };
    // The tick is the normal as seen in the view, scaled to length 0.1. The axial view draws -y
    // upwards, so the normal's (0, 0.7071) becomes (0, 0.1). The sagittal view draws y across and
    // z up, which gives (-0.7071, 0.7071) * 0.1, at right angles to the trace from p1 to p2.
    const Case cases[] = {
        {0, {1, 0, 0}, {-1, 0, 0}, {0, 0.1f, 0}},
        {1, {1, 0, 0}, {-1, 0, 0}, {0, 0.1f, 0}},
        {2, {0.70710677f, 0.70710677f, 0}, {-0.70710677f, -0.70710677f, 0}, {-0.070710677f, 0.070710677f, 0}},
    };
    for (const Case& c : cases)
    {
        glm::vec3 p1, p2, centre, tick;
        f.trace(c.view, p1, p2, centre, tick);
        const std::string what = "view " + std::to_string(c.view);
        expectNear(p1, c.p1, 1e-6f, what + " p1");
        expectNear(p2, c.p2, 1e-6f, what + " p2");
        EXPECT_EQ(centre, glm::vec3(0.0f)) << what;
        expectNear(tick, c.tick, 1e-6f, what + " tick");
    }
}

TEST(MPRModel, TheCuttingPlanePassesThroughEveryTrace)
{
    // Whatever the plane, the centre of each view's trace, taken back to the
    // volume's texture coordinates, lies on the cutting plane, and points a
    // step along the trace's normal lie on its positive (cut) side.
    const glm::vec3 points[] = {{0, 0, 0}, {0.3f, -0.2f, 0.1f}, {-0.5f, 0.4f, -0.3f}};
    // All three normals have unit length, and each has a component within every view's plane, so
    // there is a trace to draw in all three views. The last one has y = 0, which leaves only one
    // component in the axial and in the sagittal view.
    const glm::vec3 normals[] = {{-1.1920929e-7f, -0.70710677f, 0.70710677f}, {0.48f, 0.6f, 0.64f}, {0.8f, 0, -0.6f}};
    for (bool neurological : {false, true})
        for (const glm::vec3& P : points)
            for (const glm::vec3& D : normals)
            {
                Fixture f;
                if (neurological)
                    f.setNeurological();
                // The model keeps one copy of the point and normal for the 2D views and another
                // for the 3D view. Both get the same values here, so that the traces and the
                // cutting plane describe the same plane.
                f.model.setPMean2D(P);
                f.model.setDirection2D(D);
                f.model.setPMean3D(glm::vec4(P, 1.0f));
                f.model.setDirection3D(glm::vec4(D, 1.0f));
                const glm::vec4 plane = f.model.getClippingPlane();
                for (int view = 0; view < 3; ++view)
                {
                    glm::vec3 p1, p2, c, tick;
                    f.trace(view, p1, p2, c, tick);
                    // Drawing (u, v) back to view coordinates (x, y, z), with
                    // the view's depth coordinate that of the plane's point.
                    const float sx = neurological ? -1.0f : 1.0f;
                    // Undoes each view's drawing convention. An axial point (0.4, -0.3) becomes
                    // (0.4, 0.3, P.z) in radiological order and (-0.4, 0.3, P.z) in neurological
                    // order. In the sagittal view the depth is -P.x, because the plane point
                    // stores x reversed.
                    auto toView = [&](glm::vec3 q) {
                        if (view == 0)
                            return glm::vec3(sx * q.x, -q.y, P.z);
                        if (view == 1)
                            return glm::vec3(sx * q.x, P.y, q.y);
                        return glm::vec3(-P.x, sx * q.x, q.y);
                    };
                    // View coordinates run from -1 to 1 and texture coordinates from 0 to 1, so
                    // the centre of the view, 0, becomes 0.5.
                    auto toTexture = [](glm::vec3 v) { return (v + 1.0f) * 0.5f; };
                    const std::string what = (neurological ? "neurological view " : "radiological view ") +
                                             std::to_string(view);
                    // The point gets w = 1 so that the plane's offset takes part in the product.
                    // The result is then zero exactly for points on the plane, and its sign tells
                    // the side.
                    EXPECT_NEAR(glm::dot(plane, glm::vec4(toTexture(toView(c)), 1.0f)), 0.0f, 1e-5f) << what;
                    EXPECT_NEAR(glm::dot(plane, glm::vec4(toTexture(toView(p1)), 1.0f)), 0.0f, 1e-5f) << what;
                    // A tick that falls on the centre has no direction, so there is no side to
                    // check.
                    if (glm::length(glm::vec2(tick - c)) > 0.0f)
                    {
                        EXPECT_GT(glm::dot(plane, glm::vec4(toTexture(toView(tick)), 1.0f)), 0.0f) << what;
                    }
                }
            }
}

TEST(MPRModel, TheCuttingPlaneOfTheFirstPlane)
{
    ModelMPR model;
    // Unequal scales show that each component of the normal is multiplied by the factor of its own
    // axis; equal ones would hide a mix-up.
    const float scale[4] = {1.0f, 0.8f, 0.5f, 1.0f};
    model.setScaleFactors(scale);
    const glm::vec4 plane = model.getClippingPlane();
    EXPECT_FLOAT_EQ(plane.x, -1.1920929e-7f);
    EXPECT_FLOAT_EQ(plane.y, -0.70710677f * 0.8f);
    EXPECT_FLOAT_EQ(plane.z, 0.70710677f * 0.5f);
    // This offset puts the texture centre (0.5, 0.5, 0.5) on the plane, as the plane point is
    // still the origin. With y = -0.5657 and z = 0.3536, w comes to about 0.1061.
    EXPECT_FLOAT_EQ(plane.w, -(plane.x + plane.y + plane.z) / 2.0f);
}

TEST(MPRModel, TheLockedViewLooksAlongTheNormal)
{
    // The last normal has length 0.6, so the matrix must not depend on the length of the normal it
    // is given. The third has y = 0, where only z is left beside x.
    const glm::vec3 normals[] = {{-1.1920929e-7f, -0.70710677f, 0.70710677f},
                                 {0.48f, 0.6f, 0.64f},
                                 {0.6f, 0.0f, -0.8f},
                                 {0.0f, 0.6f, 0.0f}};
    for (const glm::vec3& raw : normals)
    {
        ModelMPR model;
        model.setDirection3D(glm::vec4(raw, 1.0f));
        const glm::mat4 m = model.getMultiplanarReformating3DMatrix();
        ASSERT_TRUE(finite(m));
        const glm::vec3 n = glm::normalize(raw);
        const glm::vec4 turned = m * glm::vec4(n, 0.0f);
        // The normal must land on the view's z axis, but its length there is that of its y and z
        // part rather than 1: for (0.48, 0.6, 0.64) it is sqrt(0.36 + 0.4096), about 0.877. The
        // depth row is therefore not that of a pure rotation. The sign is left open by the abs
        // below.
        const float d = std::sqrt(n.y * n.y + n.z * n.z);
        EXPECT_NEAR(turned.x, 0.0f, 1e-6f) << raw.x << " " << raw.y << " " << raw.z;
        EXPECT_NEAR(turned.y, 0.0f, 1e-6f);
        EXPECT_NEAR(std::abs(turned.z), d, 1e-6f);
        // The view's x and y axes are unit vectors across the normal.
        for (int row = 0; row < 2; ++row)
        {
            // A row of the matrix is gathered across the columns, since m[c][r] names the column
            // first.
            const glm::vec3 axis(m[0][row], m[1][row], m[2][row]);
            EXPECT_NEAR(glm::length(axis), 1.0f, 1e-6f);
            EXPECT_NEAR(glm::dot(axis, n), 0.0f, 1e-6f);
        }
        EXPECT_EQ(m[3], glm::vec4(0, 0, 0, 1));
    }
    // A normal along z: the identity, or a mirror of the depth axis.
    ModelMPR up;
    up.setDirection3D(glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(up.getMultiplanarReformating3DMatrix(), glm::mat4(1.0f));
    // Length 2 again shows that only the direction counts. Pointing down z flips the sign of depth
    // and leaves x and y alone, so the picture itself is not turned.
    up.setDirection3D(glm::vec4(0, 0, -2, 1));
    glm::mat4 mirror(1.0f);
    mirror[2][2] = -1.0f;
    EXPECT_EQ(up.getMultiplanarReformating3DMatrix(), mirror);
}

TEST(MPRModel, ANormalWithoutARotationKeepsTheLastView)
{
    ModelMPR model;
    model.setDirection3D(glm::vec4(0.48f, 0.6f, 0.64f, 1.0f));
    // Read before any degenerate normal is set, as the reference for all three. Those normals have
    // y = z = 0, so the length of their y and z part is zero and gives no direction to build the
    // view from.
    const glm::mat4 last = model.getMultiplanarReformating3DMatrix();
    for (const glm::vec3& degenerate : {glm::vec3(1, 0, 0), glm::vec3(-3, 0, 0), glm::vec3(0, 0, 0)})
    {
        model.setDirection3D(glm::vec4(degenerate, 1.0f));
        EXPECT_EQ(model.getMultiplanarReformating3DMatrix(), last) << degenerate.x;
    }
}

TEST(MPRModel, ADragTurnsTheTraceWithTheMouse)
{
    // A counter-clockwise drag round the centre turns every view's trace
    // counter-clockwise on the screen, in both voxel orders; the plane point
    // stays where it is in the dragged view.
    for (bool neurological : {false, true})
        for (int view = 0; view < 3; ++view)
        {
            Fixture f;
            if (neurological)
                f.setNeurological();
            glm::vec3 p1, p2, c, before, after;
            f.trace(view, p1, p2, c, before);
            const glm::vec3 d0 = f.model.getDirection2D();
            std::vector<glm::vec2> path;
            // Seven points make six moves of 10 degrees on a radius of 0.8. Each move covers about
            // 0.14 in drawing units, or 14 pixels, far above the one-pixel moves that leave the
            // plane unturned.
            for (int degrees = 0; degrees <= 60; degrees += 10)
                path.emplace_back(0.8f * std::cos(glm::radians(float(degrees))),
                                  0.8f * std::sin(glm::radians(float(degrees))));
            f.drag(view, path);
            f.trace(view, p1, p2, c, after);
            const glm::vec2 n0(before - c), n1(after - c);
            const std::string what = std::string(neurological ? "neurological" : "radiological") + " view " +
                                     std::to_string(view);
            // The z component of the cross product of the two ticks is positive for a
            // counter-clockwise turn, as v points up. For ticks of length 0.1, the limit 1e-3 asks
            // for a sine above 0.1, a turn of roughly 6 degrees or more.
            EXPECT_GT(n0.x * n1.y - n0.y * n1.x, 1e-3f) << what;
            EXPECT_EQ(c, glm::vec3(0.0f)) << what;
            const glm::vec3 d1 = f.model.getDirection2D();
            // Turning must preserve the normal's length, or errors would build up over a long
            // drag.
            EXPECT_NEAR(glm::length(d1), glm::length(d0), 1e-5f) << what;
            // Only the two components of the view's plane turn.
            const int kept = view == 0 ? 2 : (view == 1 ? 1 : 0);
            // The component along the viewing axis must come through bit for bit, so this
            // comparison has no tolerance: z for axial, y for coronal, x for sagittal.
            EXPECT_EQ(d1[kept], d0[kept]) << what;
            EXPECT_EQ(glm::vec3(f.model.getDirection3D()), d1) << what;
        }
}

TEST(MPRModel, OnePixelStepsNeverTurnThePlane)
{
    Fixture f;
    const glm::vec3 before = f.model.getDirection2D();
    // The mouse ends 40 pixels from its start on both axes, yet the plane must not turn at all.
    // The size of a move is thus judged against the previous mouse position and not against the
    // start of the drag; ignored moves must not add up.
    f.model.setInitMousePositionAxial(150, 100, f.viewport);
    for (int i = 1; i <= 40; ++i)
        f.model.setMousePositionAxial(150 - i, 100 - i, f.viewport);
    EXPECT_EQ(f.model.getDirection2D(), before);
}

TEST(MPRModel, TurningFromThePlanePointGivesNoNumbers)
{
    Fixture f;
    f.model.setPMean2D(glm::vec3(0.2f, 0.1f, -0.3f));
    const float onPoint[3] = {0.2f, 0.1f, -0.3f};
    const float away[3] = {0.5f, 0.5f, -0.3f};
    const glm::vec3 before = f.model.getDirection2D();
    // The start lies on the plane point, so the arm from the point to the mouse has zero length
    // and no angle. The next call has its end there instead. Either must leave the normal as it
    // was, since normalising a zero arm would yield NaN.
    f.model.rotateAxialMPR(onPoint, away);
    f.model.rotateCoronalMPR(away, onPoint);
    const glm::vec3 after = f.model.getDirection2D();
    EXPECT_EQ(after, before);
    EXPECT_TRUE(std::isfinite(after.x) && std::isfinite(after.y) && std::isfinite(after.z));
}

TEST(MPRModel, MovingPutsTheTraceUnderTheMouseAndTheSlicesThroughIt)
{
    for (bool neurological : {false, true})
        for (int view = 0; view < 3; ++view)
        {
            Fixture f;
            if (neurological)
                f.setNeurological();
            // The default mode is ROTATE, in which a drag leaves the plane point alone, so the
            // mode has to be switched before the drag.
            f.model.setMouseMode(ModelMPR::MOVE);
            const glm::vec2 target(0.4f, -0.3f); // pixel (140, 130)
            f.drag(view, {glm::vec2(0.0f), target});
            glm::vec3 p1, p2, c, tick;
            f.trace(view, p1, p2, c, tick);
            const std::string what = std::string(neurological ? "neurological" : "radiological") + " view " +
                                     std::to_string(view);
            EXPECT_NEAR(c.x, target.x, 1e-5f) << what;
            EXPECT_NEAR(c.y, target.y, 1e-5f) << what;
            // The slices pass through the point.
            const glm::vec3 P = f.model.getPMean2D();
            // The slices are numbered along the 2-unit range of view coordinates: the axial one
            // counts up with z, the coronal one counts down with y. 0.05 is p for 20 slices.
            EXPECT_EQ(f.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), SliceCoordinates::indexOf(P.z + 1, 0.05f))
                << what;
            EXPECT_EQ(f.slice.getCoronalSlice(Model2DSlice::VIEW_ORDER), SliceCoordinates::indexOf(1 - P.y, 0.05f))
                << what;
            EXPECT_EQ(f.model.getPMean3D(), glm::vec4(P, 1.0f)) << what;
            // The axial view's v is -y; the sagittal view's u is y, -y when neurological.
            if (view == 0)
            {
                // v = -0.3 means y = 0.3, so 1 - 0.3 = 0.7 of the 2-unit range, times 20 slices,
                // is slice 7. The order of the voxels mirrors u only, so both orders agree.
                EXPECT_EQ(f.slice.getCoronalSlice(Model2DSlice::VIEW_ORDER), 7) << what;
            }
            if (view == 2)
            {
                // Here u = 0.4 decides y. Radiological y = 0.4 leaves 0.6 of 2, which is slice 6;
                // neurological y = -0.4 leaves 1.4 of 2, which is slice 14.
                EXPECT_EQ(f.slice.getCoronalSlice(Model2DSlice::VIEW_ORDER), neurological ? 14 : 6) << what;
            }
        }
}

TEST(MPRModel, AMoveOntoTheSamePointOnlyRefreshesTheCopiesAndSlices)
{
    Fixture f;
    f.model.setMouseMode(ModelMPR::MOVE);
    f.model.setPMean2D(glm::vec3(0.1f, 0.2f, 0.3f));
    // A deliberately different 3D point, so that the test can tell whether the move copies the 2D
    // point over it even though the mouse has not moved.
    f.model.setPMean3D(glm::vec4(9.0f));
    f.model.setInitMousePositionAxial(120, 80, f.viewport);
    f.model.setMousePositionAxial(120, 80, f.viewport);
    EXPECT_EQ(f.model.getPMean2D(), glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(f.model.getPMean3D(), glm::vec4(0.1f, 0.2f, 0.3f, 1.0f));
    // z = 0.3 lies 1.3 along the 2-unit range, which is slice 13 of 20.
    EXPECT_EQ(f.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), SliceCoordinates::indexOf(1.3f, 0.05f));
}

TEST(MPRModel, APointBeyondTheVolumeTakesTheNearestSlices)
{
    Fixture f;
    struct Case
    {
        glm::vec3 point;
        std::uint16_t axial, coronal, sagittal;
    };
    // x is stored reversed: -5 is far on the view's positive side.
    const Case cases[] = {{{5.0f, 5.0f, -5.0f}, 1, 1, 1}, {{-5.0f, -5.0f, 5.0f}, 20, 20, 20}};
    for (const Case& c : cases)
    {
        f.model.setPMean2D(c.point);
        f.model.update2DSlices();
        EXPECT_EQ(f.slice.getAxialSlice(Model2DSlice::VIEW_ORDER), c.axial) << c.point.z;
        EXPECT_EQ(f.slice.getCoronalSlice(Model2DSlice::VIEW_ORDER), c.coronal) << c.point.y;
        EXPECT_EQ(f.slice.getSagittalSlice(Model2DSlice::VIEW_ORDER), c.sagittal) << c.point.x;
    }
}

TEST(MPRModel, TheOrderSwitchMirrorsTheTracesAndRedrawsThemWhileOn)
{
    Fixture f;
    f.model.setPMean2D(glm::vec3(0.3f, 0.2f, 0.1f));
    f.model.setDirection2D(glm::vec3(0.48f, 0.6f, 0.64f));
    glm::vec3 p1, p2, axial, coronal, sagittal, tick, axialTick;
    f.model.getAxialMPRCoordinates(p1, p2, axial, axialTick);
    f.model.getCoronalMPRCoordinates(p1, p2, coronal, tick);
    f.model.getSagittalMPRCoordinates(p1, p2, sagittal, tick);

    f.events.events.clear();
    f.setNeurological(); // off: nothing announced
    EXPECT_TRUE(f.events.events.empty());
    // Back to radiological order, so that the switch made below, with the feature on, is a real
    // change and starts from the traces stored above.
    f.slice.setRadiological();
    f.slice.notify(Model2DSliceEvent::VOXEL_ORDER_CHANGED, nullptr);

    f.model.setActivated(true);
    // Drops anything recorded while the feature was switched on; the comparison below must see the
    // order switch alone.
    f.events.events.clear();
    f.setNeurological();
    EXPECT_EQ(f.events.events, std::vector<ModelMPREvent>{ModelMPREvent::PLANE_CHANGED});
    // The stored point does not change with the order. The mirroring happens when the traces are
    // worked out, so switching back and forth loses nothing.
    EXPECT_EQ(f.model.getPMean2D(), glm::vec3(0.3f, 0.2f, 0.1f));
    glm::vec3 c;
    f.model.getAxialMPRCoordinates(p1, p2, c, tick);
    EXPECT_EQ(c, glm::vec3(-axial.x, axial.y, 0.0f));
    // The offsets from the centres are compared because the tick tip is an absolute position, and
    // the centre has moved too.
    EXPECT_NEAR(tick.x - c.x, -(axialTick.x - axial.x), 1e-6f);
    f.model.getCoronalMPRCoordinates(p1, p2, c, tick);
    EXPECT_EQ(c, glm::vec3(-coronal.x, coronal.y, 0.0f));
    f.model.getSagittalMPRCoordinates(p1, p2, c, tick);
    EXPECT_EQ(c, glm::vec3(-sagittal.x, sagittal.y, 0.0f));
}

TEST(MPRModel, SettersReturnTheirEvents)
{
    Fixture f;
    // Setters report an event to their caller instead of sending it, and the caller passes it to
    // notify. They differ on unchanged values: false over false gives NONE here, while the mouse
    // mode and plane setters below return their event even when the same value is written again.
    EXPECT_EQ(f.model.setUseMultiplanar3DTransormation(false), ModelMPREvent::NONE);
    EXPECT_EQ(f.model.setUseMultiplanar3DTransormation(true), ModelMPREvent::STATE_CHANGED);
    EXPECT_EQ(f.model.setMouseMode(ModelMPR::ROTATE), ModelMPREvent::MOUSE_MODE_CHANGED);
    EXPECT_EQ(f.model.setPMean2D(f.model.getPMean2D()), ModelMPREvent::PLANE_CHANGED);
    EXPECT_EQ(f.model.setDirection3D(f.model.getDirection3D()), ModelMPREvent::PLANE_CHANGED);
    EXPECT_TRUE(f.events.events.empty());
    // Nobody listens to "no event".
    f.model.notify(ModelMPREvent::NONE, nullptr);
    EXPECT_TRUE(f.events.events.empty());

    struct Writer : ModelObserver<ModelMPR, ModelMPREvent>
    {
        // Writes to the model from inside its own notification. The model complains on stderr but
        // still stores the value, which the checks below rely on.
        void update(ModelMPR* m, ModelMPREvent) override { m->setPMean2D(glm::vec3(0.5f)); }
    } writer;
    f.model.subscribe(&writer, ModelMPREvent::PLANE_CHANGED);
    CaptureStderr();
    f.model.notify(ModelMPREvent::PLANE_CHANGED, nullptr);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("ModelMPR::setPMean2D -->> A notification is in progress!"), std::string::npos) << err;
    EXPECT_EQ(f.model.getPMean2D(), glm::vec3(0.5f));
    // The writer is a local declared after the fixture and is destroyed first, so it is
    // unsubscribed before the model could be left with a dangling pointer.
    f.model.unsubscribe(&writer, ModelMPREvent::PLANE_CHANGED);
}

// --- the feature -------------------------------------------------------------

TEST(MPRFeature, SwitchingOnTurnsItsConflictsOffInTheirOrder)
{
    Fixture f;
    // The order of this list is part of the check: the recorded deactivations are compared with it
    // element by element.
    const std::vector<std::string> conflicts = {"2D_SLICE",          "2D_TRANSFORMATION",
                                                "MOVABLE_CURSOR",    "LOCKED_CURSOR",
                                                "SLICE_SYNCRONIZER", "2DSLICE_TO_3DCLIPPING_SYNC",
                                                "HIGHLIGHTED_3D_PLANE"};
    for (const std::string& name : conflicts)
    {
        // These three are registered without restrictions and switched on by hand. The others are
        // added as default features, which is why they alone are expected to be on again once
        // MULTIPLANAR goes off.
        if (name == "LOCKED_CURSOR" || name == "SLICE_SYNCRONIZER" || name == "HIGHLIGHTED_3D_PLANE")
        {
            f.manager.addStateWithRestrictions(name, {});
            f.manager.activateFeature(name, -1);
        }
        else
        {
            f.manager.addDefaultFeature(name);
        }
    }
    std::vector<std::string> off;
    // Subscribing after the setup keeps the setup's own state changes out of the record. The
    // callbacks hold a reference to the list, so it must stay alive while features change.
    for (const std::string& name : conflicts)
        f.manager.subscribe(name, [&off](std::string feature, FeatureState state) {
            if (state == FeatureState::DEACTIVATED)
                off.push_back(feature);
        });

    EXPECT_EQ(f.model.setActivated(true), ModelMPREvent::STATE_CHANGED);
    EXPECT_TRUE(f.manager.isActivated("MULTIPLANAR"));
    EXPECT_EQ(off, conflicts);
    EXPECT_TRUE(f.model.isActivated());
    EXPECT_TRUE(f.events.events.empty()) << "the model's own handler is spared";

    f.model.setActivated(false);
    EXPECT_FALSE(f.manager.isActivated("MULTIPLANAR"));
    for (const char* name : {"2D_SLICE", "2D_TRANSFORMATION", "MOVABLE_CURSOR", "2DSLICE_TO_3DCLIPPING_SYNC"})
        EXPECT_TRUE(f.manager.isActivated(name)) << name;
}

TEST(MPRFeature, AConflictingFeatureSwitchesItOffAndTellsTheObservers)
{
    Fixture f;
    // The restriction list names MULTIPLANAR, so activating this feature forces the model off from
    // outside, without a call to its setActivated.
    f.manager.addStateWithRestrictions("3D_CLIPPING", {"2DSLICE_TO_3DCLIPPING_SYNC", "2D_SLICE", "MULTIPLANAR"});
    f.model.setActivated(true);
    f.manager.activateFeature("3D_CLIPPING", -1);
    EXPECT_FALSE(f.model.isActivated());
    // The list was not cleared after setActivated(true), so a single entry proves two things: the
    // model's own switch sends nothing, and a switch made by the manager is announced once.
    EXPECT_EQ(f.events.events, std::vector<ModelMPREvent>{ModelMPREvent::STATE_CHANGED});
    // The plane stays where it was left.
    EXPECT_EQ(f.model.getDirection2D().y, -0.70710677f);

    f.events.events.clear();
    // Disabling goes further than deactivating: the feature was already off, yet isEnabled changes
    // and observers are told again.
    f.manager.disableFeature("MULTIPLANAR", -1);
    EXPECT_FALSE(f.model.isEnabled());
    EXPECT_EQ(f.events.events, std::vector<ModelMPREvent>{ModelMPREvent::STATE_CHANGED});
}

TEST(MPRFeature, ASecondModelJoinsTheFeatureAsItIs)
{
    Fixture f;
    f.model.setActivated(true);
    ModelMPR second;
    // Joining must read the feature's current state. No change follows that could tell the second
    // model that the feature is already on.
    second.setStateManager(&f.manager);
    EXPECT_TRUE(second.isActivated());
    f.model.setActivated(false); // the second model hears it
    EXPECT_FALSE(second.isActivated());
}
} // namespace
