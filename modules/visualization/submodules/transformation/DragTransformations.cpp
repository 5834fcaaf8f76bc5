/*
 * Turns mouse distances and a rotation axis into small matrix steps; the functions keep no state.
 */
#include "modules/visualization/submodules/transformation/DragTransformations.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/geometric.hpp>

#include <cmath>

namespace DragTransformations
{
glm::mat4 rotationStep(glm::vec3 axis)
{
    const float length = glm::length(axis);
    // Written as a negated comparison so that a NaN length also ends in the identity.
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::mat4(1.0f);
    const float half = glm::radians(1.5f);
    // Dividing by the length first keeps the quaternion a unit one; its constructor takes w first.
    const glm::vec3 v = std::sin(half) * (axis / length);
    return glm::mat4_cast(glm::quat(std::cos(half), v.x, v.y, v.z));
}

bool zoomFactor(float dy, float& factor)
{
    // A dy of 50 gives 1.1; a dy of -500 gives 0 and is refused, though factor is written all the
    // same.
    factor = 1.0f + dy / 500.0f;
    return factor > 0.0f;
}

glm::mat4 translationStep(float dx, float dy)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(dx / 100.0f, -dy / 100.0f, 0.0f));
}
} // namespace DragTransformations
