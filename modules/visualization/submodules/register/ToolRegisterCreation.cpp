/*
 * Keeps the panel current and passes on the news of a closing tab. The order is fixed: first the
 * registered-pair hook, then the live controllers, and last the base class, which drops the tab's
 * bindings.
 */
#include "modules/visualization/submodules/register/ToolRegisterCreation.h"

#include "modules/visualization/submodules/register/RegisteredPairFactory.h"

ToolRegisterCreation::ToolRegisterCreation() : Tool<ControllerBaseRegisterCreationTool>("ToolRegisterCreation") {}

ToolRegisterCreation::~ToolRegisterCreation() = default;

void ToolRegisterCreation::updateComponents()
{
    updateUI();
}

void ToolRegisterCreation::visualizationTabRemoved(VisualizationTab* tab)
{
    // The hook is empty until someone installs it, and calling an empty std::function throws.
    if (RegisteredPairFactory::tabClosing())
        RegisteredPairFactory::tabClosing()(tab);
    // A copy: a controller may go away while being told.
    const std::vector<ControllerBaseRegisterCreationTool*> live = ControllerBaseRegisterCreationTool::liveControllers();
    for (ControllerBaseRegisterCreationTool* controller : live)
        controller->visualizationTabClosing(tab);
    Tool<ControllerBaseRegisterCreationTool>::visualizationTabRemoved(tab);
}
