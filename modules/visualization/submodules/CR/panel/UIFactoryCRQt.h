#pragma once

#include "shell/framework/UIFactoryQt.h"

/// Creates the CR panel ("ToolCR").
class UIFactoryCRQt : public UIFactoryQt
{
public:
    UIFactoryCRQt();
    ~UIFactoryCRQt() override;

    ToolBase* createTool(std::string toolClassName) override;
};
