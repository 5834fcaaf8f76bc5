#pragma once

#include "modules/visualization/submodules/CR/panel/ControllerCRTab.h"
#include "shell/framework/Tool.h"

/// The CR panel's logic ("ToolCR"): one panel for the application, showing
/// the controller of the current tab.
class ToolCR : public Tool<ControllerCRTab>
{
public:
    ToolCR();
    ~ToolCR() override;

    /// Enabled state first, then the page when a controller with CR enabled is shown.
    void updateComponents() override;
    void updateController(ControllerCRTab* controller) override { m_controller = controller; }
    ControllerCRTab* getController() const { return m_controller; }

    virtual void updateCR() = 0;
    virtual void updateCREnabled() = 0;
    virtual void updateTemporalPoints() = 0;

private:
    ControllerCRTab* m_controller = nullptr;
};
