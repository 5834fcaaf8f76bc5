#pragma once

#include <cstdint>

/// Slice indices and coordinates along one axis of the view coordinates (the
/// volume centred at the origin, the axis spanning -s to s, where s is its
/// physical extent over the largest one; p = s / voxel count is half a voxel
/// there). Index k stands for the coordinate 2 k p - s when counted along the
/// axis and s - 2 k p when counted against it; the cursor and the oblique
/// plane convert with these.
namespace SliceCoordinates
{
/// 2 k p - s, in single precision.
float alongAxis(std::uint16_t k, float halfVoxel, float halfExtent);
/// (s - k p) 2 - s, in single precision.
float againstAxis(std::uint16_t k, float halfVoxel, float halfExtent);

/// The 1-based slice holding the point: voxel k spans quotients k - 1 to k
/// of numerator / (2 p), its far face (the coordinate of slice k above)
/// belonging to it. The numerator is summed in single precision by the
/// caller, the quotient formed in double precision and rounded to single;
/// a quotient a thousandth of a voxel or less beyond an integer counts as
/// that integer (an index turned into a coordinate and back must come back,
/// not one higher through rounding); a quotient of 0 or less, or not a
/// number, gives 0, the first slice once the slice model clamps it; at most
/// 65535.
std::uint16_t indexOf(float numerator, float halfVoxel);

/// The half voxel size p (spacing over the largest extent) and the half
/// extent s (extent over the largest extent; a fourth value 1) of each axis
/// of a volume of `dimensions` voxels of `spacing` millimetres: extents in
/// double precision, the largest rounded to single, each quotient in double
/// and rounded to single. False, with nothing written, for a volume without
/// extent.
bool viewScales(const std::uint16_t dimensions[3], const double spacing[3], float halfVoxel[3],
                float halfExtent[4]);
} // namespace SliceCoordinates
