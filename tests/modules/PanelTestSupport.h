#pragma once

// What the panel tests of the feature tools share: one application object
// and visualization tabs without views, to bind controllers per tab.

#include "shell/framework/VisualizationTab.h"
#include "tests/modules/TestApplication.h"

#include <QApplication>

#include <functional>
#include <string>

namespace feln_test
{
/// A visualization tab that makes no views.
class FakeTab : public VisualizationTab
{
public:
    FakeTab() : VisualizationTab("FakeTab") {}
    RenderingSurface* createRenderingSurface(felnAbstractRender*, std::function<void(RenderingSurface*)>, std::string,
                                             bool, std::string) override
    {
        return nullptr;
    }
};
} // namespace feln_test
