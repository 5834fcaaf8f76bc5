/*
 * Wraps the OpenGL work that the primitives have in common: programs, mesh buffers, per-instance
 * buffer textures, depth textures and matrix stacks. Default programs are linked once and shared
 * through weak references, while each slot that loads one holds a strong reference. Mesh and
 * stream objects have to be created before they are filled or bound. The functions that set
 * uniforms write to the program in use, so the caller binds the same program it passes in. Texture
 * binding leaves the last unit it touched active.
 */
#include "renderer/primitives/PrimitiveSupport.h"

#include "renderer/QLoadImage.h"
#include "renderer/QManagementResource.h"
#include "renderer/ShareGroupObjects.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/type_ptr.hpp>

#include <QOpenGLContext>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace felnPrimitives
{
// The braces follow the member order of PrimitiveVertex, which the attribute offsets in
// MeshBuffers::setup rely on.
PrimitiveVertex makeVertex(glm::vec3 position, glm::vec2 texCoord, glm::vec3 normal)
{
    return PrimitiveVertex{{position.x, position.y, position.z}, {texCoord.x, texCoord.y}, {normal.x, normal.y, normal.z}};
}

glm::vec3 positionOf(const PrimitiveVertex& v) { return glm::vec3(v.position[0], v.position[1], v.position[2]); }
glm::vec2 texCoordOf(const PrimitiveVertex& v) { return glm::vec2(v.texCoord[0], v.texCoord[1]); }
glm::vec3 normalOf(const PrimitiveVertex& v) { return glm::vec3(v.normal[0], v.normal[1], v.normal[2]); }

// The limit itself is accepted: 65535 vertices have 65534 as their highest index, and 65536 are
// refused.
bool meshFits(std::size_t vertices, std::size_t indices, const char* what)
{
    if (vertices <= MAX_MESH_ELEMENTS && indices <= MAX_MESH_ELEMENTS)
        return true;
    std::cerr << "The " << what << " would need " << vertices << " vertices and " << indices
              << " indices; at most " << MAX_MESH_ELEMENTS << " of each fit 16-bit indices." << std::endl;
    return false;
}

std::unique_ptr<felnManagementShader> linkProgram(const char* vertexResource, const char* fragmentResource,
                                                  bool printVertexSource)
{
    QManagementResource vertex, fragment;
    auto program = std::make_unique<felnManagementShader>();
    program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, vertexResource));
    program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, fragmentResource));
    if (printVertexSource)
        vertex.printSourceCode();
    // Both stages must be attached before this call. On failure the unique_ptr destroys the
    // program as the function returns null.
    if (program->linking())
        return program;
    std::cerr << "The program " << program->getProgram() << " not compiled." << std::endl;
    return nullptr;
}

bool isLinked(const felnManagementShader* program)
{
    // Id 0 names no program object, and querying it would only raise a GL error.
    if (program == nullptr || program->getProgram() == 0)
        return false;
    // Starts as false because a failed query leaves the variable untouched.
    GLint linked = GL_FALSE;
    glGetProgramiv(program->getProgram(), GL_LINK_STATUS, &linked);
    return linked == GL_TRUE;
}

ProgramSlot::ProgramSlot() = default;

ProgramSlot::~ProgramSlot() = default;

// Tests the id but not the link status; canDraw asks for that before drawing. Null or id 0 also
// drops a program set earlier, so the slot is no longer ready.
bool ProgramSlot::setShaderProgram(felnManagementShader* program)
{
    if (program != nullptr && program->getProgram() != 0)
    {
        m_Program = program;
        m_Custom = m_Ready = true;
        return true;
    }
    m_Program = nullptr;
    m_Custom = m_Ready = false;
    return false;
}

