/*
 * Refreshes the blending panel: the enabled state always comes first, the percentage only while a
 * controller is set, since it is read from it.
 */
#include "modules/visualization/submodules/registered_pairs/blending/ToolVolumeBlending.h"

ToolVolumeBlending::ToolVolumeBlending() : Tool<ControllerVolumeBlendingTool>("ToolVolumeBlending") {}

ToolVolumeBlending::~ToolVolumeBlending() = default;

void ToolVolumeBlending::updateComponents()
{
    updateVolumeBlendingEnabled();
    if (m_Controller != nullptr)
        updateVolumeBlending();
}

void ToolVolumeBlending::updateController(ControllerVolumeBlendingTool* controller)
{
    m_Controller = controller;
}
