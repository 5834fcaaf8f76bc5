// The numerical steps of manual CR by painting, without OpenGL: the stroke
// mask and its filled region, the grid step, the grid mesh under a painted
// region with an injected depth, the border smoothing and the hole filling.
#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"
#include "modules/visualization/submodules/CR/painting/CRPainting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace crpainting;

namespace
{
std::set<std::pair<int, int>> marked(const PaintMask& mask)
{
    std::set<std::pair<int, int>> pixels;
    for (int row = 0; row < mask.height(); ++row)
        for (int x = 0; x < mask.width(); ++x)
            if (mask.at(x, row))
                pixels.insert({x, row});
    return pixels;
}

long vertexAt(felnHalfMesh& mesh, float x, float y, float z)
{
    auto* p = mesh.newPoint();
    p->x = x;
    p->y = y;
    p->z = z;
    return mesh.addVertex(-1, p);
}

std::size_t faceCount(felnHalfMesh& mesh)
{
    std::vector<long> faces;
    mesh.getAllFaces(&faces);
    return faces.size();
}

/// The grid mesh of a mask filled over [x0, x1] x [y0, y1] on a 200 x 200 view,
/// every pixel at depth `depth` except those `deep` says.
int gridOf(felnHalfMesh& mesh, int x0, int x1, int y0, int y1, int step,
           const std::function<bool(int, int)>& deep = [](int, int) { return false; })
{
    PaintMask mask(200, 200);
    for (int row = y0; row <= y1; ++row)
        for (int x = x0; x <= x1; ++x)
            mask.set(x, row);
    return buildGridMesh(
        mesh, mask, step, [&](int x, int y) { return deep(x, y) ? 0.9f : 0.3f; },
        [](int x, int y, float d) { return glm::vec3(x / 100.0f - 1.0f, y / 100.0f - 1.0f, 2.0f * d - 1.0f); });
}
} // namespace

TEST(PaintMask, AMoveMarksThePointerAndTheWalkFromThePreviousPoint)
{
    PaintMask mask(50, 100);
    ASSERT_TRUE(mask.markMove(10.0f, 10.0f, 15, 12));
    const std::set<std::pair<int, int>> expected = {{15, 88}, {11, 89}, {12, 88}, {13, 88}, {14, 88}};
    EXPECT_EQ(marked(mask), expected);
    // Moves off the mask change nothing (x = -1, y = -1, y = 0, x = width, y > height).
    for (const auto& p : std::vector<std::pair<int, int>>{{-1, 20}, {20, -1}, {20, 0}, {50, 20}, {20, 101}})
        EXPECT_FALSE(mask.markMove(15.0f, 12.0f, p.first, p.second)) << p.first << ", " << p.second;
    EXPECT_EQ(marked(mask), expected);
    // y = height is the bottom row 0.
    EXPECT_TRUE(mask.markMove(3.0f, 100.0f, 3, 100));
    EXPECT_TRUE(mask.at(3, 0));
}

TEST(PaintMask, AMaskOfTheStrokeTimeSizeNeverWritesOutsideItself)
{
    // The view grew during the stroke: positions beyond the press-time size are refused,
    // and a walk from a point off the mask marks only what lies on it.
    PaintMask mask(40, 30);
    EXPECT_FALSE(mask.markMove(10.0f, 10.0f, 60, 10));
    EXPECT_TRUE(mask.markMove(80.0f, 10.0f, 30, 10));
    const auto pixels = marked(mask);
    for (const auto& p : pixels)
    {
        EXPECT_LT(p.first, 40);
        EXPECT_LT(p.second, 30);
    }
    EXPECT_EQ(pixels.size(), 10u); // x 30 .. 39 on row 20
    EXPECT_EQ(mask.bytes().size(), 40u * 30u);
}

TEST(PaintMask, FillingARectangleOutlineGivesTheRectangle)
{
    PaintMask mask(30, 30);
    for (int x = 5; x <= 20; ++x)
    {
        mask.set(x, 4);
        mask.set(x, 17);
    }
    for (int row = 4; row <= 17; ++row)
    {
        mask.set(5, row);
        mask.set(20, row);
    }
    mask.set(27, 27); // a lone pixel stays one pixel
    mask.fillRegion();
    for (int row = 0; row < 30; ++row)
        for (int x = 0; x < 30; ++x)
        {
            const bool inside = x >= 5 && x <= 20 && row >= 4 && row <= 17;
            EXPECT_EQ(mask.at(x, row), inside || (x == 27 && row == 27)) << x << ", " << row;
        }
}

