/*
 * Refreshes the panel from the current controller; the switches are updated even without one, so
 * that they can be cleared.
 */
#include "modules/visualization/submodules/transformation/ToolTransformation.h"

ToolTransformation::ToolTransformation() : Tool<ControllerToolTransformation>("ToolTransformation") {}

ToolTransformation::~ToolTransformation() = default;

void ToolTransformation::updateComponents()
{
    updateTransformationEnabled();
    if (m_Controller != nullptr)
        updateMouseMode();
}
