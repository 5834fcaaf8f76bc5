#pragma once

#include <glm/vec3.hpp>

#include <cstdint>

/// The millimetre position (voxel coordinate times spacing, the voxel
/// coordinate running from 0 at the first face to the dimension at the last)
/// of a point given by its texture coordinates (0 at the volume's first face,
/// 1 at its last, along each axis).
inline glm::vec3 landmarkFromTexture(const std::uint16_t dimensions[3], const double spacing[3], glm::vec3 texture)
{
    glm::vec3 landmark(0.0f);
    for (int i = 0; i < 3; ++i)
        landmark[i] = static_cast<float>(static_cast<double>(texture[i]) * dimensions[i] * spacing[i]);
    return landmark;
}

/// The same for an acquisition (getDimensions / getPixelSpacing of axes 0 to 2).
template <class Acquisition>
glm::vec3 landmarkOf(const Acquisition& acquisition, glm::vec3 texture)
{
    std::uint16_t dimensions[3];
    double spacing[3];
    for (std::uint16_t i = 0; i < 3; ++i)
    {
        dimensions[i] = acquisition.getDimensions(i);
        spacing[i] = acquisition.getPixelSpacing(i);
    }
    return landmarkFromTexture(dimensions, spacing, texture);
}
