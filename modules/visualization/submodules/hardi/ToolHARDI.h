#pragma once

#include "modules/visualization/submodules/hardi/ControllerHARDITool.h"
#include "shell/framework/Tool.h"

/// The HARDI panel's logic ("ToolHARDI"): one floating panel for the
/// application, working on the controller of the current diffusion tab.
class ToolHARDI : public Tool<ControllerHARDITool>
{
public:
    ToolHARDI();
    ~ToolHARDI() override;

    /// Enables or disables the widgets, then shows the bound controller's state.
    void updateComponents() override;
    void updateController(ControllerHARDITool* controller) override;
    ControllerHARDITool* getController() const { return m_controller; }

    virtual void updateHARDI() = 0;
    virtual void updateHARDIEnabled() = 0;

private:
    ControllerHARDITool* m_controller = nullptr;
};
