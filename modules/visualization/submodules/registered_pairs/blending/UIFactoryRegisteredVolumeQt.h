#pragma once

#include "shell/framework/UIFactoryQt.h"

/// Makes the blending panel ("ToolVolumeBlending") of registered pairs.
class UIFactoryRegisteredVolumeQt : public UIFactoryQt
{
public:
    UIFactoryRegisteredVolumeQt();
    ~UIFactoryRegisteredVolumeQt() override;

    /// A QToolVolumeBlending for "ToolVolumeBlending", parented to the
    /// factory's widget; nothing for any other name.
    ToolBase* createTool(std::string name) override;
};
