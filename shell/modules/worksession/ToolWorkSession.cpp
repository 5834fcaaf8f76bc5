/*
 * Stores the shown controller without refreshing the panel; updateComponents does that through the
 * subclass's updateComponentsEnabled.
 */
#include "shell/modules/worksession/ToolWorkSession.h"

ToolWorkSession::ToolWorkSession() : Tool<ControllerWorkSessionTool>("ToolWorkSession") {}

ToolWorkSession::~ToolWorkSession() = default;

void ToolWorkSession::updateComponents()
{
    updateComponentsEnabled();
}

void ToolWorkSession::updateController(ControllerWorkSessionTool* controller)
{
    m_controller = controller;
}
