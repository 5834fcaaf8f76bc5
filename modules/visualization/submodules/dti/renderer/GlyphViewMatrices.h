#pragma once

#include <glm/mat4x4.hpp>

/// How the glyphs of a 2D view are placed over its slice: a position p in
/// [0, s] coordinates (s the per-axis half extents of the volume in view
/// units) goes to q = R (2 p - s), R the view's axis map in the given order,
/// so that each glyph lands on the voxel the slice pass shows there.
namespace GlyphViewMatrices
{
/// View: 0 sagittal, 1 coronal, 2 axial; neurological: the RAS order, else
/// the radiological LAS order. Exact permutations with signs.
glm::mat4 rotation(int view, bool neurological);
/// Scale by 2.
glm::mat4 scale();
/// Translation by (-sx/2, -sy/2, -sz/2).
glm::mat4 centring(const float* scaleFactors);
/// rotation · scale · centring.
glm::mat4 pointMatrix(int view, bool neurological, const float* scaleFactors);
} // namespace GlyphViewMatrices
