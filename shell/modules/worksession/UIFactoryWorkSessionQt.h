#pragma once

#include <string>

#include "shell/framework/UIFactoryQt.h"

/// Creates the work-session panel ("ToolWorkSession").
class UIFactoryWorkSessionQt : public UIFactoryQt
{
public:
    UIFactoryWorkSessionQt();
    ~UIFactoryWorkSessionQt() override;

    /// A new QToolWorkSession for "ToolWorkSession"; null for any other name.
    ToolBase* createTool(std::string toolClassName) override;
};
