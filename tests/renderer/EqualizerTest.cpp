#include "utilities/felnEqualizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
std::vector<unsigned short> equalize(int width, int height, int depth, const std::vector<unsigned short>& voxels,
                                     int bits, unsigned maxValue)
{
    std::unique_ptr<std::uint16_t[]> map;
    felnEqualizer::EqualizeHistogram(width, height, depth, voxels.data(), bits, maxValue, &map);
    return std::vector<unsigned short>(map.get(), map.get() + maxValue + 1);
}
} // namespace

TEST(EqualizerTest, MapsOfKnownHistograms)
{
    struct Case
    {
        const char* name;
        int width, height, depth;
        std::vector<unsigned short> voxels;
        int bits;
        unsigned maxValue;
        std::vector<unsigned short> expected;
    };
    const Case cases[] = {
        // c = 2, 5, 6, 8; c_min = 2: 3*0/6, 3*3/6 = 1.5 -> 1, 3*4/6 = 2, 3*6/6 = 3.
        {"eight voxels, 2 bits", 2, 2, 2, {0, 0, 1, 1, 1, 2, 3, 3}, 2, 3, {0, 1, 2, 3}},
        {"constant volume", 2, 1, 2, {5, 5, 5, 5}, 4, 7, {0, 0, 0, 0, 0, 0, 0, 0}},
        // Values below the smallest occurring one and gaps keep c[j] = c_min or 0.
        {"gaps and missing low values", 4, 1, 1, {2, 2, 4, 6}, 3, 7, {0, 0, 0, 0, 3, 3, 7, 7}},
        // maxValue below the largest value: the map stops there.
        {"map shorter than the data", 3, 1, 1, {0, 1, 3}, 2, 1, {0, 1}},
        // 8 bits: the largest value maps to 255.
        {"8 bits", 4, 1, 1, {10, 20, 30, 40}, 8, 40, [] {
             std::vector<unsigned short> m(41, 0);
             for (int j = 10; j <= 40; ++j)
                 m[j] = static_cast<unsigned short>(255.0 * ((j / 10) - 1) / 3.0);
             return m;
         }()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(equalize(c.width, c.height, c.depth, c.voxels, c.bits, c.maxValue), c.expected) << c.name;
}

TEST(EqualizerTest, VoxelsBeyondBitsAllocatedStayInsideTheHistogram)
{
    // 2 bits promise values below 4; 9 and 40000 break it. They are counted in
    // bins of their own: the values below them keep their ranks, and the map
    // keeps the 2-bit scale.
    const std::vector<unsigned short> voxels = {0, 1, 2, 9, 40000, 40000};
    const std::vector<unsigned short> map = equalize(6, 1, 1, voxels, 2, 3);
    EXPECT_EQ(map, (std::vector<unsigned short>{0, 0, 1, 1}));

    const std::vector<unsigned short> wide = equalize(6, 1, 1, voxels, 2, 9);
    EXPECT_EQ(wide[9], 1); // 3 * (4 - 1) / 5 = 1.8
}

TEST(EqualizerTest, EveryEntryStaysWithinTheOutputScale)
{
    std::vector<unsigned short> voxels(16 * 16 * 4);
    for (std::size_t i = 0; i < voxels.size(); ++i)
        voxels[i] = static_cast<unsigned short>((i * 2654435761u) % 4096);
    const std::vector<unsigned short> map = equalize(16, 16, 4, voxels, 12, 4095);
    unsigned short largest = 0;
    for (unsigned short v : voxels)
        largest = std::max(largest, v);
    // Cumulative counts never decrease, and every count from the smallest
    // occurring value on is at least c_min, so the map never decreases.
    for (std::size_t j = 1; j < map.size(); ++j)
        ASSERT_GE(map[j], map[j - 1]) << j;
    EXPECT_EQ(map[largest], 4095);
    EXPECT_LE(map.back(), 4095);
}

TEST(EqualizerTest, RefusesBitsOutsideSixteen)
{
    const std::vector<unsigned short> voxels = {1, 2};
    std::unique_ptr<std::uint16_t[]> map;
    EXPECT_THROW(felnEqualizer::EqualizeHistogram(2, 1, 1, voxels.data(), 0, 2, &map), std::invalid_argument);
    EXPECT_THROW(felnEqualizer::EqualizeHistogram(2, 1, 1, voxels.data(), 17, 2, &map), std::invalid_argument);
    EXPECT_EQ(map, nullptr);
}
