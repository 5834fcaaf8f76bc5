/*
 * Builds the Qt cursor panel under the factory's parent widget for its one known class name, and
 * returns null otherwise.
 */
#include "modules/visualization/submodules/cursor/UIFactoryCursorQt.h"

#include "modules/visualization/submodules/cursor/QToolCursor.h"

UIFactoryCursorQt::UIFactoryCursorQt() : UIFactoryQt("UIFactoryCursorQt") {}

UIFactoryCursorQt::~UIFactoryCursorQt() = default;

ToolBase* UIFactoryCursorQt::createTool(std::string toolClassName)
{
    if (toolClassName == "ToolCursor")
        return new QToolCursor(getParentWidget());
    return nullptr;
}
