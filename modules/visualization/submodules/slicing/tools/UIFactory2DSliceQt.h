#pragma once

#include "shell/framework/UIFactoryQt.h"

/// Creates the slice panels: "Tool2DSlice", "ToolSliceAnimation" and "ToolSliceOrientation".
class UIFactory2DSliceQt : public UIFactoryQt
{
public:
    UIFactory2DSliceQt();
    ~UIFactory2DSliceQt() override;

    ToolBase* createTool(std::string toolClassName) override;
};
