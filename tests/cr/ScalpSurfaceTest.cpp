/*
 * Follows the scalp surface from its geometry to the finished mesh: the mapping between voxel,
 * physical and view coordinates, the sphere with its polar angles, the cut at a slice plane, the
 * shrinking onto the head, and the smoothing and displacement steps. Mesh points are kept in view
 * coordinates, so the checks map them back to voxels or millimetres before comparing them with a
 * slice or a radius. Topology is judged by checkHalfMesh, and it is asserted first where later
 * checks walk the half-edges. Balls of known centre and radius stand in for heads, and input that
 * holds no usable scalp must end in a CRError.
 */
#include "modules/visualization/submodules/CR/core/CoreCR.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "tests/cr/CRPhantoms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace
{

using felnEntities::HalfEdge;
using felnEntities::Loop;
using felnEntities::Point3D;

const Point3D* pointOf(const felnEntities::Vertex* v)
{
    // The cast is not checked at run time, so this may be used only on vertices whose geometry is
    // a Point3D.
    return static_cast<const Point3D*>(v->GeomPtr);
}

// Continuous voxel z of each corner of a face.
std::array<float, 3> cornerSlices(felnHalfMesh& mesh, long face, const CRVolumeGeometry& g)
{
    std::vector<long> corners;
    mesh.getFVertices(face, &corners);
    std::array<float, 3> z{};
    for (int k = 0; k < 3; ++k)
    {
        const Point3D* p = pointOf(mesh.vertexMap().at(corners[k]));
        const float view[3] = {p->x, p->y, p->z};
        float w[3];
        // A slice number means nothing in view coordinates, so each corner is mapped to continuous
        // voxel coordinates before its z is kept.
        g.toContinuousVoxel(view, w);
        z[k] = w[2];
    }
    return z;
}

TEST(ScalpSurface, GeometryOfAHeadSizedVolume)
{
    const CRVolumeGeometry g = CRVolumeGeometry::make(256, 256, 180, 1.0, 1.0, 1.0);
    EXPECT_FLOAT_EQ(g.largestExtent, 256.0f);
    // The radius is 0.55 times the largest extent: 0.55 * 256 = 140.8. Each scale entry is that
    // axis's extent over the largest one, so z gets 180 / 256 = 0.703125.
    EXPECT_FLOAT_EQ(CoreCR::sphereRadius(g), 140.8f);
    EXPECT_FLOAT_EQ(g.scale[0], 1.0f);
    EXPECT_FLOAT_EQ(g.scale[1], 1.0f);
    EXPECT_FLOAT_EQ(g.scale[2], 0.703125f);
    EXPECT_FLOAT_EQ(g.scale[3], 1.0f);
    // The volume centre is the view origin and the far corner is (1, 1, 0.703125).
    const float centre[3] = {128.0f, 128.0f, 90.0f};
    float view[3];
    g.toView(centre, view);
    for (float v : view)
        EXPECT_FLOAT_EQ(v, 0.0f);
    const float corner[3] = {256.0f, 256.0f, 180.0f};
    g.toView(corner, view);
    EXPECT_FLOAT_EQ(view[2], 0.703125f);
    float back[3];
    g.toPhysical(view, back);
    EXPECT_FLOAT_EQ(back[2], 180.0f);

    // Voxel lookups: just below 0 still reads voxel 0; the far face is outside.
    std::size_t index = 0;
    const float nearOrigin[3] = {-0.5f, 0.2f, 0.0f};
    EXPECT_TRUE(g.voxelIndex(nearOrigin, index));
    EXPECT_EQ(index, 0u);
    const float pastOrigin[3] = {-1.0f, 0.0f, 0.0f};
    EXPECT_FALSE(g.voxelIndex(pastOrigin, index));
    const float farFace[3] = {10.0f, 256.0f, 10.0f};
    EXPECT_FALSE(g.voxelIndex(farFace, index));
    const float inside[3] = {255.9f, 1.5f, 179.5f};
    // The index has a meaning only after a successful lookup, hence the assertion. Fractions are
    // dropped on each axis, so (255.9, 1.5, 179.5) reads voxel (255, 1, 179).
    ASSERT_TRUE(g.voxelIndex(inside, index));
    EXPECT_EQ(index, 179u * 256 * 256 + 1 * 256 + 255);
}

TEST(ScalpSurface, PolarAnglesAreWholeDegreesFromTheCentre)
{
    felnHalfMesh mesh;
    CoreCR core;
    // The centre is off the origin and differs on each axis, so angles computed without
    // subtracting it, or with two axes exchanged, would not match.
    core.makeSphere_ICOSAHEDRON(mesh, 50.0f, 10.0f, 20.0f, 30.0f, 2);
    core.computePolarAnglesSphere(mesh, 10.0f, 20.0f, 30.0f, 50.0f);
    std::vector<long> ids;
    mesh.getAllVertices(&ids);
    // Vertices are created in index order: the first is the +z pole, the twelfth the -z pole.
    EXPECT_EQ(pointOf(mesh.vertexMap().at(ids[0]))->polar, 0.0f);
    EXPECT_EQ(pointOf(mesh.vertexMap().at(ids[11]))->polar, 180.0f);
    for (long id : ids)
    {
        const Point3D* p = pointOf(mesh.vertexMap().at(id));
        EXPECT_EQ(p->azimuth, std::round(p->azimuth));
        EXPECT_GE(p->azimuth, 0.0f);
        // Azimuths are rounded to whole degrees, and a direction just short of a full turn must
        // come out as 0 and not as 360, because later band tests compare these values directly.
        EXPECT_LT(p->azimuth, 360.0f);
        EXPECT_NEAR(std::sqrt((p->x - 10) * (p->x - 10) + (p->y - 20) * (p->y - 20) + (p->z - 30) * (p->z - 30)),
                    50.0f, 1e-3f);
        const float polar = float(std::acos((p->z - 30.0f) / 50.0f) * 180.0 / M_PI);
        // Half a degree is the largest error that rounding to a whole degree can make.
        EXPECT_NEAR(p->polar, polar, 0.5f);
    }
}

TEST(ScalpSurface, SegmentCrossesThePlaneOnlyBetweenItsEnds)
{
    const float n[3] = {0, 0, 1}, q[3] = {0, 0, 5};
    struct Case
    {
        float a[3], b[3];
        bool crosses;
        float z;
    };
    // The crossing lies at t = (5 - a.z) / (b.z - a.z) and counts only while t is between the two
    // ends. From 9 down to 4, t = -4 / -5 = 0.8 is accepted; from 6 to 9, t = -1 / 3 is refused.
    // Equal z values leave nothing to divide by, so a segment lying in the plane is no crossing
    // either.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 10}, true, 5},   // straight through
        {{1, 1, 3}, {1, 1, 5}, true, 5},    // ends on the plane (t = 1)
        {{1, 1, 5}, {2, 1, 5}, false, 0},   // lies in the plane: parallel
        {{0, 0, 1}, {3, 0, 1}, false, 0},   // parallel below
        {{0, 0, 6}, {0, 0, 9}, false, 0},   // beyond the end
        {{0, 0, 9}, {0, 0, 4}, true, 5},    // from above
    };
    for (const Case& c : cases)
    {
        Point3D crossing;
        EXPECT_EQ(CoreCR::intersectSegment2Plane(n, q, c.a, c.b, crossing), c.crosses) << c.a[2] << " " << c.b[2];
        if (c.crosses)
        {
            EXPECT_FLOAT_EQ(crossing.z, c.z);
        }
    }
}

