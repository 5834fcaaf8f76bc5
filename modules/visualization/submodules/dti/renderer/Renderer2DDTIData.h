#pragma once

#include "renderer/SubRendererBase.h"

#include <glm/mat4x4.hpp>

#include <memory>

class BaseSliceRenderer;
class DTI;
class DiffLines2DRender;
class DiffSuperquadricRender;
class felnDiffAcquisition;
class felnFrameBufferObject;

/// The DTI pass of one 2D view. Each frame with glyphs on it reads back, for
/// every pixel, the volume coordinate that the slice pass samples there, and
/// draws a superquadric tensor glyph (and, for an acquisition with a peaks
/// list, the peak lines) on every voxel the slice shows. It holds the
/// switches, the FA threshold, blending, the view's matrices, voxel order
/// and size, creates each glyph renderer at the first frame that needs it
/// (starting from the current threshold, blending and order) and forwards
/// later settings to it. GUI thread; the view's context current for render,
/// resize and destruction.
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
    ~Renderer2DDTIData() override;
    Renderer2DDTIData(const Renderer2DDTIData&) = delete;
    Renderer2DDTIData& operator=(const Renderer2DDTIData&) = delete;

    void initialize() override { m_initialized = true; }
    void render() override;
    /// Stores the size and makes a new coordinate target of that size.
    void resize(int width, int height) override;

    /// The slice's volume coordinates, width x height RGBA floats (rows from
    /// the bottom; -1 where the slice shows nothing) in a new array; empty
    /// before the first resize or without a slice pass.
    std::unique_ptr<float[]> getTexCoorFromFragShader();

    void setSliceRenderer(BaseSliceRenderer* pass) { m_sliceRenderer = pass; }
    void setModelViewMatrix(const glm::mat4& matrix) { m_modelView = matrix; }
    void setProjectionMatrix(const glm::mat4& matrix) { m_projection = matrix; }
    /// A different field makes the glyph renderers anew at the next frame.
    void setDTI(const DTI* dti);
    void enableSuperquadricRendering(bool on) { m_superquadrics = on; }
    void enableLineRendering(bool on) { m_lines = on; }
    void setBlendingEnabled(bool on);
    void setFaThreshold(float fa);
    void setRadiological();
    void setNeurological();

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
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }

    /// The renderers made so far (null until their first frame).
    DiffSuperquadricRender* getSuperquadricRenderer() const { return m_superquadricRenderer.get(); }
    DiffLines2DRender* getLineRenderer() const { return m_lineRenderer.get(); }

private:
    void squareViewport() const;
    /// Drops renderers made for another field (context current).
    void dropStaleRenderers();

    std::unique_ptr<DiffSuperquadricRender> m_superquadricRenderer;
    VIEW m_view;
    felnDiffAcquisition* m_acquisition;
    std::unique_ptr<DiffLines2DRender> m_lineRenderer;
    float m_scaleFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glm::mat4 m_projection{1.0f};
    glm::mat4 m_modelView{1.0f};
    int m_width = -1;
    int m_height = -1;
    std::unique_ptr<felnFrameBufferObject> m_coordinates;
    bool m_blending = false;
    float m_faThreshold = 0.0f;
    bool m_lines = false;
    bool m_superquadrics = false;
    const DTI* m_dti = nullptr;
    BaseSliceRenderer* m_sliceRenderer = nullptr;
    bool m_initialized = false;
    bool m_radiological = true;
    /// The field the existing renderers were made for.
    const DTI* m_rendererField = nullptr;
};
