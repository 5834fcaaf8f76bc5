/*
 * Draws flat circles from one unit mesh kept in m_Core, where each circle adds only an instance
 * with its colour and scale. initializePrimitive fixes the mode, which makeCircle reads to choose
 * between separate triangles and a plain ring, so it must come before the first circle is added.
 * Each added circle updates the instance data, and primitiveRender draws them together with the GL
 * primitive of the mode.
 */
#include "renderer/primitives/Circle.h"

#include "renderer/felnGeneralFunctions.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <iostream>

using felnPrimitives::InstancedPrimitive;
using felnPrimitives::makeVertex;

namespace
{
// Streams colour and matrix on u + 1 and u + 2 (u is not used), depth
// textures on u + 3 and u + 4, image on u + 5.
constexpr InstancedPrimitive::Units CIRCLE_UNITS{-1, 1, 2, 3, 4, 5};

// Angle 0 is the top, (0, 1, 0), and the angle grows clockwise seen from +z: a quarter turn gives
// (1, 0, 0).
glm::vec3 rimPoint(float angle) { return glm::vec3(std::sin(angle), std::cos(angle), 0.0f); }
} // namespace

Circle::Circle() : m_Core(InstancedPrimitive::EnableRule::ALPHA_ZERO, CIRCLE_UNITS) {}

Circle::~Circle() = default;

void Circle::initializePrimitive(TypeFilled mode)
{
    m_Mode = mode;
    std::cerr << "Load default shader file." << std::endl;
    defaultResourceFile();
    createBuffers();
    initPrimitive();
}

void Circle::defaultResourceFile() { m_Core.loadDefaultProgram(":/primitive_object_vert", ":/primitive_object_frag", false); }

void Circle::createBuffers() { m_Core.createBuffers(); }

void Circle::initPrimitive() { m_Core.initPrimitive(); }

bool Circle::makeCircle(unsigned short n)
{
    const bool disc = m_Mode == FILLED || m_Mode == POINTS || m_Mode == WIREFRAME;
    // Each disc triangle has its own three vertices, so n = 4 gives 12 vertices for a disc and 4
    // for a ring. The size check comes before the lists are cleared, so a refused n leaves the old
    // mesh and meshBuilt as they were.
    const std::size_t count = disc ? 3u * n : n;
    if (!felnPrimitives::meshFits(count, count, disc ? "circle disc" : "circle ring"))
        return false;
    auto& vertices = m_Core.vertices;
    auto& indices = m_Core.indices;
    vertices.clear();
    indices.clear();
    const float step = 6.2831855f / static_cast<float>(n);
    const glm::vec3 normal(0.0f, 0.0f, 1.0f);
    auto rim = [&](float angle) {
        const glm::vec3 p = rimPoint(angle);
        vertices.push_back(makeVertex(p, felnGeneralFunctions::coordVertToCoordTex(glm::vec2(p)), normal));
    };
    if (disc)
    {
        for (unsigned int j = 1; j <= n; ++j)
        {
            vertices.push_back(makeVertex(glm::vec3(0.0f), glm::vec2(0.5f, 0.5f), normal));
            rim(static_cast<float>(j - 1) * step);
            // The last triangle ends at exactly angle 0, where the first one starts, and not at n
            // * step, whose rounding could leave a hairline gap. With n = 4 the rim pairs are
            // 0-90, 90-180, 180-270 and 270-0 degrees.
            rim(j == n ? 0.0f : static_cast<float>(j) * step);
        }
    }
    else
    {
        for (unsigned int i = 0; i < n; ++i)
            rim(static_cast<float>(i) * step);
    }
    for (std::size_t k = 0; k < vertices.size(); ++k)
        indices.push_back(static_cast<GLushort>(k));
    m_Core.meshBuilt = true;
    return true;
}

void Circle::addFirstCircleSettingResolution(float size, unsigned short resolution, glm::vec4 colour)
{
    if (!m_Core.meshBuilt)
    {
        if (!makeCircle(resolution))
            return;
        updatingBuffersPrimitive();
    }
    // The new instance must exist before its settings are written: createAndInitializeNewSetting
    // fills instances.back(), which is undefined on an empty list.
    createAndInitializeNewMatrix();
    createAndInitializeNewSetting(colour, size);
    updatingInstance();
}

void Circle::createAndInitializeNewMatrix() { m_Core.instances.emplace_back(); }

void Circle::createAndInitializeNewSetting(glm::vec4 colour, float size)
{
    InstancedPrimitive::Instance& instance = m_Core.instances.back();
    instance.colour = colour;
    instance.enabled = true;
    instance.size[0] = glm::scale(glm::mat4(1.0f), glm::vec3(size));
}

void Circle::updatingBuffersPrimitive()
{
    // makeCircle needs no GL objects, so the mesh may exist before the buffers do; there is then
    // nothing to upload to.
    if (m_Core.hasGLObjects())
        m_Core.updatingBuffersPrimitive();
}

void Circle::updatingInstance() { m_Core.updatingInstance(); }

void Circle::setInitialPositionForAll(glm::vec3 p) { m_Core.setInitialPositionForAll(p); }

void Circle::setTranslateForAll(glm::vec3 t) { m_Core.setTranslateForAll(t); }

void Circle::setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView)
{
    m_Core.projection = projection;
    m_Core.modelView = modelView;
}

void Circle::setIDTextureActivated(int unit) { m_Core.firstUnit = static_cast<GLuint>(unit); }

bool Circle::bindingRender() { return m_Core.bindingRender(); }

void Circle::releasingRender() { m_Core.releasingRender(); }

void Circle::primitiveRender()
{
    if (!m_Core.prepareFrame(true))
        return;
    drawPrimitive(static_cast<int>(m_Core.unit(m_Core.units().image)));
}

void Circle::drawPrimitive(int imageUnit)
{
    m_Core.bindVertexArray();
    if (m_Mode == POINTS)
    {
        m_Core.drawPoints();
    }
    else
    {
        felnPrimitives::bindImage(m_Core.program(), static_cast<GLuint>(imageUnit),
                                  m_Images.empty() ? nullptr : m_Images.front(), m_Core.imageOn);
        const std::size_t count = m_Core.indices.size();
        // As a line strip, the disc mesh runs centre, rim, rim, centre and so on, which draws the
        // spokes and the rim edges in one go.
        if (m_Mode == FILLED)
            m_Core.drawInstanced(GL_TRIANGLES, count, 0);
        else if (m_Mode == WIREFRAME || m_Mode == OUTLINE)
            m_Core.drawInstanced(GL_LINE_STRIP, count, 0);
    }
    m_Core.unbindVertexArray();
}
