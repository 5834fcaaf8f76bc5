/*
 * Reduces a volume to per-brick value ranges and turns them into transparency flags and leap
 * distances. build() finds the ranges of level 0 one axis at a time and merges them upwards in
 * groups of eight. transparency() tests the ranges against a colour table, and its level-0 flags
 * feed distancesToOpacity(), while distancesToThreshold() works from the maxima alone. Both
 * distance methods mark solid bricks and leave the search to chebyshevDistances(). An empty range,
 * with minimum above maximum, stands for padding throughout and never blocks a leap over
 * transparent space.
 */
#include "modules/visualization/submodules/volume_renderer/EmptySpaceBricks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The infinities are the neutral start values for max and min, so a brick that reads no voxel
// keeps them and can be recognised later by low > high.
constexpr float NONE = -std::numeric_limits<float>::infinity();
constexpr float NONE_MIN = std::numeric_limits<float>::infinity();

/// Maximum and minimum of `line[b * brick - 1 .. b * brick + brick]` (clamped
/// into the line) for every brick b below `bricks`, read from `line` and
/// `lineMin` (the same values on the first axis); bricks past the line keep
/// what `out` and `outMin` held.
template <class T>
void brickRangeOfLine(const T* line, const T* lineMin, std::size_t stride, int n, int brick, int bricks, float* out,
                      float* outMin, std::size_t outStride)
{
    for (int b = 0; b < bricks; ++b)
    {
        // With brick = 3 and n = 7, brick 0 reads 0 to 3, brick 1 reads 2 to 6 and brick 2 reads 5
        // to 6. Neighbours overlap because a linear lookup near a face also reads the voxel across
        // it.
        const int first = std::max(0, b * brick - 1);
        const int last = std::min(n - 1, b * brick + brick);
        float m = NONE, low = NONE_MIN;
        for (int k = first; k <= last; ++k)
        {
            m = std::max(m, static_cast<float>(line[static_cast<std::size_t>(k) * stride]));
            low = std::min(low, static_cast<float>(lineMin[static_cast<std::size_t>(k) * stride]));
        }
        out[static_cast<std::size_t>(b) * outStride] = m;
        outMin[static_cast<std::size_t>(b) * outStride] = low;
    }
}
} // namespace

