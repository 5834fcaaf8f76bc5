// The voxel geometry of drawn regions: the 3D walk, the plane of a voxel
// list, the seed inside a polygon and the fill of an outline.

#include "modules/visualization/submodules/roi/core/ROIGeometry.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using namespace roi_geometry;

namespace
{
/// Closed boundary of a polygon of voxel vertices in the plane z = s.
std::vector<int> boundaryOf(const std::vector<std::pair<int, int>>& vertices, int s)
{
    // bresenham3D() leaves out the second end, so each vertex appears once, as the start of its
    // own segment, and the modulo joins the last vertex to the first. A square from (10, 10) to
    // (20, 20) gives 4 * 10 = 40 voxels without a repeat.
    std::vector<int> out;
    for (std::size_t i = 0; i < vertices.size(); ++i)
    {
        const auto& p = vertices[i];
        const auto& q = vertices[(i + 1) % vertices.size()];
        const std::vector<int> segment = bresenham3D(p.first, p.second, s, q.first, q.second, s);
        out.insert(out.end(), segment.begin(), segment.end());
    }
    return out;
}

std::set<std::pair<int, int>> pairSet(const std::vector<int>& pairs)
{
    // The set hides order and repeats, so a test that cares about a cell listed twice has to
    // compare sizes as well. The bound i + 1 ignores an unpaired last value instead of reading
    // past the end.
    std::set<std::pair<int, int>> out;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
        out.insert({pairs[i], pairs[i + 1]});
    return out;
}

// Both ends are included: rectangle(10, 20, 10, 20) has 11 * 11 = 121 cells.
std::set<std::pair<int, int>> rectangle(int x0, int x1, int y0, int y1)
{
    std::set<std::pair<int, int>> out;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            out.insert({x, y});
    return out;
}
} // namespace

