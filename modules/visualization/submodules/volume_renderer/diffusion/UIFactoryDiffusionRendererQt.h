#pragma once

#include "shell/framework/UIFactoryQt.h"

#include <string>

/// Creates the DWI panel ("ToolDiffusion").
class UIFactoryDiffusionRendererQt : public UIFactoryQt
{
public:
    UIFactoryDiffusionRendererQt();
    ~UIFactoryDiffusionRendererQt() override;

    /// A new QToolDiffusion for "ToolDiffusion"; null for any other name.
    ToolBase* createTool(std::string toolClassName) override;
};