template <class T>
EmptySpaceBricks EmptySpaceBricks::build(const T* voxels, const std::uint16_t dims[3], int brick, int levels,
                                         float scale)
{
    EmptySpaceBricks grid;
    grid.m_Brick = brick;
    const int nx = dims[0], ny = dims[1], nz = dims[2];
    // Such input gives a grid without levels, for which empty() is true and the distance methods
    // return empty vectors.
    if (voxels == nullptr || nx == 0 || ny == 0 || nz == 0 || brick <= 0 || levels <= 0)
        return grid;
    // Rounding up gives a partly filled brick its own cell: 10 voxels in bricks of 3 need 4.
    const int used[3] = {(nx + brick - 1) / brick, (ny + brick - 1) / brick, (nz + brick - 1) / brick};
    const int largest = std::max({used[0], used[1], used[2]});
    // The shift gives the top level's brick count along the longest axis. With 5 bricks and 4
    // levels it is (5 + 7) >> 3 = 1, so a level goes; (5 + 3) >> 2 = 2 then stops the loop.
    while (levels > 1 && (largest + (1 << (levels - 1)) - 1) >> (levels - 1) < 2)
        --levels; // the level above would be a single brick
    const int unit = 1 << (levels - 1);
    int padded[3];
    // Rounding up to a multiple of unit lets each level halve without remainder: 5 bricks with
    // unit 4 become 8, then 4, then 2.
    for (int a = 0; a < 3; ++a)
        padded[a] = (used[a] + unit - 1) / unit * unit;
    const int bx = padded[0], by = padded[1], bz = padded[2];

    // The maximum over a box is taken one axis at a time: x, then y, then z.
    const std::size_t sizeX = static_cast<std::size_t>(bx) * ny * nz;
    // The whole array starts as empty ranges because the passes write only the used bricks; the
    // rest remains padding. The size is computed in std::size_t, as the product can exceed an int.
    std::vector<float> alongX(sizeX, NONE), alongXMin(sizeX, NONE_MIN);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
        {
            const T* line = voxels + (static_cast<std::size_t>(z) * ny + y) * nx;
            const std::size_t out = (static_cast<std::size_t>(z) * ny + y) * bx;
            // On this axis the voxels serve as both maximum and minimum. The later passes must
            // read the two arrays separately, since each cell already holds a range.
            brickRangeOfLine(line, line, 1, nx, brick, used[0], alongX.data() + out, alongXMin.data() + out, 1);
        }
    const std::size_t sizeY = static_cast<std::size_t>(bx) * by * nz;
    std::vector<float> alongY(sizeY, NONE), alongYMin(sizeY, NONE_MIN);
    for (int z = 0; z < nz; ++z)
        for (int x = 0; x < bx; ++x)
        {
            const std::size_t in = static_cast<std::size_t>(z) * ny * bx + x;
            const std::size_t out = static_cast<std::size_t>(z) * by * bx + x;
            // Consecutive y cells lie bx apart in both arrays. Padding columns are processed too,
            // but they hold only infinities and so stay empty.
            brickRangeOfLine(alongX.data() + in, alongXMin.data() + in, bx, ny, brick, used[1], alongY.data() + out,
                             alongYMin.data() + out, bx);
        }
    Level base;
    base.counts[0] = bx;
    base.counts[1] = by;
    base.counts[2] = bz;
    base.maxima.assign(static_cast<std::size_t>(bx) * by * bz, NONE);
    base.minima.assign(static_cast<std::size_t>(bx) * by * bz, NONE_MIN);
    for (int y = 0; y < by; ++y)
        for (int x = 0; x < bx; ++x)
        {
            const std::size_t at = static_cast<std::size_t>(y) * bx + x;
            brickRangeOfLine(alongY.data() + at, alongYMin.data() + at, static_cast<std::size_t>(by) * bx, nz, brick,
                             used[2], base.maxima.data() + at, base.minima.data() + at,
                             static_cast<std::size_t>(by) * bx);
        }
    // Scaling comes after the search, once per brick instead of once per voxel; this keeps the
    // ranges right for a positive scale. Empty ranges are skipped so that they still compare equal
    // to the markers.
    for (float& m : base.maxima)
        if (m != NONE)
            m *= scale;
    for (float& m : base.minima)
        if (m != NONE_MIN)
            m *= scale;
    grid.m_Levels.push_back(std::move(base));

    for (int level = 1; level < levels; ++level)
    {
        // This reference is valid only until the push_back at the end of the loop body, which may
        // move the levels, so the new level is built apart.
        const Level& below = grid.m_Levels.back();
        Level next;
        for (int a = 0; a < 3; ++a)
            next.counts[a] = below.counts[a] / 2;
        const std::size_t count = static_cast<std::size_t>(next.counts[0]) * next.counts[1] * next.counts[2];
        next.maxima.assign(count, NONE);
        next.minima.assign(count, NONE_MIN);
        for (int z = 0; z < next.counts[2]; ++z)
            for (int y = 0; y < next.counts[1]; ++y)
                for (int x = 0; x < next.counts[0]; ++x)
                {
                    float m = NONE, low = NONE_MIN;
                    for (int c = 0; c < 8; ++c)
                    {
                        // The bits of c select the child: bit 0 is x, bit 1 is y and bit 2 is z,
                        // so c = 6 is the child at offset (0, 1, 1).
                        const std::size_t child = below.index(2 * x + (c & 1), 2 * y + ((c >> 1) & 1), 2 * z + (c >> 2));
                        m = std::max(m, below.maxima[child]);
                        low = std::min(low, below.minima[child]);
                    }
                    next.maxima[next.index(x, y, z)] = m;
                    next.minima[next.index(x, y, z)] = low;
                }
        grid.m_Levels.push_back(std::move(next));
    }
    return grid;
}

