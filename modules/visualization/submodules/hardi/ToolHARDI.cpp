/*
 * Refreshes the panel in two steps, enabling first, then contents if the bound controller has
 * HARDI enabled; the controller is not owned.
 */
#include "modules/visualization/submodules/hardi/ToolHARDI.h"

ToolHARDI::ToolHARDI() : Tool<ControllerHARDITool>(ControllerHARDITool::TOOL_CLASS) {}

ToolHARDI::~ToolHARDI() = default;

void ToolHARDI::updateComponents()
{
    updateHARDIEnabled();
    if (m_controller != nullptr && m_controller->isHARDIEnabled())
        updateHARDI();
}

void ToolHARDI::updateController(ControllerHARDITool* controller)
{
    m_controller = controller;
}
