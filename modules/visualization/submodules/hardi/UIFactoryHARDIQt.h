#pragma once

#include "shell/framework/UIFactoryQt.h"

/// Creates the HARDI panel, "ToolHARDI".
class UIFactoryHARDIQt : public UIFactoryQt
{
public:
    UIFactoryHARDIQt();
    ~UIFactoryHARDIQt() override;

    ToolBase* createTool(std::string toolClassName) override;
};
