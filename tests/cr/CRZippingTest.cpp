// Joining a second painted mesh to the first without OpenGL: overlap found
// on depth maps drawn on the CPU, transitions, the cut, distances, bridges,
// merges, and the whole zipping with the previous mesh left untouched
// whenever it fails.
#include "tests/cr/CRPaintFixtures.h"

#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"
#include "modules/visualization/submodules/CR/painting/CRPainting.h"
#include "modules/visualization/submodules/CR/painting/CRZipping.h"

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace crpainting;
using felnEntities::HalfEdge;
using felnEntities::Loop;

namespace
{
constexpr int VIEW = 200;
constexpr int STEP = 10;

/// A 200 x 200 view looking down -z at the square [-1, 1]^2, pixel (x, y)
/// at (x / 100 - 1, y / 100 - 1).
ZipView testView()
{
    ZipView view;
    view.width = VIEW;
    view.height = VIEW;
    view.viewport = centredSquare(VIEW, VIEW);
    view.modelView = glm::mat4(1.0f);
    view.projection = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -2.0f, 2.0f);
    return view;
}

/// Depth map of the front faces (counter-clockwise in the window), drawn on
/// the CPU as the view would: pixel centres inside a triangle take its
/// interpolated window depth, the nearest wins.
DepthMapOf cpuDepthMaps(const ZipView& view)
{
    return [view](felnHalfMesh& mesh) {
        DepthMap depth(static_cast<std::size_t>(view.width) * view.height, 1.0f);
        const glm::mat4 mvp = view.mvp();
        std::vector<long> faces, corners;
        mesh.getAllFaces(&faces);
        for (long face : faces)
        {
            corners.clear();
            mesh.getFVertices(face, &corners);
            glm::vec3 w[3];
            for (int k = 0; k < 3; ++k)
            {
                const auto* p = mesh.getVGeomPtr(corners[static_cast<std::size_t>(k)]);
                w[k] = glProject(glm::vec3(p->x, p->y, p->z), mvp, view.viewport);
            }
            const float area = (w[1].x - w[0].x) * (w[2].y - w[0].y) - (w[2].x - w[0].x) * (w[1].y - w[0].y);
            if (area <= 0.0f)
                continue;  // back face, culled
            const int x0 = std::max(0, static_cast<int>(std::floor(std::min({w[0].x, w[1].x, w[2].x}))));
            const int x1 = std::min(view.width - 1, static_cast<int>(std::ceil(std::max({w[0].x, w[1].x, w[2].x}))));
            const int y0 = std::max(0, static_cast<int>(std::floor(std::min({w[0].y, w[1].y, w[2].y}))));
            const int y1 = std::min(view.height - 1, static_cast<int>(std::ceil(std::max({w[0].y, w[1].y, w[2].y}))));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                {
                    const float px = x + 0.5f, py = y + 0.5f;
                    auto edge = [&](const glm::vec3& a, const glm::vec3& b) {
                        return (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y);
                    };
                    const float l0 = edge(w[1], w[2]) / area, l1 = edge(w[2], w[0]) / area, l2 = edge(w[0], w[1]) / area;
                    if (l0 < 0.0f || l1 < 0.0f || l2 < 0.0f)
                        continue;
                    const float z = l0 * w[0].z + l1 * w[1].z + l2 * w[2].z;
                    float& d = depth[static_cast<std::size_t>(y) * view.width + x];
                    d = std::min(d, z);
                }
        }
        return depth;
    };
}

using Height = std::function<float(int x, int y)>;

/// The grid mesh (step 10) painted over the pixel rectangle [x0, x1] x [y0, y1],
/// lying at height z(x, y), with its border set, smoothed and its normals
/// computed, as a stroke leaves it.
std::shared_ptr<felnHalfMesh> stroke(int x0, int x1, int y0, int y1, const Height& z = [](int, int) { return 0.0f; },
                                     bool smooth = false)
{
    PaintMask mask(VIEW, VIEW);
    for (int row = y0; row <= y1; ++row)
        for (int x = x0; x <= x1; ++x)
            mask.set(x, row);
    auto mesh = std::make_shared<felnHalfMesh>();
    buildGridMesh(
        *mesh, mask, STEP, [](int, int) { return 0.3f; },
        [&](int x, int y, float) { return glm::vec3(x / 100.0f - 1.0f, y / 100.0f - 1.0f, z(x, y)); });
    mesh->setBoundary();
    if (smooth)
        laplacianSmooth(*mesh, 2);
    mesh->computeNormals();
    return mesh;
}

std::size_t zippedFaceCount(felnHalfMesh& mesh)
{
    std::vector<long> faces;
    mesh.getAllFaces(&faces);
    return faces.size();
}

