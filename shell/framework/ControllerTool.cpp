/*
 * Keeps a controller's class name, its fixed flag and a pointer to a tool that it does not own, so
 * the destructor leaves the tool alone.
 */
#include "shell/framework/ControllerTool.h"

#include <utility>

ControllerTool::ControllerTool(std::string toolClassName) : m_toolClassName(std::move(toolClassName)) {}

ControllerTool::~ControllerTool() = default;

void ControllerTool::setTool(ToolBase* tool)
{
    m_tool = tool;
}

ToolBase* ControllerTool::getTool() const
{
    return m_tool;
}

std::string ControllerTool::getToolClassName() const
{
    return m_toolClassName;
}

bool ControllerTool::isFixed() const
{
    return m_isFixed;
}

void ControllerTool::setIsFixed(bool fixed)
{
    m_isFixed = fixed;
}
