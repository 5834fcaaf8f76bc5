/*
 * Builds the panel for the class name "ToolMPR" under the factory's parent widget and returns null
 * for other names.
 */
#include "modules/visualization/submodules/MPR/UIFactoryMPRQt.h"

#include "modules/visualization/submodules/MPR/QToolMPR.h"

UIFactoryMPRQt::UIFactoryMPRQt() : UIFactoryQt("UIFactoryMPRQt") {}

UIFactoryMPRQt::~UIFactoryMPRQt() = default;

ToolBase* UIFactoryMPRQt::createTool(std::string toolClassName)
{
    if (toolClassName == "ToolMPR")
        return new QToolMPR(getParentWidget());
    return nullptr;
}
