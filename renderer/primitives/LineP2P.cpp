/*
 * Stores line segments in parallel lists and draws them one by one, passing matrix, visibility and
 * colour as uniforms. Segment i owns vertices and indices 2i and 2i + 1 and entry i of the matrix,
 * colour and flag lists, so these lists must grow together. Adding a segment sends the whole mesh
 * again once the GL objects exist. Rendering needs the program bound beforehand, because it sets
 * uniforms without binding it.
 */
#include "renderer/primitives/LineP2P.h"

#include "renderer/felnGeneralFunctions.h"

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <iostream>

LineP2P::LineP2P()
{
    clearData();
    clearMatrices();
    clearSettings();
}

LineP2P::~LineP2P() = default;

void LineP2P::clearData()
{
    m_Vertices.clear();
    m_Indices.clear();
}

void LineP2P::clearMatrices() { m_Matrices.clear(); }

void LineP2P::clearSettings()
{
    m_Colours.clear();
    m_Enabled.clear();
}

// The buffers must exist before initPrimitive fills them and records the vertex layout. Segments
// added earlier are uploaded here too.
void LineP2P::initializePrimitive()
{
    std::cerr << "Load default shader file (LineP2P)." << std::endl;
    defaultResourceFile();
    createBuffers();
    initPrimitive();
}

void LineP2P::defaultResourceFile()
{
    m_Program.loadDefault(VERTEX_RESOURCE, FRAGMENT_RESOURCE);
}

void LineP2P::createBuffers() { m_Mesh.create(); }

void LineP2P::initPrimitive()
{
    m_Mesh.setup(m_Vertices.data(), m_Vertices.size() * sizeof(PrimitiveData), m_Indices.data(),
                 m_Indices.size() * sizeof(GLushort));
}

void LineP2P::addLineP2P(glm::vec3 p1, glm::vec3 p2, glm::vec4 colour, bool enable)
{
    // Checked before any list changes, so a refusal leaves them all in step. 32767 segments use
    // 65534 vertices and fit; one more would need 65536 and is refused.
    if (!felnPrimitives::meshFits(m_Vertices.size() + 2, m_Indices.size() + 2, "set of line segments"))
        return;
    m_Matrices.emplace_back();
    m_Colours.push_back(colour);
    m_Enabled.push_back(enable);
    const glm::vec3 normal = glm::cross(p1, p2);
    for (const glm::vec3& p : {p1, p2})
        m_Vertices.push_back(
            felnPrimitives::makeVertex(p, felnGeneralFunctions::coordVertToCoordTex(glm::vec2(p)), normal));
    // The index list stays 0 … vertex count − 1.
    while (m_Indices.size() < m_Vertices.size())
        m_Indices.push_back(static_cast<GLushort>(m_Indices.size()));
    updatingBuffersPrimitive();
}

void LineP2P::updatingBuffersPrimitive()
{
    // Before createBuffers there is nothing to fill; the segments wait in the lists until
    // initPrimitive sends them.
    if (!m_Mesh.exists())
        return;
    m_Mesh.upload(m_Vertices.data(), m_Vertices.size() * sizeof(PrimitiveData), m_Indices.data(),
                  m_Indices.size() * sizeof(GLushort));
}

void LineP2P::setTranslateForEach(std::uint64_t index, glm::vec3 t)
{
    if (m_Matrices.empty())
    {
        std::cerr << "There are no lines created." << std::endl;
        return;
    }
    if (index >= m_Matrices.size())
    {
        std::cerr << "Index out of range." << std::endl;
        return;
    }
    // Overwrites the previous translation, so repeated calls do not add up.
    m_Matrices[index].translation() = felnPrimitives::translationMatrix(t);
}

void LineP2P::setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView)
{
    m_Projection = projection;
    m_ModelView = modelView;
}

void LineP2P::primitiveRender()
{
    if (!m_Program.canDraw())
        return;
    const GLuint program = m_Program.id();
    felnPrimitives::setCommonUniforms(program, m_Projection, false, m_Depth, m_FixedAlpha);
    // The front depth texture takes the first unit and the back one the next: with first unit 4,
    // they use 4 and 5.
    m_Depth.bind(program, m_FirstUnit, m_FirstUnit + 1);
    drawPrimitive();
}

void LineP2P::drawPrimitive()
{
    const GLuint program = m_Program.id();
    const GLint modelView = glGetUniformLocation(program, "ModelViewMatrix");
    const GLint enableView = glGetUniformLocation(program, "EnableView");
    const GLint colour = glGetUniformLocation(program, "Color");
    glBindVertexArray(m_Mesh.vertexArray());
    for (std::size_t i = 0; i < m_Matrices.size(); ++i)
    {
        const glm::mat4 matrix = getSegmentModelView(i);
        glUniformMatrix4fv(modelView, 1, GL_FALSE, glm::value_ptr(matrix));
        // A disabled segment still gets its draw call; the flag merely tells the shader.
        glUniform1i(enableView, m_Enabled[i] ? 1 : 0);
        glUniform4fv(colour, 1, glm::value_ptr(m_Colours[i]));
        // Two 16-bit indices per segment: segment 3 starts at index 6, byte offset 12.
        glDrawElements(GL_LINES, 2, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(2 * i * sizeof(GLushort)));
    }
    glBindVertexArray(0);
}
