/*
 * Creates a new panel under the factory's parent widget for one class name and returns null for
 * any other name.
 */
#include "modules/visualization/submodules/hardi/UIFactoryHARDIQt.h"

#include "modules/visualization/submodules/hardi/QToolHARDI.h"

UIFactoryHARDIQt::UIFactoryHARDIQt() : UIFactoryQt("UIFactoryHARDIQt") {}

UIFactoryHARDIQt::~UIFactoryHARDIQt() = default;

ToolBase* UIFactoryHARDIQt::createTool(std::string toolClassName)
{
    if (toolClassName == "ToolHARDI")
        return new QToolHARDI(getParentWidget());
    return nullptr;
}
