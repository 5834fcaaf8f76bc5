/*
 * Maps a tool's class name to a new Qt panel created under the factory's parent widget. The
 * comparison is exact, so a name must equal the string its tool hands to the Tool base.
 */
#include "modules/visualization/submodules/slicing/tools/UIFactory2DSliceQt.h"

#include "modules/visualization/submodules/slicing/tools/QTool2DSlice.h"
#include "modules/visualization/submodules/slicing/tools/QToolSliceAnimation.h"
#include "modules/visualization/submodules/slicing/tools/QToolSliceOrientation.h"

UIFactory2DSliceQt::UIFactory2DSliceQt() : UIFactoryQt("UIFactory2DSliceQt") {}

UIFactory2DSliceQt::~UIFactory2DSliceQt() = default;

ToolBase* UIFactory2DSliceQt::createTool(std::string toolClassName)
{
    if (toolClassName == "Tool2DSlice")
        return new QTool2DSlice(getParentWidget());
    if (toolClassName == "ToolSliceAnimation")
        return new QToolSliceAnimation(getParentWidget());
    if (toolClassName == "ToolSliceOrientation")
        return new QToolSliceOrientation(getParentWidget());
    // An unknown name creates nothing, so callers have to test the result before use.
    return nullptr;
}