std::vector<std::vector<float>> EmptySpaceBricks::transparency(const unsigned char* rgba, int entries) const
{
    std::vector<std::vector<float>> flags(m_Levels.size());
    // opaqueBefore[k]: entries below k with some opacity.
    std::vector<int> opaqueBefore(static_cast<std::size_t>(std::max(entries, 0)) + 1, 0);
    // Running counts let any range of entries be tested with one subtraction, however wide a
    // brick's range is.
    for (int k = 0; k < entries; ++k)
        opaqueBefore[k + 1] = opaqueBefore[k] + (rgba[4 * static_cast<std::size_t>(k) + 3] != 0 ? 1 : 0);
    const auto transparent = [&](float low, float high) {
        if (low > high)
            return true; // padding: nothing is read there
        if (rgba == nullptr || entries <= 0 || !std::isfinite(low) || !std::isfinite(high))
            return false;
        const double n = entries;
        // For 256 entries and low = high = 0.5, value x entries - 1/2 is 127.5, so the filter
        // reads 127 and 128 and the tested range is 126 to 129. Clamping happens in double, before
        // the conversion, so a large value cannot overflow the int.
        const double first = std::floor(static_cast<double>(low) * n - 0.5) - 1.0;
        const double last = std::floor(static_cast<double>(high) * n - 0.5) + 2.0;
        const int a = static_cast<int>(std::clamp(first, 0.0, n - 1.0));
        const int b = static_cast<int>(std::clamp(last, 0.0, n - 1.0));
        // The difference counts the entries a to b, both included, that have some opacity.
        return opaqueBefore[b + 1] - opaqueBefore[a] == 0;
    };
    if (m_Levels.empty())
        return flags;
    const Level& base = m_Levels[0];
    flags[0].resize(base.maxima.size());
    for (std::size_t i = 0; i < base.maxima.size(); ++i)
        flags[0][i] = transparent(base.minima[i], base.maxima[i]) ? 1.0f : 0.0f;
    // A larger brick is transparent where its eight bricks are (its own range
    // can span opaque values that none of them reads).
    for (std::size_t level = 1; level < m_Levels.size(); ++level)
    {
        const Level& below = m_Levels[level - 1];
        const Level& l = m_Levels[level];
        flags[level].resize(l.maxima.size());
        for (int z = 0; z < l.counts[2]; ++z)
            for (int y = 0; y < l.counts[1]; ++y)
                for (int x = 0; x < l.counts[0]; ++x)
                {
                    // The minimum of the eight flags acts as a logical and; padding children hold
                    // 1 and so do not stop a border brick from being transparent.
                    float all = 1.0f;
                    for (int c = 0; c < 8; ++c)
                        all = std::min(all, flags[level - 1][below.index(2 * x + (c & 1), 2 * y + ((c >> 1) & 1),
                                                                         2 * z + (c >> 2))]);
                    flags[level][l.index(x, y, z)] = all;
                }
    }
    return flags;
}

