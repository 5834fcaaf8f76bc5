/*
 * Supplies the panel's tool name and runs its virtual refreshes in order.
 */
#include "modules/visualization/submodules/CR/panel/ToolCR.h"

ToolCR::ToolCR() : Tool<ControllerCRTab>("ToolCR") {}

ToolCR::~ToolCR() = default;

void ToolCR::updateComponents()
{
    updateCREnabled();
    if (m_controller != nullptr && m_controller->isCREnabled())
        updateCR();
}
