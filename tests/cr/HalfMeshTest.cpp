/*
 * Checks the half-edge mesh from single vertices and edges up to whole spheres. Meshes are built
 * by hand with addVertex, addHalfEdge and addTriangle or taken from the icosahedron generator,
 * then judged by checkHalfMesh, by counts and by walking the next and twin links. The mesh's own
 * face count includes the outer loop, while the checker's report leaves it out. setBoundary has to
 * run once the triangles are in place before the boundary can be read. Refused calls are expected
 * to return -1, 1, false or null.
 */
#include "modules/visualization/submodules/CR/core/CoreCR.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{

using felnEntities::HalfEdge;
using felnEntities::Point3D;

void expectValid(const felnHalfMesh& mesh)
{
    const felnHalfMeshReport report = checkHalfMesh(mesh);
    EXPECT_TRUE(report.valid) << (report.problems.empty() ? std::string() : report.problems.front());
}

// An id of -1 lets the mesh assign one. The point is created by the mesh itself, and the id the
// vertex ended up with is returned.
long addPoint(felnHalfMesh& mesh, float x, float y, float z, long id = -1)
{
    Point3D* p = mesh.newPoint();
    p->x = x;
    p->y = y;
    p->z = z;
    return mesh.addVertex(id, p);
}

// Collects the origins along the next links, starting at the face's own half-edge. The face must
// exist and its links must lead back to the start, or the walk does not end.
std::vector<long> faceCycle(felnHalfMesh& mesh, long face)
{
    std::vector<long> cycle;
    const HalfEdge* start = mesh.getPointerFace(face)->half;
    const HalfEdge* h = start;
    do
    {
        cycle.push_back(h->origin->id);
        h = h->next;
    } while (h != start);
    return cycle;
}

// Rotates a cycle so that it starts at `first`.
std::vector<long> startingAt(std::vector<long> cycle, long first)
{
    // Needs `first` to be in the cycle unless that is empty, since nothing else stops the
    // rotation. From {c, b, a} with first a it gives {a, c, b}.
    while (!cycle.empty() && cycle.front() != first)
        std::rotate(cycle.begin(), cycle.begin() + 1, cycle.end());
    return cycle;
}

std::set<long> neighbourIds(felnHalfMesh& mesh, long vertex)
{
    std::set<long> ids;
    // The far end of an outgoing half-edge is the origin of its twin.
    for (const HalfEdge* h : mesh.outgoingHalfEdges(mesh.getPointerVertex(vertex)))
        ids.insert(h->twin->origin->id);
    return ids;
}

// The radius is 10. Level 0 is the plain icosahedron with 12 vertices, and each further level
// splits a face into four.
std::unique_ptr<felnHalfMesh> sphere(int level)
{
    auto mesh = std::make_unique<felnHalfMesh>();
    CoreCR().makeSphere_ICOSAHEDRON(*mesh, 10.0f, 0.0f, 0.0f, 0.0f, level);
    return mesh;
}

TEST(HalfMesh, NewMeshHoldsOnlyTheOuterLoop)
{
    felnHalfMesh mesh;
    // The outer loop counts as a face here, though getAllFaces leaves it out and removeLoop does
    // not remove it.
    EXPECT_EQ(mesh.getNumberOfFaces(), 1);
    std::vector<long> faces;
    mesh.getAllFaces(&faces);
    EXPECT_TRUE(faces.empty());
    EXPECT_EQ(mesh.getBoundary(), nullptr);
    mesh.removeLoop(mesh.getOuterLoop());
    EXPECT_EQ(mesh.getNumberOfFaces(), 1);
    expectValid(mesh);
}

TEST(HalfMesh, VertexIdsAreKeptOrAssignedUniquely)
{
    felnHalfMesh mesh;
    Point3D* first = mesh.newPoint();
    Point3D* second = mesh.newPoint();
    EXPECT_EQ(mesh.addVertex(5, first), 5);
    EXPECT_EQ(mesh.addVertex(5, second), -1);
    EXPECT_EQ(mesh.getVGeomPtr(5), first);

    // Assigned ids never repeat, in one mesh or across meshes, and grow with creation.
    felnHalfMesh other;
    // Ids are drawn from the two meshes in turn, so the strict growth checked below also rules out
    // a counter kept per mesh.
    std::vector<long> ids;
    for (int k = 0; k < 4; ++k)
    {
        ids.push_back(addPoint(mesh, 0, 0, 0));
        ids.push_back(addPoint(other, 0, 0, 0));
    }
    for (std::size_t k = 1; k < ids.size(); ++k)
        EXPECT_GT(ids[k], ids[k - 1]);
}

