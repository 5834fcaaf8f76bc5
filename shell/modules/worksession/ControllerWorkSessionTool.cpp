/*
 * Forwards load and save requests to one visualization module, which owns this controller and sets
 * itself here right after creating it.
 */
#include "shell/modules/worksession/ControllerWorkSessionTool.h"

#include <utility>

#include "shell/modules/visualization/VisualizationModule.h"

ControllerWorkSessionTool::ControllerWorkSessionTool() : ControllerTool("ToolWorkSession") {}

ControllerWorkSessionTool::~ControllerWorkSessionTool() = default;

void ControllerWorkSessionTool::setVisModulo(VisualizationModule* module)
{
    // Null is allowed and turns both requests into no-ops.
    m_module = module;
}

void ControllerWorkSessionTool::loadSession(std::string directory)
{
    if (m_module != nullptr)
        m_module->loadSession(std::move(directory));
}

void ControllerWorkSessionTool::saveSession(std::string directory)
{
    if (m_module != nullptr)
        m_module->saveSession(std::move(directory));
}