/// Everything a mesh holds, record addresses included, as comparable lines.
std::vector<std::string> snapshot(const felnHalfMesh& mesh)
{
    std::vector<std::string> lines;
    auto id = [](const felnEntities::Vertex* v) { return v != nullptr ? v->id : -2L; };
    auto half = [&](const HalfEdge* h) {
        std::ostringstream s;
        if (h == nullptr)
            return std::string("none");
        s << h << ":" << id(h->origin) << ">" << (h->twin != nullptr ? id(h->twin->origin) : -3L) << " n" << h->next
          << " p" << h->prev << " t" << h->twin << " l" << h->loop << " e" << h->edge;
        return s.str();
    };
    for (const auto& [key, v] : mesh.vertexMap())
    {
        std::ostringstream s;
        s << "v " << key << " " << v << " " << half(v->half) << " b" << int(v->isBoundary);
        if (const auto* p = static_cast<const felnEntities::Point3D*>(v->GeomPtr))
            s << " " << p->x << " " << p->y << " " << p->z << " " << p->nx << " " << p->ny << " " << p->nz;
        lines.push_back(s.str());
    }
    for (const auto& [key, e] : mesh.edgeMap())
        lines.push_back("e " + std::to_string(key) + " " + half(e->half) + " " + half(e->half ? e->half->twin : nullptr));
    for (const auto& [key, f] : mesh.faceMap())
    {
        std::ostringstream s;
        s << "f " << key << " " << f << " t" << f->type << " a" << int(f->active) << " " << half(f->half);
        if (f->half != nullptr && f->type == Loop::FACE)
            s << " " << half(f->half->next) << " " << half(f->half->prev);
        if (const auto* n = static_cast<const felnEntities::Point3D*>(f->GeomPtr))
            s << " " << n->nx << " " << n->ny << " " << n->nz;
        lines.push_back(s.str());
    }
    lines.push_back("outer " + half(mesh.getBoundary()));
    return lines;
}

void expectValid(const felnHalfMesh& mesh, long boundaryLoops)
{
    const felnHalfMeshReport report = checkHalfMesh(mesh);
    for (const std::string& problem : report.problems)
        ADD_FAILURE() << problem;
    EXPECT_TRUE(report.valid);
    EXPECT_EQ(report.boundaryLoops, boundaryLoops);
}

std::set<long> overlapOf(felnHalfMesh& mesh, felnHalfMesh& other, const ZipView& view)
{
    std::set<long> faces;
    findOverlappedFaces(mesh, cpuDepthMaps(view)(other), view, faces);
    return faces;
}

/// Centre of a face in pixels.
glm::vec2 centreOf(felnHalfMesh& mesh, long face)
{
    std::vector<long> c;
    mesh.getFVertices(face, &c);
    glm::vec2 sum(0.0f);
    for (long v : c)
        sum += glm::vec2(mesh.getVGeomPtr(v)->x, mesh.getVGeomPtr(v)->y);
    return (sum / 3.0f + 1.0f) * 100.0f;
}

/// A steep fold beyond x = 160: the longest face edges of the new mesh are
/// long enough to reach across the one-cell gap the cut leaves.
float fold(int x, int)
{
    return x > 160 ? 0.5f * static_cast<float>(x - 160) / STEP : 0.0f;
}
} // namespace

// ------------------------------------------------------------------ overlap

TEST(ZipOverlap, VisibilityFollowsTheNormalInEyeSpace)
{
    struct Case
    {
        glm::vec3 normal;
        glm::mat4 modelView;
        bool visible;
    };
    const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f));
    const std::vector<Case> cases = {
        {{0, 0, 1}, glm::mat4(1.0f), true},   // towards the viewer
        {{0, 0, -1}, glm::mat4(1.0f), false}, // away
        {{1, 0, 0}, glm::mat4(1.0f), false},  // edge-on is not towards the viewer
        {{0, 0, 0}, glm::mat4(1.0f), true},   // no normal: counts as visible
        {{0, 0, 1}, turned, false},           // the view turned half round
        {{0, 0, -1}, turned, true},
    };
    for (const Case& c : cases)
    {
        ZipView view = testView();
        view.modelView = c.modelView;
        felnEntities::Point3D g;
        g.nx = c.normal.x;
        g.ny = c.normal.y;
        g.nz = c.normal.z;
        EXPECT_EQ(isVisible(&g, view), c.visible) << c.normal.x << " " << c.normal.y << " " << c.normal.z;
    }
    EXPECT_FALSE(isVisible(nullptr, testView()));
}

