/*
 * Turns drawn outlines of voxels into filled regions using integer walks and plane projection.
 * planarPairs drops the constant axis of a flat list, so the polygon and grid code works on (u, v)
 * pairs; centroid3D and interiorVoxels both start from it and map its plane code back to volume
 * axes. The polygon tests share one edge-crossing count, and the fills share one stack-based
 * routine. Functions keep nothing between calls, but some append to the caller's vector instead of
 * replacing its contents.
 */
#include "modules/visualization/submodules/roi/core/ROIGeometry.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace roi_geometry
{

// Steps once per voxel along the longest axis and carries one error term for each of the other two
// axes. From (0,0,0) to (4,2,0) it gives (0,0,0), (1,0,0), (2,1,0), (3,1,0). Leaving out the end
// voxel lets segments be chained without repeating the joints; equal end points give an empty
// list.
std::vector<int> bresenham3D(int x1, int y1, int z1, int x2, int y2, int z2, bool debug)
{
    std::vector<int> out;
    int point[3] = {x1, y1, z1};
    const int end[3] = {x2, y2, z2};
    int delta[3];
    int step[3];
    for (int i = 0; i < 3; ++i)
    {
        delta[i] = std::abs(end[i] - point[i]);
        step[i] = end[i] >= point[i] ? 1 : -1;
    }
    // Ties go to the lower axis, x before y before z, so the same two voxels always give the same
    // walk.
    int d = 2;
    if (delta[0] >= delta[1] && delta[0] >= delta[2])
        d = 0;
    else if (delta[1] >= delta[0] && delta[1] >= delta[2])
        d = 1;
    const int p = (d + 1) % 3;
    const int q = (d + 2) % 3;
    const int length = delta[d];
    // The error terms are doubled to stay in integers and held in 64 bits so that the doubling
    // cannot overflow an int.
    long long ep = 2LL * delta[p] - length;
    long long eq = 2LL * delta[q] - length;
    if (debug)
        std::cout << "Original Point Bresenham: " << x1 << " " << y1 << " " << z1 << std::endl;
    out.reserve(static_cast<std::size_t>(length) * 3);
    for (int i = 0; i < length; ++i)
    {
        out.push_back(point[0]);
        out.push_back(point[1]);
        out.push_back(point[2]);
        if (debug)
            std::cout << "New Point Bresenham: " << point[0] << " " << point[1] << " " << point[2] << std::endl;
        if (ep > 0)
        {
            point[p] += step[p];
            ep -= 2LL * length;
        }
        if (eq > 0)
        {
            point[q] += step[q];
            eq -= 2LL * length;
        }
        ep += 2LL * delta[p];
        eq += 2LL * delta[q];
        point[d] += step[d];
    }
    if (debug)
        std::cout << "Last Point Bresenham: " << point[0] << " " << point[1] << " " << point[2] << std::endl;
    return out;
}

// Compares neighbouring triples only, which is enough because equality carries along the list. An
// empty list or a single voxel keeps all three flags true and so ends as NOT_PLANAR, with `pairs`
// untouched.
int planarPairs(const std::vector<int>& voxels, std::vector<int>& pairs)
{
    const std::size_t count = voxels.size() / 3;
    bool sameX = true;
    bool sameY = true;
    bool sameZ = true;
    for (std::size_t i = 0; i + 1 < count; ++i)
    {
        sameX = sameX && voxels[3 * i] == voxels[3 * (i + 1)];
        sameY = sameY && voxels[3 * i + 1] == voxels[3 * (i + 1) + 1];
        sameZ = sameZ && voxels[3 * i + 2] == voxels[3 * (i + 1) + 2];
    }
    // Two constant axes mean a line along the third. A diagonal line within one slice passes this
    // test and gets a plane code; its zero area is what stops centroid2D later.
    if ((sameX && (sameY || sameZ)) || (sameY && sameZ))
        return NOT_PLANAR;
    int code = NOT_PLANAR;
    int first = 0;
    int second = 0;
    if (sameX)
    {
        code = ALL_X_EQUAL;
        first = 1;
        second = 2;
    }
    else if (sameY)
    {
        code = ALL_Y_EQUAL;
        first = 0;
        second = 2;
    }
    else if (sameZ)
    {
        code = ALL_Z_EQUAL;
        first = 0;
        second = 1;
    }
    else
        return NOT_PLANAR;
    pairs.reserve(pairs.size() + 2 * count);
    for (std::size_t i = 0; i < count; ++i)
    {
        pairs.push_back(voxels[3 * i + first]);
        pairs.push_back(voxels[3 * i + second]);
    }
    return code;
}

namespace
{
/// Crossings of the closed polygon's edges with the line v = cv, walking from
/// the edge (last, first) on; the first `keep` are stored in walk order.
/// Returns the number of crossings with u greater than cu.
int crossings(const std::vector<int>& pairs, double cu, double cv, std::vector<long long>* recorded, std::size_t keep)
{
    // With no pairs, `count - 1` wraps around, but the loop then never runs and the index is not
    // used.
    const std::size_t count = pairs.size() / 2;
    int above = 0;
    std::size_t previous = count - 1;
    for (std::size_t k = 0; k < count; ++k)
    {
        const double uk = pairs[2 * k];
        const double vk = pairs[2 * k + 1];
        const double up = pairs[2 * previous];
        const double vp = pairs[2 * previous + 1];
        // Half-open test: a vertex exactly on the line counts as below it, so a corner shared by
        // two edges is not counted twice when the outline passes through. A horizontal edge never
        // qualifies, which keeps the divisor `vp - vk` away from zero.
        if ((vk > cv) != (vp > cv))
        {
            // The crossing is cut to a whole number before it is compared: the edge (4,0)-(5,4)
            // meets v = 3 at 4.75, is taken as 4, and is not above cu = 4.
            const long long u = static_cast<long long>(std::trunc(uk + (up - uk) * (cv - vk) / (vp - vk)));
            if (recorded != nullptr && recorded->size() < keep)
                recorded->push_back(u);
            if (static_cast<double>(u) > cu)
                ++above;
        }
        previous = k;
    }
    return above;
}
} // namespace

// An odd number of crossings on the greater-u side means inside; fewer than three vertices enclose
// nothing.
bool insidePolygon(const std::vector<int>& pairs, double u, double v)
{
    if (pairs.size() < 6)
        return false;
    return crossings(pairs, u, v, nullptr, 0) % 2 == 1;
}

// Shoelace sums over the edges. For the square (0,0), (4,0), (4,4), (0,4) the cross terms add up
// to 32 and each weighted sum to 192, so a6 is 96 and the centroid (2, 2). The area is signed, and
// its sign cancels in the division, so the drawing direction does not matter.
bool centroid2D(const std::vector<int>& pairs, double* c)
{
    const std::size_t count = pairs.size() / 2;
    if (count == 0)
        return false;
    double sum = 0.0;
    // The sums start from the caller's values, so `c` must be zeroed before the call or the result
    // is shifted.
    double su = c[0];
    double sv = c[1];
    for (std::size_t k = 0; k < count; ++k)
    {
        const std::size_t n = (k + 1) % count;
        const double uk = pairs[2 * k];
        const double vk = pairs[2 * k + 1];
        const double un = pairs[2 * n];
        const double vn = pairs[2 * n + 1];
        const double cross = uk * vn - un * vk;
        sum += cross;
        su += (uk + un) * cross;
        sv += (vk + vn) * cross;
    }
    const double a6 = 6.0 * (0.5 * sum);
    if (a6 == 0.0)
        return false;
    double cu = su / a6;
    const double cv = sv / a6;
    std::vector<long long> recorded;
    const bool inside = crossings(pairs, cu, cv, &recorded, 20) % 2 == 1;
    // A concave outline such as a U can have its centroid outside. The crossings are in edge
    // order, not sorted by u, so the first two need not bound an inside stretch; the second and
    // third are tried next.
    if (!inside && recorded.size() >= 2)
    {
        cu = static_cast<double>((recorded[0] + recorded[1]) / 2);
        const bool insideNow = crossings(pairs, cu, cv, nullptr, 0) % 2 == 1;
        if (!insideNow && recorded.size() > 2)
            cu = static_cast<double>((recorded[1] + recorded[2]) / 2);
    }
    c[0] = cu;
    c[1] = cv;
    return true;
}

// The zeros written first are also the answer when there is no plane or no area, so a caller
// cannot tell that case from a real seed at voxel (0, 0, 0).
void centroid3D(const std::vector<int>& voxels, int* c)
{
    c[0] = c[1] = c[2] = 0;
    std::vector<int> pairs;
    const int code = planarPairs(voxels, pairs);
    if (code == NOT_PLANAR)
        return;
    double centre[2] = {0.0, 0.0};
    if (!centroid2D(pairs, centre))
        return;
    const int cu = static_cast<int>(std::round(centre[0]));
    const int cv = static_cast<int>(std::round(centre[1]));
    if (code == ALL_X_EQUAL)
    {
        c[0] = voxels[0];
        c[1] = cu;
        c[2] = cv;
    }
    else if (code == ALL_Y_EQUAL)
    {
        c[0] = cu;
        c[1] = voxels[1];
        c[2] = cv;
    }
    else
    {
        c[0] = cu;
        c[1] = cv;
        c[2] = voxels[2];
    }
}

namespace
{
/// Four-connected fill of the cells equal to `from` with `to`, from (a, b),
/// with an explicit stack.
void fillValue(PlaneGrid& grid, int a, int b, std::int32_t from, std::int32_t to)
{
    // `from` and `to` must differ: a filled cell is recognised by no longer holding `from`, and
    // equal values would keep the loop running forever.
    if (a < 0 || a >= grid.width || b < 0 || b >= grid.height || grid.at(a, b) != from)
        return;
    std::vector<std::pair<int, int>> stack;
    stack.emplace_back(a, b);
    grid.at(a, b) = to;
    static const int STEPS[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    while (!stack.empty())
    {
        const auto [ca, cb] = stack.back();
        stack.pop_back();
        for (const auto& s : STEPS)
        {
            const int na = ca + s[0];
            const int nb = cb + s[1];
            if (na < 0 || na >= grid.width || nb < 0 || nb >= grid.height || grid.at(na, nb) != from)
                continue;
            // Marked when pushed, not when popped, so no cell enters the stack twice.
            grid.at(na, nb) = to;
            stack.emplace_back(na, nb);
        }
    }
}
} // namespace

void floodFill(PlaneGrid& grid, int a, int b)
{
    fillValue(grid, a, b, 0, 1);
}

int interiorVoxels(const std::vector<int>& boundary, int cx, int cy, int cz, const std::uint32_t* dims,
                   std::vector<int>& out, bool keepOutline)
{
    std::vector<int> pairs;
    const int code = planarPairs(boundary, pairs);
    if (code == NOT_PLANAR)
    {
        // These are triples, whereas a planar result holds pairs; the returned code tells the
        // caller which stride to read.
        if (keepOutline)
            out.insert(out.end(), boundary.begin(), boundary.end());
        return NOT_PLANAR;
    }
    PlaneGrid grid;
    // The defaults suit the axial case; the other two branches replace just the coordinates that
    // differ, in the same axis order as planarPairs.
    int seedA = cx;
    int seedB = cy;
    if (code == ALL_X_EQUAL)
    {
        grid.width = static_cast<int>(dims[1]);
        grid.height = static_cast<int>(dims[2]);
        seedA = cy;
        seedB = cz;
    }
    else if (code == ALL_Y_EQUAL)
    {
        grid.width = static_cast<int>(dims[0]);
        grid.height = static_cast<int>(dims[2]);
        seedB = cz;
    }
    else
    {
        grid.width = static_cast<int>(dims[0]);
        grid.height = static_cast<int>(dims[1]);
    }
    grid.cells.assign(static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height), 0);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
    {
        const int a = pairs[i];
        const int b = pairs[i + 1];
        // Outline voxels beyond the volume are dropped, since writing them would index outside
        // `cells`.
        if (a >= 0 && a < grid.width && b >= 0 && b < grid.height)
            grid.at(a, b) = 1;
    }

    // The outside of the outline: every free cell reachable from the border.
    constexpr std::int32_t OUTSIDE = 2;
    // Each border cell is tried as a start because the outline may touch the border and split the
    // outside into parts. Four-connected steps cannot slip between two diagonally adjacent outline
    // cells.
    for (int a = 0; a < grid.width; ++a)
    {
        fillValue(grid, a, 0, 0, OUTSIDE);
        fillValue(grid, a, grid.height - 1, 0, OUTSIDE);
    }
    for (int b = 0; b < grid.height; ++b)
    {
        fillValue(grid, 0, b, 0, OUTSIDE);
        fillValue(grid, grid.width - 1, b, 0, OUTSIDE);
    }
    // A seed on the outline holds 1 and one outside holds 2, so a value of 0 proves it is
    // enclosed.
    const bool seedInside = seedA >= 0 && seedA < grid.width && seedB >= 0 && seedB < grid.height &&
                            grid.at(seedA, seedB) == 0;
    if (seedInside)
    {
        floodFill(grid, seedA, seedB);
    }
    else
    {
        // The seed missed the interior: every enclosed cell, line by line.
        for (int a = 0; a < grid.width; ++a)
            for (int b = 0; b < grid.height; ++b)
                if (grid.at(a, b) == 0)
                    grid.at(a, b) = 1;
    }
    // Outline and interior both hold 1 by now. A 3x3 ring in a 5x5 grid leaves 16 cells at 2 and
    // gives 9 pairs, from (1,1) to (3,3).
    for (int a = 0; a < grid.width; ++a)
        for (int b = 0; b < grid.height; ++b)
            if (grid.at(a, b) == 1)
            {
                out.push_back(a);
                out.push_back(b);
            }
    return code;
}

} // namespace roi_geometry