TEST(HalfMesh, HalfEdgesAreCreatedOncePerEdge)
{
    felnHalfMesh mesh;
    const long a = addPoint(mesh, 0, 0, 0), b = addPoint(mesh, 1, 0, 0);
    HalfEdge* ab = mesh.addHalfEdge(a, b);
    ASSERT_NE(ab, nullptr);
    // Asking again gives the existing half-edge, and asking in the opposite direction gives its
    // twin, so the edge count stays at 1.
    EXPECT_EQ(mesh.addHalfEdge(a, b), ab);
    EXPECT_EQ(mesh.addHalfEdge(b, a), ab->twin);
    EXPECT_EQ(mesh.getNumberOfEdges(), 1);
    // A lone edge closes on itself: the cycle goes out along ab and comes back along the twin.
    EXPECT_EQ(ab->next, ab->twin);
    EXPECT_EQ(ab->loop, mesh.getOuterLoop());

    testing::internal::CaptureStderr();
    EXPECT_EQ(mesh.addHalfEdge(a, 999), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Add vertex 999 before.\n");
    EXPECT_EQ(mesh.getNumberOfEdges(), 1);
}

TEST(HalfMesh, FirstTriangleLinksOuterAndFaceCycles)
{
    felnHalfMesh mesh;
    const long a = addPoint(mesh, 0, 0, 0), b = addPoint(mesh, 1, 0, 0), c = addPoint(mesh, 0, 1, 0);
    const long f = mesh.addTriangle(-1, a, b, c, nullptr);
    ASSERT_NE(f, -1);
    EXPECT_EQ(mesh.addTriangle(f, a, b, c, nullptr), -1);

    // The corners are given as a, b, c but the face cycle runs a -> c -> b; the half-edges a -> b
    // -> c lie on the outside.
    EXPECT_EQ(startingAt(faceCycle(mesh, f), a), (std::vector<long>{a, c, b}));
    std::vector<long> corners;
    mesh.getFVertices(f, &corners);
    EXPECT_EQ(corners, (std::vector<long>{b, a, c}));

    // Outer half-edges a -> b -> c in one cycle; each vertex's half on it.
    HalfEdge* ab = mesh.findHalfEdge(a, b);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->loop, mesh.getOuterLoop());
    EXPECT_EQ(ab->next->origin->id, b);
    EXPECT_EQ(ab->next->next->origin->id, c);
    EXPECT_EQ(ab->next->next->next, ab);
    for (long v : {a, b, c})
        EXPECT_EQ(mesh.getVHalfdge(v)->loop, mesh.getOuterLoop());
    // Adding triangles does not set the boundary; it stays null until setBoundary is called.
    EXPECT_EQ(mesh.getBoundary(), nullptr);
    mesh.setBoundary();
    ASSERT_NE(mesh.getBoundary(), nullptr);
    EXPECT_EQ(mesh.getBoundary()->loop, mesh.getOuterLoop());
    for (long v : {a, b, c})
        EXPECT_EQ(mesh.getPointerVertex(v)->isBoundary, 1);

    // The face normal is (P(a) - P(b)) x (P(c) - P(b)), normalized: the
    // face cycle a -> c -> b turns clockwise seen from +z, so it points to -z.
    mesh.computeNormals();
    // P(a) - P(b) is (-1, 0, 0) and P(c) - P(b) is (-1, 1, 0), so the cross product is (0, 0, -1).
    const Point3D* n = mesh.getFGeomPtr(f);
    EXPECT_FLOAT_EQ(n->nz, -1.0f);
    EXPECT_FLOAT_EQ(mesh.getVGeomPtr(a)->nz, -1.0f);

    const felnHalfMeshReport report = checkHalfMesh(mesh);
    EXPECT_TRUE(report.valid);
    EXPECT_EQ(report.boundaryLoops, 1);
    // 3 vertices - 3 edges + 1 face = 1, the value of a disc.
    EXPECT_EQ(report.eulerCharacteristic, 1);
}

