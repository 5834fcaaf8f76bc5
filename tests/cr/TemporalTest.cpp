/*
 * Exercises the steps that cut the face window out of the scalp and let the uncovered layers wrap
 * over the temples. The first group runs single steps on hand-made vertices, where azimuth, polar
 * angle, tag and valley depth are set directly and the distance moved is measured. The middle
 * tests run classification and dark tagging on real surfaces, where tags written on vertices by
 * one call stay on that mesh. The last group runs the whole crop on a head phantom and rebuilds
 * the border loop from the returned layers. Cropping switches faces off but keeps them in the
 * mesh, so each run starts from a newly made surface.
 */
#include "modules/visualization/submodules/CR/core/CoreCR.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"

#include "tests/cr/CRPhantoms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{

using felnEntities::HalfEdge;
using felnEntities::Loop;
using felnEntities::Point3D;
using felnEntities::Vertex;

using Columns = crtest::VertexColumns;

TEST(TemporalFossa, BandsLieWithinThirtyDegreesOutsideTheWindow)
{
    Columns c;
    const float a0 = 250.0f, a1 = 280.0f, L = 60.0f;
    struct Case
    {
        float azimuth, polar;
        bool inBand;
    };
    // The bands are 220 up to but not including 250, and above 280 up to and including 310, both
    // from polar 60 downward. So 249 is in and 250 is out, 310 is in and 310.5 is out. The vertex
    // at 265 lies inside the window itself and belongs to neither band.
    const Case cases[] = {{220.0f, 100.0f, true},  {219.5f, 100.0f, false}, {250.0f, 100.0f, false},
                          {249.0f, 100.0f, true},  {280.0f, 100.0f, false}, {310.0f, 100.0f, true},
                          {310.5f, 100.0f, false}, {240.0f, 59.0f, false},  {240.0f, 60.0f, true},
                          {240.0f, 180.0f, true},  {265.0f, 120.0f, false}};
    std::set<long> ids;
    std::map<long, bool> expected;
    for (const Case& k : cases)
    {
        const long id = c.add(k.azimuth, k.polar);
        ids.insert(id);
        expected[id] = k.inBand;
    }
    CoreCR core;
    const std::vector<long> bands = core.estimateInitialTemporal(c.mesh, ids, a0, a1, L, 0.0f);
    for (const auto& [id, inBand] : expected)
        EXPECT_EQ(std::count(bands.begin(), bands.end(), id) == 1, inBand) << c.mesh.getVGeomPtr(id)->azimuth;
    EXPECT_TRUE(std::is_sorted(bands.begin(), bands.end()));
}

TEST(TemporalFossa, SidesSplitByAzimuthFromTheFirstBandVertex)
{
    Columns c;
    const long first = c.add(240.0f), near = c.add(290.0f), far = c.add(305.0f);
    CoreCR core;
    std::set<long> side1, side2;
    // The first id in the list sets the reference azimuth of 240, so the order of the list
    // matters. The vertex at 290 is 50 degrees away and joins its side; the one at 305 is 65
    // degrees away and goes to the other.
    core.divideTemporal(c.mesh, {first, near, far}, side1, side2);
    EXPECT_EQ(side1, (std::set<long>{first, near}));
    EXPECT_EQ(side2, (std::set<long>{far}));
}

TEST(TemporalFossa, CompletionCarriesTaggedVerticesOnToANearValley)
{
    Columns c;
    const long near = c.add(), far = c.add(), untagged = c.add();
    c.vertex(near)->tagged = 1;
    c.vertex(near)->valleyStep = 9.0f;
    c.vertex(far)->tagged = 1;
    c.vertex(far)->valleyStep = 10.0f;
    c.vertex(untagged)->valleyStep = 9.0f;
    CoreCR core;
    std::vector<long> moved;
    // Thickness 8: tolerance trunc(0.2 * 8) = 1 mm.
    core.checkIsNearMinimum(c.mesh, {near, far, untagged}, c.g, 1, 8, &moved);
    // A vertex moves on by its valley depth less the thickness: 9 - 8 = 1 is within the tolerance,
    // 10 - 8 = 2 is not. The untagged vertex has the same depth of 9 but stays, so the tag is
    // needed as well. Moving clears the tag, while a vertex that was passed over keeps it.
    EXPECT_EQ(moved, std::vector<long>{near});
    EXPECT_NEAR(c.moved(near), 1.0f, 1e-4f);
    EXPECT_EQ(c.vertex(near)->tagged, 0);
    EXPECT_EQ(c.moved(far), 0.0f);
    EXPECT_EQ(c.vertex(far)->tagged, 1);
    EXPECT_EQ(c.moved(untagged), 0.0f);
}

