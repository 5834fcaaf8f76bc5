/*
 * Builds a new panel for one tool class name and returns null for any other; the panel gets the
 * factory's parent widget as its Qt parent.
 */
#include "modules/visualization/submodules/transformation/UIFactoryTransformationQt.h"

#include "modules/visualization/submodules/transformation/QToolTransformation.h"

UIFactoryTransformationQt::UIFactoryTransformationQt() : UIFactoryQt("UIFactoryTransformationQt") {}

UIFactoryTransformationQt::~UIFactoryTransformationQt() = default;

ToolBase* UIFactoryTransformationQt::createTool(std::string toolClassName)
{
    if (toolClassName != "ToolTransformation")
        return nullptr;
    return new QToolTransformation(getParentWidget());
}
