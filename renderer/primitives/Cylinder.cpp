/*
 * Builds one unit cylinder whose side, bottom and top lie one after another in a single vertex
 * list, and draws it instanced in three ranges of that list. addCylindersDefaultForAll makes the
 * mesh before it touches the instances, then resets every instance and either sets up the GL
 * objects or updates the instances alone. drawGeometry finds the ranges from m_SideCount and
 * m_CapCount, which makeCylinder sets, so the vertex order and the draws must change together.
 */
#include "renderer/primitives/Cylinder.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <iostream>

using felnPrimitives::InstancedPrimitive;
using felnPrimitives::makeVertex;

namespace
{
// Streams colour and matrix on u and u + 1, depth textures on u + 2 and u + 3, image on u + 4.
constexpr InstancedPrimitive::Units CYLINDER_UNITS{-1, 0, 1, 2, 3, 4};
} // namespace

Cylinder::Cylinder() : m_Core(InstancedPrimitive::EnableRule::NONE, CYLINDER_UNITS) {}

Cylinder::~Cylinder() = default;

bool Cylinder::setShaderProgram(felnManagementShader* program) { return m_Core.setShaderProgram(program); }

void Cylinder::addCylindersDefaultForAll(unsigned short count, float radius, float height, unsigned short resolution,
                                         glm::vec4 colour)
{
    const bool first = !m_Core.meshBuilt;
    if (first && !makeCylinder(resolution))
        return;
    // The mesh exists by now, so a refused resolution has changed nothing.
    // createAndInitializeMatrices reads m_Count and must run before the settings, which loop over
    // the instances it made.
    m_Count = count;
    createAndInitializeMatrices();
    createAndInitializeSettings(colour, radius, height);
    if (first)
        initializePrimitive();
    else
        m_Core.updatingInstance();
}

bool Cylinder::makeCylinder(unsigned short resolution)
{
    const std::size_t a = resolution;
    // Two vertices for each side column, and for each cap a centre and a rim points: resolution 5
    // gives 10 + 6 + 6 = 22.
    const std::size_t count = 4 * a + 2;
    if (!felnPrimitives::meshFits(count, count, "cylinder"))
        return false;
    auto& vertices = m_Core.vertices;
    vertices.clear();
    // The a points include the start twice, so the circle has a - 1 steps: for a = 5 the angles
    // are 0, 90, 180, 270 and again 0 degrees. With a = 1 the division gives infinity, but angle()
    // returns 0 for the last point without using step.
    const float step = 6.2831855f / static_cast<float>(a - 1);
    const float texStep = a > 1 ? 1.0f / static_cast<float>(a - 1) : 0.0f;
    auto angle = [&](std::size_t i) { return i + 1 == a ? 0.0f : static_cast<float>(i) * step; };

    for (std::size_t i = 0; i < a; ++i)
    {
        const float t = angle(i);
        const glm::vec3 normal(std::sin(t), 0.0f, std::cos(t));
        // The first and last columns share a position but carry s = 0 and s = 1, so the texture
        // goes round exactly once; one shared vertex could not hold both values.
        const float s = static_cast<float>(i) * texStep;
        vertices.push_back(makeVertex(glm::vec3(std::sin(t), 0.5f, std::cos(t)), glm::vec2(s, 0.0f), normal));
        vertices.push_back(makeVertex(glm::vec3(std::sin(t), -0.5f, std::cos(t)), glm::vec2(s, 1.0f), normal));
    }
    const glm::vec3 down(0.0f, -1.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    vertices.push_back(makeVertex(glm::vec3(0.0f, -0.5f, 0.0f), glm::vec2(0.5f, 0.5f), down));
    for (std::size_t i = 0; i < a; ++i)
    {
        const float t = angle(i);
        // x is negated so that this rim runs the other way round from the top one: each fan then
        // winds counter-clockwise seen from outside, as the side strip does.
        vertices.push_back(makeVertex(glm::vec3(-std::sin(t), -0.5f, std::cos(t)),
                                      glm::vec2((std::sin(t) + 1.0f) / 2.0f, (std::cos(t) + 1.0f) / 2.0f), down));
    }
    vertices.push_back(makeVertex(glm::vec3(0.0f, 0.5f, 0.0f), glm::vec2(0.5f, 0.5f), up));
    for (std::size_t i = 0; i < a; ++i)
    {
        const float t = angle(i);
        vertices.push_back(makeVertex(glm::vec3(std::sin(t), 0.5f, std::cos(t)),
                                      glm::vec2((std::sin(t) + 1.0f) / 2.0f, (1.0f - std::cos(t)) / 2.0f), up));
    }
    m_Core.indices.resize(count);
    for (std::size_t k = 0; k < count; ++k)
        m_Core.indices[k] = static_cast<GLushort>(k);
    // For a = 5 the side takes indices 0 to 9, the bottom 10 to 15 and the top 16 to 21. Each fan
    // closes because its last rim point repeats the first.
    m_SideCount = 2 * a;
    m_CapCount = a + 1;
    m_Core.meshBuilt = true;
    return true;
}

void Cylinder::initializePrimitive()
{
    if (!m_Core.hasCustomProgram())
    {
        std::cerr << "Load default shader file (Cylinder)." << std::endl;
        defaultResourceFile();
    }
    createBuffers();
    initPrimitive();
}

void Cylinder::defaultResourceFile() { m_Core.loadDefaultProgram(":/geometry_vert", ":/geometry_frag", true); }

void Cylinder::createBuffers() { m_Core.createBuffers(); }

void Cylinder::initPrimitive() { m_Core.initPrimitive(); }

// assign replaces every instance, so positions and rotations set earlier are lost and must be set
// again after each addCylindersDefaultForAll.
void Cylinder::createAndInitializeMatrices() { m_Core.instances.assign(m_Count, InstancedPrimitive::Instance()); }

void Cylinder::createAndInitializeSettings(glm::vec4 colour, float radius, float height)
{
    for (InstancedPrimitive::Instance& instance : m_Core.instances)
    {
        instance.colour = colour;
        // The mesh has radius 1 and height 1, so the two factors are the real sizes: radius 2 and
        // height 10 give a cylinder from y = -5 to 5 that reaches 2 from its axis.
        instance.size[0] = glm::scale(glm::mat4(1.0f), glm::vec3(radius, 1.0f, radius));
        instance.size[1] = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, height, 1.0f));
    }
}

