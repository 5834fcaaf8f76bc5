#pragma once

#include <cstdint>
#include <memory>

/// Histogram equalisation of a 16-bit volume into a display intensity map.
class felnEqualizer
{
public:
    /// Writes into `*map` a new array of maxValue + 1 entries: entry j is (2^bits - 1) * (c[j] - c_min) / (N - c_min), where c
    /// is the cumulative histogram of the width x height x depth voxels (x
    /// fastest), c_min its first non-zero count and N the voxel count; values
    /// that do not occur below the smallest one map to 0, a constant volume
    /// maps to all zeros.
    ///
    /// `bits` must lie in 1..16. Voxel values or a maxValue at or above 2^bits
    /// are still counted in a bin of their own rather than outside the
    /// histogram; the entries keep the 2^bits - 1 scale.
    static void EqualizeHistogram(int width, int height, int depth, const unsigned short* voxels, int bits,
                                  unsigned int maxValue, std::unique_ptr<std::uint16_t[]>* map);
};
