/*
 * Stores the tool's name, fixed at construction, and makes tab removal do nothing unless
 * overridden.
 */
#include "shell/framework/ToolBase.h"

#include <utility>

ToolBase::ToolBase(std::string toolClassName) : m_toolClassName(std::move(toolClassName)) {}

ToolBase::~ToolBase() = default;

void ToolBase::visualizationTabRemoved(VisualizationTab*) {}

std::string ToolBase::getToolClassName() const
{
    return m_toolClassName;
}
