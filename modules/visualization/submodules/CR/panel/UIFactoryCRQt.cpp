/*
 * Maps the tool name "ToolCR" to a new panel under the factory's parent widget; other names give
 * null.
 */
#include "modules/visualization/submodules/CR/panel/UIFactoryCRQt.h"

#include "modules/visualization/submodules/CR/panel/QToolCR.h"

UIFactoryCRQt::UIFactoryCRQt() : UIFactoryQt("UIFactoryCRQt") {}

UIFactoryCRQt::~UIFactoryCRQt() = default;

ToolBase* UIFactoryCRQt::createTool(std::string toolClassName)
{
    if (toolClassName != "ToolCR")
        return nullptr;
    return new QToolCR(getParentWidget());
}
