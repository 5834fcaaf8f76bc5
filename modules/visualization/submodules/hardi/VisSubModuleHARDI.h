#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>

class ControllerHARDITool;
class EventHandlerHARDI;
class ModelHARDI;
class ModelUIStateHARDI;
class ModelVolume;
class ToolHARDI;
class VisualizationModule;
class felnDiffAcquisition;

/// The sub-module "VisSubModuleHARDI" of a diffusion module: the module's
/// HARDI models over its acquisition, the event handler that shows the GFA
/// maps in the module's volume model, and the panel controller bound for the
/// module's tab on the one "HARDI - estimation" panel of the main window, a
/// tool window reached from the menu "Diffusion" (the first diffusion module
/// creates it). Without the sibling "VisSubModuleBaseVolumeRenderer" it
/// builds nothing.
///
/// Owns what it creates; when the module goes, the controller leaves the
/// panel first. GUI thread only.
class VisSubModuleHARDIBase : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleHARDI";

    VisSubModuleHARDIBase();
    ~VisSubModuleHARDIBase() override;

    ModelHARDI* getModelHARDI() const { return m_modelHARDI.get(); }
    ModelUIStateHARDI* getModelUIStateHARDI() const { return m_modelUIStateHARDI.get(); }
    ControllerHARDITool* getControllerHARDITool() const { return m_controllerHARDITool.get(); }

protected:
    void build(VisualizationModule* module, felnDiffAcquisition* acquisition);

private:
    void createEventHandlers();
    void createControllers();

    VisualizationModule* m_visualizationModule = nullptr;
    std::unique_ptr<ModelHARDI> m_modelHARDI;
    std::unique_ptr<ModelUIStateHARDI> m_modelUIStateHARDI;
    ModelVolume* m_modelVolume = nullptr;
    std::unique_ptr<EventHandlerHARDI> m_eventHandlerHARDI;
    std::unique_ptr<ControllerHARDITool> m_controllerHARDITool;
    ToolHARDI* m_tool = nullptr; // the panel, a widget of the main window
};

/// The HARDI sub-module of a module type whose getAcquisition() gives its
/// felnDiffAcquisition.
template <class Module>
class VisSubModuleHARDI : public VisSubModuleHARDIBase
{
public:
    void init(VisualizationModule* module) override
    {
        auto* typed = dynamic_cast<Module*>(module);
        build(module, typed != nullptr ? typed->getAcquisition() : nullptr);
    }
};