TEST(PaintGrid, StepFollowsTheViewportHeight)
{
    const std::pair<float, int> cases[] = {{100, 15}, {499, 15}, {501, 20}, {900, 20}, {901, 25},
                                           {1024, 25}, {1025, 30}, {2000, 30}};
    for (const auto& c : cases)
        EXPECT_EQ(gridStep(c.first), c.second) << c.first;
}

TEST(PaintGrid, FourByFourGridPointsGiveSixteenVerticesAndEighteenFaces)
{
    felnHalfMesh mesh;
    // Grid points every 20 pixels: 40, 60, 80, 100 on both axes.
    EXPECT_EQ(gridOf(mesh, 40, 100, 40, 100, 20), 18);
    EXPECT_EQ(mesh.getNumberOfVertices(), 16);
    EXPECT_EQ(faceCount(mesh), 18u);
    const felnHalfMeshReport report = checkHalfMesh(mesh);
    EXPECT_TRUE(report.problems.empty());
    // The faces face the viewer (+z): their cycle runs counter-clockwise on screen.
    mesh.computeNormals();
    std::vector<long> faces;
    mesh.getAllFaces(&faces);
    for (long f : faces)
        EXPECT_GT(mesh.getFGeomPtr(f)->nz, 0.0f) << f;
    // 3 x 3 grid points: 8 faces.
    felnHalfMesh small;
    EXPECT_EQ(gridOf(small, 40, 80, 40, 80, 20), 8);
}

TEST(PaintGrid, AnEmptyGridPointGetsTheMeanOfItsFourNeighbours)
{
    felnHalfMesh mesh;
    // The grid point (60, 60) sees no surface (depth 0.9).
    EXPECT_EQ(gridOf(mesh, 40, 100, 40, 100, 20, [](int x, int y) { return x == 60 && y == 60; }), 18);
    EXPECT_EQ(mesh.getNumberOfVertices(), 16);
    // On the first grid row nothing is filled: (60, 40) stays a hole in the grid.
    felnHalfMesh first;
    gridOf(first, 40, 100, 40, 100, 20, [](int x, int y) { return x == 60 && y == 40; });
    // Both triangles of the cell to its left and the first of its own are
    // missing; the corner (40, 40) is then in no triangle and is no vertex
    // (a loose vertex would make the mesh invalid).
    EXPECT_EQ(first.getNumberOfVertices(), 14);
    EXPECT_EQ(faceCount(first), 15u);
    const felnHalfMeshReport report = checkHalfMesh(first);
    EXPECT_TRUE(report.valid) << (report.problems.empty() ? "" : report.problems.front());
}

/// The grid mesh of the mask over [x0, x1] x [y0, y1] on a 200 x 200 view
/// whose pixel (x, y) at depth d lies at view point (x, y, d) scaled to the
/// square [-1, 1]^2 x [-1, 1] (the viewer at -z); `depthAt` gives the depth.
int gridOver(felnHalfMesh& mesh, int x0, int x1, int y0, int y1, int step, const std::function<float(int, int)>& depthAt,
             GridCount* counted)
{
    PaintMask mask(200, 200);
    for (int row = y0; row <= y1; ++row)
        for (int x = x0; x <= x1; ++x)
            mask.set(x, row);
    return buildGridMesh(
        mesh, mask, step, depthAt,
        [](int x, int y, float d) { return glm::vec3(x / 100.0f - 1.0f, y / 100.0f - 1.0f, 2.0f * d - 1.0f); }, {},
        counted);
}

TEST(PaintGrid, ASampleStandingOffItsNeighboursSurfaceIsNoVertexAndIsFilled)
{
    // 6 x 6 grid points every 20 pixels (0.2 view units) on a plane at
    // depth 0.3; the ray of one grid point meets a speck a grid step in
    // front of it: inside the region, on its edge, at its corner.
    struct Case
    {
        int x, y;
        std::size_t vertices; // a corner's grid point cannot be filled
    };
    for (const Case& c : {Case{80, 80, 36}, Case{40, 100, 36}, Case{140, 120, 36}, Case{40, 40, 35}})
    {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        felnHalfMesh mesh;
        GridCount counted;
        gridOver(mesh, 40, 140, 40, 140, 20, [&](int x, int y) { return x == c.x && y == c.y ? 0.2f : 0.3f; },
                 &counted);
        EXPECT_EQ(counted.outliers, 1);
        EXPECT_EQ(counted.onSurface, 35);
        std::vector<long> ids;
        mesh.getAllVertices(&ids);
        for (long id : ids)
            EXPECT_NEAR(mesh.getVGeomPtr(id)->z, -0.4f, 1e-5f) << "every vertex on the plane";
        EXPECT_EQ(ids.size(), c.vertices);
        const felnHalfMeshReport report = checkHalfMesh(mesh);
        EXPECT_TRUE(report.valid);
        EXPECT_EQ(report.boundaryLoops, 1);
    }
    // A sample a twentieth of a grid step out is the surface's own
    // unevenness: kept.
    felnHalfMesh near;
    GridCount counted;
    gridOver(near, 40, 140, 40, 140, 20, [](int x, int y) { return x == 80 && y == 80 ? 0.295f : 0.3f; }, &counted);
    EXPECT_EQ(counted.outliers, 0);
    EXPECT_EQ(counted.onSurface, 36);
}

