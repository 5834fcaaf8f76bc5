#pragma once

#include "modules/visualization/submodules/transformation/ControllerToolTransformation.h"
#include "shell/framework/Tool.h"

/// The transformation panel's logic ("ToolTransformation"): one panel for
/// the application, showing the controller of the current tab.
class ToolTransformation : public Tool<ControllerToolTransformation>
{
public:
    ToolTransformation();
    ~ToolTransformation() override;

    /// The switches first, then the mode buttons when a controller is shown.
    void updateComponents() override;
    void updateController(ControllerToolTransformation* controller) override { m_Controller = controller; }
    ControllerToolTransformation* getController() const { return m_Controller; }

    virtual void updateMouseMode() = 0;
    virtual void updateTransformationEnabled() = 0;

private:
    ControllerToolTransformation* m_Controller = nullptr;
};
