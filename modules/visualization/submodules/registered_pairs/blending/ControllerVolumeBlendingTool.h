#pragma once

#include "shell/framework/ControllerTool.h"

class RegisterRaycastingVolumeRenderer3D;
class RegisterSliceRenderer;
class RenderingSurfaceSet;

/// The blending tool's logic for one registered pair: the percentage of the
/// reference colour that the pair's blended 3D and slice passes show (the
/// rest is the floating colour). Holds no ownership. GUI thread only.
class ControllerVolumeBlendingTool : public ControllerTool
{
public:
    static constexpr const char* TOOL_CLASS = "ToolVolumeBlending";

    ControllerVolumeBlendingTool();
    ~ControllerVolumeBlendingTool() override;

    void setRenderer3D(RegisterRaycastingVolumeRenderer3D* renderer) { m_Renderer3D = renderer; }
    void setRendererAxial(RegisterSliceRenderer* renderer) { m_RendererAxial = renderer; }
    void setRendererCoronal(RegisterSliceRenderer* renderer) { m_RendererCoronal = renderer; }
    void setRendererSagittal(RegisterSliceRenderer* renderer) { m_RendererSagittal = renderer; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_Views = views; }

    int getBlendingFactor() const { return m_BlendingFactor; }
    /// Stores the percentage, passes it to every pass that is set and
    /// initialised (3D, axial, coronal, sagittal) and repaints the views. A
    /// pass not initialised yet gets the stored value when its view comes up
    /// (the volume sub-module hands it over then), so a change made before
    /// the views exist is kept, not lost.
    void setBlendingFactor(int percent);

private:
    RegisterRaycastingVolumeRenderer3D* m_Renderer3D = nullptr;
    RegisterSliceRenderer* m_RendererAxial = nullptr;
    RegisterSliceRenderer* m_RendererCoronal = nullptr;
    RegisterSliceRenderer* m_RendererSagittal = nullptr;
    RenderingSurfaceSet* m_Views = nullptr;
    int m_BlendingFactor = 50;
};
