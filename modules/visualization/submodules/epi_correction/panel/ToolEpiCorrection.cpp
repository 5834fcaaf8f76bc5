/*
 * Stores which controller the panel shows, possibly none; updateComponents then refreshes from it,
 * so updateController must come first.
 */
#include "modules/visualization/submodules/epi_correction/panel/ToolEpiCorrection.h"

ToolEpiCorrection::ToolEpiCorrection() : Tool<ControllerEpiCorrection>("ToolEpiCorrection") {}

ToolEpiCorrection::~ToolEpiCorrection() = default;

void ToolEpiCorrection::updateComponents()
{
    updateEpiCorrectionEnabled();
}

void ToolEpiCorrection::updateController(ControllerEpiCorrection* controller)
{
    m_controller = controller;
}
