#pragma once

#include "renderer/SubRendererBase.h"

#include <glm/mat4x4.hpp>

class BaseSliceRenderer;
class DTI;
class felnDiffAcquisition;

/// The DTI pass of one 2D view: what the tensor glyphs of the slice are drawn
/// from (tensor field, the view's matrices and voxel order, glyph settings).
/// The drawing itself belongs to the glyph renderers. GUI thread only.
class Renderer2DDTIData : public SubRendererBase
{
public:
    enum VIEW
    {
        SAGITTAL = 0,
        CORONAL = 1,
        AXIAL = 2
    };

    Renderer2DDTIData(VIEW view, felnDiffAcquisition* acquisition, const float* scaleFactors);

    void initialize() override { m_initialized = true; }
    void render() override {}
    void resize(int, int) override {}

    void setSliceRenderer(BaseSliceRenderer* pass) { m_sliceRenderer = pass; }
    void setModelViewMatrix(const glm::mat4& matrix) { m_modelView = matrix; }
    void setProjectionMatrix(const glm::mat4& matrix) { m_projection = matrix; }
    void setDTI(const DTI* dti) { m_dti = dti; }
    void enableSuperquadricRendering(bool on) { m_superquadrics = on; }
    void enableLineRendering(bool on) { m_lines = on; }
    void setBlendingEnabled(bool on) { m_blending = on; }
    void setFaThreshold(float fa) { m_faThreshold = fa; }
    void setRadiological() { m_radiological = true; }
    void setNeurological() { m_radiological = false; }

    bool isInitialized() const { return m_initialized; }
    VIEW getView() const { return m_view; }
    felnDiffAcquisition* getDiff_acq() const { return m_acquisition; }
    const float* getScaleFactors() const { return m_scaleFactors; }
    BaseSliceRenderer* getSliceRenderer() const { return m_sliceRenderer; }
    const glm::mat4& getModelViewMatrix() const { return m_modelView; }
    const glm::mat4& getProjectionMatrix() const { return m_projection; }
    const DTI* getDTI() const { return m_dti; }
    bool isSuperquadricRenderingEnabled() const { return m_superquadrics; }
    bool isLineRenderingEnabled() const { return m_lines; }
    bool isBlendingEnabled() const { return m_blending; }
    float getFaThreshold() const { return m_faThreshold; }
    bool isRadiological() const { return m_radiological; }

private:
    VIEW m_view;
    felnDiffAcquisition* m_acquisition;
    float m_scaleFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool m_initialized = false;
    BaseSliceRenderer* m_sliceRenderer = nullptr;
    glm::mat4 m_modelView{1.0f};
    glm::mat4 m_projection{1.0f};
    const DTI* m_dti = nullptr;
    bool m_superquadrics = false;
    bool m_lines = false;
    bool m_blending = false;
    float m_faThreshold = 0.0f;
    bool m_radiological = true;
};
