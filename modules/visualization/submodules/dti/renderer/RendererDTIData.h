#pragma once

#include "renderer/SubRendererBase.h"

#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

class BaseRaycastingVolumeRenderer3D;
class BaseSuperquadricRendererGPU;
class DTI;
class DTIOpenGLResource;
class DepthRenderer;
class DiffLines3DRender;
class FiberClusterSet;
class FiberRenderer;
class felnDiffAcquisition;

/// The DTI pass of the 3D view. Each frame, in this order: the GPU tensor
/// glyphs on the voxels the ray caster shows, the peak lines (only for an
/// acquisition with a peaks list) and the tracked fibers, hidden behind the
/// volume surface by a depth pre-pass. It holds the switches, the FA
/// threshold, blending, the matrices and the view size, creates each glyph
/// and fiber renderer at the first frame that needs it (starting from the
/// current threshold and blending) and forwards later settings to it. It
/// keeps the bundles it is handed alive. GUI thread, 3D view's context
/// current for render, resize and destruction.
class RendererDTIData : public SubRendererBase
{
public:
    RendererDTIData();
    ~RendererDTIData() override;
    RendererDTIData(const RendererDTIData&) = delete;
    RendererDTIData& operator=(const RendererDTIData&) = delete;

    void initialize() override { m_initialized = true; }
    void render() override;
    void resize(int width, int height) override;

    void setDtiOpenGLResource(DTIOpenGLResource* resource) { m_resource = resource; }
    void setDiff_acq(felnDiffAcquisition* acquisition) { m_acquisition = acquisition; }
    void setRaycastingVolumeRenderer3D(BaseRaycastingVolumeRenderer3D* pass) { m_raycaster = pass; }
    void setScaleFactors(const float* factors);
    void setModelViewMatrix(const glm::mat4& matrix) { m_modelView = matrix; }
    void setProjectionMatrix(const glm::mat4& matrix) { m_projection = matrix; }
    /// Stored only: no pass of the 3D view draws by the zoom.
    void setZoomFactor(float zoom) { m_zoom = zoom; }
    void setDTI(const DTI* dti) { m_dti = dti; }
    void enableSuperquadricRendering(bool on) { m_superquadrics = on; }
    void enableLineRendering(bool on) { m_lines = on; }
    /// Also forwarded to the GPU glyph pass when it exists; a pass created
    /// later starts with the stored flag.
    void setBlendingEnabled(bool on);
    /// Also forwarded to the GPU glyph pass when it exists.
    void setFaThreshold(float fa);
    void enableTractographyRendering(bool on) { m_tractography = on; }
    /// Replaces the bundles drawn (null entries: visible bundles not tracked
    /// yet); the fiber renderer, when it exists, takes a copy at once (with
    /// the 3D context current).
    void setFiberClusters(std::vector<std::shared_ptr<FiberClusterSet>> bundles);
    /// Forwarded to the fiber renderer; ignored while none exists.
    void setFiberStepRange(int low, int high);
    void setFiberPaintingActivated(bool on);

    /// The passes of render(), with the viewport set by the caller.
    void renderSuperquadricTriangleGeometryShader();
    void renderLines();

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
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }

    /// The renderers made so far (null until their first frame).
    FiberRenderer* getFiberRenderer() const { return m_fiberRenderer.get(); }
    DiffLines3DRender* getLineRenderer() const { return m_lineRenderer.get(); }
    DepthRenderer* getDepthRenderer() const { return m_depthRenderer.get(); }
    BaseSuperquadricRendererGPU* getSuperquadricRendererGPU() const { return m_superquadricGPU.get(); }

private:
    void squareViewport() const;
    void renderFibers();

    // The GPU glyph pass of the 3D view (its classes live beside this host):
    // these four and the deleter are its only points of contact, kept in
    // RendererDTIDataSuperquadrics.cpp.
    void forwardFaThresholdToSuperquadricGPU();
    void forwardBlendingToSuperquadricGPU();
    void resizeSuperquadricGPU();
    void deleteSuperquadricGPU();
    /// Deletes the glyph pass where its classes are known.
    struct SuperquadricGPUDeleter
    {
        void operator()(BaseSuperquadricRendererGPU* pass) const;
    };

    bool m_initialized = false;
    std::unique_ptr<DiffLines3DRender> m_lineRenderer;
    std::unique_ptr<BaseSuperquadricRendererGPU, SuperquadricGPUDeleter> m_superquadricGPU;
    std::unique_ptr<DepthRenderer> m_depthRenderer;
    std::unique_ptr<FiberRenderer> m_fiberRenderer;
    int m_height = -1;
    int m_width = -1;
    bool m_blending = false;
    float m_faThreshold = 0.0f;
    bool m_lines = false;
    bool m_superquadrics = false;
    bool m_tractography = false;
    felnDiffAcquisition* m_acquisition = nullptr;
    float m_scaleFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glm::mat4 m_projection{1.0f};
    glm::mat4 m_modelView{1.0f};
    BaseRaycastingVolumeRenderer3D* m_raycaster = nullptr;
    DTIOpenGLResource* m_resource = nullptr;
    const DTI* m_dti = nullptr;
    std::vector<std::shared_ptr<FiberClusterSet>> m_bundles;
    float m_zoom = 1.0f;
};
