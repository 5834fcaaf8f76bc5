#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct QLoadImage;
class felnManagementShader;

/// Pieces shared by the drawing primitives (circles, rectangles, spheres,
/// cylinders, point-to-point lines and closed free-hand lines). Everything
/// that calls OpenGL needs the view's context current.
namespace felnPrimitives
{
/// The vertex of every primitive: 32 bytes, attributes 0 (position), 1
/// (texture coordinate) and 2 (normal) at byte offsets 0, 12 and 20.
struct PrimitiveVertex
{
    float position[3];
    float texCoord[2];
    float normal[3];
};
static_assert(sizeof(PrimitiveVertex) == 32, "the primitive vertex is 32 bytes");

PrimitiveVertex makeVertex(glm::vec3 position, glm::vec2 texCoord, glm::vec3 normal);
glm::vec3 positionOf(const PrimitiveVertex& vertex);
glm::vec2 texCoordOf(const PrimitiveVertex& vertex);
glm::vec3 normalOf(const PrimitiveVertex& vertex);

/// Meshes with 16-bit indices hold at most this many vertices and indices.
constexpr std::size_t MAX_MESH_ELEMENTS = 65535;

/// Whether a mesh of that size fits 16-bit indices; if not, says so on
/// standard error, naming `what`.
bool meshFits(std::size_t vertices, std::size_t indices, const char* what);

/// Compiles a vertex and a fragment stage from the resources and links them.
/// A link failure prints "The program <id> not compiled." on standard error
/// and gives null. A missing resource or a compile error ends the process
/// (QManagementResource).
std::unique_ptr<felnManagementShader> linkProgram(const char* vertexResource, const char* fragmentResource,
                                                  bool printVertexSource = false);
/// Whether `program` is a linked program object.
bool isLinked(const felnManagementShader* program);

/// The program a primitive draws with: a user's program (which stays its
/// giver's) or the default one the primitive builds and owns.
class ProgramSlot
{
public:
    ProgramSlot();
    ~ProgramSlot();
    ProgramSlot(const ProgramSlot&) = delete;
    ProgramSlot& operator=(const ProgramSlot&) = delete;

    /// A program with a non-zero id is used from now on (custom and ready);
    /// anything else leaves the slot without a program. Returns whether taken.
    bool setShaderProgram(felnManagementShader* program);
    /// Takes the default program of these two resources; not ready when it
    /// does not link. Every primitive of the process (all views share one GL
    /// context group) shares one linked program per pair of resources, which
    /// lives while a primitive holds it: each primitive sets every uniform it
    /// uses before each draw. (The GL implementation keeps megabytes of
    /// compiled code per linked program; a tab's views used to link dozens of
    /// copies of the same few programs.)
    void loadDefault(const char* vertexResource, const char* fragmentResource, bool printVertexSource = false);
    felnManagementShader* get() const { return m_Program; }
    /// The program id; 0 without a program.
    GLuint id() const;
    bool isCustom() const { return m_Custom; }
    bool isReady() const { return m_Ready; }
    /// Ready with a linked program: the primitive may set uniforms and draw.
    bool canDraw() const { return m_Ready && isLinked(m_Program); }
    /// Binds the program (felnManagementShader::binding); false, binding nothing, without one.
    bool binding();
    void releasing();

private:
    felnManagementShader* m_Program = nullptr;
    std::shared_ptr<felnManagementShader> m_Owned;
    bool m_Custom = false;
    bool m_Ready = false;
};

/// The vertex array of a primitive with its vertex and index buffers.
class MeshBuffers
{
public:
    MeshBuffers() = default;
    ~MeshBuffers();
    MeshBuffers(const MeshBuffers&) = delete;
    MeshBuffers& operator=(const MeshBuffers&) = delete;

    /// Creates whichever of the three objects does not exist yet.
    void create();
    /// Gives both buffers their contents (sizes in bytes) and binds the
    /// vertex layout and the index buffer to the vertex array.
    void setup(const void* vertices, std::size_t vertexBytes, const void* indices, std::size_t indexBytes);
    /// Replaces both buffers' contents.
    void upload(const void* vertices, std::size_t vertexBytes, const void* indices, std::size_t indexBytes);
    bool exists() const { return m_VertexArray != 0; }
    GLuint vertexArray() const { return m_VertexArray; }

private:
    GLVertexArray m_VertexArray;
    GLBuffer m_VertexBuffer;
    GLBuffer m_IndexBuffer;
};

/// One per-instance stream: a buffer read by the vertex stage through a
/// buffer texture, with the location of its sampler in the program.
class InstanceStream
{
public:
    InstanceStream(GLenum format, std::size_t bytesPerInstance, const char* sampler);
    ~InstanceStream();
    InstanceStream(const InstanceStream&) = delete;
    InstanceStream& operator=(const InstanceStream&) = delete;

    /// Buffer with storage for `instances` and its buffer texture.
    void create(std::size_t instances);
    /// New storage (no data) for `instances`.
    void resize(std::size_t instances);
    /// Writes `instances` records from the start of the buffer.
    void write(const void* data, std::size_t instances);
    /// Binds the buffer texture on `unit` and points the sampler of the
    /// current, linked `program` at it (its location is looked up once per program).
    void bind(GLuint unit, GLuint program);
    bool exists() const { return m_Buffer != 0; }

private:
    GLenum m_Format;
    std::size_t m_BytesPerInstance;
    const char* m_Sampler;
    GLBuffer m_Buffer;
    GLTexture m_Texture;
    GLint m_Location = -1;
    GLuint m_LocationProgram = 0; ///< the program m_Location belongs to
    std::size_t m_Capacity = 0;
};

/// Front (first hit) and back (last hit) depth textures of the volume and
/// the switches of the depth rules. An id of 0 changes nothing, so a texture
/// once set stays in use.
struct DepthTextures
{
    GLuint front = 0;
    GLuint back = 0;
    bool frontOn = false;
    bool backOn = false;

    void setFront(GLuint id);
    void setBack(GLuint id);
    /// Binds both on their units and sets "DepthTex" and "DepthTexBack".
    void bind(GLuint program, GLuint frontUnit, GLuint backUnit) const;
};

/// The six matrices of an instance or segment in the order they are created
/// (M1 … M6). M2 is the initial position, M3 the initial rotation, M5 the
/// common translation.
struct MatrixStack
{
    glm::mat4 m[6] = {glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f),
                      glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f)};

    glm::mat4& initialPosition() { return m[1]; }
    glm::mat4& initialRotation() { return m[2]; }
    glm::mat4& translation() { return m[4]; }
    /// modelView × M5 × M6 × M4 × M2 × M3 × M1.
    glm::mat4 product(const glm::mat4& modelView) const;
};

glm::mat4 translationMatrix(glm::vec3 t);

/// Sets "ProjectionMatrix", "StateTexImage", "StateDepthTex", "StateDepthTexBack" and "fixedAlpha".
void setCommonUniforms(GLuint program, const glm::mat4& projection, bool imageOn, const DepthTextures& depth,
                       bool fixedAlpha);
/// Activates `unit`, binds the image's texture there when the switch is on
/// (texture 0 otherwise) and sets "TextureImage".
void bindImage(GLuint program, GLuint unit, const QLoadImage* image, bool imageOn);
} // namespace felnPrimitives
