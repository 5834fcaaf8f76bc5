#pragma once

#include "shell/framework/UIFactoryQt.h"

#include <string>

/// Creates the two panels of the volume renderer: "ToolTransferFunction"
/// and "ToolNoiseThreshold3D". Each module registers one; the main window
/// creates each panel once per tool tab.
class UIFactoryVolumeRenderer : public UIFactoryQt
{
public:
    UIFactoryVolumeRenderer();
    ~UIFactoryVolumeRenderer() override;

    /// A new panel parented to the factory's parent widget, or null for any other tool class name.
    ToolBase* createTool(std::string toolClassName) override;
};
