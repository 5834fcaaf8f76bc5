#pragma once

#include "renderer/primitives/LineP2P.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace cursor_shapes
{
/// The colour of every shape of the cursor.
inline const glm::vec4 RED(1.0f, 0.0f, 0.0f, 1.0f);

/// The lines shape of the cursor in every view: three lines along x, y and z
/// across the whole box [-1, 1], moved onto the point when drawn.
inline void buildAxisLines(LineP2P& lines)
{
    lines.initializePrimitive();
    lines.addLineP2P(glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(1.0f, 0.0f, 0.0f), RED, true);
    lines.addLineP2P(glm::vec3(0.0f, -1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f), RED, true);
    lines.addLineP2P(glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(0.0f, 0.0f, 1.0f), RED, true);
}
} // namespace cursor_shapes