TEST(ScalpSurface, CutKeepsOneBorderAndTheUpperSide)
{
    struct Case
    {
        std::uint16_t dx, dy, dz;
        double sx, sy, sz;
        int slice;
    };
    for (const Case& c : {Case{64, 64, 48, 1, 1, 1, 24}, Case{64, 64, 48, 1, 1, 1, 0}, Case{64, 64, 48, 1, 1, 1, 48},
                          Case{96, 80, 40, 0.9375, 0.9375, 1.5, 7}})
    {
        SCOPED_TRACE(c.slice);
        const CRVolumeGeometry g = CRVolumeGeometry::make(c.dx, c.dy, c.dz, c.sx, c.sy, c.sz);
        CoreCR core;
        auto mesh = core.makeCutSphere(g, c.slice);
        const felnHalfMeshReport report = checkHalfMesh(*mesh);
        // The walks below follow next and twin pointers and could run astray on broken topology,
        // so an invalid mesh ends the test here. The message is built only on failure, so
        // problems.front() is not evaluated for a valid mesh.
        ASSERT_TRUE(report.valid) << report.problems.front();
        EXPECT_EQ(report.boundaryLoops, 1);
        // One boundary loop together with V - E + F = 1 is what a disk has: a single piece with
        // one opening and no further holes.
        EXPECT_EQ(report.eulerCharacteristic, 1);
        // An icosahedron whose faces are split in four three times has 20 * 64 = 1280 faces. Fewer
        // than that shows that the cut took some away.
        EXPECT_LT(report.faces, 1280);
        EXPECT_GT(report.faces, 100);

        // Both comparisons include equality, so a face that merely touches the plane with one
        // corner belongs to the band.
        auto crossed = [&](long face) {
            const auto z = cornerSlices(*mesh, face, g);
            return *std::min_element(z.begin(), z.end()) <= c.slice && *std::max_element(z.begin(), z.end()) >= c.slice;
        };
        // Every border half-edge has a band face on its other side.
        const HalfEdge* start = mesh->getBoundary();
        ASSERT_NE(start, nullptr);
        const HalfEdge* h = start;
        long borderLength = 0;
        // Following next from a border half-edge runs round its loop back to the start, and each
        // twin belongs to the face on the inner side. Matching the length against the report shows
        // that this one walk covers every border half-edge.
        do
        {
            EXPECT_TRUE(crossed(h->twin->loop->id));
            h = h->next;
            ++borderLength;
        } while (h != start);
        EXPECT_EQ(borderLength, report.boundaryHalfEdges);
        // Every other face lies above the plane.
        std::vector<long> faces;
        mesh->getAllFaces(&faces);
        for (long face : faces)
        {
            if (crossed(face))
                continue;
            // Equality counts as crossed above, so a face outside the band must lie strictly above
            // the plane with all three corners.
            for (float z : cornerSlices(*mesh, face, g))
                EXPECT_GT(z, float(c.slice));
        }
    }
}

