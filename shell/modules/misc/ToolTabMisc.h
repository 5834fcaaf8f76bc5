#pragma once

#include "shell/framework/ToolTab.h"
#include "shell/modules/misc/IToolTabMiscController.h"

/// The abstract "Misc." tool tab: one misc controller per visualization tab.
class ToolTabMisc : public ToolTab<IToolTabMiscController>
{
public:
    ToolTabMisc() : ToolTab<IToolTabMiscController>("QTabMisc", "Misc.") {}
    ~ToolTabMisc() override = default;
};
