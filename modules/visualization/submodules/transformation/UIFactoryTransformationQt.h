/*
 * Declares the factory that turns a tool class name into a new panel widget.
 */
#pragma once

#include "shell/framework/UIFactoryQt.h"

/// Creates the transformation panel ("ToolTransformation").
class UIFactoryTransformationQt : public UIFactoryQt
{
public:
    UIFactoryTransformationQt();
    ~UIFactoryTransformationQt() override;

    ToolBase* createTool(std::string toolClassName) override;
};