std::vector<std::uint8_t> EmptySpaceBricks::chebyshevDistances(const std::vector<std::uint8_t>& solid,
                                                               const int counts[3], int cap)
{
    // The upper limit keeps each distance within a byte. With a cap of 1 no growing round runs,
    // and every brick that is not solid gets 1.
    cap = std::clamp(cap, 1, 255);
    const int nx = counts[0], ny = counts[1], nz = counts[2];
    const std::size_t total = static_cast<std::size_t>(nx) * ny * nz;
    // Starting at the cap covers the bricks no round reaches: a row of five with only the first
    // solid and cap 3 ends as 0, 1, 2, 3, 3.
    std::vector<std::uint8_t> distance(total, static_cast<std::uint8_t>(cap));
    if (total == 0)
        return distance;
    // The bricks within r of a solid brick are the solid ones grown r times
    // by one brick along every axis (the cube around each): the grids are
    // kept as bits, 64 bricks of an x row to a word, and each brick takes
    // the first r that reaches it.
    const int words = (nx + 63) / 64;
    const std::size_t rows = static_cast<std::size_t>(ny) * nz;
    // For nx = 70 the second word uses 6 bits and the mask is 63. A multiple of 64 needs its own
    // case, since the formula would give 0 and clear a full word.
    const std::uint64_t lastMask = nx % 64 == 0 ? ~std::uint64_t(0) : (std::uint64_t(1) << (nx % 64)) - 1;
    std::vector<std::uint64_t> reached(rows * words, 0), grown(rows * words), along(rows * words);
    for (std::size_t row = 0; row < rows; ++row)
        for (int x = 0; x < nx; ++x)
            if (solid[row * nx + x] != 0)
            {
                reached[row * words + x / 64] |= std::uint64_t(1) << (x % 64);
                distance[row * nx + x] = 0;
            }
    for (int r = 1; r < cap; ++r)
    {
        // Along x, with the bits carried between the words of a row.
        for (std::size_t row = 0; row < rows; ++row)
        {
            const std::uint64_t* in = reached.data() + row * words;
            std::uint64_t* out = along.data() + row * words;
            for (int k = 0; k < words; ++k)
            {
                // The shifts add both x neighbours within the word; the two lines below bring in
                // bit 63 of the word before and bit 0 of the word after.
                std::uint64_t w = in[k] | (in[k] << 1) | (in[k] >> 1);
                if (k > 0)
                    w |= in[k - 1] >> 63;
                if (k + 1 < words)
                    w |= in[k + 1] << 63;
                out[k] = k + 1 == words ? (w & lastMask) : w;
            }
        }
        // Along y, then z.
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
            {
                const std::size_t row = static_cast<std::size_t>(z) * ny + y;
                for (int k = 0; k < words; ++k)
                {
                    // Each axis reads one buffer and writes another. Growing in place would let a
                    // brick set in this round spread further in the same round, giving distances
                    // that are too small.
                    std::uint64_t w = along[row * words + k];
                    if (y > 0)
                        w |= along[(row - 1) * words + k];
                    if (y + 1 < ny)
                        w |= along[(row + 1) * words + k];
                    grown[row * words + k] = w;
                }
            }
        bool changed = false;
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
            {
                const std::size_t row = static_cast<std::size_t>(z) * ny + y;
                for (int k = 0; k < words; ++k)
                {
                    std::uint64_t w = grown[row * words + k];
                    if (z > 0)
                        w |= grown[(row - ny) * words + k];
                    if (z + 1 < nz)
                        w |= grown[(row + ny) * words + k];
                    // The new bits have to be taken before reached is overwritten. Growth keeps
                    // the old bits, so storing w loses none of them.
                    std::uint64_t fresh = w & ~reached[row * words + k];
                    reached[row * words + k] = w;
                    changed = changed || fresh != 0;
                    while (fresh != 0)
                    {
                        // The loop condition matters here, as __builtin_ctzll is undefined for 0.
                        // The index stays inside the row because lastMask removed the bits past
                        // nx.
                        const int bit = __builtin_ctzll(fresh);
                        distance[row * nx + k * 64 + bit] = static_cast<std::uint8_t>(r);
                        fresh &= fresh - 1;
                    }
                }
            }
        // A round that reaches nothing new leaves the same bits for the next, so later rounds
        // could not change a distance.
        if (!changed)
            break;
    }
    return distance;
}

std::vector<std::uint8_t> EmptySpaceBricks::distancesToThreshold(float threshold) const
{
    if (m_Levels.empty())
        return {};
    const Level& base = m_Levels[0];
    std::vector<std::uint8_t> solid(base.maxima.size());
    // The negated comparison makes a NaN threshold mark every brick solid, which rules out
    // leaping. Padding, at -infinity, is not solid for a finite threshold.
    for (std::size_t i = 0; i < solid.size(); ++i)
        solid[i] = !(base.maxima[i] + 1e-6f < threshold) ? 1 : 0;
    return chebyshevDistances(solid, base.counts);
}

std::vector<std::uint8_t> EmptySpaceBricks::distancesToOpacity(const std::vector<float>& transparentLevel0) const
{
    if (m_Levels.empty())
        return {};
    const Level& base = m_Levels[0];
    // Bricks start as solid, so those without a flag in a shorter vector are never leapt over.
    std::vector<std::uint8_t> solid(base.maxima.size(), 1);
    for (std::size_t i = 0; i < solid.size() && i < transparentLevel0.size(); ++i)
        solid[i] = transparentLevel0[i] > 0.5f ? 0 : 1;
    return chebyshevDistances(solid, base.counts);
}

// The template body is visible only here, so another voxel type needs an instantiation here and a
// matching extern declaration in the header.
template EmptySpaceBricks EmptySpaceBricks::build<std::uint16_t>(const std::uint16_t*, const std::uint16_t[3], int,
                                                                  int, float);
template EmptySpaceBricks EmptySpaceBricks::build<float>(const float*, const std::uint16_t[3], int, int, float);
