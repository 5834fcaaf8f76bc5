// The arithmetic of the CR passes without OpenGL: the band that closes the
// removed slab, the plane of the dividing axial slice, the CR lines of the
// 2D views and the conversion of painting strokes.
#include "modules/visualization/submodules/CR/render/CRDrawingGeometry.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <vector>

using namespace crdrawing;

namespace
{
/// n points of a loop at height z (three floats each), point i at (i, 10 i, z).
std::vector<float> loopOf(int n, float z)
{
    std::vector<float> loop;
    for (int i = 0; i < n; ++i)
    {
        loop.push_back(float(i));
        loop.push_back(10.0f * float(i));
        loop.push_back(z);
    }
    return loop;
}
} // namespace

TEST(CRBand, FiveAndFivePointsGiveThirtyPointsInTheDrawingOrder)
{
    const std::vector<glm::vec4> band = bandPoints(loopOf(5, 1.0f), loopOf(5, 2.0f));
    ASSERT_EQ(band.size(), 30u);
    // Pair i: (A[i], B[i], B[i+1]) and (B[i+1], A[i+1], A[i]); A at z 1, B at z 2.
    for (int i = 0; i < 4; ++i)
    {
        const glm::vec4* t = &band[6 * i];
        EXPECT_EQ(t[0], glm::vec4(i, 10 * i, 1, 1)) << i;
        EXPECT_EQ(t[1], glm::vec4(i, 10 * i, 2, 1)) << i;
        EXPECT_EQ(t[2], glm::vec4(i + 1, 10 * (i + 1), 2, 1)) << i;
        EXPECT_EQ(t[3], glm::vec4(i + 1, 10 * (i + 1), 2, 1)) << i;
        EXPECT_EQ(t[4], glm::vec4(i + 1, 10 * (i + 1), 1, 1)) << i;
        EXPECT_EQ(t[5], glm::vec4(i, 10 * i, 1, 1)) << i;
    }
    // The closing pair joins the last points to the first ones.
    const glm::vec4* c = &band[24];
    EXPECT_EQ(c[0], glm::vec4(4, 40, 1, 1));
    EXPECT_EQ(c[1], glm::vec4(4, 40, 2, 1));
    EXPECT_EQ(c[2], glm::vec4(0, 0, 2, 1));
    EXPECT_EQ(c[3], glm::vec4(0, 0, 2, 1));
    EXPECT_EQ(c[4], glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(c[5], glm::vec4(4, 40, 1, 1));
}

TEST(CRBand, LoopsOfDifferentLengthsAndEmptyLoops)
{
    struct Case
    {
        int outer, inner;
        std::size_t points;
    };
    // 6m + 6 with m the smaller count minus one; the closing pair uses each loop's own last point.
    const Case cases[] = {{5, 3, 18}, {3, 5, 18}, {1, 1, 6}, {2, 7, 12}, {0, 5, 0}, {5, 0, 0}};
    for (const Case& c : cases)
    {
        const auto band = bandPoints(loopOf(c.outer, 0.0f), loopOf(c.inner, 1.0f));
        EXPECT_EQ(band.size(), c.points) << c.outer << "/" << c.inner;
        if (!band.empty())
        {
            EXPECT_EQ(band[band.size() - 6], glm::vec4(c.outer - 1, 10 * (c.outer - 1), 0, 1));
            EXPECT_EQ(band[band.size() - 5], glm::vec4(c.inner - 1, 10 * (c.inner - 1), 1, 1));
        }
    }
}

TEST(CRLayerPoints, NineFloatsPerTriangleAndPartialTrianglesLeftOut)
{
    std::vector<float> layer = {0, 0, 0, 1, 0, 0, 0, 1, 0, /* partial */ 5, 5};
    const auto points = layerPoints(layer);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1], glm::vec4(1, 0, 0, 1));
    EXPECT_TRUE(layerPoints({}).empty());
}

