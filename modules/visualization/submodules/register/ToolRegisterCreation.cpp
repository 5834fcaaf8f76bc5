#include "modules/visualization/submodules/register/ToolRegisterCreation.h"

ToolRegisterCreation::ToolRegisterCreation() : Tool<ControllerBaseRegisterCreationTool>("ToolRegisterCreation") {}

ToolRegisterCreation::~ToolRegisterCreation() = default;

void ToolRegisterCreation::updateComponents()
{
    updateUI();
}

void ToolRegisterCreation::visualizationTabRemoved(VisualizationTab* tab)
{
    // A copy: a controller may go away while being told.
    const std::vector<ControllerBaseRegisterCreationTool*> live = ControllerBaseRegisterCreationTool::liveControllers();
    for (ControllerBaseRegisterCreationTool* controller : live)
        controller->visualizationTabClosing(tab);
    Tool<ControllerBaseRegisterCreationTool>::visualizationTabRemoved(tab);
}
