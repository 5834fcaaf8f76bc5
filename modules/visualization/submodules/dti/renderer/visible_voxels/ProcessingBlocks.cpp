/*
 * Cuts the view into a grid of screen blocks for the two visible-voxel stages, whose draws take
 * one point per block origin, and builds the matrix that centres the volume.
 */
#include "modules/visualization/submodules/dti/renderer/visible_voxels/ProcessingBlocks.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdint>

namespace visible_voxels
{
std::vector<int> processingBlockOrigins(int width, int height, const int range[2], bool withTerminator)
{
    std::vector<int> origins;
    if (width < 1 || height < 1 || range[0] < 1 || range[1] < 1)
    {
        if (withTerminator)
            origins = {width, height};
        return origins;
    }
    // Rounding up keeps a partial block at the edge: height 20 with range 8 gives 3 rows at y 0, 8
    // and 16, the last reaching past the view.
    const auto columns = static_cast<uint16_t>(std::ceil(float(width) / float(range[0])));
    const auto rows = static_cast<uint16_t>(std::ceil(float(height) / float(range[1])));
    origins.reserve(2 * (std::size_t(columns) * rows + 1));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            origins.push_back(c * range[0]);
            origins.push_back(r * range[1]);
        }
    if (withTerminator)
    {
        origins.push_back(width);
        origins.push_back(height);
    }
    return origins;
}

glm::mat4 centroidReorientationMatrix(const float scaleFactors[3])
{
    const glm::vec3 s(scaleFactors[0], scaleFactors[1], scaleFactors[2]);
    // The translation applies first: p = 0 becomes -0.5, then -s.
    return glm::translate(glm::scale(glm::mat4(1.0f), 2.0f * s), glm::vec3(-0.5f));
}
} // namespace visible_voxels