TEST(CRAxialPlane, PlaneOfTheDividingSlice)
{
    EXPECT_EQ(axialSlicePlane(0, 180), glm::vec4(0, 0, -1, 0));
    EXPECT_EQ(axialSlicePlane(90, 180), glm::vec4(0, 0, -1, 0.5f));
    EXPECT_FLOAT_EQ(axialSlicePlane(132, 176).w, 0.75f);
    // The red band holds the samples with s / D - 0.01 < z < s / D.
    const glm::vec4 plane = axialSlicePlane(90, 180);
    auto inBand = [&](float z) {
        const float d = glm::dot(plane, glm::vec4(0.3f, 0.7f, z, 1.0f));
        return d > 0.0f && d < 0.01f;
    };
    EXPECT_TRUE(inBand(0.495f));
    EXPECT_FALSE(inBand(0.5f));
    EXPECT_FALSE(inBand(0.489f));
    EXPECT_FALSE(inBand(0.51f));
    // No volume depth: the plane through the origin, no division by zero.
    EXPECT_EQ(axialSlicePlane(7, 0), glm::vec4(0, 0, -1, 0));
}

TEST(CRSegmentPlane, CrossingsParallelEdgesAndEnds)
{
    const glm::vec3 n(0, 0, 1), p(0, 0, 2);
    struct Case
    {
        glm::vec3 a, b;
        bool crosses;
        glm::vec3 at;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 4}, true, {0, 0, 2}},
        {{1, 2, 1}, {3, 2, 3}, true, {2, 2, 2}},
        {{0, 0, 2}, {5, 0, 9}, true, {0, 0, 2}},  // end on the plane, t = 0
        {{5, 0, 9}, {0, 0, 2}, true, {0, 0, 2}},  // t = 1
        {{0, 0, 3}, {0, 0, 9}, false, {}},        // beyond the segment
        {{0, 0, 2}, {4, 4, 2}, false, {}},        // parallel, in the plane
        {{0, 0, 1}, {4, 4, 1}, false, {}},        // parallel, off the plane
    };
    for (const Case& c : cases)
    {
        glm::vec3 x(-99.0f);
        EXPECT_EQ(intersectSegmentPlane(n, p, c.a, c.b, x), c.crosses);
        if (c.crosses)
        {
            EXPECT_NEAR(x.x, c.at.x, 1e-6f);
            EXPECT_NEAR(x.y, c.at.y, 1e-6f);
            EXPECT_NEAR(x.z, c.at.z, 1e-6f);
        }
    }
}

TEST(CRLines, AxialSliceOf176At1mmCutsTheLayersAtItsPlane)
{
    // 256 x 256 x 176 voxels of 1 mm: z scale factor 0.6875.
    LineGeometry g;
    g.dimensions[0] = g.dimensions[1] = 256.0f;
    g.dimensions[2] = 176.0f;
    g.scale[0] = g.scale[1] = 1.0f;
    g.scale[2] = 0.6875f;
    // Two triangles of a slanted sheet spanning z from -0.6 to 0.6 (view coordinates).
    const std::vector<float> layer = {-0.5f, -0.5f, -0.6f, 0.5f, -0.5f, -0.6f, 0.5f, 0.5f, 0.6f,
                                      -0.5f, -0.5f, -0.6f, 0.5f, 0.5f, 0.6f,   -0.5f, 0.5f, 0.6f};
    const auto points = sliceCrossings3D(layer, SliceView::AXIAL, 132, g);
    // Each triangle has two edges across the plane.
    ASSERT_EQ(points.size(), 4u);
    // z 0.34375 lies (0.34375 + 0.6) / 1.2 of the way up each crossing edge.
    const float t = (0.34375f + 0.6f) / 1.2f;
    for (const glm::vec3& x : points)
    {
        EXPECT_NEAR(x.z, 0.34375f, 1e-5f);
        EXPECT_NEAR(x.y, -0.5f + t, 1e-5f);
    }
    // On the axial view the points are (x, -y).
    const auto shown = sliceCrossings(layer, SliceView::AXIAL, 132, g);
    ASSERT_EQ(shown.size(), points.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        EXPECT_FLOAT_EQ(shown[i].x, points[i].x);
        EXPECT_FLOAT_EQ(shown[i].y, -points[i].y);
    }
    // A slice that misses the layer gives nothing.
    EXPECT_TRUE(sliceCrossings(layer, SliceView::AXIAL, 170, g).empty());
}

