#pragma once

#include "shell/framework/Tool.h"
#include "shell/modules/worksession/ControllerWorkSessionTool.h"

/// The single work-session tool shared by all visualization tabs; it shows
/// the controller of the current tab.
class ToolWorkSession : public Tool<ControllerWorkSessionTool>
{
public:
    ToolWorkSession();
    ~ToolWorkSession() override;

    void updateComponents() override;
    void updateController(ControllerWorkSessionTool* controller) override;
    /// Enables the panel exactly when a controller is shown.
    virtual void updateComponentsEnabled() = 0;

    ControllerWorkSessionTool* getController() const { return m_controller; }

private:
    ControllerWorkSessionTool* m_controller = nullptr; // not owned
};
