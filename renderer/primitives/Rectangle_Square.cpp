/*
 * Keeps a four-corner square and a list of bar instances in m_Core, which does the OpenGL work.
 * The first addRectanglesDefaultForAll builds the square, fills the instances and then creates the
 * GL objects; later calls replace the instances and have only those updated. In a frame,
 * geometryRender prepares the core and hands the image unit to drawGeometry, so the first unit and
 * the global matrices must be set before it.
 */
#include "renderer/primitives/Rectangle_Square.h"

#include "renderer/felnGeneralFunctions.h"

#include <glm/gtc/matrix_transform.hpp>

#include <iostream>

using felnPrimitives::InstancedPrimitive;

namespace
{
// Streams colour and matrix on u and u + 1, depth textures on u + 2 and u + 3, image on u + 4.
constexpr InstancedPrimitive::Units RECTANGLE_UNITS{-1, 0, 1, 2, 3, 4};
} // namespace

// The -1 in RECTANGLE_UNITS goes with EnableRule::NONE: no enable stream takes a unit, so colour
// starts at u itself.
Rectangle_Square::Rectangle_Square() : m_Core(InstancedPrimitive::EnableRule::NONE, RECTANGLE_UNITS)
{
    createLoadImageToTexture(nullptr);
}

Rectangle_Square::~Rectangle_Square() = default;

void Rectangle_Square::addRectanglesDefaultForAll(unsigned short count, float width, float height, glm::vec4 colour)
{
    m_Count = count;
    // Read before makeRectangle sets meshBuilt; read later, it would be false and the GL objects
    // would not be created.
    const bool first = !m_Core.meshBuilt;
    if (first)
        makeRectangle();
    // The settings are written into the instances made here, so this call comes first.
    createAndInitializeMatrices();
    createAndInitializeSettings(colour, width, height);
    if (first)
        initializePrimitive();
    else
        m_Core.updatingInstance();
}

void Rectangle_Square::makeRectangle()
{
    // Counter-clockwise seen from +z. With indices 0, 1, 2, 3 the triangle fan in drawGeometry
    // gives the triangles 0-1-2 and 0-2-3, which together cover the square.
    const glm::vec3 corners[4] = {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    const glm::vec3 normal = felnGeneralFunctions::computeNormal(corners[0], corners[1], corners[2]);
    m_Core.vertices.clear();
    m_Core.indices.clear();
    for (GLushort k = 0; k < 4; ++k)
    {
        m_Core.vertices.push_back(felnPrimitives::makeVertex(
            corners[k], felnGeneralFunctions::coordVertToCoordTex(glm::vec2(corners[k])), normal));
        m_Core.indices.push_back(k);
    }
    m_Core.meshBuilt = true;
}

void Rectangle_Square::initializePrimitive()
{
    std::cerr << "Load default shader file (Rectangle_Square)." << std::endl;
    defaultResourceFile();
    createBuffers();
    initPrimitive();
}

void Rectangle_Square::defaultResourceFile()
{
    m_Core.loadDefaultProgram(":/primitive_object_vert", ":/primitive_object_frag", false);
}

void Rectangle_Square::createBuffers() { m_Core.createBuffers(); }

void Rectangle_Square::initPrimitive() { m_Core.initPrimitive(); }

// Old instances are replaced as well, so positions and rotations given to them must be set again
// afterwards.
void Rectangle_Square::createAndInitializeMatrices() { m_Core.instances.assign(m_Count, InstancedPrimitive::Instance()); }

void Rectangle_Square::createAndInitializeSettings(glm::vec4 colour, float width, float height)
{
    for (InstancedPrimitive::Instance& instance : m_Core.instances)
    {
        instance.colour = colour;
        // With width 2 and height 0.5 the corner (1, 1) goes to (2, 0.5), which makes a bar 4 wide
        // and 1 high.
        instance.size[0] = glm::scale(glm::mat4(1.0f), glm::vec3(width, 1.0f, 1.0f));
        instance.size[1] = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, height, 1.0f));
    }
}

void Rectangle_Square::setInitialPositionForEach(unsigned int index, glm::vec3 p)
{
    m_Core.setInitialPositionForEach(index, p);
}

void Rectangle_Square::setInitialRotateForEach(unsigned int index, glm::vec3 degrees)
{
    m_Core.setInitialRotateForEach(index, degrees);
}

void Rectangle_Square::setTranslateForAll(glm::vec3 t) { m_Core.setTranslateForAll(t); }

void Rectangle_Square::setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView)
{
    m_Core.projection = projection;
    m_Core.modelView = modelView;
}

void Rectangle_Square::setIDTextureActivated(unsigned int unit) { m_Core.firstUnit = unit; }

bool Rectangle_Square::bindingRender() { return m_Core.bindingRender(); }

void Rectangle_Square::releasingRender() { m_Core.releasingRender(); }

void Rectangle_Square::geometryRender(TypeFilled mode)
{
    if (!m_Core.prepareFrame(false))
        return;
    drawGeometry(mode, m_Core.unit(m_Core.units().image));
}

void Rectangle_Square::drawGeometry(TypeFilled mode, unsigned int imageUnit)
{
    m_Core.bindVertexArray();
    if (mode == POINTS)
    {
        m_Core.drawPoints();
    }
    else
    {
        // Only the triangle path binds the image; points are drawn without it.
        felnPrimitives::bindImage(m_Core.program(), imageUnit, m_Image, m_Core.imageOn);
        m_Core.drawInstanced(GL_TRIANGLE_FAN, m_Core.indices.size(), 0);
    }
    m_Core.unbindVertexArray();
}

void Rectangle_Square::createLoadImageToTexture(QLoadImage*) {}
