#pragma once

#include "modules/visualization/submodules/dti/renderer/DiffGlyphsRenderBase.h"
#include "renderer/GLObject.h"

#include <GL/glew.h>
#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>

class SuperquadricCoord;
class VEC2RGBAbsoluteColorMap;
class felnManagementShader;

/// The superquadric tensor glyphs of one 2D view: one lit glyph per voxel of
/// the glyph list, shaped by the voxel's linear and planar anisotropy, sized
/// by its eigenvalue ratios, turned onto its eigenvectors and coloured by the
/// main one, drawn with one instanced draw of a parameter-grid mesh whose
/// resolution follows how many pixels the most magnified voxel covers.
/// Create, draw and destroy it with the view's context current.
class DiffSuperquadricRender : public DiffGlyphsRenderBase
{
public:
    enum VIEW
    {
        SAGITTAL = 0,
        CORONAL = 1,
        AXIAL = 2
    };

    /// One glyph's per-instance data, the instance buffer's layout.
    struct InstanceRecord
    {
        float translate[16]; ///< column-major, "translate_glyph_matrix"
        float tensor[16];    ///< column-major, "tensor"
        float colour[4];     ///< "Color"
        float alpha;         ///< first superquadric exponent
        float beta;          ///< second exponent
        int32_t mode;        ///< 1 planar (axis e3), 2 linear (axis e1)
    };
    static_assert(sizeof(InstanceRecord) == 156, "instance records are 156 bytes");

    DiffSuperquadricRender(const DTI* dti, VIEW view, const float* scaleFactors);
    virtual ~DiffSuperquadricRender();

    /// Compiles the program and builds the 5 x 5 mesh; does nothing when
    /// already initialized or without a tensor field.
    virtual void initialize();
    virtual void resize(int width, int height);

    void enableBlending(bool on) { m_blending = on; }
    bool isBlendingEnabled() const { return m_blending; }
    void setModelViewMatrix(const glm::mat4& matrix);
    void setProjectionMatrix(const glm::mat4& matrix);

    /// Neurological (RAS) and radiological (LAS) order of the view.
    void toRAS();
    void toLAS();
    void setAxialViewRAS();
    void setCoronalViewRAS();
    void setSagittalViewRAS();
    void setAxialViewLAS();
    void setCoronalViewLAS();
    void setSagittalViewLAS();

    /// Draws the glyphs of the current list; then picks the mesh resolution
    /// of the next frame from the largest hit count.
    void renderTexCoord();

    /// The record of the glyph of voxel k at position p ([0, s] coordinates).
    static InstanceRecord instanceFor(const DTI& dti, int k, const float* p, const glm::mat4& pointMatrix,
                                      const glm::mat4& rotation, bool blending);

    VIEW getView() const { return m_view; }
    bool isNeurological() const { return m_neurological; }
    const glm::mat4& getPointMatrix() const { return m_pointMatrix; }
    const SuperquadricCoord* getMesh() const { return m_mesh.get(); }

private:
    void setViewMatrices(bool neurological);
    void setLighting();
    void setVoxelFactor();
    void setInstancedVertexAttribBuffer();
    void replaceMesh(unsigned short resolution);

    GLVertexArray m_vertexArray;
    GLBuffer m_instanceBuffer;
    bool m_instanceLayoutSet = false;
    VIEW m_view;
    std::unique_ptr<SuperquadricCoord> m_mesh;
    glm::mat4 m_pointMatrix{1.0f};
    glm::mat4 m_scaleMatrix{1.0f};
    glm::mat4 m_rotationMatrix{1.0f};
    glm::mat4 m_centringMatrix{1.0f};
    bool m_neurological = false;
    short m_positionLocation = -1;
    short m_colorLocation = -1;
    short m_alphaLocation = -1;
    short m_betaLocation = -1;
    short m_modeLocation = -1;
    short m_translateLocation = -1;
    short m_tensorLocation = -1;
    std::unique_ptr<felnManagementShader> m_program;
    std::unique_ptr<VEC2RGBAbsoluteColorMap> m_colorMap;
    bool m_blending = false;
};
