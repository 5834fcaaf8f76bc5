#pragma once

#include "renderer/primitives/PrimitiveSupport.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

/// A short list of straight segments, each given by its two end points, with
/// its own colour, visibility flag and translation, one draw call per segment
/// (program ":/primitiveLineP2P_vert" + ":/primitiveLineP2P_frag"). With the
/// volume's front depth texture the parts behind its visible surface are
/// hidden; with both depth textures the parts inside turn green and fade and
/// the parts behind turn blue.
///
/// Order of use: initializePrimitive, addLineP2P per segment; then per frame
/// bindingRender, setIDTextureActivated, setTranslateForEach,
/// setGlobalTransformations, optionally setDepthTexture and
/// setDepthBackTexture, primitiveRender, releasingRender. The user enables
/// blending. GUI thread only, with the view's context current.
class LineP2P
{
public:
    using PrimitiveData = felnPrimitives::PrimitiveVertex;

    LineP2P();
    ~LineP2P();
    LineP2P(const LineP2P&) = delete;
    LineP2P& operator=(const LineP2P&) = delete;

    void initializePrimitive();
    void defaultResourceFile();
    void createBuffers();
    void initPrimitive();

    /// Appends a segment. Refused, with a message, once the segments would
    /// hold more vertices than 16-bit indices address.
    void addLineP2P(glm::vec3 p1, glm::vec3 p2, glm::vec4 colour, bool enable);
    /// The segment's translation; "There are no lines created." or "Index out
    /// of range." on standard error when there is no such segment.
    void setTranslateForEach(std::uint64_t index, glm::vec3 t);
    void setGlobalTransformations(glm::mat4 projection, glm::mat4 modelView);
    void setIDTextureActivated(unsigned int unit) { m_FirstUnit = unit; }
    void setDepthTexture(unsigned int id) { m_Depth.setFront(id); }
    void setDepthBackTexture(unsigned int id) { m_Depth.setBack(id); }
    bool bindingRender() { return m_Program.binding(); }
    void releasingRender() { m_Program.releasing(); }
    void primitiveRender();

    std::size_t getSegmentCount() const { return m_Colours.size(); }
    const std::vector<PrimitiveData>& getVertices() const { return m_Vertices; }
    const std::vector<GLushort>& getIndices() const { return m_Indices; }
    /// global model-view × the segment's matrices.
    glm::mat4 getSegmentModelView(std::size_t i) const { return m_Matrices[i].product(m_ModelView); }
    bool isReady() const { return m_Program.isReady(); }

    /// The name of the default vertex and fragment resources, for users that
    /// build the same program themselves.
    static constexpr const char* VERTEX_RESOURCE = ":/primitiveLineP2P_vert";
    static constexpr const char* FRAGMENT_RESOURCE = ":/primitiveLineP2P_frag";

private:
    void clearData();
    void clearMatrices();
    void clearSettings();
    void updatingBuffersPrimitive();
    void drawPrimitive();

    felnPrimitives::ProgramSlot m_Program;
    felnPrimitives::DepthTextures m_Depth;
    std::vector<PrimitiveData> m_Vertices;
    std::vector<GLushort> m_Indices;
    felnPrimitives::MeshBuffers m_Mesh;
    std::vector<glm::vec4> m_Colours;
    std::vector<bool> m_Enabled;
    std::vector<felnPrimitives::MatrixStack> m_Matrices;
    glm::mat4 m_Projection{1.0f};
    glm::mat4 m_ModelView{1.0f};
    unsigned int m_FirstUnit = 0;
    bool m_FixedAlpha = false;
};
