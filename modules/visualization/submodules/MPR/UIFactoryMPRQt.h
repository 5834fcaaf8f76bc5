#pragma once

#include "shell/framework/UIFactoryQt.h"

/// Creates the oblique reformatting panel "ToolMPR" ("UIFactoryMPRQt").
class UIFactoryMPRQt : public UIFactoryQt
{
public:
    UIFactoryMPRQt();
    ~UIFactoryMPRQt() override;

    ToolBase* createTool(std::string toolClassName) override;
};