TEST(CRLines, CoronalAndSagittalPlanesAndTheirAxes)
{
    LineGeometry g;
    for (int i = 0; i < 3; ++i)
        g.dimensions[i] = 100.0f;
    // One triangle lying across x = 0 and y = 0 (voxel 50 on both axes).
    const std::vector<float> layer = {-0.5f, -0.5f, 0.2f, 0.5f, 0.5f, 0.2f, -0.5f, 0.5f, 0.4f};
    // Coronal: the plane y = dimY - slice, so slice 50 is y 0 in view coordinates.
    const auto coronal = sliceCrossings(layer, SliceView::CORONAL, 50, g);
    ASSERT_EQ(coronal.size(), 2u);
    for (const glm::vec3& p : sliceCrossings3D(layer, SliceView::CORONAL, 50, g))
        EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    // Shown as (x, z): the a-b edge crosses at (0, 0.2), the c-a edge at (-0.5, 0.3).
    EXPECT_NEAR(coronal[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(coronal[0].y, 0.2f, 1e-6f);
    EXPECT_NEAR(coronal[1].x, -0.5f, 1e-6f);
    EXPECT_NEAR(coronal[1].y, 0.3f, 1e-6f);
    // Sagittal: x = slice; shown as (y, z).
    const auto sagittal = sliceCrossings(layer, SliceView::SAGITTAL, 50, g);
    ASSERT_EQ(sagittal.size(), 2u);
    EXPECT_NEAR(sagittal[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(sagittal[0].y, 0.2f, 1e-6f);
    EXPECT_NEAR(sagittal[1].x, 0.5f, 1e-6f);
    EXPECT_NEAR(sagittal[1].y, 0.3f, 1e-6f);
}

TEST(CRLines, PolylineStartsLowestAndWalksToTheNearestPoint)
{
    // A square's corners and edge midpoints out of order, with a repeated point.
    const std::vector<glm::vec2> points = {{1, 1}, {0, 1}, {1, -1}, {-1, -1}, {-1, 1}, {0, -1}, {1, 1}};
    const auto line = orderAsPolyline(points);
    // Starts at the first point of smallest y, (1, -1); then (0, -1), (-1, -1) ...
    const std::vector<glm::vec2> expected = {{1, -1}, {0, -1}, {-1, -1}, {-1, 1}, {0, 1}, {1, 1}, {1, 1}};
    EXPECT_EQ(line, expected);
    // On equal distances the earlier point in list order comes first.
    const auto tie = orderAsPolyline({{0, 0}, {1, 5}, {-1, 5}, {0, -2}});
    ASSERT_EQ(tie.size(), 4u);
    EXPECT_EQ(tie[0], glm::vec2(0, -2));
    EXPECT_EQ(tie[1], glm::vec2(0, 0));
    EXPECT_EQ(tie[2], glm::vec2(1, 5));
    EXPECT_TRUE(orderAsPolyline({}).empty());
}

TEST(CRStroke, WindowPixelsToDeviceCoordinates)
{
    const glm::ivec4 viewport(100, 0, 600, 600);
    struct Case
    {
        float x, y;
        glm::vec3 expected;
    };
    const Case cases[] = {
        {100.0f, 0.0f, {-1, -1, 0}},
        {400.0f, 300.0f, {0, 0, 0}},
        {400.9f, 300.9f, {0, 0, 0}},  // truncated first
        {700.0f, 600.0f, {1, 1, 0}},
        {250.0f, 450.0f, {-0.5f, 0.5f, 0}},
    };
    for (const Case& c : cases)
    {
        const glm::vec3 d = strokeToDevice(c.x, c.y, viewport);
        EXPECT_FLOAT_EQ(d.x, c.expected.x) << c.x;
        EXPECT_FLOAT_EQ(d.y, c.expected.y) << c.y;
        EXPECT_FLOAT_EQ(d.z, 0.0f);
    }
}
