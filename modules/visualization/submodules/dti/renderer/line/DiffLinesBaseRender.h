#pragma once

#include "modules/visualization/submodules/dti/renderer/DiffGlyphsRenderBase.h"
#include "renderer/GLObject.h"

#include <GL/glew.h>
#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

class felnManagementShader;

/// Line glyphs of the diffusion peaks: on every voxel of the glyph list one
/// line vertex per peak vector of the acquisition's peaks list, scaled to the
/// voxel and coloured by its absolute components, all drawn as one GL_LINES
/// stream (consecutive peak vectors form the segments). Without a peaks list
/// it never initializes. The view variants place the glyph positions.
/// Create, draw and destroy it with the view's context current.
class DiffLinesBaseRender : public DiffGlyphsRenderBase
{
public:
    /// One line vertex, the vertex buffer's layout.
    struct peak_line
    {
        float translate[16]; ///< identity with the glyph's translation, "translate_glyph_matrix"
        float position[4];   ///< peak vector (x, y, z, 1)
        float colour[4];     ///< (|x|, |y|, |z|, 1)
    };
    static_assert(sizeof(peak_line) == 96, "line vertices are 96 bytes");

    DiffLinesBaseRender(const DTI* dti, felnDiffAcquisition* acquisition, const float* scaleFactors);
    virtual ~DiffLinesBaseRender();

    virtual void initialize();
    virtual void resize(int width, int height);
    virtual void setVoxelDim(felnDiffAcquisition* acquisition) = 0;
    virtual void setReorientMatrixPoint() = 0;

    void enableBlending(bool on) { m_blending = on; }
    bool isBlendingEnabled() const { return m_blending; }
    void setModelViewMatrix(const glm::mat4& matrix);
    void setProjectionMatrix(const glm::mat4& matrix);
    void renderTexCoord();

    /// The line vertices of the current glyph list (point matrix and the
    /// orientation `rotation` applied to each glyph).
    std::vector<peak_line> lineVertices() const;
    const glm::mat4& getPointMatrix() const { return m_pointMatrix; }
    int getVertexCount() const { return m_vertexCount; }

protected:
    void setVAOLayout();
    void setVoxelFactor();
    void setInstancedVertexAttribBuffer();
    /// Sets the scale factors and the voxel extents from the dimensions.
    void setExtents(const float* scaleFactors, const float* voxelExtents);

    glm::mat4 m_pointMatrix{1.0f};
    /// The orientation of the lines in the view (identity in 3D).
    glm::mat4 m_lineRotation{1.0f};

private:
    GLVertexArray m_vertexArray;
    GLBuffer m_vertexBuffer;
    short m_positionLocation = -1;
    short m_colorLocation = -1;
    short m_translateLocation = -1;
    int m_vertexCount = 0;
    std::unique_ptr<felnManagementShader> m_program;
    bool m_blending = false;
};
