// The brick maxima by which rays leap over empty space: the one-voxel layer
// around each brick, levels of 2 x 2 x 2 bricks, padding and scaling; the
// minima beside them, and which bricks a transfer function leaves wholly
// transparent.
#include "modules/visualization/submodules/volume_renderer/EmptySpaceBricks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
/// The maximum a linear lookup can read anywhere in the brick's box: voxels
/// b * brick - 1 .. b * brick + brick on every axis, clamped to the volume.
template <class T>
float bruteMaximum(const std::vector<T>& v, const std::uint16_t d[3], int brick, int bx, int by, int bz)
{
    float m = -std::numeric_limits<float>::infinity();
    for (int z = std::max(0, bz * brick - 1); z <= std::min(d[2] - 1, bz * brick + brick); ++z)
        for (int y = std::max(0, by * brick - 1); y <= std::min(d[1] - 1, by * brick + brick); ++y)
            for (int x = std::max(0, bx * brick - 1); x <= std::min(d[0] - 1, bx * brick + brick); ++x)
                m = std::max(m, static_cast<float>(v[(static_cast<std::size_t>(z) * d[1] + y) * d[0] + x]));
    return m;
}

/// The minimum over the same voxels.
template <class T>
float bruteMinimum(const std::vector<T>& v, const std::uint16_t d[3], int brick, int bx, int by, int bz)
{
    float m = std::numeric_limits<float>::infinity();
    for (int z = std::max(0, bz * brick - 1); z <= std::min(d[2] - 1, bz * brick + brick); ++z)
        for (int y = std::max(0, by * brick - 1); y <= std::min(d[1] - 1, by * brick + brick); ++y)
            for (int x = std::max(0, bx * brick - 1); x <= std::min(d[0] - 1, bx * brick + brick); ++x)
                m = std::min(m, static_cast<float>(v[(static_cast<std::size_t>(z) * d[1] + y) * d[0] + x]));
    return m;
}

/// The opacity a linear, edge-clamped lookup of `table` (alpha of each of
/// `entries` entries) reads at coordinate `value`.
float lookupOpacity(const std::vector<unsigned char>& rgba, int entries, double value)
{
    const double u = value * entries - 0.5;
    const int i0 = static_cast<int>(std::floor(u));
    const double w = u - i0;
    const auto alpha = [&](int i) { return rgba[4 * static_cast<std::size_t>(std::clamp(i, 0, entries - 1)) + 3]; };
    return static_cast<float>((1.0 - w) * alpha(i0) + w * alpha(i0 + 1));
}
} // namespace

