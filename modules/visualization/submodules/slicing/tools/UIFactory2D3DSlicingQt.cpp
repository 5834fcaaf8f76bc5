/*
 * Builds the panel under the factory's parent widget when the name matches exactly, case included,
 * and answers nullptr for another name so the caller must check.
 */
#include "modules/visualization/submodules/slicing/tools/UIFactory2D3DSlicingQt.h"

#include "modules/visualization/submodules/slicing/tools/QTool2D3DSlicing.h"

UIFactory2D3DSlicingQt::UIFactory2D3DSlicingQt() : UIFactoryQt("UIFactory2D3DSlicingQt") {}

UIFactory2D3DSlicingQt::~UIFactory2D3DSlicingQt() = default;

ToolBase* UIFactory2D3DSlicingQt::createTool(std::string toolClassName)
{
    if (toolClassName != "Tool2D3DSlicing")
        return nullptr;
    return new QTool2D3DSlicing(getParentWidget());
}
