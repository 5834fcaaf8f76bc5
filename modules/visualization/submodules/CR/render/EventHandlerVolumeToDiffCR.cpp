#include "modules/visualization/submodules/CR/render/EventHandlerVolumeToDiffCR.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"

EventHandlerVolumeToDiffCR::~EventHandlerVolumeToDiffCR()
{
    setModelVolume(nullptr);
    setModelCRUIState(nullptr);
}

void EventHandlerVolumeToDiffCR::setModelVolume(ModelVolume* model)
{
    if (m_Volume != nullptr)
        m_Volume->unsubscribe(this, ModelVolumeEvent::THRESHOLD);
    m_Volume = model;
    if (model != nullptr)
        model->subscribe(this, ModelVolumeEvent::THRESHOLD);
}

void EventHandlerVolumeToDiffCR::setModelCRUIState(ModelCRUIState* state)
{
    if (m_UIState != nullptr)
        m_UIState->unsubscribe(this, ModelCRUIStateEvent::CR);
    m_UIState = state;
    if (state != nullptr)
        state->subscribe(this, ModelCRUIStateEvent::CR);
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
    if (m_Caster == nullptr || m_Volume == nullptr)
        return;
    if (m_Surfaces != nullptr && m_Surfaces->getRenderingSurface3D() != nullptr)
        m_Surfaces->getRenderingSurface3D()->setRenderingContext();
    m_Caster->setStateThreshold(m_Volume->getThresholdState());
    m_Caster->setNoiseThreshold(m_Volume->getMappedThreshold());
    if (m_Surfaces != nullptr && m_UIState != nullptr && m_UIState->isCRActivated())
        m_Surfaces->update3DRendering();
}