TEST(ZipOverlap, ASegmentLiesOnTheDepthMapOnlyWithinOnePixelAndAHundredthInDepth)
{
    const ZipView view = testView();
    // The other mesh covers pixels 100 .. 139 at depth 0.5 (z = 0).
    auto other = stroke(100, 140, 40, 100);
    const DepthMap depth = cpuDepthMaps(view)(*other);
    ASSERT_NEAR(depth[50 * VIEW + 120], 0.5f, 1e-6f);
    ASSERT_EQ(depth[50 * VIEW + 99], 1.0f);
    auto point = [](float px, float py, float z) {
        felnEntities::Point3D p;
        p.x = px / 100.0f - 1.0f;
        p.y = py / 100.0f - 1.0f;
        p.z = z;
        return p;
    };
    struct Case
    {
        felnEntities::Point3D p, q;
        bool on;
        const char* what;
    };
    const std::vector<Case> cases = {
        {point(110, 50, 0), point(130, 50, 0), true, "inside, same depth"},
        {point(110, 50, 0.1f), point(130, 50, 0.1f), false, "inside, 0.025 nearer in window depth"},
        {point(110, 50, 0.03f), point(130, 50, 0.03f), true, "inside, 0.0075 nearer"},
        {point(99, 50, 0), point(99, 80, 0), true, "one pixel beside the covered column"},
        {point(97.5f, 50, 0), point(97.5f, 80, 0), false, "more than one pixel beside it"},
        {point(60, 50, 0), point(99.9f, 50, 0), false, "ends short of it: the end point is not sampled"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isEdgeOverOverlappedFaces(&c.p, &c.q, depth, view), c.on) << c.what;
}

TEST(ZipOverlap, TransitionsCountTheBeginningsAndEndsOfOverlappedBorderRuns)
{
    const ZipView view = testView();
    auto base = stroke(20, 120, 40, 100);
    struct Case
    {
        const char* what;
        std::shared_ptr<felnHalfMesh> other;
        int count;
    };
    const std::vector<Case> cases = {
        {"over the right end: one run", stroke(100, 180, 20, 120), 2},
        {"across the middle: a run on each long side", stroke(60, 80, 0, 140), 4},
        {"far away: none", stroke(150, 190, 150, 190), 0},
        {"inside, off the border: none", stroke(50, 70, 60, 80), 0},
    };
    for (const Case& c : cases)
    {
        HalfEdge *start = nullptr, *end = nullptr;
        const std::set<long> overlapped = overlapOf(*base, *c.other, view);
        EXPECT_EQ(transition_vertices(*base, overlapped, view, start, end), c.count) << c.what;
        if (c.count == 2)
        {
            ASSERT_NE(start, nullptr);
            ASSERT_NE(end, nullptr);
            // start lies before the run, end after it; both on the outer loop, faces inside not overlapped.
            EXPECT_EQ(overlapped.count(start->twin->loop->id), 0u);
            EXPECT_EQ(overlapped.count(end->twin->loop->id), 0u);
            EXPECT_EQ(overlapped.count(start->next->twin->loop->id), 1u);
            EXPECT_EQ(overlapped.count(end->prev->twin->loop->id), 1u);
        }
    }
}

TEST(ZipOverlap, ARunOfOneBorderFaceGivesOneTransition)
{
    const ZipView view = testView();
    auto mesh = stroke(20, 60, 40, 80);
    // One face with a single border edge (not a corner face), its neighbours
    // along the border in other faces.
    HalfEdge* border = mesh->getBoundary();
    for (int k = 0; k < 100; ++k, border = border->next)
        if (border->next->twin->loop != border->twin->loop && border->prev->twin->loop != border->twin->loop)
            break;
    ASSERT_NE(border->next->twin->loop, border->twin->loop);
    ASSERT_NE(border->prev->twin->loop, border->twin->loop);
    const std::set<long> one = {border->twin->loop->id};
    HalfEdge *start = nullptr, *end = nullptr;
    EXPECT_EQ(transition_vertices(*mesh, one, view, start, end), 1);
    EXPECT_EQ(start, border->prev);
    EXPECT_EQ(end, nullptr);
}

TEST(ZipOverlap, AMeshSeenFromBehindHasNoOverlapAndNoTransitions)
{
    ZipView view = testView();
    auto base = stroke(20, 120, 40, 100);
    auto other = stroke(100, 180, 20, 120);
    const DepthMap depth = cpuDepthMaps(testView())(*other);
    view.modelView = glm::rotate(glm::mat4(1.0f), 3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f));
    std::set<long> overlapped;
    findOverlappedFaces(*base, depth, view, overlapped);
    EXPECT_TRUE(overlapped.empty());
    // Even a full set gives no transition: no border vertex faces the viewer.
    std::vector<long> all;
    base->getAllFaces(&all);
    HalfEdge *start = nullptr, *end = nullptr;
    EXPECT_EQ(transition_vertices(*base, std::set<long>(all.begin(), all.end()), view, start, end), 0);
}

