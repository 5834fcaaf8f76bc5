/*
 * Carries the panel's volume number and display switch to the model, and the model's events back
 * to the panel. A setter changes the model, which queues an event if the value is new, and notify
 * then delivers it; update() answers by having the tool read the state again. Without a model the
 * setters do nothing and the getters give 0 or false.
 */
#include "modules/visualization/submodules/volume_renderer/diffusion/ControllerDiffusionTool.h"

#include "modules/visualization/submodules/volume_renderer/diffusion/ToolDiffusion.h"
#include "shell/core/ModelWatch.h"

ControllerDiffusionTool::ControllerDiffusionTool() : ControllerTool("ToolDiffusion") {}

ControllerDiffusionTool::~ControllerDiffusionTool() = default;

void ControllerDiffusionTool::setModelDiffusionUI(ModelDiffusionUI* model)
{
    watchModel(this, m_Model, model,
               {ModelDiffusionUIEvent::DWI_INDEX_CHANGED, ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED});
}

void ControllerDiffusionTool::setDWIVolumeNumber(std::uint16_t n)
{
    if (m_Model == nullptr)
        return;
    // Number 0 wraps to index 65535, which no series reaches: nothing changes.
    m_Model->setCurrentDWIIndex(static_cast<std::uint16_t>(n - 1));
    m_Model->notify(nullptr);
}

std::uint16_t ControllerDiffusionTool::getDWIVolumeNumber() const
{
    // The model keeps its index below a 16-bit count, so at most 65534, and adding 1 cannot wrap:
    // 0 means no model.
    return m_Model != nullptr ? static_cast<std::uint16_t>(m_Model->getCurrentDWIIndex() + 1) : 0;
}

std::uint16_t ControllerDiffusionTool::getDWIVolumeNumberMax() const
{
    return m_Model != nullptr ? m_Model->getNumberOfDwiVolumes() : 0;
}

void ControllerDiffusionTool::setDWIRenderingActivated(bool on)
{
    if (m_Model == nullptr)
        return;
    m_Model->setDWIRenderingActivated(on);
    // The panel's own slot adjusts its widgets after this call, so it needs no refresh.
    m_Model->notify(this);
}

bool ControllerDiffusionTool::isDWIRenderingActivated() const
{
    return m_Model != nullptr && m_Model->isDWIRenderingActivated();
}

void ControllerDiffusionTool::update(ModelDiffusionUI*, ModelDiffusionUIEvent event)
{
    if (event != ModelDiffusionUIEvent::DWI_INDEX_CHANGED && event != ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED)
        return;
    // The cast also gives null when no tool is set.
    if (auto* tool = dynamic_cast<ToolDiffusion*>(getTool()))
        tool->updateDiffusion();
}
