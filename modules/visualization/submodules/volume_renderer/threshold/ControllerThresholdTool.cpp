/*
 * Carries threshold edits between the bound ToolNoiseThreshold3D panel and the volume model. An
 * edit from the panel is stored in the model, and the event that the setter returns is passed on
 * to the model's observers. A THRESHOLD event raised elsewhere comes back through update, which
 * makes the panel read the values again through getThresholdData.
 */
#include "modules/visualization/submodules/volume_renderer/threshold/ControllerThresholdTool.h"

#include "modules/visualization/submodules/volume_renderer/threshold/ToolNoiseThreshold3D.h"
#include "shell/core/ModelWatch.h"

ControllerThresholdTool::ControllerThresholdTool() : ControllerTool(TOOL_CLASS) {}

ControllerThresholdTool::~ControllerThresholdTool() = default;

void ControllerThresholdTool::setModelVolume(ModelVolume* model)
{
    watchModel(this, m_ModelVolume, model, {ModelVolumeEvent::THRESHOLD});
}

void ControllerThresholdTool::update(ModelVolume*, ModelVolumeEvent event)
{
    if (event != ModelVolumeEvent::THRESHOLD)
        return;
    // The cast gives null when no tool is bound, so the event is then dropped.
    if (auto* tool = dynamic_cast<ToolNoiseThreshold3D*>(getTool()))
        tool->updateNoiseThreshold3D();
}

void ControllerThresholdTool::getThresholdData(int& minimum, int& maximum, int& value, bool& on) const
{
    // Set before the model check so that the caller never reads unset values.
    minimum = maximum = value = 0;
    on = false;
    if (m_ModelVolume == nullptr)
        return;
    m_ModelVolume->getThresholdInterval(minimum, maximum);
    value = m_ModelVolume->getThreshold();
    on = m_ModelVolume->getThresholdState();
}

void ControllerThresholdTool::setThreshold(int value)
{
    if (m_ModelVolume == nullptr)
        return;
    const ModelVolumeEvent changed = m_ModelVolume->setThreshold(value);
    m_ModelVolume->notify(changed, this);
}

void ControllerThresholdTool::setThresholdState(bool on)
{
    if (m_ModelVolume == nullptr)
        return;
    const ModelVolumeEvent changed = m_ModelVolume->setThresholdState(on);
    m_ModelVolume->notify(changed, this);
}