namespace
{
/// The linked default programs by the share group of the current context and
/// their two resources; only weak references, so that a program is deleted
/// (with a context of its group current) when its last primitive goes, never
/// at the end of the process.
std::shared_ptr<felnManagementShader> sharedProgram(const char* vertexResource, const char* fragmentResource,
                                                    bool printVertexSource)
{
    static std::map<std::pair<const void*, std::pair<std::string, std::string>>, std::weak_ptr<felnManagementShader>>
        programs;
    return sharedInCurrentGroup(programs, std::make_pair(std::string(vertexResource), std::string(fragmentResource)),
                                [&]() -> std::shared_ptr<felnManagementShader> {
                                    // printVertexSource matters only when this builder runs. A
                                    // failed link yields an empty pointer, which loadDefault turns
                                    // into "not ready".
                                    return linkProgram(vertexResource, fragmentResource, printVertexSource);
                                });
}
} // namespace

void ProgramSlot::loadDefault(const char* vertexResource, const char* fragmentResource, bool printVertexSource)
{
    // Assigning m_Owned gives up this slot's hold on its former default program, which may delete
    // it, so a context of its group must be current. m_Program is a plain view of the new one.
    m_Owned = sharedProgram(vertexResource, fragmentResource, printVertexSource);
    m_Program = m_Owned.get();
    m_Ready = m_Program != nullptr;
}

GLuint ProgramSlot::id() const { return m_Program != nullptr ? m_Program->getProgram() : 0; }

bool ProgramSlot::binding() { return m_Program != nullptr && m_Program->binding(); }

void ProgramSlot::releasing()
{
    if (m_Program != nullptr)
        m_Program->releasing();
}

MeshBuffers::~MeshBuffers() = default;

// Calling it again keeps the existing objects, so their ids stay valid.
void MeshBuffers::create()
{
    if (m_VertexArray == 0)
        m_VertexArray = GLVertexArray::make();
    if (m_VertexBuffer == 0)
        m_VertexBuffer = GLBuffer::make();
    if (m_IndexBuffer == 0)
        m_IndexBuffer = GLBuffer::make();
}

void MeshBuffers::setup(const void* vertices, std::size_t vertexBytes, const void* indices, std::size_t indexBytes)
{
    // The vertex array must be bound first, because it records the attribute pointers and the
    // index buffer binding made below.
    glBindVertexArray(m_VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes), vertices, GL_DYNAMIC_DRAW);
    const GLsizei stride = sizeof(PrimitiveVertex);
    glEnableVertexAttribArray(0);
    // Each pointer call captures the buffer bound to GL_ARRAY_BUFFER at that moment. Offsets count
    // bytes: 3 position floats end at 12, and 2 texture floats more end at 20.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(20));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexBytes), indices, GL_DYNAMIC_DRAW);
    // Unbound before any change to the index buffer binding, since unbinding that one first would
    // remove it from the vertex array.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void MeshBuffers::upload(const void* vertices, std::size_t vertexBytes, const void* indices, std::size_t indexBytes)
{
    // The index buffer binding belongs to the bound vertex array, so without this line the code
    // below would alter whichever array was bound. The layout from setup stays valid because the
    // buffer ids do not change.
    glBindVertexArray(m_VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes), vertices, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexBytes), indices, GL_DYNAMIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The sampler name is kept as a pointer, not copied, so the string must outlive the stream.
InstanceStream::InstanceStream(GLenum format, std::size_t bytesPerInstance, const char* sampler)
    : m_Format(format), m_BytesPerInstance(bytesPerInstance), m_Sampler(sampler)
{
}

InstanceStream::~InstanceStream() = default;

void InstanceStream::create(std::size_t instances)
{
    if (m_Buffer == 0)
        m_Buffer = GLBuffer::make();
    // Runs before glTexBuffer so that the buffer already has its storage. The texture refers to
    // the buffer object, so a later resize needs no new attachment.
    resize(instances);
    if (m_Texture == 0)
        m_Texture = GLTexture::make();
    glBindTexture(GL_TEXTURE_BUFFER, m_Texture);
    glTexBuffer(GL_TEXTURE_BUFFER, m_Format, m_Buffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
}

// Old contents are discarded even when the size stays the same, so a write has to follow before
// the data is read.
void InstanceStream::resize(std::size_t instances)
{
    glBindBuffer(GL_TEXTURE_BUFFER, m_Buffer);
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(instances * m_BytesPerInstance), nullptr,
                 GL_DYNAMIC_DRAW);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    m_Capacity = instances;
}

