/*
 * Refreshes the panel in two steps, availability before values, for whichever controller
 * updateController stored last.
 */
#include "modules/visualization/submodules/volume_renderer/threshold/ToolNoiseThreshold3D.h"

ToolNoiseThreshold3D::ToolNoiseThreshold3D() : Tool<ControllerThresholdTool>("ToolNoiseThreshold3D") {}

ToolNoiseThreshold3D::~ToolNoiseThreshold3D() = default;

void ToolNoiseThreshold3D::updateComponents()
{
    // Must come first: it enables the widgets outright, and the value refresh may disable them
    // again.
    updateNoiseThreshold3DEnabled();
    if (m_Controller != nullptr && m_Controller->isNoiseThreshold3DEnabled())
        updateNoiseThreshold3D();
}

void ToolNoiseThreshold3D::updateController(ControllerThresholdTool* controller)
{
    m_Controller = controller;
}
