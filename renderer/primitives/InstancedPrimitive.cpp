/*
 * Keeps the data of many copies of one mesh and draws them with instanced calls. The mesh goes to
 * the GPU when it changes, while matrices, colours and enable values are rebuilt from the instance
 * list in each prepareFrame and written to buffer textures. A frame needs the program bound first,
 * then prepareFrame, then bindVertexArray, the draws and unbindVertexArray. createBuffers has to
 * precede initPrimitive, which fills the mesh buffers and creates the streams.
 */
#include "renderer/primitives/InstancedPrimitive.h"

#include "renderer/felnGeneralFunctions.h"

#include <cmath>
#include <iostream>

namespace felnPrimitives
{
namespace
{
// The sign is tested before the cast, so a negative index never turns into a huge unsigned one.
// With 3 instances, 0 to 2 pass, while -1 and 3 print the message.
bool reportIndex(long long index, std::size_t count)
{
    if (index >= 0 && static_cast<unsigned long long>(index) < count)
        return true;
    std::cerr << "Index out of range." << std::endl;
    return false;
}
} // namespace

// The byte counts are per instance: one GLint, one vec4, and one mat4 that spans four RGBA32F
// texels.
InstancedPrimitive::InstancedPrimitive(EnableRule rule, Units units)
    : m_Rule(rule), m_Units(units), m_EnableStream(GL_R32I, 4, "enableViewTexture"),
      m_ColourStream(GL_RGBA32F, 16, "colorTexture"), m_MatrixStream(GL_RGBA32F, 64, "modelViewMatrixTexture")
{
}

InstancedPrimitive::~InstancedPrimitive() = default;

void InstancedPrimitive::createBuffers() { m_Mesh.create(); }

void InstancedPrimitive::initPrimitive()
{
    m_Mesh.setup(vertices.data(), vertices.size() * sizeof(PrimitiveVertex), indices.data(),
                 indices.size() * sizeof(GLushort));
    if (m_Rule == EnableRule::ENABLE_STREAM)
        m_EnableStream.create(instances.size());
    m_ColourStream.create(instances.size());
    m_MatrixStream.create(instances.size());
}

void InstancedPrimitive::updatingBuffersPrimitive()
{
    m_Mesh.upload(vertices.data(), vertices.size() * sizeof(PrimitiveVertex), indices.data(),
                  indices.size() * sizeof(GLushort));
}

// A stream that was not created is skipped, as the enable stream is under the other two rules. The
// new storage holds no data until prepareFrame writes it.
void InstancedPrimitive::updatingInstance()
{
    if (m_EnableStream.exists())
        m_EnableStream.resize(instances.size());
    if (m_ColourStream.exists())
        m_ColourStream.resize(instances.size());
    if (m_MatrixStream.exists())
        m_MatrixStream.resize(instances.size());
}

// Replaces the common translation instead of adding to it: calls with x = 1 and then x = 2 leave
// 2, not 3.
void InstancedPrimitive::setTranslateForAll(glm::vec3 t)
{
    for (Instance& instance : instances)
        instance.matrices.translation() = translationMatrix(t);
}

void InstancedPrimitive::setInitialPositionForAll(glm::vec3 p)
{
    for (Instance& instance : instances)
        instance.matrices.initialPosition() = translationMatrix(p);
}

bool InstancedPrimitive::setInitialPositionForEach(long long index, glm::vec3 p)
{
    if (!reportIndex(index, instances.size()))
        return false;
    instances[static_cast<std::size_t>(index)].matrices.initialPosition() = translationMatrix(p);
    return true;
}

bool InstancedPrimitive::setInitialRotateForEach(long long index, glm::vec3 degrees)
{
    if (!reportIndex(index, instances.size()))
        return false;
    instances[static_cast<std::size_t>(index)].matrices.initialRotation() =
        felnGeneralFunctions::rotationFromVectorDegrees(degrees);
    return true;
}

// The rightmost factor acts first, so a vertex is sized by size[0], then size[1], before the
// matrix stack places it. The index is not checked here.
glm::mat4 InstancedPrimitive::instanceMatrix(std::size_t i) const
{
    const Instance& instance = instances[i];
    return instance.matrices.product(modelView) * instance.size[1] * instance.size[0];
}

bool InstancedPrimitive::prepareFrame(bool sendFixedAlpha)
{
    if (!m_Program.canDraw())
        return false;
    const GLuint id = program();
    setCommonUniforms(id, projection, imageOn, depth, sendFixedAlpha && fixedAlpha);

    m_FrameMatrices.clear();
    m_FrameColours.clear();
    m_FrameEnables.clear();
    for (std::size_t i = 0; i < instances.size(); ++i)
    {
        m_FrameMatrices.push_back(instanceMatrix(i));
        // A copy, so the rules below change what is sent and leave the instance's own colour as it
        // was.
        glm::vec4 colour = instances[i].colour;
        switch (m_Rule)
        {
        case EnableRule::NONE:
            break;
        case EnableRule::ALPHA_ZERO:
            if (!instances[i].enabled)
                colour.a = 0.0f;
            break;
        case EnableRule::ENABLE_STREAM:
        {
            GLint value = 0;
            // Casting NaN or a value outside the int range is undefined, hence the limit just
            // below 2^31. Alpha 2.7 gives 2, while 0.5 truncates to 0 and so also makes the alpha
            // 0.
            if (instances[i].enabled && std::isfinite(colour.a) && std::fabs(colour.a) < 2.0e9f)
                value = static_cast<GLint>(colour.a);
            if (value == 0)
                colour.a = 0.0f;
            m_FrameEnables.push_back(value);
            break;
        }
        }
        m_FrameColours.push_back(colour);
    }

    if (m_Rule == EnableRule::ENABLE_STREAM)
    {
        m_EnableStream.write(m_FrameEnables.data(), instances.size());
        // The enable unit is read under this rule alone, so other primitives can leave it at -1.
        m_EnableStream.bind(unit(m_Units.enable), id);
    }
    m_ColourStream.write(m_FrameColours.data(), instances.size());
    m_ColourStream.bind(unit(m_Units.colour), id);
    m_MatrixStream.write(m_FrameMatrices.data(), instances.size());
    m_MatrixStream.bind(unit(m_Units.matrix), id);
    depth.bind(id, unit(m_Units.depthFront), unit(m_Units.depthBack));
    return true;
}

void InstancedPrimitive::bindVertexArray() const { glBindVertexArray(m_Mesh.vertexArray()); }

void InstancedPrimitive::unbindVertexArray() const { glBindVertexArray(0); }

// Expects bindVertexArray to have been called, as does drawInstanced. With program point size off,
// glPointSize decides the size.
void InstancedPrimitive::drawPoints() const
{
    glDisable(GL_PROGRAM_POINT_SIZE);
    drawInstanced(GL_POINTS, indices.size(), 0);
}

void InstancedPrimitive::drawInstanced(GLenum mode, std::size_t count, std::size_t first) const
{
    if (count == 0 || instances.empty())
        return;
    // With an index buffer bound, the pointer argument is a byte offset: first = 6 becomes 12.
    glDrawElementsInstanced(mode, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT,
                            reinterpret_cast<const void*>(first * sizeof(GLushort)),
                            static_cast<GLsizei>(instances.size()));
}
} // namespace felnPrimitives