// Largest distance from a point to a ball's surface over every vertex.
float worstDistanceToBall(felnHalfMesh& mesh, const CRVolumeGeometry& g, const float centre[3], float radius)
{
    float worst = 0.0f;
    for (const auto& [id, v] : mesh.vertexMap())
    {
        const Point3D* p = pointOf(v);
        const float view[3] = {p->x, p->y, p->z};
        float q[3];
        g.toPhysical(view, q);
        const float r = std::sqrt((q[0] - centre[0]) * (q[0] - centre[0]) + (q[1] - centre[1]) * (q[1] - centre[1]) +
                                  (q[2] - centre[2]) * (q[2] - centre[2]));
        // std::max(worst, NaN) returns worst, so a broken vertex would pass unnoticed through the
        // maximum below without this check.
        EXPECT_TRUE(std::isfinite(r));
        worst = std::max(worst, std::fabs(r - radius));
    }
    return worst;
}

TEST(ScalpSurface, ShrinksOntoABall)
{
    struct Case
    {
        std::uint16_t dx, dy, dz;
        double sx, sy, sz;
        float offset[3];
        int slice;
    };
    const Case cases[] = {
        {144, 144, 136, 1.0, 1.0, 1.0, {0, 0, 0}, 68},
        {150, 150, 96, 0.9375, 0.9375, 1.5, {6, -4, 3}, 40},
        {128, 160, 140, 1.2, 1.0, 1.0, {-5, 8, 10}, 60},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dx);
        crtest::ShellPhantom ball;
        // The ball is shifted off the volume centre but must still clear the sides, since a head
        // that touches them is refused. In the second case x is 70.3 + 6 = 76.3 mm, and 76.3 + 60
        // = 136.3 stays below the 140.6 mm width.
        ball.centre[0] = float(c.dx * c.sx / 2) + c.offset[0];
        ball.centre[1] = float(c.dy * c.sy / 2) + c.offset[1];
        ball.centre[2] = float(c.dz * c.sz / 2) + c.offset[2];
        ball.outer = 60.0f;
        ball.scalpInner = 0.0f;
        const auto volume = crtest::makeVolume(c.dx, c.dy, c.dz, c.sx, c.sy, c.sz, ball);
        CoreCR core;
        const auto mesh = core.scalp_mesh(volume.get(), c.slice, 500);
        const felnHalfMeshReport report = checkHalfMesh(*mesh);
        ASSERT_TRUE(report.valid) << report.problems.front();
        EXPECT_EQ(report.boundaryLoops, 1);
        EXPECT_EQ(report.eulerCharacteristic, 1);
        const CRVolumeGeometry g = CRVolume(volume.get()).geometry();
        const float voxel = float(std::max({c.sx, c.sy, c.sz}));
        // The allowance grows with the coarsest voxel edge: 2 mm for the first case and 2.5 mm for
        // the one with 1.5 mm slices.
        EXPECT_LE(worstDistanceToBall(*mesh, g, ball.centre, 60.0f), 1.0f + voxel);

        // Normals point out of the ball.
        for (const auto& [id, v] : mesh->vertexMap())
        {
            const Point3D* p = pointOf(v);
            const float view[3] = {p->x, p->y, p->z};
            float q[3];
            g.toPhysical(view, q);
            const float out[3] = {q[0] - ball.centre[0], q[1] - ball.centre[1], q[2] - ball.centre[2]};
            const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
            // For unit normals 0.7 allows a tilt of about 45 degrees from the radial direction. A
            // normal that points inward gives a negative value and fails.
            EXPECT_GT((out[0] * p->nx + out[1] * p->ny + out[2] * p->nz) / length, 0.7f);
        }
    }
}

