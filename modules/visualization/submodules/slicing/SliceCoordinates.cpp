#include "modules/visualization/submodules/slicing/SliceCoordinates.h"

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
    double q = static_cast<double>(static_cast<float>(quotient));
    if (!std::isfinite(q) || q <= 0.0)
        return 0;
    const double nearest = std::round(q);
    if (nearest > q && nearest - q <= BOUNDARY_TOLERANCE)
        q = nearest;
    if (q >= 65535.0)
        return 65535;
    return static_cast<std::uint16_t>(static_cast<int>(q)); // truncation toward zero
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
