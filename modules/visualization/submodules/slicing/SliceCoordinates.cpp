#include "modules/visualization/submodules/slicing/SliceCoordinates.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double BOUNDARY_TOLERANCE = 1e-3;
} // namespace

float SliceCoordinates::alongAxis(std::uint16_t k, float halfVoxel, float halfExtent)
{
    return 2.0f * static_cast<float>(k) * halfVoxel - halfExtent;
}

float SliceCoordinates::againstAxis(std::uint16_t k, float halfVoxel, float halfExtent)
{
    return (halfExtent - static_cast<float>(k) * halfVoxel) * 2.0f - halfExtent;
}

std::uint16_t SliceCoordinates::indexOf(float numerator, float halfVoxel)
{
    const double quotient = static_cast<double>(numerator) / (2.0 * static_cast<double>(halfVoxel));
    const double q = static_cast<double>(static_cast<float>(quotient));
    if (!std::isfinite(q) || q <= 0.0)
        return 0;
    // Slice k's coordinate is the far face of voxel k: the voxel holding the
    // point is the next integer up. A point a thousandth of a voxel or less
    // beyond a face counts as on it, so an index turned into a coordinate and
    // back comes back, not one higher through rounding.
    const double slice = std::ceil(q - BOUNDARY_TOLERANCE);
    if (slice >= 65535.0)
        return 65535;
    return static_cast<std::uint16_t>(std::max(slice, 0.0));
}

bool SliceCoordinates::viewScales(const std::uint16_t dimensions[3], const double spacing[3], float halfVoxel[3],
                                  float halfExtent[4])
{
    double extent[3];
    for (int i = 0; i < 3; ++i)
        extent[i] = static_cast<double>(dimensions[i]) * spacing[i];
    const int c = extent[0] > extent[1] ? 0 : 1;
    const int l = extent[c] > extent[2] ? c : 2;
    const double largest = static_cast<double>(static_cast<float>(extent[l]));
    if (!(largest > 0.0) || !std::isfinite(largest))
        return false;
    for (int i = 0; i < 3; ++i)
    {
        halfVoxel[i] = static_cast<float>(spacing[i] / largest);
        halfExtent[i] = static_cast<float>(extent[i] / largest);
    }
    halfExtent[3] = 1.0f;
    return true;
}
