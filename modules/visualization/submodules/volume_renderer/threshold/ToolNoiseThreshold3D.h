#pragma once

#include "modules/visualization/submodules/volume_renderer/threshold/ControllerThresholdTool.h"
#include "shell/framework/Tool.h"

/// The noise-threshold panel's logic ("ToolNoiseThreshold3D"): one panel for
/// the application, working on the controller of the current tab's module.
class ToolNoiseThreshold3D : public Tool<ControllerThresholdTool>
{
public:
    ToolNoiseThreshold3D();
    ~ToolNoiseThreshold3D() override;

    /// Enables or disables the widgets, then shows the bound controller's state.
    void updateComponents() override;
    void updateController(ControllerThresholdTool* controller) override;
    ControllerThresholdTool* getController() const { return m_Controller; }

    /// Shows the bound module's threshold, interval and state without notifying anything.
    virtual void updateNoiseThreshold3D() = 0;
    virtual void updateNoiseThreshold3DEnabled() = 0;

private:
    ControllerThresholdTool* m_Controller = nullptr;
};