TEST(ScalpSurface, EightBitVolumesGiveTheSameSurface)
{
    crtest::ShellPhantom ball;
    ball.centre[0] = ball.centre[1] = 48.0f;
    ball.centre[2] = 40.0f;
    ball.outer = 36.0f;
    ball.scalpInner = 0.0f;
    // At 200 the ball still fits in a byte, so narrowing the voxels below loses nothing and the
    // two volumes hold equal intensities.
    ball.scalp = 200;
    auto wide = crtest::makeVolume(96, 96, 80, 1.0, 1.0, 1.0, ball);
    auto narrow = crtest::makeVolume(96, 96, 80, 1.0, 1.0, 1.0, ball);
    auto* bytes = new unsigned char[96 * 96 * 80];
    const auto* voxels = reinterpret_cast<const std::uint16_t*>(wide->getImageBuffer());
    for (std::size_t k = 0; k < 96u * 96 * 80; ++k)
        bytes[k] = static_cast<unsigned char>(voxels[k]);
    // The acquisition does not release a buffer it replaces.
    std::unique_ptr<unsigned char[]> words(narrow->getImageBuffer());
    // The old pointer has to be taken over before this call, because afterwards the acquisition
    // hands out the new buffer. The bit depth is changed along with it so that the voxels are read
    // as bytes.
    narrow->setImageBuffer(bytes);
    narrow->setBitsAllocated(8);
    CoreCR core;
    const auto a = core.scalp_mesh(wide.get(), 40, 100);
    const auto b = core.scalp_mesh(narrow.get(), 40, 100);
    // The loop below tests only the first iterator for its end, so unequal counts would run the
    // second one past its own.
    ASSERT_EQ(a->getNumberOfVertices(), b->getNumberOfVertices());
    auto pa = a->vertexMap().begin();
    auto pb = b->vertexMap().begin();
    for (; pa != a->vertexMap().end(); ++pa, ++pb)
    {
        EXPECT_EQ(pointOf(pa->second)->x, pointOf(pb->second)->x);
        EXPECT_EQ(pointOf(pa->second)->z, pointOf(pb->second)->z);
    }
}