TEST(PaintGrid, SteepAndCurvedSurfacesKeepEverySample)
{
    // Real surfaces are not taken for specks: a plane rising towards the
    // viewer by two grid steps per step, and a cylinder seen up to its
    // outline, where its depth changes fastest.
    struct Case
    {
        const char* name;
        int x0, x1;
        std::function<float(int, int)> depth;
    };
    const Case cases[] = {
        {"steep plane", 40, 80, [](int x, int) { return 0.4f - 0.0099f * float(x - 40); }},
        {"cylinder", 40, 160, [](int x, int) {
             const float u = x / 100.0f - 1.0f; // across its axis, radius 0.6
             const float h = std::sqrt(std::max(0.0f, 0.36f - u * u));
             return 0.4f * (1.0f - h / 0.6f); // 0 on its top, 0.4 at its outline
         }}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        felnHalfMesh mesh;
        GridCount counted;
        gridOver(mesh, c.x0, c.x1, 40, 140, 10, c.depth, &counted);
        EXPECT_EQ(counted.outliers, 0);
        EXPECT_EQ(counted.onSurface, counted.painted);
    }
}

TEST(PaintGrid, GapsAreFilledOnlyInsideThePaintedRegionAndNearItsVertices)
{
    // An L-shaped region: the grid points in the notch between its arms have
    // grid vertices right, left, above and below along their rows and
    // columns, but lie outside the region: no vertex there.
    PaintMask mask(200, 200);
    for (int row = 20; row <= 160; ++row)
        for (int x = 20; x <= 160; ++x)
            if (x <= 60 || row <= 60)
                mask.set(x, row);
    felnHalfMesh mesh;
    buildGridMesh(mesh, mask, 20, [](int, int) { return 0.3f; },
                  [](int x, int y, float d) { return glm::vec3(x / 100.0f - 1.0f, y / 100.0f - 1.0f, 2.0f * d - 1.0f); });
    std::vector<long> ids;
    mesh.getAllVertices(&ids);
    for (long id : ids)
    {
        const auto* p = mesh.getVGeomPtr(id);
        const float x = (p->x + 1.0f) * 100.0f, y = (p->y + 1.0f) * 100.0f;
        EXPECT_TRUE(x <= 60.5f || y <= 60.5f) << x << ", " << y;
    }
    // The arms' grid points: 3 columns of 8 and 5 more columns of 3.
    EXPECT_EQ(ids.size(), 39u);

    // Runs of samples too deep across a row: two are filled from the
    // vertices beside them; of four, none has vertices within two steps on
    // both sides.
    for (const auto& [last, filled] : std::vector<std::pair<int, bool>>{{80, true}, {120, false}})
    {
        SCOPED_TRACE(last);
        felnHalfMesh runs;
        gridOver(runs, 20, 160, 20, 160, 20,
                 [last = last](int x, int y) { return y == 80 && x >= 60 && x <= last ? 0.9f : 0.3f; }, nullptr);
        int onTheRun = 0;
        std::vector<long> all;
        runs.getAllVertices(&all);
        for (long id : all)
        {
            const auto* p = runs.getVGeomPtr(id);
            const float x = (p->x + 1.0f) * 100.0f, y = (p->y + 1.0f) * 100.0f;
            // A filled vertex lies at its neighbours' mean, off its grid
            // point when they are not equally far: within half a step.
            if (std::fabs(y - 80.0f) < 0.5f && x > 50.0f && x < last + 10.0f)
            {
                ++onTheRun;
                EXPECT_NEAR(p->z, -0.4f, 1e-5f);
            }
        }
        EXPECT_EQ(onTheRun, filled ? (last - 60) / 20 + 1 : 0);
    }
}

