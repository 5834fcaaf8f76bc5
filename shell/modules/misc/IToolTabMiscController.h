#pragma once

#include "shell/framework/ControllerToolTab.h"

/// Controller side of the "Misc." tool tab (tool-tab class name "QTabMisc").
class IToolTabMiscController : public ControllerToolTab
{
public:
    IToolTabMiscController() : ControllerToolTab("QTabMisc") {}
    ~IToolTabMiscController() override = default;

    /// Saves an image of the focused view of the controller's module.
    virtual void saveImage() = 0;
};
