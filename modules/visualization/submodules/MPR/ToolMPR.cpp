/*
 * Names the tool and refreshes the panel, reading values only while the controller reports the
 * feature enabled.
 */
#include "modules/visualization/submodules/MPR/ToolMPR.h"

ToolMPR::ToolMPR() : Tool<Controller2DMPRToolTab>("ToolMPR") {}

ToolMPR::~ToolMPR() = default;

void ToolMPR::updateComponents()
{
    updateComponentsEnabled();
    if (m_Controller != nullptr && m_Controller->isMPREnabled())
        updateMPR();
}
