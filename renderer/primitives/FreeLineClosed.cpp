/*
 * Keeps the points of all outlines one after another in one vertex list, with a point count, a
 * colour and a matrix stack per outline in lists that run in step. Adding appends to each list and
 * removing takes the last entry from each, after which the whole mesh is uploaded again.
 * geometryRender sets the shared uniforms and computes each outline's model view, and drawGeometry
 * walks the counts to find where each loop starts.
 */
#include "renderer/primitives/FreeLineClosed.h"

#include "renderer/felnGeneralFunctions.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <iostream>

FreeLineClosed::FreeLineClosed() = default;

FreeLineClosed::~FreeLineClosed() = default;

void FreeLineClosed::initializePrimitive()
{
    if (!m_Program.isCustom())
    {
        std::cerr << "Load default shader file." << std::endl;
        defaultResourceFile();
    }
    createBuffers();
    initPrimitive();
}

void FreeLineClosed::defaultResourceFile()
{
    m_Program.loadDefault(VERTEX_RESOURCE, FRAGMENT_RESOURCE);
}

void FreeLineClosed::createBuffers() { m_Mesh.create(); }

void FreeLineClosed::initPrimitive()
{
    m_Mesh.setup(m_Vertices.data(), m_Vertices.size() * sizeof(PrimitiveData), m_Indices.data(),
                 m_Indices.size() * sizeof(GLuint));
}

void FreeLineClosed::makeIndices(std::size_t count)
{
    // 0 … count − 1; the indices already there keep their values.
    const std::size_t kept = std::min(count, m_Indices.size());
    // An index depends only on its place, so a removal just cuts the list: going from 7 to 4 keeps
    // 0 to 3, and growing to 9 then writes 4 to 8.
    m_Indices.resize(count);
    for (std::size_t k = kept; k < count; ++k)
        m_Indices[k] = static_cast<GLuint>(k);
}

void FreeLineClosed::makeFreeLineClosed(const std::vector<glm::vec3>& points)
{
    // An empty point list is recorded as 0, which keeps the counts in step with the colours and
    // matrices; drawGeometry then issues no draw for it.
    m_PointCounts.push_back(static_cast<std::uint32_t>(points.size()));
    const glm::vec3 normal(1.0f, 1.0f, 1.0f);
    for (const glm::vec3& p : points)
        m_Vertices.push_back(
            felnPrimitives::makeVertex(p, felnGeneralFunctions::coordVertToCoordTex(glm::vec2(p)), normal));
    makeIndices(m_Vertices.size());
}

void FreeLineClosed::addFreeLineClosed(const std::vector<glm::vec3>& points, glm::vec4 colour)
{
    createAndInitializeNewMatrix();
    m_Colours.push_back(colour);
    makeFreeLineClosed(points);
    updatingBuffersGeometry();
}

void FreeLineClosed::removeLastFreeLineClosed()
{
    if (m_PointCounts.empty())
    {
        std::cerr << "Não existem linhas para remover." << std::endl;
        return;
    }
    // The last outline's points are the tail of the vertex list. Their count must be read here,
    // before m_PointCounts is popped below.
    m_Vertices.resize(m_Vertices.size() - m_PointCounts.back());
    removeLastMatriz();
    m_Colours.pop_back();
    m_PointCounts.pop_back();
    makeIndices(m_Vertices.size());
    updatingBuffersGeometry();
}

void FreeLineClosed::updatingBuffersGeometry()
{
    // Outlines added before createBuffers stay in memory only, and initPrimitive hands them to the
    // mesh later.
    if (!m_Mesh.exists())
        return;
    m_Mesh.upload(m_Vertices.data(), m_Vertices.size() * sizeof(PrimitiveData), m_Indices.data(),
                  m_Indices.size() * sizeof(GLuint));
}

void FreeLineClosed::setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView)
{
    m_Projection = projection;
    m_ModelView = modelView;
}

void FreeLineClosed::geometryRender()
{
    if (!m_Program.canDraw())
        return;
    const GLuint program = m_Program.id();
    const auto u = static_cast<GLuint>(m_FirstUnit);
    felnPrimitives::setCommonUniforms(program, m_Projection, false, m_Depth, false);
    // With a first unit of 3, the image, which is off here, has unit 3 and the depth textures have
    // units 4 and 5.
    felnPrimitives::bindImage(program, u, nullptr, false);
    m_Depth.bind(program, u + 1, u + 2);
    // Rebuilt in every frame with one entry per outline, since drawGeometry indexes it by outline
    // number.
    m_ModelViews.clear();
    for (const felnPrimitives::MatrixStack& matrices : m_Matrices)
        m_ModelViews.push_back(matrices.product(m_ModelView));
    drawGeometry();
}

void FreeLineClosed::drawGeometry()
{
    const GLuint program = m_Program.id();
    const GLint modelView = glGetUniformLocation(program, "ModelViewMatrix");
    const GLint colour = glGetUniformLocation(program, "Color");
    glBindVertexArray(m_Mesh.vertexArray());
    std::size_t first = 0;
    for (std::size_t i = 0; i < m_PointCounts.size(); ++i)
    {
        glUniformMatrix4fv(modelView, 1, GL_FALSE, glm::value_ptr(m_ModelViews[i]));
        glUniform4fv(colour, 1, glm::value_ptr(m_Colours[i]));
        // The offset is in bytes: after an outline of 4 points, first is 4 and the next loop
        // starts at byte 16. Each loop closes itself, so the start point need not be repeated.
        if (m_PointCounts[i] > 0)
            glDrawElements(GL_LINE_LOOP, static_cast<GLsizei>(m_PointCounts[i]), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(first * sizeof(GLuint)));
        first += m_PointCounts[i];
    }
    glBindVertexArray(0);
}
