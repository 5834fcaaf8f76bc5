#pragma once

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "shell/framework/Tool.h"

/// The "File" tool; the file manager fixes its one controller on it.
class ToolFileReader : public Tool<ControllerFileManagerToolTab>
{
public:
    ToolFileReader();
    ~ToolFileReader() override;

    /// updateComponentsEnabled() when a controller is set; nothing otherwise.
    void updateComponents() override;
    void updateController(ControllerFileManagerToolTab* controller) override;
    virtual void updateComponentsEnabled() = 0;

    ControllerFileManagerToolTab* getController() const { return m_controller; }

private:
    ControllerFileManagerToolTab* m_controller = nullptr; // not owned
};
