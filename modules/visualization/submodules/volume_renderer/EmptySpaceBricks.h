#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// The coarse grids by which the ray caster leaps over empty space. Level 0
/// cuts the volume into bricks of `brick` voxels along each axis, each
/// holding the largest and the smallest voxel value that a linear lookup
/// anywhere inside the brick's box can read: the maximum and minimum over
/// the brick's voxels and the one-voxel layer around them. Level k + 1 holds
/// the maxima and minima of 2 x 2 x 2 bricks of level k (bricks twice as
/// large). Level 0 is padded to a whole number of top-level bricks, with
/// ranges no lookup can read (maximum -infinity, minimum +infinity, beyond
/// the volume), so that every level halves the one below exactly, as a
/// mipmap chain does.
class EmptySpaceBricks
{
public:
    static constexpr int DEFAULT_BRICK = 3;
    static constexpr int DEFAULT_LEVELS = 1;

    struct Level
    {
        int counts[3] = {0, 0, 0};
        std::vector<float> maxima; ///< counts[0] x counts[1] x counts[2], x fastest
        std::vector<float> minima; ///< the same layout
        std::size_t index(int bx, int by, int bz) const
        {
            return (static_cast<std::size_t>(bz) * counts[1] + by) * counts[0] + bx;
        }
        float at(int bx, int by, int bz) const { return maxima[index(bx, by, bz)]; }
        float minimumAt(int bx, int by, int bz) const { return minima[index(bx, by, bz)]; }
    };

    /// Values are multiplied by `scale` (1/65535 for 16-bit textures, whose
    /// lookups read 65535 as 1). `voxels` holds x fastest, then y, then z.
    /// At most `levels` levels, fewer when the top one would be one brick.
    template <class T>
    static EmptySpaceBricks build(const T* voxels, const std::uint16_t dims[3], int brick, int levels, float scale);

    /// Per level and brick (the layout of `maxima`): 1 where every value a
    /// lookup inside the brick can read is fully transparent in the table
    /// `rgba` (`entries` entries of 4 bytes, alpha last), 0 elsewhere. The
    /// table is read as the casters read it, linearly filtered and clamped
    /// to its edges at coordinate = value, so a value reaches the two entries
    /// around value x entries - 1/2; the entry beyond each of them on both
    /// sides counts as well, for the rounding of the lookups. Padding bricks
    /// are transparent; without a table nothing is.
    std::vector<std::vector<float>> transparency(const unsigned char* rgba, int entries) const;

    /// The longest leap a distance gives, in level-0 bricks.
    static constexpr int MAX_DISTANCE = 15;

    /// Per level-0 brick (the layout of `maxima`): the Chebyshev distance,
    /// in bricks, to the nearest brick whose `solid` entry is not 0 (0 on
    /// those bricks), at most `cap`. Every brick closer to a brick than its
    /// distance is not solid, so a ray in a brick of distance d > 0 may go
    /// on to the faces of the box of (2d - 1)^3 bricks around it. Nothing
    /// beyond the grid is solid (no lookup reads there).
    static std::vector<std::uint8_t> chebyshevDistances(const std::vector<std::uint8_t>& solid, const int counts[3],
                                                        int cap = MAX_DISTANCE);
    /// The distances of level 0 to the nearest brick that a lookup can read
    /// at or above `threshold`: solid is a maximum m with m + 1e-6 not below
    /// the threshold (single precision, as the casters compare).
    std::vector<std::uint8_t> distancesToThreshold(float threshold) const;
    /// The distances of level 0 to the nearest brick that is not fully
    /// transparent, from the level-0 flags of transparency().
    std::vector<std::uint8_t> distancesToOpacity(const std::vector<float>& transparentLevel0) const;

    int getBrick() const { return m_Brick; }
    const std::vector<Level>& getLevels() const { return m_Levels; }
    bool empty() const { return m_Levels.empty(); }

private:
    int m_Brick = DEFAULT_BRICK;
    std::vector<Level> m_Levels;
};

extern template EmptySpaceBricks EmptySpaceBricks::build<std::uint16_t>(const std::uint16_t*, const std::uint16_t[3],
                                                                         int, int, float);
extern template EmptySpaceBricks EmptySpaceBricks::build<float>(const float*, const std::uint16_t[3], int, int, float);
