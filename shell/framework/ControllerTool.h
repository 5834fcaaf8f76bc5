#pragma once

#include <string>

class ToolBase;

/// Base of tool controllers: the feature's logic for one visualization tab.
/// getTool() is the tool that shows this controller, null while its tab is
/// not current (unless the controller is its tool's fixed controller).
class ControllerTool
{
public:
    explicit ControllerTool(std::string toolClassName);
    virtual ~ControllerTool();

    void setTool(ToolBase* tool);
    ToolBase* getTool() const;
    std::string getToolClassName() const;
    bool isFixed() const;
    void setIsFixed(bool fixed);

private:
    ToolBase* m_tool = nullptr;
    const std::string m_toolClassName;
    bool m_isFixed = false;
};
