/*
 * Refreshes the panel, setting ranges before values because a slider clamps a new value to its
 * current range.
 */
#include "modules/visualization/submodules/slicing/tools/Tool2DSlice.h"

Tool2DSlice::Tool2DSlice() : Tool<Controller2DSliceToolTab>("Tool2DSlice") {}

Tool2DSlice::~Tool2DSlice() = default;

void Tool2DSlice::updateComponents()
{
    updateComponentsEnabled();
    if (m_Controller != nullptr && m_Controller->is2DSliceActivated())
    {
        updateIntervals();
        updateSlice();
    }
}
