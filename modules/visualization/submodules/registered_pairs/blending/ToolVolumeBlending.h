#pragma once

#include "modules/visualization/submodules/registered_pairs/blending/ControllerVolumeBlendingTool.h"
#include "shell/framework/Tool.h"

/// The blending panel's logic ("ToolVolumeBlending"): one panel for the
/// application, working on the controller of the current tab's pair; disabled
/// on tabs without one.
class ToolVolumeBlending : public Tool<ControllerVolumeBlendingTool>
{
public:
    ToolVolumeBlending();
    ~ToolVolumeBlending() override;

    /// Enables or disables the widgets, then shows the controller's percentage.
    void updateComponents() override;
    void updateController(ControllerVolumeBlendingTool* controller) override;
    ControllerVolumeBlendingTool* getController() const { return m_Controller; }

    /// Shows the controller's percentage without calling it back.
    virtual void updateVolumeBlending() = 0;
    virtual void updateVolumeBlendingEnabled() = 0;

private:
    ControllerVolumeBlendingTool* m_Controller = nullptr;
};
