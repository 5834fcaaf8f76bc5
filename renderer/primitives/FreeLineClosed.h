#pragma once

#include "renderer/primitives/PrimitiveSupport.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

class felnManagementShader;

/// Closed polylines (outlines) given as point lists, each drawn as one line
/// loop with its own colour, one draw call per outline. The outline drawing
/// of the ROI feature gives every outline being drawn its own primitive and,
/// at each new point, replaces the previous version (removeLastFreeLineClosed,
/// then addFreeLineClosed with the longer list).
///
/// The program interface: attributes 0 (position), 1 (texture coordinate) and
/// 2 (normal); uniforms "ProjectionMatrix", "ModelViewMatrix", "Color",
/// "StateTexImage", "TextureImage", "StateDepthTex", "DepthTex",
/// "StateDepthTexBack", "DepthTexBack" and "fixedAlpha", as the program of
/// ":/primitive_freelines_vert" + ":/primitive_freelines_frag" has it. That
/// program is also the default one, built when none was given.
///
/// Counts and indices are 32-bit: an outline may hold any number of points.
/// Order of use: setShaderProgram (optional), initializePrimitive, outlines
/// added and removed at any time; per frame, when bindingRender reports the
/// program bound, setIDTextureActivated, setGlobalTransformations,
/// geometryRender, releasingRender. GUI thread only, with the view's context
/// current.
class FreeLineClosed
{
public:
    using PrimitiveData = felnPrimitives::PrimitiveVertex;

    static constexpr const char* VERTEX_RESOURCE = ":/primitive_freelines_vert";
    static constexpr const char* FRAGMENT_RESOURCE = ":/primitive_freelines_frag";

    FreeLineClosed();
    ~FreeLineClosed();
    FreeLineClosed(const FreeLineClosed&) = delete;
    FreeLineClosed& operator=(const FreeLineClosed&) = delete;

    /// A program with a non-zero id is used and stays the giver's; anything
    /// else leaves the primitive without a program (false).
    bool setShaderProgram(felnManagementShader* program) { return m_Program.setShaderProgram(program); }
    felnManagementShader* getShaderProgram() const { return m_Program.get(); }
    void initializePrimitive();
    void defaultResourceFile();
    void createBuffers();
    void initPrimitive();

    void addFreeLineClosed(const std::vector<glm::vec3>& points, glm::vec4 colour);
    /// "Não existem linhas para remover." on standard error when there is none.
    void removeLastFreeLineClosed();

    void setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView);
    void setIDTextureActivated(int unit) { m_FirstUnit = unit; }
    bool bindingRender() { return m_Program.binding(); }
    void releasingRender() { m_Program.releasing(); }
    void geometryRender();

    std::size_t getOutlineCount() const { return m_PointCounts.size(); }
    std::uint32_t getVertexCount() const { return static_cast<std::uint32_t>(m_Vertices.size()); }
    const std::vector<PrimitiveData>& getVertices() const { return m_Vertices; }
    const std::vector<GLuint>& getIndices() const { return m_Indices; }
    const std::vector<std::uint32_t>& getPointCounts() const { return m_PointCounts; }
    bool isReady() const { return m_Program.isReady(); }

private:
    void makeFreeLineClosed(const std::vector<glm::vec3>& points);
    void makeIndices(std::size_t count);
    void createAndInitializeNewMatrix() { m_Matrices.emplace_back(); }
    void removeLastMatriz() { m_Matrices.pop_back(); }
    void updatingBuffersGeometry();
    void drawGeometry();

    felnPrimitives::ProgramSlot m_Program;
    felnPrimitives::DepthTextures m_Depth;
    std::vector<PrimitiveData> m_Vertices;
    std::vector<GLuint> m_Indices;
    felnPrimitives::MeshBuffers m_Mesh;
    std::vector<glm::mat4> m_ModelViews;
    std::vector<glm::vec4> m_Colours;
    std::vector<felnPrimitives::MatrixStack> m_Matrices;
    glm::mat4 m_Projection{1.0f};
    glm::mat4 m_ModelView{1.0f};
    int m_FirstUnit = 0;
    std::vector<std::uint32_t> m_PointCounts;
};
