#pragma once

#include <cmath>
#include <cstdint>

/// How the real values of a volume (a file's values after its own rescale)
/// are held in its 16-bit words: real value = word x slope + intercept, one
/// map for the whole volume, recorded as its rescale slope and intercept.
///
/// Whole numbers whose range fits 16 bits keep their values: slope 1, and
/// the intercept is the negative minimum they are shifted by (else 0). Other
/// values (fractions, or whole numbers spanning more than 65536 levels) are
/// spread over the whole word range, the lowest value on the first level and
/// the highest on 65535, each value on its nearest level, so every distinct
/// value keeps a level of its own unless two lie closer than one level. With
/// a reserved level, word 0 is left to voxels that hold no number and the
/// finite values start at word 1.
struct felnLevelMap
{
    double slope = 1.0;
    double intercept = 0.0;

    /// The map of finite values from `lowest` to `highest`; `wholeNumbers`
    /// when every one of them is an integer. Slope and intercept are single
    /// precision numbers, as the acquisition records them.
    static felnLevelMap of(double lowest, double highest, bool wholeNumbers, bool reserveLowest);

    /// Whether the words are the values themselves, shifted by the intercept.
    bool keepsValues() const { return slope == 1.0; }

    /// The word of a finite value in the range the map was made for.
    uint16_t word(double real) const
    {
        const double level = std::floor((real - intercept) / slope + 0.5);
        return level <= 0.0 ? uint16_t(0) : level >= 65535.0 ? uint16_t(65535) : uint16_t(level);
    }
};