TEST(PaintSmoothing, BorderVerticesMoveHalfwayToTheirNeighboursMean)
{
    felnHalfMesh mesh;
    gridOf(mesh, 40, 100, 40, 100, 20);
    mesh.setBoundary();
    std::vector<long> vertices;
    mesh.getAllVertices(&vertices);
    std::vector<felnEntities::Point3D> before;
    for (long v : vertices)
        before.push_back(*mesh.getVGeomPtr(v));
    laplacianSmooth(mesh, 1);
    int moved = 0, inner = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i)
    {
        const auto* p = mesh.getVGeomPtr(vertices[i]);
        const bool changed = p->x != before[i].x || p->y != before[i].y;
        moved += changed;
        // The four inner grid points (0.6, 0.8 on both axes) never move.
        const bool isInner = (before[i].x > -0.5f && before[i].x < 0.0f) && (before[i].y > -0.5f && before[i].y < 0.0f);
        if (isInner)
        {
            ++inner;
            EXPECT_FALSE(changed);
        }
    }
    EXPECT_EQ(inner, 4);
    // Straight border points stay where they are (their mean is themselves); corners move.
    EXPECT_GT(moved, 0);
    EXPECT_LE(moved, 4);
    EXPECT_TRUE(checkHalfMesh(mesh).problems.empty());
}

TEST(PaintHoles, ATriangleHoleTakesOneEarAndASquareTwo)
{
    // The outer cycle of a lone triangle is a hole of three edges.
    felnHalfMesh triangle;
    const long a = vertexAt(triangle, 0, 0, 0), b = vertexAt(triangle, 1, 0, 0), c = vertexAt(triangle, 0, 1, 0);
    ASSERT_NE(triangle.addTriangle(-1, a, b, c, nullptr), -1);
    triangle.setBoundary();
    EXPECT_EQ(fillHoles(triangle, triangle.getBoundary()), 0);
    EXPECT_EQ(faceCount(triangle), 2u);
    // The hole is closed: a half-edge of a face returns at once.
    felnEntities::HalfEdge* inner = triangle.getPointerVertex(a)->half;
    ASSERT_NE(inner, nullptr);
    const std::size_t faces = faceCount(triangle);
    if (inner->loop->type != felnEntities::Loop::FACE)
        inner = inner->twin;
    EXPECT_EQ(fillHoles(triangle, inner), 0);
    EXPECT_EQ(faceCount(triangle), faces);

}

TEST(PaintHoles, ASquareHoleInsideAMeshTakesTwoEars)
{
    // A 4 x 4 grid of vertices with every cell triangulated but the middle one.
    felnHalfMesh mesh;
    long v[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            v[i][j] = vertexAt(mesh, float(i), float(j), 0.1f * float(i * j));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            if (i == 1 && j == 1)
                continue;
            ASSERT_NE(mesh.addTriangle(-1, v[i + 1][j], v[i][j], v[i][j + 1], nullptr), -1);
            ASSERT_NE(mesh.addTriangle(-1, v[i + 1][j + 1], v[i + 1][j], v[i][j + 1], nullptr), -1);
        }
    mesh.setBoundary();
    ASSERT_EQ(checkHalfMesh(mesh).boundaryLoops, 2);
    felnEntities::HalfEdge* hole = mesh.getOuterHalf(mesh.getVHalfdge(v[1][1]));
    ASSERT_NE(hole, nullptr);
    ASSERT_NE(hole->loop->type, felnEntities::Loop::FACE);
    EXPECT_EQ(fillHoles(mesh, hole), 0);
    EXPECT_EQ(faceCount(mesh), 18u);
    const felnHalfMeshReport report = checkHalfMesh(mesh);
    for (const std::string& problem : report.problems)
        ADD_FAILURE() << problem;
    EXPECT_EQ(report.boundaryLoops, 1);
    EXPECT_EQ(report.boundaryHalfEdges, 12);
}

TEST(PaintHoles, CollinearPointsRefuseEveryEar)
{
    felnHalfMesh line;
    const long a = vertexAt(line, 0, 0, 0), b = vertexAt(line, 1, 0, 0), c = vertexAt(line, 2, 0, 0);
    ASSERT_NE(line.addTriangle(-1, a, b, c, nullptr), -1);
    line.setBoundary();
    testing::internal::CaptureStdout();
    EXPECT_EQ(fillHoles(line, line.getBoundary()), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "ERRO: diagonal nao encontrada\n");
    EXPECT_EQ(faceCount(line), 1u);
}
