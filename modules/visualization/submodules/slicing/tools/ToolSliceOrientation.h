#pragma once

#include "modules/visualization/submodules/slicing/tools/ControllerToolSliceOrientation.h"
#include "shell/framework/Tool.h"

/// The slice orientation's logic ("ToolSliceOrientation"): one panel on the
/// "Exploration" tab, showing the controller of the current tab.
class ToolSliceOrientation : public Tool<ControllerToolSliceOrientation>
{
public:
    ToolSliceOrientation();
    ~ToolSliceOrientation() override;

    /// The enabled state, then the order while the controller allows it.
    void updateComponents() override;
    void updateController(ControllerToolSliceOrientation* controller) override { m_Controller = controller; }
    ControllerToolSliceOrientation* getController() const { return m_Controller; }

    virtual void updateComponentsEnabled() = 0;
    virtual void updateSliceOrientation() = 0;

private:
    ControllerToolSliceOrientation* m_Controller = nullptr;
};
