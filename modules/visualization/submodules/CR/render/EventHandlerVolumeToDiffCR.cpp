/*
 * A threshold change and a CR switch both end in sendThreshold(), which reads the volume's current
 * values instead of relying on the event.
 */
#include "modules/visualization/submodules/CR/render/EventHandlerVolumeToDiffCR.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

void EventHandlerVolumeToDiffCR::setModelVolume(ModelVolume* model)
{
    watchModel(this, m_Volume, model, {ModelVolumeEvent::THRESHOLD});
}

void EventHandlerVolumeToDiffCR::setModelCRUIState(ModelCRUIState* state)
{
    watchModel(this, m_UIState, state, {ModelCRUIStateEvent::CR});
}

void EventHandlerVolumeToDiffCR::update(ModelVolume*, ModelVolumeEvent event)
{
    if (event == ModelVolumeEvent::THRESHOLD)
        sendThreshold();
}

void EventHandlerVolumeToDiffCR::update(ModelCRUIState*, ModelCRUIStateEvent event)
{
    if (event == ModelCRUIStateEvent::CR)
        sendThreshold();
}

void EventHandlerVolumeToDiffCR::sendThreshold()
{
    // Caster and volume are required; the surfaces and the UI state may be missing, which only
    // skips the context switch or the repaint.
    if (m_Caster == nullptr || m_Volume == nullptr)
        return;
    // The context comes first because the caster's setters can write to its GL program.
    if (m_Surfaces != nullptr && m_Surfaces->getRenderingSurface3D() != nullptr)
        m_Surfaces->getRenderingSurface3D()->setRenderingContext();
    m_Caster->setStateThreshold(m_Volume->getThresholdState());
    m_Caster->setNoiseThreshold(m_Volume->getMappedThreshold());
    // With CR off the caster still receives the values, but no repaint is requested.
    if (m_Surfaces != nullptr && m_UIState != nullptr && m_UIState->isCRActivated())
        m_Surfaces->update3DRendering();
}
