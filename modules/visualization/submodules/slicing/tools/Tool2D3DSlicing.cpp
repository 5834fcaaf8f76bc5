/*
 * Refreshes the panel in a fixed order: the enabled state even without a controller, then ranges
 * before values, since sliders clamp to their current range.
 */
#include "modules/visualization/submodules/slicing/tools/Tool2D3DSlicing.h"

Tool2D3DSlicing::Tool2D3DSlicing() : Tool<Controller2D3DSlicingTool>("Tool2D3DSlicing") {}

Tool2D3DSlicing::~Tool2D3DSlicing() = default;

void Tool2D3DSlicing::updateComponents()
{
    updateComponentsEnabled();
    if (m_Controller != nullptr && (m_Controller->is3DClippingActivated() || m_Controller->is2DSliceActivated()))
    {
        updateIntervals();
        updateClipping();
    }
}
