#pragma once

#include <glm/mat4x4.hpp>

#include <vector>

namespace visible_voxels
{
/// Origins (x, y) of the screen blocks of width range[0] and height range[1]
/// covering a width x height view, row by row from the bottom, as a flat
/// x, y, x, y, ... list; `withTerminator` appends (width, height), the block
/// that closes the visible-voxel list.
std::vector<int> processingBlockOrigins(int width, int height, const int range[2], bool withTerminator);

/// Maps a normalized volume coordinate p (0..1 per axis) to the 3D view's
/// coordinates 2 s p - s, the volume centred at the origin spanning +-s.
glm::mat4 centroidReorientationMatrix(const float scaleFactors[3]);
} // namespace visible_voxels
