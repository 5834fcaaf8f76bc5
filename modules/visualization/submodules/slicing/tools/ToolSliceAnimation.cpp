/*
 * Passes the tool's name to the base; the header holds the logic.
 */
#include "modules/visualization/submodules/slicing/tools/ToolSliceAnimation.h"

ToolSliceAnimation::ToolSliceAnimation() : Tool<ControllerToolSliceAnimation>("ToolSliceAnimation") {}

ToolSliceAnimation::~ToolSliceAnimation() = default;