TEST(TemporalFossa, UpperSetMoves)
{
    Columns c;
    struct Case
    {
        bool border, tagged;
        float valley, moved;
    };
    // Thickness 4.
    const Case cases[] = {{true, false, 0.0f, 4.0f}, {true, true, 30.0f, 4.0f}, {false, true, 7.0f, 3.0f},
                          {false, true, 11.0f, 4.0f}, {false, false, 7.0f, 0.0f}};
    std::set<long> upper, border;
    std::vector<long> ids;
    for (const Case& k : cases)
    {
        const long id = c.add();
        ids.push_back(id);
        upper.insert(id);
        if (k.border)
            border.insert(id);
        c.vertex(id)->tagged = k.tagged;
        c.vertex(id)->valleyStep = k.valley;
    }
    CoreCR core;
    // Border vertices move one thickness whatever their tag or valley says. A tagged inner vertex
    // goes on to its valley, 7 - 4 = 3, but where the rest is longer, as in 11 - 4 = 7, it moves
    // just one thickness. An untagged inner vertex stays.
    core.ajustTopEpicanthusVertices(upper, border, c.mesh, c.g, 4);
    for (std::size_t k = 0; k < ids.size(); ++k)
    {
        EXPECT_NEAR(c.moved(ids[k]), cases[k].moved, 1e-4f) << k;
        EXPECT_EQ(c.vertex(ids[k])->tagged, 0) << k;
    }
}

TEST(TemporalFossa, JunctionSetMoves)
{
    Columns c;
    struct Case
    {
        bool border, tagged;
        float valley;
        std::vector<int> dark;
        float moved;
    };
    // Thickness 8.
    const Case cases[] = {
        {false, true, 25.0f, {}, 8.5f},  // deeper than 2.5 t: half the rest
        {false, true, 18.0f, {}, 10.0f}, // one more step to the valley
        {true, true, 0.0f, {}, 16.0f},   // window border, stopped at the thickness
        {true, false, 5.0f, {}, 8.0f},   // window border that reached its valley
        {false, false, 12.0f, {5}, 5.0f},  // a new profile finds a valley at 5 mm
        {false, false, 12.0f, {30}, 11.0f}, // ... at 30 mm: (30 - 8) / 2
        {false, false, 12.0f, {}, 8.0f},    // ... none: one thickness
    };
    std::set<long> junction, border;
    std::vector<long> ids;
    for (const Case& k : cases)
    {
        const long id = c.add(0.0f, 90.0f, k.dark);
        ids.push_back(id);
        junction.insert(id);
        if (k.border)
            border.insert(id);
        c.vertex(id)->tagged = k.tagged;
        c.vertex(id)->valleyStep = k.valley;
    }
    CoreCR core;
    // The rest of the way is the valley depth less the thickness: 18 - 8 = 10 is taken whole,
    // while 25 lies beyond 2.5 * 8 = 20 and only (25 - 8) / 2 = 8.5 is taken. On the window border
    // the depth is ignored: tagged gives 2 * 8, untagged 8. For untagged inner vertices the stored
    // depth of 12 plays no part, since a new profile is read from the volume.
    core.ajustTopZygomaticVertices(junction, border, c.mesh, c.g, c.volume.data(), 8);
    for (std::size_t k = 0; k < ids.size(); ++k)
    {
        EXPECT_NEAR(c.moved(ids[k]), cases[k].moved, 1e-4f) << k;
        EXPECT_EQ(c.vertex(ids[k])->tagged, 0) << k;
    }
}