TEST(ROIGeometry, WalkStartsAtTheFirstVoxelAndStopsBeforeTheSecond)
{
    struct Case
    {
        int from[3];
        int to[3];
        std::vector<int> expected;
    };
    // The axis with the largest difference advances by one at each voxel, so the list has that
    // many voxels: 3 from (0, 0, 0) to (3, 1, 0), none for equal ends. The other axes are rounded:
    // at x = 1 and 2, y would be 0.33 and 0.67, which gives 0 and 1. In the last case z leads.
    const std::vector<Case> cases = {
        {{0, 0, 0}, {3, 1, 0}, {0, 0, 0, 1, 0, 0, 2, 1, 0}},
        {{0, 0, 0}, {0, 0, 0}, {}},
        {{5, 5, 5}, {5, 2, 5}, {5, 5, 5, 5, 4, 5, 5, 3, 5}},
        {{0, 0, 0}, {-2, 0, 2}, {0, 0, 0, -1, 0, 1}},
        {{1, 1, 1}, {2, 2, 4}, {1, 1, 1, 1, 1, 2, 2, 2, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bresenham3D(c.from[0], c.from[1], c.from[2], c.to[0], c.to[1], c.to[2]), c.expected)
            << c.from[0] << "," << c.from[1] << "," << c.from[2] << " -> " << c.to[0] << "," << c.to[1] << ","
            << c.to[2];
}

TEST(ROIGeometry, PlaneCodeOfVoxelLists)
{
    struct Case
    {
        std::vector<int> voxels;
        int code;
        std::vector<int> pairs;
    };
    // The shared coordinate is dropped and the other two keep their x, y, z order. Exactly one
    // axis may be shared; otherwise the code is NOT_PLANAR and the pairs stay empty.
    const std::vector<Case> cases = {
        {{4, 1, 2, 4, 3, 5, 4, 0, 0}, ALL_X_EQUAL, {1, 2, 3, 5, 0, 0}},
        {{1, 7, 2, 3, 7, 5}, ALL_Y_EQUAL, {1, 2, 3, 5}},
        {{1, 2, 9, 3, 5, 9}, ALL_Z_EQUAL, {1, 2, 3, 5}},
        {{1, 2, 9, 3, 2, 9, 7, 2, 9}, NOT_PLANAR, {}}, // a row: y and z equal
        {{1, 2, 9, 1, 2, 9}, NOT_PLANAR, {}},          // one voxel twice
        {{1, 2, 3, 2, 3, 4}, NOT_PLANAR, {}},          // no shared value
        {{1, 2, 3}, NOT_PLANAR, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<int> pairs;
        EXPECT_EQ(planarPairs(c.voxels, pairs), c.code);
        EXPECT_EQ(pairs, c.pairs);
    }
}

TEST(ROIGeometry, CentroidOfAConvexOutlineIsItsCentre)
{
    const std::vector<int> square = {10, 10, 20, 10, 20, 20, 10, 20};
    double c[2] = {0.0, 0.0};
    ASSERT_TRUE(centroid2D(square, c));
    EXPECT_DOUBLE_EQ(c[0], 15.0);
    EXPECT_DOUBLE_EQ(c[1], 15.0);
    // The same square as the walk delivers it, 40 voxels instead of 4 corners: the extra points
    // along the sides must not shift the centre.
    const std::vector<int> boundary = boundaryOf({{10, 10}, {20, 10}, {20, 20}, {10, 20}}, 3);
    int seed[3];
    centroid3D(boundary, seed);
    EXPECT_EQ(seed[0], 15);
    EXPECT_EQ(seed[1], 15);
    EXPECT_EQ(seed[2], 3);
}

TEST(ROIGeometry, CentroidInTheNotchOfAUMovesIntoAnArm)
{
    // U: bottom bar y 2..8, arms x 2..8 and 14..20 up to y 20. The area
    // centroid (11, 10.1) lies in the notch.
    const std::vector<std::pair<int, int>> u = {{2, 2},  {20, 2}, {20, 20}, {14, 20},
                                                {14, 8}, {8, 8},  {8, 20},  {2, 20}};
    std::vector<int> pairs;
    for (const auto& p : u)
        pairs.insert(pairs.end(), {p.first, p.second});
    // The bar has area 18 * 6 = 108 around y = 5 and the arms together 2 * 6 * 12 = 144 around y =
    // 14, so y = (540 + 2016) / 252 = 10.1. The point has to move sideways into one of the arms,
    // not down into the bar that ends at y = 8.
    double c[2] = {0.0, 0.0};
    ASSERT_TRUE(centroid2D(pairs, c));
    EXPECT_TRUE(insidePolygon(pairs, c[0], c[1])) << c[0] << ", " << c[1];
    EXPECT_GT(c[1], 8.0);
    EXPECT_TRUE((c[0] > 2.0 && c[0] < 8.0) || (c[0] > 14.0 && c[0] < 20.0)) << c[0];
}

TEST(ROIGeometry, AnOutlineWithoutAreaHasNoCentroid)
{
    double c[2] = {0.0, 0.0};
    EXPECT_FALSE(centroid2D({1, 1, 5, 1, 9, 1}, c));
    // The 7s show that the seed is overwritten even without an area; 0, 0, 0 may therefore stand
    // for "no centroid".
    int seed[3] = {7, 7, 7};
    centroid3D({1, 1, 4, 5, 1, 4, 9, 1, 4}, seed);
    EXPECT_EQ(seed[0], 0);
    EXPECT_EQ(seed[1], 0);
    EXPECT_EQ(seed[2], 0);
}

TEST(ROIGeometry, InteriorIsTheOutlineAndWhatItEncloses)
{
    const std::uint32_t dims[3] = {32, 32, 8};
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> vertices;
        int seed[2];
        std::set<std::pair<int, int>> expected;
    };
    // Bar and arms overlap in the row y = 8, which the set counts once: 19 * 7 + 2 * 7 * 12 = 301
    // cells.
    std::set<std::pair<int, int>> u = rectangle(2, 20, 2, 8);
    for (const auto& cell : rectangle(2, 8, 8, 20))
        u.insert(cell);
    for (const auto& cell : rectangle(14, 20, 8, 20))
        u.insert(cell);
    const std::vector<Case> cases = {
        {"square, seed at its centre", {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {15, 15}, rectangle(10, 20, 10, 20)},
        // The seed outside the outline (or on it, or off the grid) must not
        // fill the outside: the enclosed cells are found without it.
        {"square, seed outside", {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {0, 0}, rectangle(10, 20, 10, 20)},
        {"square, seed on the outline", {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {10, 12}, rectangle(10, 20, 10, 20)},
        {"square, seed off the grid", {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {-5, 40}, rectangle(10, 20, 10, 20)},
        {"U, seed in the notch", {{2, 2}, {20, 2}, {20, 20}, {14, 20}, {14, 8}, {8, 8}, {8, 20}, {2, 20}}, {11, 15}, u},
        {"square along the grid border", {{0, 0}, {31, 0}, {31, 31}, {0, 31}}, {16, 16}, rectangle(0, 31, 0, 31)},
    };
    for (const Case& c : cases)
    {
        // In the last case the outline runs along the grid's edge, so no cell lies outside and all
        // 32 * 32 are expected.
        const std::vector<int> boundary = boundaryOf(c.vertices, 5);
        std::vector<int> out;
        EXPECT_EQ(interiorVoxels(boundary, c.seed[0], c.seed[1], 5, dims, out, true), ALL_Z_EQUAL) << c.name;
        EXPECT_EQ(pairSet(out), c.expected) << c.name;
        EXPECT_EQ(out.size(), 2 * c.expected.size()) << c.name << ": a cell listed twice";
    }
}

TEST(ROIGeometry, InteriorCellsComeFirstAxisAscendingThenSecond)
{
    const std::uint32_t dims[3] = {8, 8, 8};
    // The outline has 8 cells and (2, 3) is the only one filled in. It is listed between the
    // border cells of its column, so the order is that of the grid, not outline first.
    const std::vector<int> boundary = boundaryOf({{1, 2}, {3, 2}, {3, 4}, {1, 4}}, 0);
    std::vector<int> out;
    interiorVoxels(boundary, 2, 3, 0, dims, out, true);
    EXPECT_EQ(out, (std::vector<int>{1, 2, 1, 3, 1, 4, 2, 2, 2, 3, 2, 4, 3, 2, 3, 3, 3, 4}));
}

TEST(ROIGeometry, ALineKeepsItsVoxelsAsTheyAre)
{
    const std::uint32_t dims[3] = {8, 8, 8};
    // The row holds (2, 2, 3) twice. Without a plane the result is the list itself, as triples and
    // with the repeat, and only if the last argument is true.
    const std::vector<int> row = {1, 2, 3, 2, 2, 3, 3, 2, 3, 2, 2, 3};
    std::vector<int> out;
    EXPECT_EQ(interiorVoxels(row, 0, 0, 0, dims, out, true), NOT_PLANAR);
    EXPECT_EQ(out, row);
    out.clear();
    interiorVoxels(row, 0, 0, 0, dims, out, false);
    EXPECT_TRUE(out.empty());
}

TEST(ROIGeometry, FillOfAWholeLargeGridNeedsNoDeepStack)
{
    PlaneGrid grid;
    grid.width = 2048;
    grid.height = 2048;
    // These are 4194304 cells, about half of them on the seed's side; a fill that called itself
    // for each cell would nest some two million calls.
    grid.cells.assign(static_cast<std::size_t>(grid.width) * grid.height, 0);
    for (int b = 0; b < grid.height; ++b)
        grid.at(1000, b) = 1; // a wall: the fill stays on its side
    floodFill(grid, 5, 5);
    std::size_t filled = 0;
    for (const auto cell : grid.cells)
        filled += cell == 1 ? 1 : 0;
    // Columns 0 to 999 are filled, and the wall in column 1000 holds 1 as well.
    EXPECT_EQ(filled, static_cast<std::size_t>(1001) * 2048);
    EXPECT_EQ(grid.at(1001, 5), 0);
    floodFill(grid, 1000, 7); // seed on a set cell: nothing
    floodFill(grid, -1, 7);   // seed off the grid: nothing
    EXPECT_EQ(grid.at(1001, 7), 0);
}
