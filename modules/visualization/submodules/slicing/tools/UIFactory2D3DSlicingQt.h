#pragma once

#include "shell/framework/UIFactoryQt.h"

/// Creates the "Anatomy Slicing" panel ("Tool2D3DSlicing").
class UIFactory2D3DSlicingQt : public UIFactoryQt
{
public:
    UIFactory2D3DSlicingQt();
    ~UIFactory2D3DSlicingQt() override;

    ToolBase* createTool(std::string toolClassName) override;
};