TEST(TemporalFossa, LowerSetFlattensOntoThePlaneOfTheNearestJunctionVertex)
{
    felnHalfMesh mesh;
    auto add = [&](float x, float y, float z, float azimuth = 0.0f) {
        Point3D* p = mesh.newPoint();
        p->x = x;
        p->y = y;
        p->z = z;
        p->azimuth = azimuth;
        return mesh.addVertex(-1, p);
    };
    const long border = add(0.5f, -0.5f, 0.0f, 245.0f); // within 20 degrees of a0 = 250: s = +1
    const long j1 = add(0.0f, 0.0f, 0.0f), j2 = add(0.6f, 0.6f, 0.6f);
    float u[3] = {1.0f, 0.5f, 1.0f};
    // The length of (1, 0.5, 1) is 1.5, so u becomes (2/3, 1/3, 2/3). The plane tests below need a
    // unit vector for their dot products to be distances.
    felnHalfMesh::normalize(u);
    // One vertex already on the plane through j1, one off it.
    const long onPlane = add(0.5f * u[1] - 0.0f, -u[0] * 0.5f, 0.0f);
    // This vertex is much nearer to j1 than to j2, so the plane through j1, the origin, applies.
    // Its distance from that plane is 0.0667 + 0.0167 + 0.1333, about 0.217, and that is how far
    // it has to travel along u.
    const long offPlane = add(0.1f, 0.05f, 0.2f);
    // These are copies, because the call below overwrites the points in place.
    const Point3D before = *mesh.getVGeomPtr(onPlane), offBefore = *mesh.getVGeomPtr(offPlane);
    CoreCR core;
    core.ajustBelowZygomaticVertices3({border}, {onPlane, offPlane}, {j1, j2}, mesh, 250.0f);
    const Point3D* a = mesh.getVGeomPtr(onPlane);
    EXPECT_NEAR(a->x, before.x, 1e-6f);
    EXPECT_NEAR(a->y, before.y, 1e-6f);
    EXPECT_NEAR(a->z, before.z, 1e-6f);
    const Point3D* b = mesh.getVGeomPtr(offPlane);
    EXPECT_NEAR(b->x * u[0] + b->y * u[1] + b->z * u[2], 0.0f, 1e-6f);
    // The shift must be a multiple of u, which makes the move a perpendicular projection and not
    // just any way onto the plane.
    const float d[3] = {b->x - offBefore.x, b->y - offBefore.y, b->z - offBefore.z};
    const float along = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
    EXPECT_NEAR(d[0], along * u[0], 1e-6f);
    EXPECT_NEAR(d[2], along * u[2], 1e-6f);

    // No junction vertex: said and skipped. No window border: nothing moves.
    const long lonely = add(0.3f, 0.3f, 0.3f);
    // The capture has to be opened before the call and is closed by GetCapturedStderr, which also
    // returns the text. The message is compared in full, so its wording is part of what is tested.
    testing::internal::CaptureStderr();
    core.ajustBelowZygomaticVertices3({border}, {lonely}, {}, mesh, 250.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CoreCR::ajustBelowZygomaticVertices3 -> p2 is null!\n");
    core.ajustBelowZygomaticVertices3({}, {lonely}, {j1}, mesh, 250.0f);
    EXPECT_EQ(mesh.getVGeomPtr(lonely)->x, 0.3f);
    EXPECT_EQ(mesh.getVGeomPtr(lonely)->z, 0.3f);
}

TEST(TemporalFossa, FaceIsBrightWhenMoreThanFiveSamplesReachTheThreshold)
{
    // A triangle in the plane z = 1.5 mm with corners P0 (0.5, 4.5), P1 (4.5, 0.5),
    // P2 (0.5, 0.5): sample x = 0.5 + 4 t, y = 0.5 + 4 (1 - s - t).
    const CRVolumeGeometry g = CRVolumeGeometry::make(8, 8, 4, 1.0, 1.0, 1.0);
    struct Case
    {
        int maxBrightY; // bright voxels have x >= 2 and y <= this
        bool bright;
    };
    for (const Case& k : {Case{7, true} /* 6 samples */, Case{1, false} /* 5 samples */})
    {
        // The threshold of 500 used below lies between the dark 100 and the bright 900, so each
        // sample is clearly on one side.
        std::vector<std::uint16_t> volume(8 * 8 * 4, 100);
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y <= k.maxBrightY; ++y)
                for (int x = 2; x < 8; ++x)
                    volume[(std::size_t(z) * 8 + y) * 8 + x] = 900;
        felnHalfMesh mesh;
        auto add = [&](float x, float y) {
            Point3D* p = mesh.newPoint();
            const float physical[3] = {x, y, 1.5f};
            // toView writes three floats from &p->x onward, so this relies on x, y and z standing
            // next to each other in Point3D.
            g.toView(physical, &p->x);
            return mesh.addVertex(-1, p);
        };
        const long p0 = add(0.5f, 4.5f), p1 = add(4.5f, 0.5f), p2 = add(0.5f, 0.5f);
        // getFVertices of addTriangle(a, b, c) gives (b, a, c).
        const long face = mesh.addTriangle(-1, p1, p0, p2, nullptr);
        std::vector<long> corners;
        mesh.getFVertices(face, &corners);
        // The sample positions are worked out for this order of corners. Another order would give
        // other counts, so the test stops if it does not hold.
        ASSERT_EQ(corners, (std::vector<long>{p0, p1, p2}));
        CoreCR core;
        EXPECT_EQ(core.computeFaceColor(mesh, face, g, 500.0f, volume.data()), k.bright) << k.maxBrightY;
    }

    // Samples beyond the volume count as dark and read nothing outside it.
    const std::vector<std::uint16_t> bright(8 * 8 * 4, 900);
    felnHalfMesh mesh;
    auto add = [&](float x, float y, float z) {
        Point3D* p = mesh.newPoint();
        const float physical[3] = {x, y, z};
        g.toView(physical, &p->x);
        return mesh.addVertex(-1, p);
    };
    // The order in which the three add calls run is unspecified, so the vertex ids may differ
    // between compilers. That does no harm here, since just the face is used. With x from 40 to 50
    // the whole triangle lies beyond the 8 mm wide volume.
    const long face = mesh.addTriangle(-1, add(40.0f, 1.0f, 1.0f), add(50.0f, 1.0f, 1.0f), add(40.0f, -30.0f, 9.0f),
                                       nullptr);
    EXPECT_FALSE(CoreCR().computeFaceColor(mesh, face, g, 500.0f, bright.data()));
}

