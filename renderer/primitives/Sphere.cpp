/*
 * Builds a unit sphere from rings of vertices and draws it once per instance through m_Core.
 * addFirstSphereCustomized makes the mesh if there is none, appends an instance, fills it in and
 * has the instance data updated. The GL objects come from initializePrimitive, and a new mesh is
 * passed on to them only if they exist. In a frame, primitiveRender prepares the core and then
 * drawPrimitive issues indexed triangles or points.
 */
#include "renderer/primitives/Sphere.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <iostream>

using felnPrimitives::InstancedPrimitive;

namespace
{
// Streams enable, colour and matrix on u, u + 1 and u + 2, depth textures on
// u + 3 and u + 4, image on u + 5.
constexpr InstancedPrimitive::Units SPHERE_UNITS{0, 1, 2, 3, 4, 5};
} // namespace

Sphere::Sphere() : m_Core(InstancedPrimitive::EnableRule::ENABLE_STREAM, SPHERE_UNITS) {}

Sphere::~Sphere() = default;

bool Sphere::setShaderProgram(felnManagementShader* program) { return m_Core.setShaderProgram(program); }

void Sphere::initializePrimitive()
{
    // A program given through setShaderProgram before this call keeps the default one from being
    // loaded.
    if (!m_Core.hasCustomProgram())
    {
        std::cerr << "Load default shader file (Sphere)." << std::endl;
        defaultResourceFile();
    }
    createBuffers();
    initPrimitive();
}

void Sphere::defaultResourceFile()
{
    m_Core.loadDefaultProgram(":/primitive_object_v2_vert", ":/primitive_object_v2_frag", false);
}

void Sphere::createBuffers() { m_Core.createBuffers(); }

void Sphere::initPrimitive() { m_Core.initPrimitive(); }

bool Sphere::makeSphere(unsigned short stacks, unsigned short slices)
{
    const std::size_t n = stacks, a = slices;
    // The counts are unsigned, so a - 1 or n - 1 would wrap round at 0; that case is set to no
    // indices. 3 stacks and 5 slices give 15 vertices and 6 * 4 * 2 = 48 indices.
    const std::size_t indexCount = (n == 0 || a == 0) ? 0 : 6 * (a - 1) * (n - 1);
    // Tested before anything is cleared, so a refused size leaves the previous mesh and meshBuilt
    // as they were.
    if (!felnPrimitives::meshFits(n * a, indexCount, "sphere"))
        return false;
    auto& vertices = m_Core.vertices;
    auto& indices = m_Core.indices;
    vertices.clear();
    indices.clear();
    // One ring or one slice alone has no extent: its angle steps are taken as 0.
    const double ringStep = n > 1 ? M_PI / static_cast<double>(n - 1) : 0.0;
    // Dividing by a - 1 puts the last vertex of a ring where the first one is, but with texture
    // coordinate 1 instead of 0, so the image closes at the seam. 5 slices give steps of 90
    // degrees.
    const double sliceStep = a > 1 ? 2.0 * M_PI / static_cast<double>(a - 1) : 0.0;
    const double ringTex = n > 1 ? 1.0 / static_cast<double>(n - 1) : 0.0;
    const double sliceTex = a > 1 ? 1.0 / static_cast<double>(a - 1) : 0.0;
    for (std::size_t l = 0; l < n; ++l)
    {
        const double theta = static_cast<double>(l) * ringStep;
        // The rings go from the bottom pole to the top one: with 3 stacks y is -1, 0, 1 and the
        // ring radius rho is 0, 1 and about 0.
        const double y = std::sin(theta - M_PI / 2.0);
        const double rho = std::sin(theta);
        for (std::size_t j = 0; j < a; ++j)
        {
            const double phi = static_cast<double>(j) * sliceStep;
            const glm::vec3 p(static_cast<float>(std::cos(phi) * rho), static_cast<float>(y),
                              static_cast<float>(std::sin(phi) * rho));
            const glm::vec2 t(static_cast<float>(static_cast<double>(j) * sliceTex),
                              static_cast<float>(static_cast<double>(l) * ringTex));
            // On a unit sphere centred at the origin a position is also its outward normal, so p
            // serves as both.
            vertices.push_back(felnPrimitives::makeVertex(p, t, p));
        }
    }
    // Written as l + 1 < n because n - 1 would wrap round for an empty mesh.
    for (std::size_t l = 0; l + 1 < n; ++l)
        for (std::size_t j = 0; j + 1 < a; ++j)
        {
            // k is one corner of a cell and k + s the same slice on the next ring. With 5 slices,
            // l = 1 and j = 2 give k = 7 and the triangles 7-12-13 and 13-8-7. The 16-bit casts
            // rely on the meshFits test above.
            const auto k = static_cast<GLushort>(l * a + j);
            const auto s = static_cast<GLushort>(a);
            for (GLushort index : {k, static_cast<GLushort>(k + s), static_cast<GLushort>(k + s + 1),
                                   static_cast<GLushort>(k + s + 1), static_cast<GLushort>(k + 1), k})
                indices.push_back(index);
        }
    m_Core.meshBuilt = true;
    return true;
}

