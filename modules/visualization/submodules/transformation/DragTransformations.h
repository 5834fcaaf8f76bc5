#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

/// The matrix steps that one mouse move adds to a view transformation, shared
/// by the 2D and 3D mouse handlers. Moves are in device pixels, y downwards.
namespace DragTransformations
{
/// Rotation by exactly +3 degrees about `axis` (any length), built from the
/// unit quaternion of half-angle 1.5 degrees; identity for a zero axis.
glm::mat4 rotationStep(glm::vec3 axis);

/// The zoom factor 1 + dy / 500 of a vertical move (downwards enlarges).
/// False for a factor of 0 or below, which the handlers ignore: such a
/// scaling could not be undone by later zooms.
bool zoomFactor(float dy, float& factor);

/// Translation by (dx / 100, -dy / 100, 0): 100 device pixels move the
/// picture by one unit of the view's coordinates, up for an upward drag.
glm::mat4 translationStep(float dx, float dy);
} // namespace DragTransformations