TEST(TemporalFossa, ClassificationPartitionsASide)
{
    const CRVolumeGeometry g = CRVolumeGeometry::make(64, 64, 64, 1.0, 1.0, 1.0);
    CoreCR core;
    auto mesh = core.makeCutSphere(g, 10);
    // Kept holds the vertices outside a made-up window, and side is the strip just next to it at
    // azimuth 220 to 250. Side is therefore a part of kept, which the border check at the end
    // relies on.
    std::set<long> kept, side;
    for (const auto& [id, v] : mesh->vertexMap())
    {
        const Point3D* p = static_cast<const Point3D*>(v->GeomPtr);
        const bool inWindow = p->azimuth >= 250 && p->azimuth <= 290 && p->polar >= 80;
        if (!inWindow)
            kept.insert(id);
        if (p->azimuth >= 220 && p->azimuth < 250 && p->polar >= 80)
            side.insert(id);
    }
    // With an empty or tiny side the loops below would pass without testing anything.
    ASSERT_GT(side.size(), 10u);
    CoreCR::TemporalSets sets;
    sets.junction.insert(-5); // cleared first
    core.classifyVerticesTemporal(*mesh, kept, side, 80.0f, sets);
    std::set<long> together(sets.upper);
    together.insert(sets.lower.begin(), sets.lower.end());
    EXPECT_EQ(together, side);
    // The union equals side, and if the sizes also add up, no vertex is in both sets.
    EXPECT_EQ(sets.upper.size() + sets.lower.size(), side.size());
    auto neighbours = [&](long id) {
        std::set<long> n;
        for (const HalfEdge* h : mesh->outgoingHalfEdges(mesh->vertexMap().at(id)))
            n.insert(h->twin->origin->id);
        return n;
    };
    for (long id : sets.upper)
        EXPECT_LT(mesh->getVGeomPtr(id)->polar, 86.0f);
    EXPECT_FALSE(sets.junction.empty());
    for (long id : sets.lower)
    {
        bool touchesUpper = false;
        for (long n : neighbours(id))
            touchesUpper = touchesUpper || sets.upper.count(n) != 0;
        // A lower vertex is in the junction exactly when an edge joins it to an upper one. The
        // rest must be in remainingLower, so the two sets divide the lower part between them.
        EXPECT_EQ(sets.junction.count(id) == 1, touchesUpper);
        EXPECT_EQ(sets.remainingLower.count(id) == 1, !touchesUpper);
    }
    EXPECT_FALSE(sets.windowBorder.empty());
    for (long id : side)
    {
        bool outsideKept = false;
        for (long n : neighbours(id))
            outsideKept = outsideKept || kept.count(n) == 0;
        // All neighbours of a side vertex are looked at: as soon as one is missing from kept, the
        // vertex borders the window.
        EXPECT_EQ(sets.windowBorder.count(id) == 1, outsideKept);
    }
}

