/*
 * Offers stateless helpers for coordinate mapping, rotation, projection, normals and viewports.
 * The projection takes its depth range from the cube-corner scan, and the square viewport reset
 * takes its rectangle from squareViewport, so a change in either helper reaches its caller. The
 * two functions that call glViewport need a current context.
 */
#include "renderer/felnGeneralFunctions.h"

#include <GL/glew.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace felnGeneralFunctions
{
float coordVertToCoordTex(float v) { return (v + 1.0f) * 0.5f; }

glm::vec2 coordVertToCoordTex(glm::vec2 v) { return glm::vec2(coordVertToCoordTex(v.x), coordVertToCoordTex(v.y)); }

glm::vec3 coordVertToCoordTex(glm::vec3 v)
{
    return glm::vec3(coordVertToCoordTex(v.x), coordVertToCoordTex(v.y), coordVertToCoordTex(v.z));
}

// w must not be 0; (2, 4, 6, 2) gives (1, 2, 3).
glm::vec3 v4Tov3(glm::vec4 p) { return glm::vec3(p.x / p.w, p.y / p.w, p.z / p.w); }

void vec3ToArray(glm::vec3 v, float* out)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

glm::mat4 rotationFromVectorDegrees(glm::vec3 angles)
{
    const float degreesToRadians = 0.017453292f;
    const float rx = -angles.x * degreesToRadians;
    const float ry = -angles.y * degreesToRadians;
    const float rz = -angles.z * degreesToRadians;
    const glm::mat4 identity(1.0f);
    return glm::rotate(identity, rx, glm::vec3(1, 0, 0)) * glm::rotate(identity, ry, glm::vec3(0, 1, 0)) *
           glm::rotate(identity, rz, glm::vec3(0, 0, 1));
}

void displacementToCameraFront(glm::mat4 modelView, float& maxZ, float& minZ)
{
    maxZ = -1.0f;
    minZ = 1.0f;
    for (int corner = 0; corner < 8; ++corner)
    {
        // The three low bits of the corner number pick the signs of x, y and z: corner 5 (binary
        // 101) is (1, -1, 1).
        const glm::vec4 p((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, (corner & 4) ? 1.0f : -1.0f,
                          1.0f);
        const float z = (modelView * p).z;
        maxZ = std::max(maxZ, z);
        minZ = std::min(minZ, z);
    }
}

glm::mat4 makeNearProjectionMatrix(glm::mat4 modelView, float left, float right, float bottom, float top)
{
    float maxZ = 0.0f;
    float minZ = 0.0f;
    displacementToCameraFront(modelView, maxZ, minZ);
    // With an identity matrix maxZ is 1 and minZ is -1, so the far plane is 2: z = 1 moves to 0 on
    // the near plane, and z = -1 moves to -2 on the far plane.
    if (maxZ > 0.0f && minZ < 0.0f)
    {
        // Shift the nearest corner (largest eye z) to the near plane at 0 and
        // let the far plane sit at the cube's depth extent.
        return glm::ortho(left, right, bottom, top, 0.0f, maxZ - minZ) *
               glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -maxZ));
    }
    return glm::ortho(left, right, bottom, top, maxZ, minZ);
}

glm::vec3 computeNormal(glm::vec3 a, glm::vec3 b, glm::vec3 c)
{
    // The operand order sets the side the normal points to: a = (0, 0, 0), b = (1, 0, 0), c = (0,
    // 1, 0) gives -z.
    const glm::vec3 n = glm::cross(c - a, b - a);
    const float s = n.x * n.x + n.y * n.y + n.z * n.z;
    std::uint32_t bits = 0;
    // Copying the bytes reads the float's bits without breaking the aliasing rules. When n is zero
    // the estimate stays finite, so the result is a zero vector, not NaN.
    std::memcpy(&bits, &s, sizeof bits);
    bits = 0x5F375A86u - (bits >> 1);
    float y = 0.0f;
    std::memcpy(&y, &bits, sizeof y);
    y = y * (1.5f - 0.5f * s * y * y);
    return n * y;
}

glm::ivec2 orientedMousePosition(glm::ivec2 p, int height) { return glm::ivec2(p.x, height - p.y); }

bool validatePositionOnViewport(glm::vec4 viewport, int x, int y)
{
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    // z and w are width and height: (100, 0, 600, 600) accepts x from 100 to 700.
    return viewport.x <= fx && fx <= viewport.x + viewport.z && viewport.y <= fy && fy <= viewport.y + viewport.w;
}

glm::ivec4 squareViewport(int width, int height)
{
    // A buffer of 800 x 600 gives (100, 0, 600, 600), and 600 x 801 gives (0, 100, 600, 600).
    // Equal sides take the second return with offset 0.
    if (width < height)
        return glm::ivec4(0, (height - width) / 2, width, width);
    return glm::ivec4((width - height) / 2, 0, height, height);
}

void resetViewportToSquare(int width, int height)
{
    const glm::ivec4 square = squareViewport(width, height);
    glViewport(square.x, square.y, square.z, square.w);
}

void setViewport(glm::vec4 v)
{
    glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.z),
               static_cast<GLsizei>(v.w));
}
} // namespace felnGeneralFunctions
