#pragma once

#include "modules/visualization/submodules/register/ControllerBaseRegisterCreationTool.h"
#include "shell/framework/Tool.h"

/// The register tool's logic ("ToolRegisterCreation"): one panel for the
/// window, showing the controller of the current tab, or the fixed
/// controller of a running tab selection.
class ToolRegisterCreation : public Tool<ControllerBaseRegisterCreationTool>
{
public:
    ToolRegisterCreation();
    ~ToolRegisterCreation() override;

    /// updateUI() when a controller is shown.
    void updateComponents() override;
    void updateController(ControllerBaseRegisterCreationTool* shown) override { controller = shown; }
    /// Besides dropping the tab's bindings, tells every register controller
    /// (a pick may run on that tab's views).
    void visualizationTabRemoved(VisualizationTab* tab) override;
    /// Refreshes the panel from the controller.
    virtual void updateUI() = 0;

    ControllerBaseRegisterCreationTool* getController() const { return controller; }

private:
    ControllerBaseRegisterCreationTool* controller = nullptr;
};