TEST(TemporalFossa, DarkTaggingGrowsThroughDarkFacesOnly)
{
    // A bright ball with a dark wedge (azimuth 185 to 235 about the centre)
    // under its surface.
    const float centre[3] = {48.0f, 48.0f, 48.0f};
    auto wedge = [&](float x, float y, float z) -> std::uint16_t {
        const float dx = x - centre[0], dy = y - centre[1], dz = z - centre[2];
        if (dx * dx + dy * dy + dz * dz > 36.0f * 36.0f)
            return 0;
        float azimuth = float(std::atan2(dy, dx) * 180.0 / M_PI);
        // atan2 gives -180 to 180 degrees, and the wedge limits are stated from 0 to 360, so
        // negative angles are moved up by a full turn.
        if (azimuth < 0)
            azimuth += 360.0f;
        return azimuth > 185.0f && azimuth < 235.0f ? 100 : 1000;
    };
    const auto volume = crtest::makeVolume(96, 96, 96, 1.0, 1.0, 1.0, wedge);
    CoreCR core;
    // A threshold of 50 is below the wedge's 100, so the surface closes over bright and dark parts
    // alike. The expansion below uses 500, for which the wedge is dark and the ball bright.
    auto mesh = core.scalp_mesh(volume.get(), 30, 50);
    const CRVolume v(volume.get());
    CoreCR::FaceWindow window;
    window.a0 = 240.0f;
    window.a1 = 300.0f;
    window.L = 60.0f;
    auto sideOf = [](felnHalfMesh& m) {
        std::set<long> ids;
        for (const auto& [id, vertex] : m.vertexMap())
        {
            const Point3D* p = static_cast<const Point3D*>(vertex->GeomPtr);
            if (p->azimuth >= 210.0f && p->azimuth < 240.0f && p->polar >= 60.0f)
                ids.insert(id);
        }
        return ids;
    };
    const std::set<long> side = sideOf(*mesh);
    ASSERT_FALSE(side.empty());
    core.expandTemporalRegion(*mesh, side, v.geometry(), v.voxels(), 500, window);
    int grown = 0;
    for (const auto& [id, vertex] : mesh->vertexMap())
    {
        const float azimuth = static_cast<const Point3D*>(vertex->GeomPtr)->azimuth;
        if (vertex->tagged == 0)
            continue;
        // The starting side begins at azimuth 210, so a tagged vertex below that can have been
        // reached only by growth.
        if (azimuth < 210.0f)
            ++grown;
        // Bright faces stop the growth: nothing is tagged far from the wedge.
        EXPECT_GT(azimuth, 170.0f);
        EXPECT_LT(azimuth, 250.0f);
    }
    EXPECT_GT(grown, 0);

    // Everything bright: nothing is tagged.
    auto plain = core.scalp_mesh(volume.get(), 30, 50);
    // With the threshold at 50 even the wedge's 100 counts as bright. The surface is a new one,
    // because the tags set above remain on the first mesh.
    core.expandTemporalRegion(*plain, sideOf(*plain), v.geometry(), v.voxels(), 50, window);
    for (const auto& entry : plain->vertexMap())
        EXPECT_EQ(entry.second->tagged, 0);
}

/// The head phantom with its scalp surface and the two lateral epicanthi.
struct TemporalHead
{
    std::unique_ptr<felnAcquisition> volume;
    CRVolumeGeometry g;
    // Both points are in view coordinates, the same as the mesh vertices, and go straight into the
    // crop.
    float right[3], left[3];

    TemporalHead()
    {
        const auto head = crtest::HeadPhantom::forExtent(160.0f, 192.0f, 160.0f);
        volume = crtest::makeVolume(128, 154, 128, 1.25, 1.25, 1.25, head);
        g = CRVolume(volume.get()).geometry();
        // The centre is half of each extent of the head in millimetres: 160, 192 and 160. The
        // geometry has to be set by now, since eyeCorners needs it to place the points.
        const float centre[3] = {80.0f, 96.0f, 80.0f};
        crtest::eyeCorners(g, centre, 62.0f, right, left);
    }
    // Each call builds a new mesh, because cropping switches faces off in the one it is given.
    std::unique_ptr<felnHalfMesh> scalp(CoreCR& core) const { return core.scalp_mesh(volume.get(), 24, 300); }
};