TEST(ZipTrim, CuttingAStripAlongTheBorderKeepsItsInnerRowAndRelinksTheOuterLoop)
{
    const ZipView view = testView();
    auto mesh = stroke(20, 120, 40, 100);  // 11 x 7 vertices, 120 faces
    auto other = stroke(100, 180, 20, 120);
    const std::set<long> overlapped = overlapOf(*mesh, *other, view);
    // The three right-hand columns of cells (x from 90 to 120) lie on the other mesh.
    ASSERT_EQ(overlapped.size(), 36u);
    for (long face : overlapped)
        EXPECT_GT(centreOf(*mesh, face).x, 90.0f);
    HalfEdge *a = nullptr, *b = nullptr;
    ASSERT_EQ(transition_vertices(*mesh, overlapped, view, a, b), 2);

    testing::internal::CaptureStdout();
    EXPECT_EQ(removeOverlappedFaces(*mesh, a, b, overlapped), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(zippedFaceCount(*mesh), 84u);
    EXPECT_EQ(mesh->getNumberOfVertices(), 8 * 7);
    expectValid(*mesh, 1);
    // The outer loop runs a, the new border at x = 90 (six edges), b.
    EXPECT_EQ(mesh->getBoundary(), a);
    HalfEdge* h = a->next;
    for (int k = 0; k < 6; ++k, h = h->next)
        EXPECT_NEAR(mesh->getVGeomPtr(h->origin->id)->x, -0.1f, 1e-6f) << k;
    EXPECT_EQ(h, b);
    for (long v : {a->next->origin->id, b->origin->id})
        EXPECT_NEAR(mesh->getVGeomPtr(v)->x, -0.1f, 1e-6f);
}

TEST(ZipTrim, AnOverlapAroundAKeptIslandIsRefusedAndNothingIsRemoved)
{
    const ZipView view = testView();
    // A dent of 3 x 3 vertices lies deeper than the other mesh: its inner faces are not on it.
    auto mesh = stroke(20, 120, 40, 100,
                       [](int x, int y) { return x >= 90 && x <= 110 && y >= 60 && y <= 80 ? -0.1f : 0.0f; });
    auto other = stroke(70, 180, 20, 120);
    const std::set<long> overlapped = overlapOf(*mesh, *other, view);
    HalfEdge *a = nullptr, *b = nullptr;
    ASSERT_EQ(transition_vertices(*mesh, overlapped, view, a, b), 2);
    const auto before = snapshot(*mesh);
    testing::internal::CaptureStdout();
    EXPECT_EQ(removeOverlappedFaces(*mesh, a, b, overlapped), 2);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Inconsistencia!\nnumber vertices:", 0), 0u) << printed;
    EXPECT_NE(printed.find(" vNotRemove:"), std::string::npos);
    // Only vertex `half` fields may have moved, each still leaving its vertex.
    EXPECT_EQ(zippedFaceCount(*mesh), 120u);
    EXPECT_EQ(mesh->getNumberOfVertices(), 77);
    expectValid(*mesh, 1);
}

// ---------------------------------------------------------------- distances

TEST(ZipDistances, PointToSegmentAndNearestSegmentOfAStretch)
{
    felnHalfMesh mesh;
    auto at = [&](float x, float y) {
        auto* p = mesh.newPoint();
        p->x = x;
        p->y = y;
        return mesh.addVertex(-1, p);
    };
    const long a = at(0, 0), b = at(1, 0), c = at(1, 1), d = at(2, 3);
    ASSERT_NE(mesh.addTriangle(-1, a, b, c, nullptr), -1);
    const long lone = at(3, 0);
    EXPECT_FLOAT_EQ(distanceVertice2Vertice(mesh, a, c), std::sqrt(2.0f));
    testing::internal::CaptureStdout();
    EXPECT_EQ(distanceVertice2Vertice(mesh, a, 999999999L), -1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "distanceVertice2Vertice pv: getGeomPtr\n");
    EXPECT_FLOAT_EQ(computeDistanceTolerance(mesh), std::sqrt(2.0f));

    mesh.setBoundary();
    HalfEdge* ab = mesh.findHalfEdge(a, b);  // segment ends: h.prev.origin -> h.origin
    ASSERT_NE(ab, nullptr);
    HalfEdge* probe = mesh.addHalfEdge(d, lone);
    ASSERT_NE(probe, nullptr);
    HalfEdge* h = ab->next;  // the segment a -> b
    struct Case
    {
        float x, y, distance;
    };
    for (const Case& k : std::vector<Case>{{0.5f, 2.0f, 2.0f}, {3.0f, 0.0f, 2.0f}, {-3.0f, -4.0f, 5.0f}})
    {
        mesh.getVGeomPtr(d)->x = k.x;
        mesh.getVGeomPtr(d)->y = k.y;
        EXPECT_FLOAT_EQ(distanceEdge2Vertice(mesh, probe, h), k.distance) << k.x << ", " << k.y;
    }
    // A stretch that starts and ends at one vertex holds nothing.
    EXPECT_EQ(minDistanceEdge2Vertice(mesh, probe, h, h, 100.0f), nullptr);
    // The nearest segment under the limit, walking back from start to end.
    mesh.getVGeomPtr(d)->x = 0.5f;
    mesh.getVGeomPtr(d)->y = -0.25f;
    EXPECT_EQ(minDistanceEdge2Vertice(mesh, probe, h->next, h->prev, 100.0f), h);
    EXPECT_EQ(minDistanceEdge2Vertice(mesh, probe, h->next, h->prev, 0.25f), nullptr);  // strict limit
}

// ------------------------------------------------------------------ merging

namespace
{
/// A row of n unit cells from x = x0, bottom border at y = y0 when `up`, top
/// border at y0 otherwise; faces towards +z. `near` gets the vertices on y0.
void strip(felnHalfMesh& mesh, int n, float x0, float y0, bool up, std::vector<long>& near)
{
    const float far = up ? y0 + 1.0f : y0 - 1.0f;
    std::vector<long> other;
    near.clear();
    for (int i = 0; i <= n; ++i)
        for (auto [row, y] : {std::pair<std::vector<long>*, float>{&near, y0}, {&other, far}})
        {
            auto* p = mesh.newPoint();
            p->x = x0 + static_cast<float>(i);
            p->y = y;
            row->push_back(mesh.addVertex(-1, p));
        }
    const std::vector<long>& lower = up ? near : other;
    const std::vector<long>& upper = up ? other : near;
    for (int i = 0; i < n; ++i)
    {
        // Counter-clockwise seen from +z (the cycle runs a -> c -> b).
        ASSERT_NE(mesh.addTriangle(-1, lower[i + 1], lower[i], upper[i], nullptr), -1);
        ASSERT_NE(mesh.addTriangle(-1, upper[i + 1], lower[i + 1], upper[i], nullptr), -1);
    }
    mesh.setBoundary();
    mesh.computeNormals();
}

/// The border half-edges along a row of vertices, first and last in the
/// direction the outer loop runs.
std::pair<HalfEdge*, HalfEdge*> borderChain(felnHalfMesh& mesh, const std::vector<long>& row)
{
    const std::size_t n = row.size() - 1;
    HalfEdge* forward = mesh.findHalfEdge(row[0], row[1]);
    if (forward != nullptr && forward->loop == mesh.getOuterLoop())
        return {forward, mesh.findHalfEdge(row[n - 1], row[n])};
    return {mesh.findHalfEdge(row[n], row[n - 1]), mesh.findHalfEdge(row[1], row[0])};
}
} // namespace

TEST(ZipMerge, TwoFacingBordersATenthApartAreBridgedMergedAndClosed)
{
    ZipView view = testView();
    // Base: 6 cells below y = 0; other: 4 cells above y = 0.1, from x = 1.
    felnHalfMesh base, other;
    std::vector<long> baseTop, otherBottom;
    strip(base, 6, 0.0f, 0.0f, false, baseTop);
    strip(other, 4, 1.0f, 0.1f, true, otherBottom);
    const auto [s1, e1] = borderChain(base, baseTop);
    const auto [s2, e2] = borderChain(other, otherBottom);
    ASSERT_TRUE(s1 && e1 && s2 && e2);
    ASSERT_EQ(s1->loop, base.getOuterLoop());
    ASSERT_EQ(s2->loop, other.getOuterLoop());

    EXPECT_EQ(linkMeshes(base, other, s1, e1, s2, e2, view, KeptSide::BASE), 0);
    expectValid(base, 1);
    // The 12 + 8 faces of the strips and the gap between them closed.
    EXPECT_GT(zippedFaceCount(base), 20u);
    // Merged pairs took the other side's vertices away; every vertex left on
    // the seam lies between the two rows.
    EXPECT_LT(base.getNumberOfVertices(), 14 + 10);
    for (const auto& [id, v] : base.vertexMap())
    {
        const auto* p = static_cast<const felnEntities::Point3D*>(v->GeomPtr);
        EXPECT_TRUE(p->y <= -1.0f + 1e-6f || p->y >= 1.1f - 1e-6f || (p->y >= -1e-6f && p->y <= 0.1f + 1e-6f))
            << id << ": " << p->y;
    }
}

namespace
{
/// Two strips of n cells in one mesh, facing each other a tenth apart, and
/// the two bridges that close the gap between them into one cycle:
/// t0 -> ... -> tn, tn -> un, un -> ... -> u0, u0 -> t0.
struct Gap
{
    felnHalfMesh mesh;
    std::vector<long> t, u;
    std::vector<HalfEdge*> base, other;  // base[i]: t_i -> t_i+1; other[i]: u_i+1 -> u_i
    HalfEdge* right = nullptr;            // tn -> un
    HalfEdge* left = nullptr;             // u0 -> t0

    explicit Gap(int n)
    {
        strip(mesh, n, 0.0f, 0.0f, false, t);
        strip(mesh, n, 0.0f, 0.1f, true, u);
        for (int i = 0; i < n; ++i)
        {
            base.push_back(mesh.findHalfEdge(t[i], t[i + 1]));
            other.push_back(mesh.findHalfEdge(u[i + 1], u[i]));
        }
        right = addEdge(mesh, base.back()->next, other.back());
        left = addEdge(mesh, other.front()->next, base.front());
    }
};

int cycleLength(HalfEdge* h)
{
    int n = 0;
    HalfEdge* g = h;
    do
    {
        ++n;
        g = g->next;
    } while (g != h && n < 1000);
    return n;
}
} // namespace

TEST(ZipMerge, BridgesCloseTheGapBetweenTwoStripsIntoOneCycle)
{
    Gap gap(3);
    for (HalfEdge* h : gap.base)
        ASSERT_EQ(h->loop, gap.mesh.getOuterLoop());
    for (HalfEdge* h : gap.other)
        ASSERT_EQ(h->loop, gap.mesh.getOuterLoop());
    ASSERT_NE(gap.right, nullptr);
    ASSERT_NE(gap.left, nullptr);
    EXPECT_EQ(cycleLength(gap.left), 8);
    EXPECT_EQ(gap.left->next, gap.base.front());
    EXPECT_EQ(gap.base.back()->next, gap.right);
    EXPECT_EQ(gap.right->next, gap.other.back());
    EXPECT_EQ(gap.other.front()->next, gap.left);
    // Both borders and the two bridges: the mesh is valid with two boundary cycles.
    expectValid(gap.mesh, 2);
}

TEST(ZipMerge, MergesSplitTheGapAndOnlySplitsAfterTheFirstAddHoles)
{
    struct Case
    {
        const char* what;
        int cells;
        std::vector<int> merges;  // base[i] with other[i]
        std::size_t holes;
        long vertices;            // after the merges
    };
    const std::vector<Case> cases = {
        {"one merge in the middle splits the gap in two: no hole recorded", 3, {1}, 0, 4 * 4 - 2},
        {"a second, separate split records a hole", 6, {1, 4}, 1, 4 * 7 - 4},
        {"a second merge two edges on joins the edge pair between them", 5, {1, 3}, 0, 4 * 6 - 4},
    };
    for (const Case& c : cases)
    {
        Gap gap(c.cells);
        std::vector<HalfEdge*> holes = {gap.left, gap.right};
        int split = 0;
        HalfEdge* lastSplit = nullptr;
        for (int i : c.merges)
        {
            lastSplit = gap.other[static_cast<std::size_t>(i)]->next;
            mergeEdge(gap.mesh, gap.base[static_cast<std::size_t>(i)], gap.other[static_cast<std::size_t>(i)], holes,
                      split);
        }
        EXPECT_EQ(split, 1) << c.what;
        ASSERT_EQ(holes.size(), 2 + c.holes) << c.what;
        if (c.holes == 1)
        {
            EXPECT_EQ(holes.back(), lastSplit) << c.what;
        }
        EXPECT_EQ(gap.mesh.getNumberOfVertices(), c.vertices) << c.what;
        // The other side's vertices of each merged pair are gone into the base's.
        for (int i : c.merges)
        {
            EXPECT_EQ(gap.mesh.vertexMap().count(gap.u[static_cast<std::size_t>(i)]), 0u) << c.what;
            EXPECT_EQ(gap.mesh.vertexMap().count(gap.u[static_cast<std::size_t>(i + 1)]), 0u) << c.what;
        }
        // What is left of the gap closes into one surface with one border.
        for (HalfEdge* h : holes)
            EXPECT_EQ(fillHoles(gap.mesh, h), 0) << c.what;
        expectValid(gap.mesh, 1);
    }
}

TEST(ZipMerge, AGapWithoutAreaIsClosedFlatAndAGapWithAreaIsLeft)
{
    // A ring of six triangles round a triangular gap; the gap's corners
    // either coincide in two (both strokes sampled one grid point) or stand
    // on one line, or span an area.
    struct Case
    {
        const char* name;
        float inner[3][2];
        bool closed;
    };
    const Case cases[] = {{"two corners in one place", {{1.5f, 1.0f}, {2.5f, 1.0f}, {1.5f, 1.0f}}, true},
                          {"corners on one line", {{1.5f, 1.0f}, {2.5f, 1.0f}, {2.0f, 1.0f}}, true},
                          {"a gap with area", {{1.5f, 1.0f}, {2.5f, 1.0f}, {2.0f, 1.8f}}, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        felnHalfMesh mesh;
        auto vertexAt = [&](float x, float y) {
            auto* p = mesh.newPoint();
            p->x = x;
            p->y = y;
            p->z = 0.0f;
            return mesh.addVertex(-1, p);
        };
        const float outer[3][2] = {{0.0f, 0.0f}, {4.0f, 0.0f}, {2.0f, 4.0f}};
        long o[3], in[3];
        for (int k = 0; k < 3; ++k)
        {
            o[k] = vertexAt(outer[k][0], outer[k][1]);
            in[k] = vertexAt(c.inner[k][0], c.inner[k][1]);
        }
        for (int k = 0; k < 3; ++k)
        {
            const int n = (k + 1) % 3;
            ASSERT_NE(mesh.addTriangle(-1, o[k], o[n], in[n], nullptr), -1);
            ASSERT_NE(mesh.addTriangle(-1, o[k], in[n], in[k], nullptr), -1);
        }
        expectValid(mesh, 2);
        // The gap's cycle: the border half-edge leaving an inner corner.
        const std::set<long> inner(std::begin(in), std::end(in));
        HalfEdge* gap = nullptr;
        for (const auto& [id, edge] : mesh.edgeMap())
            for (HalfEdge* h : {edge->half, edge->half->twin})
                if (h->loop == mesh.getOuterLoop() && inner.count(h->origin->id) != 0 &&
                    inner.count(h->next->origin->id) != 0)
                    gap = h;
        ASSERT_NE(gap, nullptr);
        const std::size_t before = zippedFaceCount(mesh);
        EXPECT_EQ(closeFlatHole(mesh, gap), c.closed ? 0 : 1);
        EXPECT_EQ(zippedFaceCount(mesh), before + (c.closed ? 1 : 0));
        expectValid(mesh, c.closed ? 1 : 2);
        // Corners on one line stand inside the gap's longest edge: the face
        // across it is opened into the gap, which closes with faces of area.
        if (c.inner[2][0] == 2.0f && c.inner[2][1] == 1.0f)
        {
            EXPECT_GT(crtest::smallestFace(mesh), 1e-3) << "no face without area";
        }
    }
}

TEST(ZipMerge, AHexagonalGapIsClosedByOneMergeWithItsTwoEndPairs)
{
    // Pairs 1 and 5 of a seven-cell gap merged first leave pairs 2 to 4 in a
    // cycle of six: c, c.next, b.prev, b, b.next, c.prev with b = base 3.
    Gap gap(7);
    std::vector<HalfEdge*> holes;
    int split = 0;
    mergeEdge(gap.mesh, gap.base[1], gap.other[1], holes, split);
    mergeEdge(gap.mesh, gap.base[5], gap.other[5], holes, split);
    ASSERT_EQ(holes.size(), 1u);
    HalfEdge* b = gap.base[3];
    HalfEdge* c = gap.other[3];
    ASSERT_EQ(cycleLength(b), 6);
    ASSERT_EQ(b->prev, c->next->next);
    ASSERT_EQ(b->next, c->prev->prev);
    const long vertices = gap.mesh.getNumberOfVertices();
    mergeEdge(gap.mesh, b, c, holes, split);
    EXPECT_EQ(holes.size(), 1u);  // nothing new recorded
    EXPECT_EQ(gap.mesh.getNumberOfVertices(), vertices - 2);
    // The six border edges became three interior edges: the hexagon is gone,
    // the two triangles at the bridges are what is left of the gap.
    for (HalfEdge* h : {gap.base[2], gap.base[3], gap.base[4]})
    {
        EXPECT_EQ(h->twin->loop->type, Loop::FACE);
        EXPECT_EQ(h->twin->twin->loop->type, Loop::FACE);
    }
    expectValid(gap.mesh, 3);
    EXPECT_EQ(cycleLength(gap.left), 3);
    EXPECT_EQ(cycleLength(gap.right), 3);
}

// ------------------------------------------------------------------ zipping

TEST(Zip, StrokesThatDoNotMeetOrMeetBadlyLeaveThePreviousMeshAsItWas)
{
    const ZipView view = testView();
    struct Case
    {
        const char* what;
        std::function<std::shared_ptr<felnHalfMesh>()> previous, fresh;
        int code;
        const char* printed;
        int smoothed;  // borders smoothed before the failure
    };
    const std::vector<Case> cases = {
        {"disjoint strokes", [] { return stroke(20, 80, 40, 100); }, [] { return stroke(120, 180, 40, 100); },
         NO_SINGLE_OVERLAP, "Aviso: mais de dois vertices de transicao!!!\n", 0},
        // Joined now (the overlap's longest run along each border is kept),
        // or refused: never a broken mesh, the previous one untouched.
        {"a band crossing both long sides", [] { return stroke(20, 180, 60, 100); },
         [] { return stroke(80, 120, 10, 150); }, -1, "", -1},
        {"an overlap around a deeper island",
         [] {
             return stroke(20, 120, 40, 100,
                           [](int x, int y) { return x >= 90 && x <= 110 && y >= 60 && y <= 80 ? -0.1f : 0.0f; });
         },
         [] { return stroke(70, 180, 20, 120); }, INCONSISTENT_CUT, "Inconsistencia!", 0},
    };
    for (const Case& c : cases)
    {
        auto previous = c.previous();
        const auto before = snapshot(*previous);
        int smoothed = 0;
        testing::internal::CaptureStdout();
        const ZipOutcome outcome =
            zipMesh(*previous, c.fresh(), view, cpuDepthMaps(view), [&](felnHalfMesh& mesh) {
                ++smoothed;
                EXPECT_NE(&mesh, previous.get()) << c.what;
            });
        const std::string printed = testing::internal::GetCapturedStdout();
        if (c.code < 0)
        {
            if (outcome.code == ZIPPED)
            {
                ASSERT_NE(outcome.mesh, nullptr) << c.what;
                const felnHalfMeshReport report = checkHalfMesh(*outcome.mesh);
                EXPECT_TRUE(report.valid) << c.what << ": " << (report.problems.empty() ? "" : report.problems.front());
            }
            else
                EXPECT_EQ(outcome.mesh, nullptr) << c.what;
            EXPECT_EQ(snapshot(*previous), before) << c.what;
            continue;
        }
        EXPECT_EQ(outcome.code, c.code) << c.what;
        EXPECT_EQ(smoothed, c.smoothed) << c.what;
        EXPECT_EQ(outcome.mesh, nullptr) << c.what;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << c.what << ": " << printed;
        EXPECT_EQ(snapshot(*previous), before) << c.what;
        expectValid(*previous, 1);
    }
}

TEST(Zip, ASecondStrokeInTheSameViewJoinsAndTheFirstKeepsEveryVertexInPlace)
{
    // Both strokes flat and painted in one view: where they overlap they
    // sampled the same grid points, so the new mesh's cut border runs along
    // the first's border a cell away, with vertices where the first has
    // them, except some in between.
    const ZipView view = testView();
    auto previous = stroke(20, 120, 40, 100);
    const auto before = snapshot(*previous);
    std::vector<glm::vec3> kept;
    for (const auto& [id, v] : previous->vertexMap())
    {
        const auto* p = static_cast<const felnEntities::Point3D*>(v->GeomPtr);
        kept.emplace_back(p->x, p->y, p->z);
    }
    auto fresh = stroke(100, 180, 20, 120);
    const std::size_t freshFaces = zippedFaceCount(*fresh);
    std::vector<const felnHalfMesh*> smoothed;
    testing::internal::CaptureStdout();
    const ZipOutcome outcome = zipMesh(*previous, fresh, view, cpuDepthMaps(view),
                                       [&](felnHalfMesh& mesh) { smoothed.push_back(&mesh); });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(outcome.code, ZIPPED) << printed;
    EXPECT_EQ(printed, "") << "no diagonal missing, no warning";
    ASSERT_NE(outcome.mesh, nullptr);
    // The overlap went from the new mesh: it alone was cut and smoothed.
    ASSERT_EQ(smoothed, std::vector<const felnHalfMesh*>{fresh.get()});
    expectValid(*outcome.mesh, 1);
    EXPECT_GT(crtest::smallestFace(*outcome.mesh), 1e-6) << "no face without area";
    // Every vertex of the first stroke is a vertex of the joined mesh, where it was.
    for (const glm::vec3& p : kept)
    {
        float nearest = 1e9f;
        for (const auto& [id, v] : outcome.mesh->vertexMap())
        {
            const auto* q = static_cast<const felnEntities::Point3D*>(v->GeomPtr);
            nearest = std::min(nearest, glm::distance(p, glm::vec3(q->x, q->y, q->z)));
        }
        EXPECT_LT(nearest, 1e-6f) << p.x << " " << p.y;
    }
    // Seen from the viewer the faces cover the union of the two strokes
    // once, as the grid samples it: cells of 0.1 from x 0.2 to 1.2 (y 0.4
    // to 1.0) and 1.0 to 1.8 (y 0.2 to 1.2), in window units of 0.01.
    double area = 0.0;
    std::vector<long> faces;
    outcome.mesh->getAllFaces(&faces);
    for (long f : faces)
    {
        std::vector<long> k;
        outcome.mesh->getFVertices(f, &k);
        glm::vec2 q[3];
        for (int i = 0; i < 3; ++i)
            q[i] = glm::vec2(outcome.mesh->getVGeomPtr(k[i])->x, outcome.mesh->getVGeomPtr(k[i])->y);
        area += 0.5 * ((q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[2].x - q[0].x) * (q[1].y - q[0].y));
    }
    const double union_ = 1.0 * 0.6 + 0.8 * 1.0 - 0.2 * 0.6;
    EXPECT_NEAR(area, union_, 0.03 * union_);
    EXPECT_LT(zippedFaceCount(*outcome.mesh), zippedFaceCount(*previous) + freshFaces);
    EXPECT_EQ(snapshot(*previous), before) << "the previous mesh was zipped as a copy";
}

TEST(Zip, ASecondStrokeOverTheEndOfTheFirstGivesOneMeshWithOneBorder)
{
    const ZipView view = testView();
    struct Case
    {
        const char* what;
        int fx0, fx1;
        bool newIsBase;
    };
    // The new mesh has the fold that lets the bridges reach across the cut.
    for (const Case& c : std::vector<Case>{{"new mesh larger: it is the base", 100, 190, true},
                                           {"new mesh smaller: the previous is the base", 100, 170, false}})
    {
        auto previous = stroke(20, 120, 40, 100, [](int, int) { return 0.0f; }, true);
        auto fresh = stroke(c.fx0, c.fx1, c.newIsBase ? 20 : 50, c.newIsBase ? 120 : 90, fold, true);
        const auto before = snapshot(*previous);
        const std::size_t facesBefore = zippedFaceCount(*previous) + zippedFaceCount(*fresh);
        const std::size_t freshFaces = zippedFaceCount(*fresh), previousFaces = zippedFaceCount(*previous);
        // The mesh whose cut border is smoothed: once, after the cut, never the previous mesh itself.
        std::vector<std::pair<const felnHalfMesh*, std::size_t>> smoothed;
        const ZipOutcome outcome = zipMesh(*previous, fresh, view, cpuDepthMaps(view), [&](felnHalfMesh& mesh) {
            smoothed.emplace_back(&mesh, zippedFaceCount(mesh));
        });
        ASSERT_EQ(smoothed.size(), 1u) << c.what;
        EXPECT_NE(smoothed[0].first, previous.get()) << c.what;
        EXPECT_LT(smoothed[0].second, smoothed[0].first == fresh.get() ? freshFaces : previousFaces) << c.what;
        ASSERT_EQ(outcome.code, ZIPPED) << c.what;
        ASSERT_NE(outcome.mesh, nullptr);
        EXPECT_EQ(outcome.mesh == fresh, c.newIsBase) << c.what;
        expectValid(*outcome.mesh, 1);
        // The overlap went from one of them, the gap was closed with new faces.
        EXPECT_LT(zippedFaceCount(*outcome.mesh), facesBefore) << c.what;
        EXPECT_GT(zippedFaceCount(*outcome.mesh), facesBefore - 48) << c.what;
        // It covers both strokes: the far ends of each are still there.
        std::vector<long> faces;
        outcome.mesh->getAllFaces(&faces);
        float left = 1e9f, right = -1e9f;
        for (long f : faces)
        {
            left = std::min(left, centreOf(*outcome.mesh, f).x);
            right = std::max(right, centreOf(*outcome.mesh, f).x);
        }
        EXPECT_LT(left, 30.0f) << c.what;
        // Seen from the viewer the faces cover the union of the two strokes
        // once (the smoothed corners aside); ear clipping may fold slivers
        // where the seam turns a corner, never more than a sliver.
        double area = 0.0, folded = 0.0;
        for (long f : faces)
        {
            std::vector<long> k;
            outcome.mesh->getFVertices(f, &k);
            glm::vec2 p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = (glm::vec2(outcome.mesh->getVGeomPtr(k[i])->x, outcome.mesh->getVGeomPtr(k[i])->y) + 1.0f) * 100.0f;
            const double a = 0.5 * ((p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y));
            if (a < 0.0)
                folded -= a;
            area += a;
        }
        const double previousArea = 100.0 * 60.0;
        const double freshArea = (c.fx1 - c.fx0) * (c.newIsBase ? 100.0 : 40.0);
        const double common = 20.0 * (c.newIsBase ? 60.0 : 40.0);
        const double union_ = previousArea + freshArea - common;
        EXPECT_NEAR(area, union_, 0.03 * union_) << c.what;
        EXPECT_LT(folded, 0.01 * union_) << c.what;
        EXPECT_GT(right, static_cast<float>(c.fx1) - 10.0f) << c.what;
        // The previous mesh was zipped as a copy.
        EXPECT_EQ(snapshot(*previous), before) << c.what;
    }
}

TEST(Zip, AThirdStrokeIsZippedIntoTheMeshTwoStrokesMade)
{
    const ZipView view = testView();
    // Two strokes zipped, then a third over the other end of the first.
    auto first = stroke(60, 120, 40, 100, [](int, int) { return 0.0f; }, true);
    const ZipOutcome two = zipMesh(*first, stroke(100, 190, 20, 120, fold, true), view, cpuDepthMaps(view));
    ASSERT_EQ(two.code, ZIPPED);
    const auto before = snapshot(*two.mesh);
    auto mirrored = [](int x, int y) { return fold(200 - x, y); };
    const ZipOutcome three = zipMesh(*two.mesh, stroke(0, 80, 20, 120, mirrored, true), view, cpuDepthMaps(view));
    ASSERT_EQ(three.code, ZIPPED);
    expectValid(*three.mesh, 1);
    // The joined mesh reaches from the third stroke's far end to the second's.
    std::vector<long> faces;
    three.mesh->getAllFaces(&faces);
    float left = 1e9f, right = -1e9f;
    for (long f : faces)
    {
        left = std::min(left, centreOf(*three.mesh, f).x);
        right = std::max(right, centreOf(*three.mesh, f).x);
    }
    EXPECT_LT(left, 10.0f);
    EXPECT_GT(right, 180.0f);
    EXPECT_EQ(snapshot(*two.mesh), before);
}