TEST(HalfMesh, SecondTriangleReusesTheSharedEdge)
{
    felnHalfMesh mesh;
    const long a = addPoint(mesh, 0, 0, 0), b = addPoint(mesh, 1, 0, 0), c = addPoint(mesh, 0, 1, 0),
               d = addPoint(mesh, 1, 1, 0);
    // This face holds c -> b, which leaves b -> c free on the outside for the second triangle to
    // take.
    ASSERT_NE(mesh.addTriangle(-1, a, b, c, nullptr), -1);
    // Same orientation: the shared edge runs c -> b here.
    ASSERT_NE(mesh.addTriangle(-1, c, b, d, nullptr), -1);
    // Two triangles of 3 edges share one, so 5 remain, 4 of them on the rim; 4 vertices - 5 edges
    // + 2 faces gives 1.
    EXPECT_EQ(mesh.getNumberOfEdges(), 5);
    mesh.setBoundary();
    const felnHalfMeshReport report = checkHalfMesh(mesh);
    EXPECT_TRUE(report.valid) << report.problems.front();
    EXPECT_EQ(report.boundaryLoops, 1);
    EXPECT_EQ(report.boundaryHalfEdges, 4);
    EXPECT_EQ(report.eulerCharacteristic, 1);
    // Both faces point the same way.
    mesh.computeNormals();
    std::vector<long> faces;
    mesh.getAllFaces(&faces);
    ASSERT_EQ(faces.size(), 2u);
    for (long f : faces)
        EXPECT_FLOAT_EQ(mesh.getFGeomPtr(f)->nz, -1.0f);
}

TEST(HalfMesh, RefusesTrianglesThatWouldBreakTheSurface)
{
    felnHalfMesh mesh;
    const long a = addPoint(mesh, 0, 0, 0), b = addPoint(mesh, 1, 0, 0), c = addPoint(mesh, 0, 1, 0),
               d = addPoint(mesh, 1, 1, 0);
    // This face takes the side c -> b. The triangle b, c, d would need that same side again, as
    // its cycle runs b -> d -> c -> b.
    ASSERT_NE(mesh.addTriangle(-1, a, b, c, nullptr), -1);
    // The same edge side again (orientation flipped), a repeated corner, a missing vertex.
    EXPECT_EQ(mesh.addTriangle(-1, b, c, d, nullptr), -1);
    EXPECT_EQ(mesh.addTriangle(-1, a, a, d, nullptr), -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mesh.addTriangle(-1, a, b, 12345, nullptr), -1);
    testing::internal::GetCapturedStderr();
    // The outer loop and the first triangle: none of the refused calls left a face behind.
    EXPECT_EQ(mesh.getNumberOfFaces(), 2);
}

TEST(HalfMesh, SubdividedSpheresHaveTheTopologyOfASphere)
{
    // Each level multiplies faces and edges by 4, and the vertices follow from V - E + F = 2:
    // level 3 has 20 x 64 = 1280 faces, 30 x 64 = 1920 edges and 642 vertices.
    struct Case
    {
        int level;
        long vertices, faces, edges;
    };
    for (const Case& c : {Case{0, 12, 20, 30}, Case{1, 42, 80, 120}, Case{3, 642, 1280, 1920}})
    {
        SCOPED_TRACE(c.level);
        auto mesh = sphere(c.level);
        const felnHalfMeshReport report = checkHalfMesh(*mesh);
        EXPECT_TRUE(report.valid) << (report.problems.empty() ? "" : report.problems.front());
        EXPECT_EQ(report.vertices, c.vertices);
        EXPECT_EQ(report.faces, c.faces);
        EXPECT_EQ(report.edges, c.edges);
        EXPECT_EQ(report.eulerCharacteristic, 2);
        EXPECT_EQ(report.boundaryHalfEdges, 0);
        EXPECT_EQ(mesh->getNumberOfFaces(), c.faces + 1);

        // Outward normals, every vertex on the sphere, no two alike.
        mesh->computeNormals();
        std::set<std::tuple<float, float, float>> positions;
        for (const auto& [id, v] : mesh->vertexMap())
        {
            const Point3D* p = static_cast<const Point3D*>(v->GeomPtr);
            const float r = std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z);
            EXPECT_NEAR(r, 10.0f, 1e-4f);
            // The dot product of the unit normal with the radial direction: positive means
            // outward, and above 0.95 means within about 18 degrees of it.
            EXPECT_GT((p->x * p->nx + p->y * p->ny + p->z * p->nz) / r, 0.95f);
            positions.emplace(p->x, p->y, p->z);
        }
        EXPECT_EQ(long(positions.size()), c.vertices);
    }
}

