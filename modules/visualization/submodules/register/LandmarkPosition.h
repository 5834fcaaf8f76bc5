#pragma once

#include <glm/vec3.hpp>

#include <algorithm>
#include <cstdint>

/// The millimetre position (voxel coordinate times spacing, the voxel
/// coordinate running from 0 at the first face to the dimension at the last)
/// of a point given in the volume's view coordinates, where axis i spans
/// plus or minus e_i, its physical extent over the largest one. Zero for a
/// volume without extent.
inline glm::vec3 landmarkFromViewPosition(const std::uint16_t dimensions[3], const double spacing[3],
                                          glm::vec3 viewPosition)
{
    double extents[3];
    double largest = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        extents[i] = dimensions[i] * spacing[i];
        largest = std::max(largest, extents[i]);
    }
    glm::vec3 landmark(0.0f);
    if (!(largest > 0.0))
        return landmark;
    for (int i = 0; i < 3; ++i)
    {
        const double halfExtent = extents[i] / static_cast<double>(static_cast<float>(largest));
        if (!(halfExtent > 0.0))
            continue;
        const double texture = (viewPosition[i] / halfExtent + 1.0) * 0.5;
        landmark[i] = static_cast<float>(texture * dimensions[i] * spacing[i]);
    }
    return landmark;
}

/// The same for an acquisition (getDimensions / getPixelSpacing of axes 0 to 2).
template <class Acquisition>
glm::vec3 landmarkOf(const Acquisition& acquisition, glm::vec3 viewPosition)
{
    std::uint16_t dimensions[3];
    double spacing[3];
    for (std::uint16_t i = 0; i < 3; ++i)
    {
        dimensions[i] = acquisition.getDimensions(i);
        spacing[i] = acquisition.getPixelSpacing(i);
    }
    return landmarkFromViewPosition(dimensions, spacing, viewPosition);
}
