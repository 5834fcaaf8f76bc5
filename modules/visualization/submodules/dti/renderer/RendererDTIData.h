#pragma once

#include "renderer/SubRendererBase.h"

#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

class BaseRaycastingVolumeRenderer3D;
class DTI;
class DTIOpenGLResource;
class FiberClusterSet;
class felnDiffAcquisition;

/// The DTI pass of the 3D view: what the tensor glyphs and the fiber bundles
/// are drawn from (tensor field, view matrices, glyph settings, the visible
/// bundles). It keeps the bundles it is handed alive; the glyph and fiber
/// drawing itself belongs to the glyph renderers. GUI thread only.
class RendererDTIData : public SubRendererBase
{
public:
    RendererDTIData() = default;

    void initialize() override { m_initialized = true; }
    void render() override {}
    void resize(int, int) override {}

    void setDtiOpenGLResource(DTIOpenGLResource* resource) { m_resource = resource; }
    void setDiff_acq(felnDiffAcquisition* acquisition) { m_acquisition = acquisition; }
    void setRaycastingVolumeRenderer3D(BaseRaycastingVolumeRenderer3D* pass) { m_raycaster = pass; }
    void setScaleFactors(const float* factors);
    void setModelViewMatrix(const glm::mat4& matrix) { m_modelView = matrix; }
    void setProjectionMatrix(const glm::mat4& matrix) { m_projection = matrix; }
    void setZoomFactor(float zoom) { m_zoom = zoom; }
    void setDTI(const DTI* dti) { m_dti = dti; }
    void enableSuperquadricRendering(bool on) { m_superquadrics = on; }
    void enableLineRendering(bool on) { m_lines = on; }
    void setBlendingEnabled(bool on) { m_blending = on; }
    void setFaThreshold(float fa) { m_faThreshold = fa; }
    void enableTractographyRendering(bool on) { m_tractography = on; }
    /// Replaces the bundles drawn (null entries: visible bundles not tracked yet).
    void setFiberClusters(std::vector<std::shared_ptr<FiberClusterSet>> bundles) { m_bundles = std::move(bundles); }
    void setFiberStepRange(int low, int high)
    {
        m_stepRange[0] = low;
        m_stepRange[1] = high;
    }
    void setFiberPaintingActivated(bool on) { m_painting = on; }

    bool isInitialized() const { return m_initialized; }
    DTIOpenGLResource* getDtiOpenGLResource() const { return m_resource; }
    felnDiffAcquisition* getDiff_acq() const { return m_acquisition; }
    BaseRaycastingVolumeRenderer3D* getRaycastingVolumeRenderer3D() const { return m_raycaster; }
    const float* getScaleFactors() const { return m_scaleFactors; }
    const glm::mat4& getModelViewMatrix() const { return m_modelView; }
    const glm::mat4& getProjectionMatrix() const { return m_projection; }
    float getZoomFactor() const { return m_zoom; }
    const DTI* getDTI() const { return m_dti; }
    bool isSuperquadricRenderingEnabled() const { return m_superquadrics; }
    bool isLineRenderingEnabled() const { return m_lines; }
    bool isBlendingEnabled() const { return m_blending; }
    float getFaThreshold() const { return m_faThreshold; }
    bool isTractographyRenderingEnabled() const { return m_tractography; }
    const std::vector<std::shared_ptr<FiberClusterSet>>& getFiberClusters() const { return m_bundles; }

private:
    bool m_initialized = false;
    DTIOpenGLResource* m_resource = nullptr;
    felnDiffAcquisition* m_acquisition = nullptr;
    BaseRaycastingVolumeRenderer3D* m_raycaster = nullptr;
    float m_scaleFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glm::mat4 m_modelView{1.0f};
    glm::mat4 m_projection{1.0f};
    float m_zoom = 1.0f;
    const DTI* m_dti = nullptr;
    bool m_superquadrics = false;
    bool m_lines = false;
    bool m_blending = false;
    float m_faThreshold = 0.0f;
    bool m_tractography = false;
    std::vector<std::shared_ptr<FiberClusterSet>> m_bundles;
    int m_stepRange[2] = {0, 0};
    bool m_painting = false;
};
