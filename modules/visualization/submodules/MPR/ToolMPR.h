#pragma once

#include "modules/visualization/submodules/MPR/Controller2DMPRToolTab.h"
#include "shell/framework/Tool.h"

/// The oblique reformatting panel's logic ("ToolMPR"): one panel on the
/// "Exploration" tab, showing the controller of the current tab.
class ToolMPR : public Tool<Controller2DMPRToolTab>
{
public:
    ToolMPR();
    ~ToolMPR() override;

    /// The enabled state, then, while the feature is enabled, the state.
    void updateComponents() override;
    void updateController(Controller2DMPRToolTab* controller) override { m_Controller = controller; }
    Controller2DMPRToolTab* getController() const { return m_Controller; }

    virtual void updateComponentsEnabled() = 0;
    virtual void updateMPR() = 0;

private:
    Controller2DMPRToolTab* m_Controller = nullptr;
};
