#pragma once

#include <string>

#include "shell/framework/UIFactoryQt.h"

/// Creates the "File" panel ("ToolFileReader").
class UIFactoryFileReader : public UIFactoryQt
{
public:
    UIFactoryFileReader();
    ~UIFactoryFileReader() override;

    /// A new QToolFileReader for "ToolFileReader"; null for any other name.
    ToolBase* createTool(std::string toolClassName) override;
};
