#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

/// Small vector and matrix functions shared by the renderers, the view
/// transformations, the cursors and the painters. GLM conventions: single
/// precision, column-major, column vectors (A * B applies B first).
namespace felnGeneralFunctions
{
/// Vertex coordinate -1..1 to texture coordinate 0..1.
float coordVertToCoordTex(float v);
glm::vec2 coordVertToCoordTex(glm::vec2 v);
glm::vec3 coordVertToCoordTex(glm::vec3 v);

/// Homogeneous to Cartesian: (x, y, z) / w.
glm::vec3 v4Tov3(glm::vec4 p);
void vec3ToArray(glm::vec3 v, float* out);

/// Rx(-x) * Ry(-y) * Rz(-z), angles in degrees: turns about z first, then y, then x.
glm::mat4 rotationFromVectorDegrees(glm::vec3 angles);

/// Eye-space z range of the corners of the cube [-1, 1]^3 under `modelView`
/// (no division by w), starting from maxZ = -1 and minZ = 1.
void displacementToCameraFront(glm::mat4 modelView, float& maxZ, float& minZ);

/// Orthographic projection over [left, right] x [bottom, top] whose depth
/// range holds the whole cube [-1, 1]^3 under `modelView`.
glm::mat4 makeNearProjectionMatrix(glm::mat4 modelView, float left, float right, float bottom, float top);

/// Unit normal cross(c - a, b - a), normalised with one Newton step of the fast
/// inverse square root (error below 0.2 %).
glm::vec3 computeNormal(glm::vec3 a, glm::vec3 b, glm::vec3 c);

/// A top-down view position turned bottom-up: (p.x, height - p.y).
glm::ivec2 orientedMousePosition(glm::ivec2 p, int height);

/// Whether (x, y) lies in the viewport (x, y, width, height), bounds included.
bool validatePositionOnViewport(glm::vec4 viewport, int x, int y);

/// The centred square of a width x height drawing buffer as (x, y, side, side):
/// side min(width, height), offset half the difference (rounded down) along the longer axis.
glm::ivec4 squareViewport(int width, int height);

/// glViewport with squareViewport(width, height).
void resetViewportToSquare(int width, int height);

/// glViewport with each component truncated towards zero.
void setViewport(glm::vec4 v);
} // namespace felnGeneralFunctions
