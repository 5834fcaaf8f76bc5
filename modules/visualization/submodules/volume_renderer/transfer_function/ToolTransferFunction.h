#pragma once

#include "modules/visualization/submodules/volume_renderer/transfer_function/ControllerTransferFunctionTool.h"
#include "shell/framework/Tool.h"

#include <string>

/// The transfer-function panel's logic ("ToolTransferFunction"): one panel
/// for the application, working on the controller of the current tab's
/// module. The widget derives from it and implements the updates.
class ToolTransferFunction : public Tool<ControllerTransferFunctionTool>
{
public:
    ToolTransferFunction();
    ~ToolTransferFunction() override;

    /// Enables or disables the widgets, then shows the bound controller's state.
    void updateComponents() override;
    void updateController(ControllerTransferFunctionTool* controller) override;
    ControllerTransferFunctionTool* getController() const { return m_Controller; }

    /// Loads the bound controller's state into the panel and the editor.
    virtual void updateTransferFunction() = 0;
    virtual void updateTransferFunctionEnabled() = 0;
    /// One window/level drag step of the bound module.
    virtual void updateWindowing() = 0;
    virtual void saveFileTF(std::string path) = 0;
    virtual void loadFileTF(std::string path) = 0;
    virtual void updateEqualized(bool equalized) = 0;

private:
    ControllerTransferFunctionTool* m_Controller = nullptr;
};
