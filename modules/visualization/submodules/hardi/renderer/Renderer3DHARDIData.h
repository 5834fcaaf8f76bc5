#pragma once

#include "renderer/SubRendererBase.h"

#include <glm/mat4x4.hpp>

#include <memory>

class BaseODFGlyphRenderer;
class BaseRaycastingVolumeRenderer3D;
class GQI;
class ODFOpenGLResource;
class felnDiffAcquisition;

/// The ODF glyph pass of a diffusion module's 3D view: while switched on,
/// one ODF glyph per visible voxel with a peak and a positive GFA, drawn
/// over the ray-cast image in the square viewport. The glyph pass is made
/// at the first draw from the inputs set then (ODF set, GFA texture buffer,
/// scale factors, acquisition). GUI thread, with the 3D view's context
/// current; delete it with that context current.
class Renderer3DHARDIData : public SubRendererBase
{
public:
    Renderer3DHARDIData();
    ~Renderer3DHARDIData() override;

    void initialize() override {}
    void render() override;
    void resize(int width, int height) override;

    void setRaycastingVolumeRenderer3D(BaseRaycastingVolumeRenderer3D* pass) { m_raycaster = pass; }
    void setODFOpenGLResource(ODFOpenGLResource* resource) { m_resource = resource; }
    void setDiff_acq(felnDiffAcquisition* acquisition) { m_acquisition = acquisition; }
    /// A new ODF set (another computation) makes a new glyph pass at the next draw.
    void setODFSet(const GQI* odfSet);
    void setScaleFactors(const float* factors);
    void setProjectionMatrix(const glm::mat4& matrix) { m_projection = matrix; }
    void setModelViewMatrix(const glm::mat4& matrix) { m_modelView = matrix; }
    void enableODFGlyphRendering(bool on) { m_glyphRendering = on; }

    bool isODFGlyphRenderingEnabled() const { return m_glyphRendering; }
    const GQI* getODFSet() const { return m_odfSet; }
    BaseODFGlyphRenderer* getGlyphPass() const { return m_pass.get(); }
    const glm::mat4& getModelViewMatrix() const { return m_modelView; }
    const glm::mat4& getProjectionMatrix() const { return m_projection; }

    /// The largest centred square of a width x height view (x, y, w, h).
    static void squareViewport(int width, int height, int viewport[4]);

private:
    glm::mat4 m_projection{1.0f};
    glm::mat4 m_modelView{1.0f};
    bool m_glyphRendering = false;
    std::unique_ptr<BaseODFGlyphRenderer> m_pass;
    float m_scaleFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    BaseRaycastingVolumeRenderer3D* m_raycaster = nullptr;
    ODFOpenGLResource* m_resource = nullptr;
    const GQI* m_odfSet = nullptr;
    int m_height = -1;
    int m_width = -1;
    felnDiffAcquisition* m_acquisition = nullptr;
};
