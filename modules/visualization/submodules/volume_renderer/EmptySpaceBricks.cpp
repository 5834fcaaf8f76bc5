#include "modules/visualization/submodules/volume_renderer/EmptySpaceBricks.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr float NONE = -std::numeric_limits<float>::infinity();

/// Maximum of `line[b * brick - 1 .. b * brick + brick]` (clamped into the
/// line) for every brick b below `bricks`; bricks past the line get NONE.
template <class T>
void brickMaxOfLine(const T* line, std::size_t stride, int n, int brick, int bricks, float* out, std::size_t outStride)
{
    for (int b = 0; b < bricks; ++b)
    {
        const int first = std::max(0, b * brick - 1);
        const int last = std::min(n - 1, b * brick + brick);
        float m = NONE;
        for (int k = first; k <= last; ++k)
            m = std::max(m, static_cast<float>(line[static_cast<std::size_t>(k) * stride]));
        out[static_cast<std::size_t>(b) * outStride] = m;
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
    if (voxels == nullptr || nx == 0 || ny == 0 || nz == 0 || brick <= 0 || levels <= 0)
        return grid;
    const int used[3] = {(nx + brick - 1) / brick, (ny + brick - 1) / brick, (nz + brick - 1) / brick};
    const int largest = std::max({used[0], used[1], used[2]});
    while (levels > 1 && (largest + (1 << (levels - 1)) - 1) >> (levels - 1) < 2)
        --levels; // the level above would be a single brick
    const int unit = 1 << (levels - 1);
    int padded[3];
    for (int a = 0; a < 3; ++a)
        padded[a] = (used[a] + unit - 1) / unit * unit;
    const int bx = padded[0], by = padded[1], bz = padded[2];

    // The maximum over a box is taken one axis at a time: x, then y, then z.
    std::vector<float> alongX(static_cast<std::size_t>(bx) * ny * nz, NONE);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            brickMaxOfLine(voxels + (static_cast<std::size_t>(z) * ny + y) * nx, 1, nx, brick, used[0],
                           alongX.data() + (static_cast<std::size_t>(z) * ny + y) * bx, 1);
    std::vector<float> alongY(static_cast<std::size_t>(bx) * by * nz, NONE);
    for (int z = 0; z < nz; ++z)
        for (int x = 0; x < bx; ++x)
            brickMaxOfLine(alongX.data() + static_cast<std::size_t>(z) * ny * bx + x, bx, ny, brick, used[1],
                           alongY.data() + static_cast<std::size_t>(z) * by * bx + x, bx);
    Level base;
    base.counts[0] = bx;
    base.counts[1] = by;
    base.counts[2] = bz;
    base.maxima.assign(static_cast<std::size_t>(bx) * by * bz, NONE);
    for (int y = 0; y < by; ++y)
        for (int x = 0; x < bx; ++x)
            brickMaxOfLine(alongY.data() + static_cast<std::size_t>(y) * bx + x, static_cast<std::size_t>(by) * bx,
                           nz, brick, used[2], base.maxima.data() + static_cast<std::size_t>(y) * bx + x,
                           static_cast<std::size_t>(by) * bx);
    for (float& m : base.maxima)
        if (m != NONE)
            m *= scale;
    grid.m_Levels.push_back(std::move(base));

    for (int level = 1; level < levels; ++level)
    {
        const Level& below = grid.m_Levels.back();
        Level next;
        for (int a = 0; a < 3; ++a)
            next.counts[a] = below.counts[a] / 2;
        next.maxima.assign(static_cast<std::size_t>(next.counts[0]) * next.counts[1] * next.counts[2], NONE);
        for (int z = 0; z < next.counts[2]; ++z)
            for (int y = 0; y < next.counts[1]; ++y)
                for (int x = 0; x < next.counts[0]; ++x)
                {
                    float m = NONE;
                    for (int c = 0; c < 8; ++c)
                        m = std::max(m, below.at(2 * x + (c & 1), 2 * y + ((c >> 1) & 1), 2 * z + (c >> 2)));
                    next.maxima[(static_cast<std::size_t>(z) * next.counts[1] + y) * next.counts[0] + x] = m;
                }
        grid.m_Levels.push_back(std::move(next));
    }
    return grid;
}

template EmptySpaceBricks EmptySpaceBricks::build<std::uint16_t>(const std::uint16_t*, const std::uint16_t[3], int,
                                                                  int, float);
template EmptySpaceBricks EmptySpaceBricks::build<float>(const float*, const std::uint16_t[3], int, int, float);
