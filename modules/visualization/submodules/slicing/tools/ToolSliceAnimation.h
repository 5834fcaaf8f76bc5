#pragma once

#include "modules/visualization/submodules/slicing/tools/ControllerToolSliceAnimation.h"
#include "shell/framework/Tool.h"

/// The slice animation's logic ("ToolSliceAnimation"): one dialog for the
/// application, showing the controller of the current tab.
class ToolSliceAnimation : public Tool<ControllerToolSliceAnimation>
{
public:
    ToolSliceAnimation();
    ~ToolSliceAnimation() override;

    /// Only the buttons' enabled state.
    void updateComponents() override { updateComponentsEnabled(); }
    void updateController(ControllerToolSliceAnimation* controller) override { m_Controller = controller; }
    ControllerToolSliceAnimation* getController() const { return m_Controller; }

    virtual void updateComponentsEnabled() = 0;

private:
    ControllerToolSliceAnimation* m_Controller = nullptr;
};
