#pragma once

#include "renderer/primitives/PrimitiveSupport.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace felnPrimitives
{
/// The state and steps every instanced primitive (circle, rectangle, sphere,
/// cylinder) shares: its program, its mesh and GL objects, the per-instance
/// colours, enable flags, size matrices and matrix stacks, the per-instance
/// streams (colour, matrix and, for the sphere, enable) and the per-frame
/// upload. A primitive holds one of these; it adds its mesh and its draw calls.
///
/// Instance counts are 32-bit: one draw serves any number of instances that
/// the buffer textures can address.
class InstancedPrimitive
{
public:
    /// How the per-frame colour (and enable value) of an instance is made.
    enum class EnableRule
    {
        NONE,         ///< colour unchanged
        ALPHA_ZERO,   ///< a disabled instance gets alpha 0
        ENABLE_STREAM ///< enable value = alpha truncated (0 when disabled); value 0 gives alpha 0
    };

    /// Texture units, as offsets from the first texture unit; -1 when unused.
    struct Units
    {
        int enable;
        int colour;
        int matrix;
        int depthFront;
        int depthBack;
        int image;
    };

    struct Instance
    {
        glm::vec4 colour{1.0f};
        bool enabled = true;
        glm::mat4 size[2] = {glm::mat4(1.0f), glm::mat4(1.0f)}; ///< S = size[1] × size[0]
        MatrixStack matrices;
    };

    InstancedPrimitive(EnableRule rule, Units units);
    ~InstancedPrimitive();
    InstancedPrimitive(const InstancedPrimitive&) = delete;
    InstancedPrimitive& operator=(const InstancedPrimitive&) = delete;

    // Program.
    /// A program with a non-zero id is used and stays its giver's.
    bool setShaderProgram(felnManagementShader* program) { return m_Program.setShaderProgram(program); }
    felnManagementShader* getShaderProgram() const { return m_Program.get(); }
    bool hasCustomProgram() const { return m_Program.isCustom(); }
    bool isReady() const { return m_Program.isReady(); }
    /// Builds and owns the default program; not ready when it does not link.
    void loadDefaultProgram(const char* vertexResource, const char* fragmentResource, bool printVertexSource)
    {
        m_Program.loadDefault(vertexResource, fragmentResource, printVertexSource);
    }
    bool bindingRender() { return m_Program.binding(); }
    void releasingRender() { m_Program.releasing(); }

    // Mesh and GL objects.
    std::vector<PrimitiveVertex> vertices;
    std::vector<GLushort> indices;
    bool meshBuilt = false;
    void createBuffers();
    /// Vertex array with the mesh, then the streams sized for the instances.
    void initPrimitive();
    void updatingBuffersPrimitive();
    /// New stream storage for the instance count.
    void updatingInstance();
    bool hasGLObjects() const { return m_Mesh.exists(); }

    // Instances.
    std::vector<Instance> instances;
    std::uint32_t getInstanceCount() const { return static_cast<std::uint32_t>(instances.size()); }
    void setTranslateForAll(glm::vec3 t);
    void setInitialPositionForAll(glm::vec3 p);
    /// False (with "Index out of range.") when no such instance.
    bool setInitialPositionForEach(long long index, glm::vec3 p);
    bool setInitialRotateForEach(long long index, glm::vec3 degrees);
    /// global model-view × M5 × M6 × M4 × M2 × M3 × M1 × S.
    glm::mat4 instanceMatrix(std::size_t i) const;

    // Frame.
    glm::mat4 projection{1.0f};
    glm::mat4 modelView{1.0f};
    GLuint firstUnit = 0;
    DepthTextures depth;
    bool imageOn = false;
    bool fixedAlpha = false;
    /// Steps 1 to 4 of a frame: uniforms, per-frame arrays, streams and depth
    /// textures. False (nothing done) unless a linked program is ready.
    bool prepareFrame(bool sendFixedAlpha);
    GLuint program() const { return m_Program.id(); }
    GLuint unit(int offset) const { return firstUnit + static_cast<GLuint>(offset); }
    const Units& units() const { return m_Units; }
    /// Binds the vertex array, draws, unbinds: GL_POINTS over all indices
    /// with GL_PROGRAM_POINT_SIZE off, or `mode` over `count` indices from `first`.
    void drawPoints() const;
    void drawInstanced(GLenum mode, std::size_t count, std::size_t first) const;
    void bindVertexArray() const;
    void unbindVertexArray() const;

    const std::vector<glm::vec4>& frameColours() const { return m_FrameColours; }
    const std::vector<GLint>& frameEnables() const { return m_FrameEnables; }

private:
    EnableRule m_Rule;
    Units m_Units;
    ProgramSlot m_Program;
    MeshBuffers m_Mesh;
    InstanceStream m_EnableStream;
    InstanceStream m_ColourStream;
    InstanceStream m_MatrixStream;
    std::vector<glm::mat4> m_FrameMatrices;
    std::vector<glm::vec4> m_FrameColours;
    std::vector<GLint> m_FrameEnables;
};
} // namespace felnPrimitives