TEST(ScalpSurface, VolumesWithoutAScalpEndWithAMessage)
{
    crtest::ShellPhantom ball;
    ball.centre[0] = ball.centre[1] = ball.centre[2] = 32.0f;
    ball.outer = 24.0f;
    ball.scalpInner = 0.0f;
    const auto good = crtest::makeVolume(64, 64, 64, 1.0, 1.0, 1.0, ball);
    const auto empty = crtest::makeVolume(64, 64, 64, 1.0, 1.0, 1.0, [](float, float, float) { return 0; });
    const auto constant = crtest::makeVolume(64, 64, 64, 1.0, 1.0, 1.0, [](float, float, float) { return 800; });
    // An ellipsoid wider than the field of view: the head touches the sides.
    const auto touching = crtest::makeVolume(64, 64, 64, 1.0, 1.0, 1.0, [](float x, float y, float z) {
        // At x = 0 the term u is -0.8, so the middle of each side face is inside the ellipsoid. In
        // z the half axis of 28 leaves 4 mm free at both ends, which confines the contact to the
        // sides.
        const float u = (x - 32) / 40, v = (y - 32) / 40, w = (z - 32) / 28;
        return u * u + v * v + w * w <= 1.0f ? 900 : 0;
    });
    felnDiffAcquisition diffusion;
    auto noBuffer = std::make_unique<felnAcquisition>();
    // The dimensions are valid on purpose, so that the missing buffer is the one thing left to
    // refuse.
    noBuffer->setDimensions(0, 8);
    noBuffer->setDimensions(1, 8);
    noBuffer->setDimensions(2, 8);

    struct Case
    {
        const char* what;
        const felnAcquisitionAbstract* acquisition;
        int slice, threshold;
    };
    // The acquisitions are only borrowed here; their owners above live until the end of the test.
    // Slice 65 is the first one refused for 64 slices, as 64 itself is accepted further down.
    const Case cases[] = {
        {"empty volume", empty.get(), 32, 100},
        {"constant volume", constant.get(), 32, 100},
        {"threshold above every voxel", good.get(), 32, 1001},
        {"threshold at the background", good.get(), 32, 0},
        {"head touching the border", touching.get(), 32, 100},
        {"slice below the volume", good.get(), -1, 100},
        {"slice above the volume", good.get(), 65, 100},
        {"diffusion acquisition", &diffusion, 32, 100},
        {"no acquisition", nullptr, 32, 100},
        {"no voxel buffer", noBuffer.get(), 4, 100},
    };
    for (const Case& c : cases)
    {
        CoreCR core;
        try
        {
            core.scalp_mesh(c.acquisition, c.slice, c.threshold);
            // This failure is not fatal, so the remaining cases still run and are reported by
            // name.
            ADD_FAILURE() << c.what << ": a surface was returned";
        }
        catch (const CRError& error)
        {
            // Only CRError is accepted; another exception type leaves the test as a failure. The
            // length check asks for a real sentence and not an empty or one-word message.
            EXPECT_GT(std::string(error.what()).size(), 20u) << c.what;
        }
    }
    // The same ball at a usable threshold gives a surface.
    CoreCR core;
    const auto mesh = core.scalp_mesh(good.get(), 32, 500);
    EXPECT_GT(mesh->getNumberOfVertices(), 100);
    const auto topSlice = core.scalp_mesh(good.get(), 64, 500);
    EXPECT_TRUE(checkHalfMesh(*topSlice).valid);
}

