#pragma once

#include <memory>

#include "shell/framework/MainWindow.h"
#include "shell/modules/misc/ControllerMiscToolTab.h"
#include "shell/modules/misc/ToolTabMisc.h"
#include "shell/modules/visualization/VisualizationModule.h"
#include "shell/modules/visualization/VisualizationSubModule.h"

/// Binds the module's misc controller to the module's tab on the "Misc." page.
/// The sub-module owns the controller and unbinds it when it is destroyed, so
/// the page never reaches the set of views of a module that has gone.
/// The renderer parameters name the renderer classes of the module's views.
template <class Module, class Renderer3D, class Renderer2D>
class VisSubModuleMisc : public VisualizationSubModule
{
public:
    explicit VisSubModuleMisc(ControllerMiscToolTab* controller)
        : VisualizationSubModule("VisSubModuleMisc"), m_controller(controller)
    {
    }

    ~VisSubModuleMisc() override
    {
        if (m_toolTab != nullptr)
            m_toolTab->removeController(m_visualizationTab, m_controller.get());
    }

    void init(VisualizationModule* module) override
    {
        if (!m_controller)
            return;
        m_controller->setRenderingSurfaceSet(module->getRenderingSurfaceSet());
        m_controller->setMainWindow(module->getMainWindow());
        MainWindow* window = module->getMainWindow();
        if (window == nullptr)
            return;
        auto* page = dynamic_cast<ToolTabMisc*>(window->getToolTab(m_controller->getToolTabClassName()));
        if (page == nullptr)
            return;
        m_toolTab = page;
        m_visualizationTab = module->getVisualizationTab();
        page->setController(m_visualizationTab, m_controller.get());
    }

    ControllerMiscToolTab* getController() const { return m_controller.get(); }

private:
    std::unique_ptr<ControllerMiscToolTab> m_controller;
    ToolTabMisc* m_toolTab = nullptr;               // a page of the main window
    VisualizationTab* m_visualizationTab = nullptr; // compared only
};