TEST(TemporalStack, FaceWindowIsCutOutAndTheLayersWrapTempleToTemple)
{
    const TemporalHead head;
    CoreCR core;
    auto mesh = head.scalp(core);
    std::vector<long> before;
    mesh->getAllFaces(&before);
    auto layers = std::make_unique<CRLayerSlots>();
    auto loops = std::make_unique<CRLayerSlots>();
    float step = 0.0f;
    // 1.25 mm voxels: steps of 0.625 mm, 72 of them to 45 mm.
    const int count = core.cropSemiAutomaticUncovered(head.volume.get(), *mesh, true, 0, *layers, *loops, step,
                                                      head.right, head.left);
    // 45 / 0.625 gives 72 steps, and layer 0 on the surface itself makes 73.
    EXPECT_EQ(count, 73);
    EXPECT_FLOAT_EQ(step, 0.625f);
    EXPECT_GT(core.getThickness(), 0);

    // Topology unchanged; the window's faces are only switched off.
    const felnHalfMeshReport report = checkHalfMesh(*mesh);
    EXPECT_TRUE(report.valid) << (report.problems.empty() ? "" : report.problems.front());
    // The report still counts the faces that are switched off, while getAllFaces leaves them out.
    // The first number must stay the same and the second must drop.
    EXPECT_EQ(report.faces, long(before.size()));
    std::vector<long> kept;
    mesh->getAllFaces(&kept);
    ASSERT_LT(kept.size(), before.size());
    ASSERT_GT(kept.size(), before.size() / 2);
    // Each kept triangle contributes three corners of three coordinates, with nothing shared
    // between triangles.
    for (int k = 0; k < count; ++k)
        EXPECT_EQ((*layers)[k].size(), 9 * kept.size()) << k;

    // The loops: the border of what is left, the same vertices in every slot.
    // Recover the border list from loop 0 through the layer 0 positions.
    const std::vector<float>& loop0 = (*loops)[0];
    ASSERT_EQ(loop0.size() % 3, 0u);
    for (int k = 1; k < count; ++k)
        EXPECT_EQ((*loops)[k].size(), loop0.size());
    // Positions are compared as exact floats, which works because loop 0 and layer 0 must hold
    // identical values for the same vertex. A difference in the last bit would make the lookup
    // fail.
    std::map<std::tuple<float, float, float>, long> byLayer0Position;
    {
        std::vector<long> corners;
        std::size_t p = 0;
        for (long face : kept)
        {
            corners.clear();
            mesh->getFVertices(face, &corners);
            for (long id : corners)
            {
                byLayer0Position[{(*layers)[0][p], (*layers)[0][p + 1], (*layers)[0][p + 2]}] = id;
                // The running offset pairs ids with positions only as long as the layer lists
                // faces and corners in the order of getAllFaces and getFVertices.
                p += 3;
            }
        }
    }
    std::vector<long> border;
    for (std::size_t p = 0; p < loop0.size(); p += 3)
    {
        const auto it = byLayer0Position.find({loop0[p], loop0[p + 1], loop0[p + 2]});
        ASSERT_NE(it, byLayer0Position.end()) << "a loop point that is no corner of a kept face";
        border.push_back(it->second);
    }
    // Consecutive border vertices share an edge with a kept face on one side
    // only, and every such edge is on the loop.
    auto keptFace = [&](const Loop* loop) { return loop->type == Loop::FACE && loop->active != 0; };
    std::set<std::pair<long, long>> borderEdges;
    for (const auto& [id, edge] : mesh->edgeMap())
    {
        const HalfEdge* h = edge->half;
        // An edge is on the border when exactly one of its sides is a kept face. The other side
        // may be the opening at the cut or a face that was switched off, so both kinds of border
        // are collected.
        if (keptFace(h->loop) != keptFace(h->twin->loop))
            borderEdges.insert(std::minmax(h->origin->id, h->twin->origin->id));
    }
    // A closed loop has as many edges as vertices. Equal counts, each step being a border edge and
    // no vertex occurring twice together prove one simple loop round everything that is left.
    EXPECT_EQ(borderEdges.size(), border.size());
    for (std::size_t k = 0; k < border.size(); ++k)
    {
        // minmax puts the two ids in ascending order, so the direction of the walk does not
        // matter. The modulo joins the last vertex to the first.
        const auto edge = std::minmax(border[k], border[(k + 1) % border.size()]);
        EXPECT_EQ(borderEdges.count(edge), 1u) << k;
    }
    EXPECT_EQ(std::set<long>(border.begin(), border.end()).size(), border.size());
}

