/*
 * Answers the one tool name it knows with a new panel and any other name with null.
 */
#include "modules/visualization/submodules/register/UIFactoryRegisterCreationQt.h"

#include "modules/visualization/submodules/register/QToolRegister.h"

UIFactoryRegisterCreationQt::UIFactoryRegisterCreationQt() : UIFactoryQt("UIFactoryRegisterCreationQt") {}

UIFactoryRegisterCreationQt::~UIFactoryRegisterCreationQt() = default;

ToolBase* UIFactoryRegisterCreationQt::createTool(std::string toolClassName)
{
    if (toolClassName != "ToolRegisterCreation")
        return nullptr;
    // The panel searches upwards from this parent for its main window.
    return new QToolRegister(getParentWidget());
}