TEST(ScalpSurface, SmoothingAndDisplacementMoveWhatTheyShould)
{
    const CRVolumeGeometry g = CRVolumeGeometry::make(64, 64, 48, 1.0, 1.0, 1.5);
    CoreCR core;
    auto mesh = core.makeCutSphere(g, 20);
    // Displacement moves vertices along their stored normals, so these have to exist before
    // displaceMesh is called.
    mesh->computeNormals();
    std::map<long, std::array<float, 3>> before;
    for (const auto& [id, v] : mesh->vertexMap())
        before[id] = {pointOf(v)->x, pointOf(v)->y, pointOf(v)->z};
    // The lambda holds before by reference, so when the map is filled again further down, later
    // calls compare with the new positions.
    auto unchanged = [&](long id, float tolerance) {
        const Point3D* p = pointOf(mesh->vertexMap().at(id));
        return std::fabs(p->x - before[id][0]) <= tolerance && std::fabs(p->y - before[id][1]) <= tolerance &&
               std::fabs(p->z - before[id][2]) <= tolerance;
    };

    // Zero iterations must leave each coordinate bit for bit the same, hence the tolerance of 0.
    core.laplacianSmooth(*mesh, 0);
    core.suavizarMesh(*mesh, 0);
    for (const auto& entry : before)
        EXPECT_TRUE(unchanged(entry.first, 0.0f));

    // +5 then -5 mm along unchanged normals comes back; +5 moves 5 mm.
    std::set<long> all;
    for (const auto& entry : before)
        all.insert(entry.first);
    core.displaceMesh(*mesh, all, 5.0f, g);
    for (const auto& [id, v] : mesh->vertexMap())
    {
        const float a[3] = {before[id][0], before[id][1], before[id][2]};
        const float b[3] = {pointOf(v)->x, pointOf(v)->y, pointOf(v)->z};
        float pa[3], pb[3];
        g.toPhysical(a, pa);
        g.toPhysical(b, pb);
        EXPECT_NEAR(std::sqrt((pb[0] - pa[0]) * (pb[0] - pa[0]) + (pb[1] - pa[1]) * (pb[1] - pa[1]) +
                              (pb[2] - pa[2]) * (pb[2] - pa[2])),
                    5.0f, 1e-3f);
    }
    // The way back works because displaceMesh leaves the normals alone. Normals recomputed after
    // the first move could differ slightly and would miss the starting points.
    core.displaceMesh(*mesh, all, -5.0f, g);
    for (const auto& entry : before)
        EXPECT_TRUE(unchanged(entry.first, 1e-5f));

    // Border smoothing moves border vertices only.
    for (const auto& [id, v] : mesh->vertexMap())
        before[id] = {pointOf(v)->x, pointOf(v)->y, pointOf(v)->z};
    core.laplacianSmooth(*mesh, 2);
    // The count guards against an empty success: if the smoothing did nothing at all, the check on
    // the inner vertices would still pass.
    int movedBorder = 0;
    for (const auto& [id, v] : mesh->vertexMap())
    {
        const bool onBorder = mesh->isVertexBoundary(v->half);
        if (!onBorder)
            EXPECT_TRUE(unchanged(id, 0.0f));
        else if (!unchanged(id, 0.0f))
            ++movedBorder;
    }
    EXPECT_GT(movedBorder, 0);
    // Umbrella smoothing pulls a convex surface inward.
    const float r0 = std::sqrt(before.begin()->second[0] * before.begin()->second[0] +
                               before.begin()->second[1] * before.begin()->second[1] +
                               before.begin()->second[2] * before.begin()->second[2]);
    core.suavizarMesh(*mesh, 1);
    const Point3D* p = pointOf(mesh->vertexMap().begin()->second);
    EXPECT_LT(std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z), r0);
}

} // namespace
