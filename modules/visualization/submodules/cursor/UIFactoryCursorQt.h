#pragma once

#include "shell/framework/UIFactoryQt.h"

/// Creates the cursor panel "ToolCursor" ("UIFactoryCursorQt").
class UIFactoryCursorQt : public UIFactoryQt
{
public:
    UIFactoryCursorQt();
    ~UIFactoryCursorQt() override;

    ToolBase* createTool(std::string toolClassName) override;
};