TEST(HalfMesh, InteriorCollapseRemovesOneVertexTwoFacesThreeEdges)
{
    auto mesh = sphere(2);
    const std::vector<long> before = [&] {
        std::vector<long> ids;
        mesh->getAllVertices(&ids);
        return ids;
    }();
    HalfEdge* e = mesh->getVHalfdge(before[20]);
    ASSERT_TRUE(mesh->isOkCollapse(e));
    const long u = e->origin->id;
    const long w = e->next->origin->id;
    // The collapse keeps u and removes w, so u must end up with the neighbours of both, less the
    // two themselves. The sets are taken beforehand, while w can still be visited.
    std::set<long> expected = neighbourIds(*mesh, w);
    const std::set<long> aroundU = neighbourIds(*mesh, u);
    expected.insert(aroundU.begin(), aroundU.end());
    expected.erase(u);
    expected.erase(w);
    // Noted now and compared after the collapse, when n is no longer part of the mesh but its
    // record must still be readable.
    HalfEdge* n = e->next;
    HalfEdge* nextOfN = n->next;

    const long vertices = mesh->getNumberOfVertices(), faces = mesh->getNumberOfFaces(),
               edges = mesh->getNumberOfEdges();
    EXPECT_EQ(mesh->collapseEdge(e, nullptr), 0);
    // One vertex, two faces and three edges fewer leave V - E + F unchanged: -1 + 3 - 2 = 0.
    EXPECT_EQ(mesh->getNumberOfVertices(), vertices - 1);
    EXPECT_EQ(mesh->getNumberOfFaces(), faces - 2);
    EXPECT_EQ(mesh->getNumberOfEdges(), edges - 3);
    EXPECT_EQ(neighbourIds(*mesh, u), expected);
    // The removed half-edges keep their links.
    EXPECT_EQ(n->next, nextOfN);
    const felnHalfMeshReport report = checkHalfMesh(*mesh);
    EXPECT_TRUE(report.valid) << (report.problems.empty() ? "" : report.problems.front());
    EXPECT_EQ(report.eulerCharacteristic, 2);
}

TEST(HalfMesh, BoundaryEdgesAreNeitherCollapsedNorAllowed)
{
    // A fan of four triangles about a centre vertex: the rim is the boundary.
    felnHalfMesh mesh;
    const long centre = addPoint(mesh, 0, 0, 0);
    const long rim[4] = {addPoint(mesh, 1, 0, 0), addPoint(mesh, 0, 1, 0), addPoint(mesh, -1, 0, 0),
                         addPoint(mesh, 0, -1, 0)};
    // The centre comes first and the rim backwards, so neighbouring triangles use their shared
    // spoke in opposite directions and both are accepted.
    for (int k = 0; k < 4; ++k)
        ASSERT_NE(mesh.addTriangle(-1, centre, rim[(k + 1) % 4], rim[k], nullptr), -1);
    mesh.setBoundary();
    expectValid(mesh);

    HalfEdge* outer = mesh.getBoundary();
    const long vertices = mesh.getNumberOfVertices();
    // A result of 1 means refused. It holds for either side of a boundary edge and for null, and
    // nothing is removed.
    EXPECT_EQ(mesh.collapseEdge(outer, nullptr), 1);
    EXPECT_EQ(mesh.collapseEdge(outer->twin, nullptr), 1);
    EXPECT_EQ(mesh.collapseEdge(nullptr, nullptr), 1);
    EXPECT_EQ(mesh.getNumberOfVertices(), vertices);
    expectValid(mesh);
    // Every edge from the centre ends on the boundary: none may collapse.
    for (HalfEdge* h : mesh.outgoingHalfEdges(mesh.getPointerVertex(centre)))
        EXPECT_FALSE(mesh.isOkCollapse(h));
    EXPECT_FALSE(mesh.isOkCollapse(nullptr));
}

