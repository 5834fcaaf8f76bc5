#pragma once

#include <string>

#include "shell/framework/ControllerTool.h"

class VisualizationModule;

/// Work-session controller of one visualization module: hands a folder to the
/// module's session hooks. Tool class name "ToolWorkSession".
class ControllerWorkSessionTool : public ControllerTool
{
public:
    ControllerWorkSessionTool();
    ~ControllerWorkSessionTool() override;

    void setVisModulo(VisualizationModule* module);
    VisualizationModule* getVisModulo() const { return m_module; }

    /// Nothing without a module.
    void loadSession(std::string directory);
    void saveSession(std::string directory);

private:
    VisualizationModule* m_module = nullptr; // not owned
};
