/*
 * Keeps the DWI panel in step with the bound controller: updateComponents sets the input state
 * first and draws the display state only when a controller with diffusion enabled is there.
 */
#include "modules/visualization/submodules/volume_renderer/diffusion/ToolDiffusion.h"

#include "modules/visualization/submodules/volume_renderer/diffusion/ControllerDiffusionTool.h"

ToolDiffusion::ToolDiffusion() : Tool<ControllerDiffusionTool>("ToolDiffusion") {}

ToolDiffusion::~ToolDiffusion() = default;

void ToolDiffusion::updateComponents()
{
    updateDiffusionEnabled();
    if (m_Controller != nullptr && m_Controller->isDiffusionEnabled())
        updateDiffusion();
}

void ToolDiffusion::updateController(ControllerDiffusionTool* controller)
{
    m_Controller = controller;
}