TEST(EmptySpaceBricks, ALoneVoxelReachesEveryBrickWhoseLookupsCanReadIt)
{
    const std::uint16_t d[3] = {16, 16, 16};
    std::vector<std::uint16_t> v(16 * 16 * 16, 0);
    v[(0 * 16 + 0) * 16 + 8] = 65535; // x = 8: first voxel of brick 1, in brick 0's outer layer
    const EmptySpaceBricks bricks = EmptySpaceBricks::build(v.data(), d, 8, 1, 1.0f / 65535.0f);
    ASSERT_EQ(bricks.getLevels().size(), 1u);
    const EmptySpaceBricks::Level& l = bricks.getLevels()[0];
    EXPECT_EQ(l.counts[0], 2);
    EXPECT_FLOAT_EQ(l.at(0, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(l.at(1, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(l.at(0, 1, 0), 0.0f) << "y = 0 is not next to brick 1 along y";
    EXPECT_FLOAT_EQ(l.at(1, 1, 1), 0.0f);
}

TEST(EmptySpaceBricks, EveryLevelHoldsTheMaximumItsBoxesCanRead)
{
    struct Size
    {
        std::uint16_t d[3];
    };
    std::mt19937 random(7);
    for (const Size& size : {Size{{21, 17, 13}}, Size{{40, 9, 26}}, Size{{64, 64, 64}}, Size{{3, 5, 2}}})
    {
        const std::uint16_t* d = size.d;
        std::vector<std::uint16_t> v(static_cast<std::size_t>(d[0]) * d[1] * d[2], 0);
        // Sparse bright voxels, so that most bricks stay at zero.
        for (std::size_t i = 0; i < v.size() / 97 + 1; ++i)
            v[random() % v.size()] = static_cast<std::uint16_t>(1 + random() % 65535);
        const EmptySpaceBricks bricks = EmptySpaceBricks::build(v.data(), d, 8, 4, 1.0f);
        const auto& levels = bricks.getLevels();
        ASSERT_FALSE(levels.empty());
        for (std::size_t k = 0; k < levels.size(); ++k)
        {
            const EmptySpaceBricks::Level& l = levels[k];
            const int brick = 8 << k;
            for (int a = 0; a < 3; ++a)
            {
                EXPECT_GE(l.counts[a] * brick, d[a]) << "level " << k << " covers the volume";
                if (k > 0)
                {
                    EXPECT_EQ(l.counts[a] * 2, levels[k - 1].counts[a]) << "level " << k << " halves the one below";
                }
            }
            for (int z = 0; z < l.counts[2]; ++z)
                for (int y = 0; y < l.counts[1]; ++y)
                    for (int x = 0; x < l.counts[0]; ++x)
                    {
                        const bool inside = x * brick < d[0] && y * brick < d[1] && z * brick < d[2];
                        if (!inside)
                        {
                            EXPECT_TRUE(std::isinf(l.at(x, y, z)) && l.at(x, y, z) < 0) << "padding";
                            continue;
                        }
                        ASSERT_EQ(l.at(x, y, z), bruteMaximum(v, d, brick, x, y, z))
                            << d[0] << "x" << d[1] << "x" << d[2] << " level " << k << " brick " << x << "," << y
                            << "," << z;
                    }
        }
    }
}

TEST(EmptySpaceBricks, ScalesValuesAndStopsBelowASingleTopBrick)
{
    const std::uint16_t d[3] = {20, 20, 20};
    std::vector<float> v(20 * 20 * 20, 0.25f);
    const EmptySpaceBricks bricks = EmptySpaceBricks::build(v.data(), d, 8, 4, 2.0f);
    // Three bricks per axis: two levels (a top level of 2 x 2 x 2), level 0 padded to 4.
    ASSERT_EQ(bricks.getLevels().size(), 2u);
    EXPECT_EQ(bricks.getLevels()[0].counts[0], 4);
    EXPECT_EQ(bricks.getLevels()[1].counts[0], 2);
    EXPECT_FLOAT_EQ(bricks.getLevels()[0].at(2, 2, 2), 0.5f);
    EXPECT_FLOAT_EQ(bricks.getLevels()[1].at(1, 1, 1), 0.5f);
    EXPECT_TRUE(EmptySpaceBricks::build<float>(nullptr, d, 8, 4, 1.0f).empty());
}

TEST(EmptySpaceBricks, EveryLevelHoldsTheMinimumItsBoxesCanRead)
{
    std::mt19937 random(11);
    const std::uint16_t d[3] = {21, 17, 13};
    std::vector<std::uint16_t> v(static_cast<std::size_t>(d[0]) * d[1] * d[2]);
    for (auto& value : v)
        value = static_cast<std::uint16_t>(1000 + random() % 64535);
    // A few dark voxels, so that bricks differ.
    for (int i = 0; i < 9; ++i)
        v[random() % v.size()] = static_cast<std::uint16_t>(random() % 500);
    const EmptySpaceBricks bricks = EmptySpaceBricks::build(v.data(), d, 4, 3, 1.0f);
    const auto& levels = bricks.getLevels();
    ASSERT_EQ(levels.size(), 3u);
    for (std::size_t k = 0; k < levels.size(); ++k)
    {
        const EmptySpaceBricks::Level& l = levels[k];
        const int brick = 4 << k;
        ASSERT_EQ(l.minima.size(), l.maxima.size());
        for (int z = 0; z < l.counts[2]; ++z)
            for (int y = 0; y < l.counts[1]; ++y)
                for (int x = 0; x < l.counts[0]; ++x)
                {
                    if (x * brick >= d[0] || y * brick >= d[1] || z * brick >= d[2])
                    {
                        EXPECT_TRUE(std::isinf(l.minimumAt(x, y, z)) && l.minimumAt(x, y, z) > 0) << "padding";
                        continue;
                    }
                    ASSERT_EQ(l.minimumAt(x, y, z), bruteMinimum(v, d, brick, x, y, z))
                        << "level " << k << " brick " << x << "," << y << "," << z;
                }
    }
}

// A brick counts as transparent only when no lookup inside it can read any
// opacity: every value between its minimum and maximum, read through the
// table as the casters read it. Tables with transparent bands of several
// widths, bricks whose ranges lie inside, across and next to the bands.
TEST(EmptySpaceBricks, TransparentBricksReadNoOpacityAnywhere)
{
    constexpr int ENTRIES = 256;
    struct Band
    {
        int first, last; // transparent entries
    };
    const std::vector<std::vector<Band>> tables = {{{0, 40}}, {{0, 0}, {100, 180}}, {{30, 31}, {200, 255}}};
    const std::uint16_t d[3] = {16, 4, 4};
    std::mt19937 random(5);
    for (const auto& bands : tables)
    {
        std::vector<unsigned char> rgba(4 * ENTRIES, 200);
        for (const Band& band : bands)
            for (int k = band.first; k <= band.last; ++k)
                rgba[4 * k + 3] = 0;
        int transparentBricks = 0, opaqueBricks = 0;
        for (int trial = 0; trial < 200; ++trial)
        {
            // Values a little above a random one, spread differently in each
            // brick of 4 voxels along x.
            std::vector<float> v(static_cast<std::size_t>(d[0]) * d[1] * d[2]);
            const float centre = static_cast<float>(random() % 1000) / 1000.0f;
            float spread[4];
            for (float& s : spread)
                s = static_cast<float>(random() % 60) / 1000.0f;
            for (int z = 0; z < d[2]; ++z)
                for (int y = 0; y < d[1]; ++y)
                    for (int x = 0; x < d[0]; ++x)
                        v[(static_cast<std::size_t>(z) * d[1] + y) * d[0] + x] =
                            centre + spread[x / 4] * static_cast<float>((x + y + z) % 3) / 2.0f;
            const EmptySpaceBricks bricks = EmptySpaceBricks::build(v.data(), d, 4, 1, 1.0f);
            const auto flags = bricks.transparency(rgba.data(), ENTRIES);
            ASSERT_EQ(flags.size(), 1u);
            const EmptySpaceBricks::Level& l = bricks.getLevels()[0];
            for (int b = 0; b < l.counts[0]; ++b)
            {
                const float flag = flags[0][l.index(b, 0, 0)];
                if (b * 4 >= d[0])
                {
                    EXPECT_EQ(flag, 1.0f) << "padding";
                    continue;
                }
                const float low = l.minimumAt(b, 0, 0), high = l.at(b, 0, 0);
                float opacity = 0.0f;
                for (int s = 0; s <= 400; ++s)
                    opacity = std::max(opacity, lookupOpacity(rgba, ENTRIES, low + (high - low) * s / 400.0));
                if (flag == 1.0f)
                {
                    ++transparentBricks;
                    ASSERT_EQ(opacity, 0.0f) << "a brick of values " << low << " .. " << high;
                }
                else
                {
                    ++opaqueBricks;
                    // Bricks left out must reach opacity within an entry and a half.
                    float near = 0.0f;
                    for (int s = 0; s <= 400; ++s)
                        near = std::max(near, lookupOpacity(rgba, ENTRIES,
                                                            low - 1.5 / ENTRIES + (high - low + 3.0 / ENTRIES) * s / 400.0));
                    EXPECT_GT(near, 0.0f) << "a brick of values " << low << " .. " << high << " left out";
                }
            }
        }
        EXPECT_GT(transparentBricks, 20);
        EXPECT_GT(opaqueBricks, 20);
    }
}

// The distances by which rays leap: on grids of several shapes with a few
// solid bricks, each brick's distance is the Chebyshev distance to the
// nearest solid brick found by comparing every pair, capped; a grid with no
// solid brick is all cap; rows longer than 64 bricks (several words of bits).
TEST(EmptySpaceBricks, DistancesAreTheChebyshevDistancesToTheNearestSolidBrick)
{
    struct Case
    {
        int counts[3];
        int solid;
        int cap;
        int solidX; // one more solid brick at (solidX, 1, 1) when not negative
    };
    const Case cases[] = {{{7, 5, 3}, 2, 15, -1},  {{13, 1, 9}, 1, 15, -1},  {{20, 17, 11}, 6, 4, -1},
                          {{9, 9, 9}, 0, 15, -1},  {{31, 3, 2}, 3, 15, -1},  {{70, 3, 4}, 0, 15, 64},
                          {{70, 3, 4}, 0, 15, 63}, {{130, 2, 3}, 1, 40, 127}, {{64, 2, 2}, 1, 15, -1}};
    std::mt19937 random(11);
    for (const Case& c : cases)
    {
        const int nx = c.counts[0], ny = c.counts[1], nz = c.counts[2];
        std::vector<std::uint8_t> solid(static_cast<std::size_t>(nx) * ny * nz, 0);
        for (int s = 0; s < c.solid; ++s)
            solid[random() % solid.size()] = 1;
        if (c.solidX >= 0)
            solid[(static_cast<std::size_t>(1) * ny + 1) * nx + c.solidX] = 1;
        const std::vector<std::uint8_t> d = EmptySpaceBricks::chebyshevDistances(solid, c.counts, c.cap);
        ASSERT_EQ(d.size(), solid.size());
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x)
                {
                    int nearest = c.cap;
                    for (int k = 0; k < nz; ++k)
                        for (int j = 0; j < ny; ++j)
                            for (int i = 0; i < nx; ++i)
                                if (solid[(static_cast<std::size_t>(k) * ny + j) * nx + i] != 0)
                                    nearest = std::min(nearest, std::max({std::abs(x - i), std::abs(y - j),
                                                                          std::abs(z - k)}));
                    ASSERT_EQ(d[(static_cast<std::size_t>(z) * ny + y) * nx + x], nearest)
                        << "grid " << nx << " x " << ny << " x " << nz << ", brick " << x << " " << y << " " << z;
                }
    }
}

// The threshold's distances leap only over bricks whose every lookup stays
// below the threshold: a lone voxel just at the threshold makes the bricks
// that can read it solid, one just below does not.
TEST(EmptySpaceBricks, ThresholdDistancesMakeSolidTheBricksThatCanReadTheThreshold)
{
    const std::uint16_t d[3] = {12, 9, 10};
    std::vector<std::uint16_t> v(static_cast<std::size_t>(d[0]) * d[1] * d[2], 0);
    v[(static_cast<std::size_t>(5) * d[1] + 4) * d[0] + 6] = 1000; // voxel (6, 4, 5), on a brick face
    const EmptySpaceBricks bricks = EmptySpaceBricks::build(v.data(), d, 3, 1, 1.0f / 65535.0f);
    const EmptySpaceBricks::Level& base = bricks.getLevels()[0];
    for (const float threshold : {1000.0f / 65535.0f, 1001.0f / 65535.0f, 0.5f})
    {
        const std::vector<std::uint8_t> distance = bricks.distancesToThreshold(threshold);
        ASSERT_EQ(distance.size(), base.maxima.size());
        const bool reached = threshold <= 1000.0f / 65535.0f;
        for (int bz = 0; bz < base.counts[2]; ++bz)
            for (int by = 0; by < base.counts[1]; ++by)
                for (int bx = 0; bx < base.counts[0]; ++bx)
                {
                    // The bricks whose lookups can read voxel (6, 4, 5).
                    const bool reads = std::abs(bx * 3 + 1 - 6) <= 2 && std::abs(by * 3 + 1 - 4) <= 2 &&
                                       std::abs(bz * 3 + 1 - 5) <= 2;
                    if (reached && reads)
                        EXPECT_EQ(distance[base.index(bx, by, bz)], 0) << bx << " " << by << " " << bz;
                    else
                        EXPECT_GT(distance[base.index(bx, by, bz)], 0) << bx << " " << by << " " << bz;
                }
    }
}
