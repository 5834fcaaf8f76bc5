#pragma once

#include "modules/visualization/submodules/volume_renderer/diffusion/ControllerDiffusionTool.h"
#include "shell/framework/Tool.h"

/// The DWI panel's logic ("ToolDiffusion"): one panel for the application,
/// showing the controller of the current tab's diffusion module. The widget
/// derives from it and draws the state.
class ToolDiffusion : public Tool<ControllerDiffusionTool>
{
public:
    ToolDiffusion();
    ~ToolDiffusion() override;

    /// Enables or disables the widgets, then shows the controller's state.
    void updateComponents() override;
    void updateController(ControllerDiffusionTool* controller) override;
    ControllerDiffusionTool* getController() const { return m_Controller; }

    /// The display state and volume number of the controller shown.
    virtual void updateDiffusion() = 0;
    /// Whether the widgets accept input.
    virtual void updateDiffusionEnabled() = 0;

private:
    ControllerDiffusionTool* m_Controller = nullptr;
};
