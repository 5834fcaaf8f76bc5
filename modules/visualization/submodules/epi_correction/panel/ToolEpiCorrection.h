#pragma once

#include "modules/visualization/submodules/epi_correction/panel/ControllerEpiCorrection.h"
#include "shell/framework/Tool.h"

/// The EPI correction panel's logic ("ToolEpiCorrection"): one panel for the
/// main window, showing the controller of the current tab (none for a tab
/// without a diffusion series). The widget derives from it.
class ToolEpiCorrection : public Tool<ControllerEpiCorrection>
{
public:
    ToolEpiCorrection();
    ~ToolEpiCorrection() override;

    void updateComponents() override;
    /// Only records the controller shown.
    void updateController(ControllerEpiCorrection* controller) override;
    ControllerEpiCorrection* getController() const { return m_controller; }

    /// Shows the shown controller's state, or disables the panel without one.
    virtual void updateEpiCorrectionEnabled() = 0;

private:
    ControllerEpiCorrection* m_controller = nullptr;
};
