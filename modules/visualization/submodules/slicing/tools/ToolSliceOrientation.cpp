/*
 * Refreshes the enabled state even without a controller, and leaves the shown order untouched
 * while the orientation is disabled or no controller is set.
 */
#include "modules/visualization/submodules/slicing/tools/ToolSliceOrientation.h"

ToolSliceOrientation::ToolSliceOrientation() : Tool<ControllerToolSliceOrientation>("ToolSliceOrientation") {}

ToolSliceOrientation::~ToolSliceOrientation() = default;

void ToolSliceOrientation::updateComponents()
{
    updateComponentsEnabled();
    if (m_Controller != nullptr && m_Controller->isOrientationEnabled())
        updateSliceOrientation();
}