void InstanceStream::write(const void* data, std::size_t instances)
{
    // Grows when needed but does not shrink: after room for 10 instances, writing 4 matrices
    // replaces the first 256 bytes and leaves the rest.
    if (instances > m_Capacity)
        resize(instances);
    glBindBuffer(GL_TEXTURE_BUFFER, m_Buffer);
    glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(instances * m_BytesPerInstance), data);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

void InstanceStream::bind(GLuint unit, GLuint program)
{
    // A location holds for one program only, so another id triggers a new lookup. A result of -1
    // is remembered as well, and the sampler is then not set.
    if (program != m_LocationProgram)
    {
        m_Location = glGetUniformLocation(program, m_Sampler);
        m_LocationProgram = program;
    }
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_BUFFER, m_Texture);
    if (m_Location >= 0)
        glUniform1i(m_Location, static_cast<GLint>(unit));
}

void DepthTextures::setFront(GLuint id)
{
    if (id == 0)
        return;
    front = id;
    frontOn = true;
}

void DepthTextures::setBack(GLuint id)
{
    if (id == 0)
        return;
    back = id;
    backOn = true;
}

// Binds both units even when a texture is unset, using texture 0. The shader learns which ones
// count from the switches sent by setCommonUniforms.
void DepthTextures::bind(GLuint program, GLuint frontUnit, GLuint backUnit) const
{
    glActiveTexture(GL_TEXTURE0 + frontUnit);
    glBindTexture(GL_TEXTURE_2D, front);
    glUniform1i(glGetUniformLocation(program, "DepthTex"), static_cast<GLint>(frontUnit));
    glActiveTexture(GL_TEXTURE0 + backUnit);
    glBindTexture(GL_TEXTURE_2D, back);
    glUniform1i(glGetUniformLocation(program, "DepthTexBack"), static_cast<GLint>(backUnit));
}

glm::mat4 MatrixStack::product(const glm::mat4& modelView) const
{
    // Array index is matrix number minus one, and the rightmost acts first. The rotation m[2]
    // therefore turns the shape before m[1] moves it. With the rest identity, initial position
    // (1,0,0) and translation (0,2,0) take the origin to (1,2,0).
    return modelView * m[4] * m[5] * m[3] * m[1] * m[2] * m[0];
}

glm::mat4 translationMatrix(glm::vec3 t)
{
    glm::mat4 matrix(1.0f);
    // glm stores columns, so index 3 is the fourth column, which holds the offset; its last
    // component must stay 1.
    matrix[3] = glm::vec4(t, 1.0f);
    return matrix;
}

void setCommonUniforms(GLuint program, const glm::mat4& projection, bool imageOn, const DepthTextures& depth,
                       bool fixedAlpha)
{
    glUniformMatrix4fv(glGetUniformLocation(program, "ProjectionMatrix"), 1, GL_FALSE, glm::value_ptr(projection));
    glUniform1i(glGetUniformLocation(program, "StateTexImage"), imageOn ? 1 : 0);
    glUniform1i(glGetUniformLocation(program, "StateDepthTex"), depth.frontOn ? 1 : 0);
    glUniform1i(glGetUniformLocation(program, "StateDepthTexBack"), depth.backOn ? 1 : 0);
    glUniform1i(glGetUniformLocation(program, "fixedAlpha"), fixedAlpha ? 1 : 0);
}

void bindImage(GLuint program, GLuint unit, const QLoadImage* image, bool imageOn)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    // Binding 0 when the switch is off or the image is null keeps an earlier texture from staying
    // on this unit.
    glBindTexture(GL_TEXTURE_2D, imageOn && image != nullptr ? image->textureID : 0);
    glUniform1i(glGetUniformLocation(program, "TextureImage"), static_cast<GLint>(unit));
}
} // namespace felnPrimitives
