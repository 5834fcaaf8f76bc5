/*
 * Turns a volume's cumulative histogram into a lookup table from voxel value to intensity: voxels
 * are counted, the counts summed in place, then scaled. The caller's map is assigned last, so an
 * exception leaves it untouched.
 */
#include "utilities/felnEqualizer.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

void felnEqualizer::EqualizeHistogram(int width, int height, int depth, const unsigned short* voxels, int bits,
                                      unsigned int maxValue, std::unique_ptr<std::uint16_t[]>* map)
{
    if (map == nullptr)
        throw std::invalid_argument("felnEqualizer::EqualizeHistogram: null map pointer");
    if (bits < 1 || bits > 16)
        throw std::invalid_argument("felnEqualizer::EqualizeHistogram: " + std::to_string(bits) +
                                    " bits allocated, 1 to 16 supported");
    if (maxValue > 0xFFFFu)
        throw std::invalid_argument("felnEqualizer::EqualizeHistogram: maximum value " + std::to_string(maxValue) +
                                    " exceeds 16 bits");

    const unsigned bins = static_cast<unsigned>(std::pow(2.0, bits));
    // A dimension of zero or less gives a count of 0, which allows a null buffer and yields an
    // all-zero map.
    const std::int64_t voxelCount =
        (width > 0 && height > 0 && depth > 0) ? std::int64_t(width) * height * depth : 0;
    if (voxelCount > 0 && voxels == nullptr)
        throw std::invalid_argument("felnEqualizer::EqualizeHistogram: null voxel buffer");

    // One bin per 16-bit value (2^bits and maxValue + 1 are at most that), so a
    // voxel that breaks the bits-allocated promise is still counted where it
    // belongs instead of being written past the end of the histogram.
    const std::size_t histogramSize = 0x10000u;
    std::vector<std::uint32_t> cumulative(histogramSize, 0);
    for (std::int64_t i = 0; i < voxelCount; ++i)
        ++cumulative[voxels[i]];

    std::uint32_t firstNonZero = 0;
    for (std::size_t j = 0; j < histogramSize; ++j)
    {
        if (j > 0)
            cumulative[j] += cumulative[j - 1];
        // Zero doubles as the not-found mark, so this keeps the first occupied bin's count.
        if (firstNonZero == 0)
            firstNonZero = cumulative[j];
    }

    const std::int64_t cMin = firstNonZero;
    const double scale = static_cast<double>(bins - 1);
    std::unique_ptr<std::uint16_t[]> result(new std::uint16_t[std::size_t(maxValue) + 1]);
    for (std::size_t j = 0; j <= maxValue; ++j)
    {
        const std::int64_t c = cumulative[j];
        // Below the smallest voxel the value would be negative, undefined when cast to unsigned; a
        // constant volume would divide by zero.
        if (c == 0 || voxelCount == cMin)
        {
            result[j] = 0;
            continue;
        }
        // With 8 bits and voxels 2, 2, 5, 9, cMin is 2: entry 5 gets 255 * 1 / 2 = 127.5, cut to
        // 127, and entry 9 gets 255.
        const double value = scale * static_cast<double>(c - cMin) / static_cast<double>(voxelCount - cMin);
        result[j] = static_cast<unsigned short>(static_cast<std::uint32_t>(value));
    }
    *map = std::move(result);
}
