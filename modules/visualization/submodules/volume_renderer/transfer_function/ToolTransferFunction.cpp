/*
 * Refreshes the panel from whichever controller is bound: the enabled state first, even with none
 * bound, then the contents if that controller is enabled.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/ToolTransferFunction.h"

ToolTransferFunction::ToolTransferFunction() : Tool<ControllerTransferFunctionTool>("ToolTransferFunction") {}

ToolTransferFunction::~ToolTransferFunction() = default;

void ToolTransferFunction::updateComponents()
{
    updateTransferFunctionEnabled();
    if (m_Controller != nullptr && m_Controller->isTransferFunctionEnabled())
        updateTransferFunction();
}

void ToolTransferFunction::updateController(ControllerTransferFunctionTool* controller)
{
    // Only stores the pointer; the panel changes at the next updateComponents.
    m_Controller = controller;
}
