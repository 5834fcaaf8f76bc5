/*
 * Plugs the register panel into the shell's Qt factories by overriding createTool().
 */
#pragma once

#include "shell/framework/UIFactoryQt.h"

/// Creates the register panel ("ToolRegisterCreation").
class UIFactoryRegisterCreationQt : public UIFactoryQt
{
public:
    UIFactoryRegisterCreationQt();
    ~UIFactoryRegisterCreationQt() override;

    ToolBase* createTool(std::string toolClassName) override;
};
