// The brick maxima by which rays leap over empty space: the one-voxel layer
// around each brick, levels of 2 x 2 x 2 bricks, padding and scaling.
#include "modules/visualization/submodules/volume_renderer/EmptySpaceBricks.h"

#include <gtest/gtest.h>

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
