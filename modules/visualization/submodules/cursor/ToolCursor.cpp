/*
 * Refreshes the panel from its controller, filling the shape list before selecting in it, because
 * a refill resets the selection.
 */
#include "modules/visualization/submodules/cursor/ToolCursor.h"

ToolCursor::ToolCursor() : Tool<Controller2DCursorToolTab>("ToolCursor") {}

ToolCursor::~ToolCursor() = default;

void ToolCursor::updateComponents()
{
    updateComponentsEnabled();
    if (m_Controller == nullptr)
        return;
    if (m_Controller->isCursorEnabled())
        updateCursor();
    updateDrawType();
}