void Sphere::addFirstSphereCustomized(float radius, unsigned short stacks, unsigned short slices, glm::vec4 colour)
{
    if (!m_Core.meshBuilt)
    {
        // After a refusal meshBuilt is still false, so the next call tries again with its own
        // stacks and slices.
        if (!makeSphere(stacks, slices))
            return;
        updatingBuffersPrimitive();
    }
    createAndInitializeNewMatrix();
    createAndInitializeNewSetting(colour, radius);
    updatingInstance();
}

void Sphere::createAndInitializeNewMatrix() { m_Core.instances.emplace_back(); }

void Sphere::createAndInitializeNewSetting(glm::vec4 colour, float radius)
{
    // Fills the instance appended last, so createAndInitializeNewMatrix must have run before;
    // back() on an empty list is undefined.
    InstancedPrimitive::Instance& instance = m_Core.instances.back();
    instance.colour = colour;
    instance.enabled = true;
    // One uniform matrix is enough for a sphere, so size[1] keeps its initial value.
    instance.size[0] = glm::scale(glm::mat4(1.0f), glm::vec3(radius));
}

void Sphere::updatingBuffersPrimitive()
{
    if (m_Core.hasGLObjects())
        m_Core.updatingBuffersPrimitive();
}

void Sphere::updatingInstance() { m_Core.updatingInstance(); }

void Sphere::setInitialPositionForAll(glm::vec3 p) { m_Core.setInitialPositionForAll(p); }

void Sphere::setTranslateForAll(glm::vec3 t) { m_Core.setTranslateForAll(t); }

void Sphere::setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView)
{
    m_Core.projection = projection;
    m_Core.modelView = modelView;
}

void Sphere::setIDTextureActivated(unsigned short unit) { m_Core.firstUnit = unit; }

bool Sphere::bindingRender() { return m_Core.bindingRender(); }

void Sphere::releasingRender() { m_Core.releasingRender(); }

void Sphere::primitiveRender(TypeFilled mode)
{
    if (!m_Core.prepareFrame(true))
        return;
    drawPrimitive(mode, static_cast<unsigned short>(m_Core.unit(m_Core.units().image)));
}

void Sphere::drawPrimitive(TypeFilled mode, unsigned short imageUnit)
{
    m_Core.bindVertexArray();
    if (mode == POINTS)
    {
        m_Core.drawPoints();
    }
    else
    {
        felnPrimitives::bindImage(m_Core.program(), imageUnit, m_Image, m_Core.imageOn);
        m_Core.drawInstanced(GL_TRIANGLES, m_Core.indices.size(), 0);
    }
    m_Core.unbindVertexArray();
}