TEST(TemporalStack, SwappedPointsGiveTheSameLayers)
{
    const TemporalHead head;
    std::vector<std::unique_ptr<CRLayerSlots>> layers, loops;
    for (bool swap : {false, true})
    {
        // Core and mesh are made anew in each pass, so neither a stored thickness nor switched-off
        // faces carry over from the first order to the second.
        CoreCR core;
        auto mesh = head.scalp(core);
        layers.push_back(std::make_unique<CRLayerSlots>());
        loops.push_back(std::make_unique<CRLayerSlots>());
        float step = 0.0f;
        core.cropSemiAutomaticUncovered(head.volume.get(), *mesh, true, 0, *layers.back(), *loops.back(), step,
                                        swap ? head.left : head.right, swap ? head.right : head.left);
    }
    EXPECT_EQ(*layers[0], *layers[1]);
    EXPECT_EQ(*loops[0], *loops[1]);
}

TEST(TemporalStack, OnePointGivesAWindowOneAzimuthWide)
{
    const TemporalHead head;
    CoreCR core;
    auto mesh = head.scalp(core);
    std::vector<long> faces;
    mesh->getAllFaces(&faces);
    std::set<long> corners;
    std::vector<long> ids;
    for (long face : faces)
    {
        ids.clear();
        mesh->getFVertices(face, &ids);
        corners.insert(ids.begin(), ids.end());
    }
    // Both points on one border vertex at the front: its faces touch the border.
    const HalfEdge* start = mesh->getBoundary();
    const HalfEdge* h = start;
    const Point3D* front = nullptr;
    // The walk goes once round the border and keeps the vertex whose azimuth is closest to 270, so
    // the chosen point is a real vertex with that exact azimuth.
    do
    {
        const Point3D* p = static_cast<const Point3D*>(h->origin->GeomPtr);
        if (front == nullptr || std::fabs(p->azimuth - 270.0f) < std::fabs(front->azimuth - 270.0f))
            front = p;
        h = h->next;
    } while (h != start);
    const float point[3] = {front->x, front->y, front->z};
    CoreCR::FaceWindow window;
    std::vector<long> border;
    core.faceRemoval(*mesh, corners, window, border, point, point);
    EXPECT_EQ(window.a0, window.a1);
    EXPECT_EQ(window.a0, front->azimuth);
    // Every switched-off face has a corner at exactly that azimuth, at or below L.
    int removed = 0;
    // The list was taken before the removal. Asking for it again now would leave out the very
    // faces to be examined.
    for (long face : faces)
    {
        const Loop* loop = mesh->faceMap().at(face);
        if (loop->active != 0)
            continue;
        ++removed;
        ids.clear();
        mesh->getFVertices(face, &ids);
        bool reason = false;
        for (long id : ids)
        {
            const Point3D* p = mesh->getVGeomPtr(id);
            // Exact comparison is possible because the window takes its limits unchanged from a
            // vertex's azimuth.
            reason = reason || (p->azimuth == window.a0 && p->polar >= window.L);
        }
        EXPECT_TRUE(reason);
    }
    EXPECT_GT(removed, 0);
    EXPECT_GT(border.size(), 3u);
}

TEST(TemporalStack, WindowAwayFromTheBorderIsRefusedAndUndone)
{
    // A closed surface has no border for the window to reach.
    CoreCR core;
    felnHalfMesh closed;
    core.makeSphere_ICOSAHEDRON(closed, 1.0f, 0.0f, 0.0f, 0.0f, 2);
    core.computePolarAnglesSphere(closed, 0.0f, 0.0f, 0.0f, 1.0f);
    std::set<long> all;
    for (const auto& entry : closed.vertexMap())
        all.insert(entry.first);
    CoreCR::FaceWindow window;
    std::vector<long> border;
    const float a[3] = {0.8f, -0.5f, 0.0f}, b[3] = {-0.8f, -0.5f, 0.0f};
    EXPECT_THROW(core.faceRemoval(closed, all, window, border, a, b), CRError);
    EXPECT_TRUE(border.empty());
    std::vector<long> faces;
    closed.getAllFaces(&faces);
    // Two subdivisions of the icosahedron give 20 * 16 = 320 faces. Finding all of them again
    // after the exception shows that the faces switched off on the way were switched back on.
    EXPECT_EQ(faces.size(), 320u);
}

} // namespace
