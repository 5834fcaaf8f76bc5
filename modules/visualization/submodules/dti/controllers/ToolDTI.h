#pragma once

#include "modules/visualization/submodules/dti/controllers/ControllerDTIToolTab.h"
#include "shell/framework/Tool.h"

/// The DTI panel's logic ("ToolDTI"): one panel for the application, showing
/// the DTI controller of the current diffusion tab. The panel derives from it.
class ToolDTI : public Tool<ControllerDTIToolTab>
{
public:
    ToolDTI() : Tool<ControllerDTIToolTab>(ControllerDTIToolTab::TOOL_CLASS_NAME) {}

    /// The enabled state first, then the contents when a controller is held.
    void updateComponents() override
    {
        updateDTIEnabled();
        if (m_controller != nullptr && m_controller->isDTIEnabled())
            updateDTI();
    }
    void updateController(ControllerDTIToolTab* controller) override { m_controller = controller; }
    ControllerDTIToolTab* getController() const { return m_controller; }

    /// The estimator, the scalar map or its volume switch changed.
    virtual void updateDTI() = 0;
    virtual void updateDTIEnabled() = 0;

private:
    ControllerDTIToolTab* m_controller = nullptr;
};
