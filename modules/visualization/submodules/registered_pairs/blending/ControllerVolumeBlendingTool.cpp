/*
 * Spreads one blending percentage over the passes of a registered pair: the value goes to the 3D
 * pass and the slice passes first, and only then are the views asked to repaint, so the frames
 * they draw show it. Null pointers are passed over.
 */
#include "modules/visualization/submodules/registered_pairs/blending/ControllerVolumeBlendingTool.h"

#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterSliceRenderer.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"

ControllerVolumeBlendingTool::ControllerVolumeBlendingTool() : ControllerTool(TOOL_CLASS) {}

ControllerVolumeBlendingTool::~ControllerVolumeBlendingTool() = default;

void ControllerVolumeBlendingTool::setBlendingFactor(int percent)
{
    m_BlendingFactor = percent;
    // The passes take the percentage, not a fraction: 30 travels on as 30.0, and the 3D caster
    // divides it by 100 for its uniform.
    const float value = static_cast<float>(percent);
    if (m_Renderer3D != nullptr && m_Renderer3D->isInitialized())
    {
        // The caster uploads at once, into its own view's context.
        if (m_Views != nullptr && m_Views->getRenderingSurface3D() != nullptr)
            m_Views->getRenderingSurface3D()->setRenderingContext();
        // This setter throws before initialisation, hence the isInitialized() test above.
        m_Renderer3D->setBlendingFactor(value);
    }
    for (RegisterSliceRenderer* pass : {m_RendererAxial, m_RendererCoronal, m_RendererSagittal})
    {
        // Slice passes upload when they next draw, in their own context.
        if (pass != nullptr && pass->isInitialized())
            pass->setBlendingFactor(value);
    }
    if (m_Views != nullptr)
    {
        m_Views->update3DRendering();
        m_Views->update2DRendering();
    }
}
