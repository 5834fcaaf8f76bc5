/*
 * Compares the requested tool name exactly, case included, and on a match builds the panel,
 * handing it the factory's parent widget.
 */
#include "shell/modules/worksession/UIFactoryWorkSessionQt.h"

#include "shell/modules/worksession/QToolWorkSession.h"

UIFactoryWorkSessionQt::UIFactoryWorkSessionQt() : UIFactoryQt("UIFactoryWorkSessionQt") {}

UIFactoryWorkSessionQt::~UIFactoryWorkSessionQt() = default;

ToolBase* UIFactoryWorkSessionQt::createTool(std::string toolClassName)
{
    if (toolClassName != "ToolWorkSession")
        return nullptr;
    return new QToolWorkSession(getParentWidget());
}