void Cylinder::setInitialPositionForEach(int index, glm::vec3 p) { m_Core.setInitialPositionForEach(index, p); }

void Cylinder::setInitialRotateForEach(int index, glm::vec3 degrees) { m_Core.setInitialRotateForEach(index, degrees); }

void Cylinder::setTranslateForAll(glm::vec3 t) { m_Core.setTranslateForAll(t); }

void Cylinder::setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView)
{
    m_Core.projection = projection;
    m_Core.modelView = modelView;
}

void Cylinder::setIDTextureActivated(int unit) { m_Core.firstUnit = static_cast<GLuint>(unit); }

bool Cylinder::bindingRender() { return m_Core.bindingRender(); }

void Cylinder::releasingRender() { m_Core.releasingRender(); }

void Cylinder::geometryRender(ModeTypeFilled::TypeFilled mode)
{
    if (!m_Core.prepareFrame(true))
        return;
    drawGeometry(mode, static_cast<int>(m_Core.unit(m_Core.units().image)));
}

void Cylinder::drawGeometry(ModeTypeFilled::TypeFilled mode, int imageUnit)
{
    m_Core.bindVertexArray();
    if (mode == ModeTypeFilled::POINTS)
    {
        m_Core.drawPoints();
        m_Core.unbindVertexArray();
        return;
    }
    const auto unit = static_cast<GLuint>(imageUnit);
    const GLuint program = m_Core.program();
    const bool imageOn = m_Core.imageOn;
    auto image = [&](std::size_t i) { return i < m_Images.size() ? m_Images[i] : nullptr; };
    // Which image each part uses in image modes 1 to 3 (side, bottom, top).
    auto bindPart = [&](int part) {
        if (!imageOn)
            return;
        if (m_ImageMode == 1 && part == 0)
            felnPrimitives::bindImage(program, unit, image(0), true);
        else if (m_ImageMode == 2 && part < 2)
            felnPrimitives::bindImage(program, unit, image(static_cast<std::size_t>(part)), true);
        else if (m_ImageMode == 3)
            felnPrimitives::bindImage(program, unit, image(static_cast<std::size_t>(part)), true);
    };
    // With images off, this one call without an image serves all three parts, and bindPart returns
    // at once.
    if (!imageOn)
        felnPrimitives::bindImage(program, unit, nullptr, false);
    else
        glActiveTexture(GL_TEXTURE0 + unit);
    bindPart(0);
    m_Core.drawInstanced(GL_TRIANGLE_STRIP, m_SideCount, 0);
    bindPart(1);
    m_Core.drawInstanced(GL_TRIANGLE_FAN, m_CapCount, m_SideCount);
    bindPart(2);
    m_Core.drawInstanced(GL_TRIANGLE_FAN, m_CapCount, m_SideCount + m_CapCount);
    m_Core.unbindVertexArray();
}