TEST(HalfMesh, TriangleQualityTests)
{
    felnHalfMesh mesh;
    const float h = std::sqrt(3.0f) / 2.0f;
    const long a = addPoint(mesh, 0, 0, 0), b = addPoint(mesh, 1, 0, 0), c = addPoint(mesh, 0.5f, h, 0);
    const long f = mesh.addTriangle(-1, a, b, c, nullptr);
    EXPECT_FALSE(mesh.isDegenerate(mesh.getPointerFace(f)->half));
    EXPECT_NEAR(mesh.computeArea(a, b, c), 0.5 * h, 1e-6);

    // Isoceles triangles of base 1 and height y: q = 4 sqrt(3) (y / 2) / (1 + 2 (1/4 + y^2)).
    // q = 0.49 at y = 0.2267...; just above it is not degenerate, just below it is.
    for (const auto& [height, degenerate] : {std::pair{0.2290f, false}, std::pair{0.2240f, true}})
    {
        // Height 0.2290 gives 0.7933 / 1.6049 = 0.494, and 0.2240 gives 0.7760 / 1.6004 = 0.485,
        // so the two lie close on either side of 0.49.
        felnHalfMesh flat;
        const long p = addPoint(flat, 0, 0, 0), q = addPoint(flat, 1, 0, 0), r = addPoint(flat, 0.5f, height, 0);
        const long face = flat.addTriangle(-1, p, q, r, nullptr);
        EXPECT_EQ(flat.isDegenerate(flat.getPointerFace(face)->half), degenerate) << height;
    }

    auto corner = [](double x, double y) {
        Point3D p;
        p.x = float(x);
        p.y = float(y);
        return p;
    };
    auto triangle = [&](double angleA, double angleB) {
        // Corner A at the origin, B at (1, 0), C where the two angles meet.
        const double ta = std::tan(angleA * M_PI / 180.0), tb = std::tan(angleB * M_PI / 180.0);
        // C lies on the lines from both corners: x tan A = (1 - x) tan B, solved for x. With 60
        // and 60 degrees x is 0.5 and the height 0.866.
        const double x = tb / (ta + tb);
        return std::array<Point3D, 3>{corner(0, 0), corner(1, 0), corner(x, x * ta)};
    };
    struct Case
    {
        double a, b;
        bool degenerate;
    };
    // The cases bracket two limits. A smallest angle of 15.5 degrees passes and 14 does not; a
    // largest of 144.5 (from 15.5 and 20) passes and 146 does not.
    for (const Case& c : {Case{60, 60, false}, Case{15.5, 20.0, false}, Case{14.0, 80.0, true},
                          Case{17.0, 17.0, true} /* largest 146 */, Case{20, 20, false}})
    {
        const auto t = triangle(c.a, c.b);
        EXPECT_EQ(felnHalfMesh::isDegenerate2(t[0], t[1], t[2]), c.degenerate) << c.a << " " << c.b;
    }
    // Collinear points and coincident corners are slivers.
    EXPECT_TRUE(felnHalfMesh::isDegenerate2(corner(0, 0), corner(1, 0), corner(2, 0)));
    EXPECT_TRUE(felnHalfMesh::isDegenerate2(corner(0, 0), corner(0, 0), corner(2, 1)));
}

TEST(HalfMesh, MissingIdsAreReportedAndAnsweredWithNull)
{
    felnHalfMesh mesh;
    // The stream is part of what is checked: this lookup writes to the error stream, the three
    // after it to standard output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(mesh.getVHalfdge(42), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "getVHalfdge 42 does not exist.\nVertex 42 does not exist.\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(mesh.getPointerEdge(7), nullptr);
    EXPECT_FALSE(mesh.setVGeneralPtr(3, nullptr));
    EXPECT_EQ(mesh.getFGeomPtr(9), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Edge 7 does not exist.\nVertex 3 does not exist.\nLoop 9 does not exist.\n");
    testing::internal::CaptureStderr();
    // Filled beforehand to show that a failed call neither clears the vector nor adds to it.
    std::vector<long> out{1};
    mesh.getFVertices(9, &out);
    EXPECT_EQ(out, std::vector<long>{1});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "9 is not a face.\n");
}

TEST(HalfMesh, SharedStorageKeepsMergedRecordsAlive)
{
    felnHalfMesh target;
    {
        auto source = sphere(0);
        // Has to happen before the source is destroyed at the end of this block, since its
        // vertices are entered in the target as pointers.
        target.shareStorage(*source);
        for (const auto& [id, v] : source->vertexMap())
            target.setHashVertices(id, v);
    }
    // The source is gone; its records are still there to read.
    for (const auto& [id, v] : target.vertexMap())
    {
        const Point3D* p = static_cast<const Point3D*>(v->GeomPtr);
        EXPECT_NEAR(std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z), 10.0f, 1e-4f);
    }
    EXPECT_EQ(target.getNumberOfVertices(), 12);
}

} // namespace
