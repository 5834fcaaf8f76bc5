#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>

class ControllerHARDITool;
class EventHandler3DTransformationToHARDI;
class EventHandlerHARDI;
class Model3DTransformation;
class ODFOpenGLResource;
class Renderer3DHARDIData;
class VisSubModuleBaseVolumeRenderer;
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
/// creates it), and the ODF glyph pass of the module's 3D view with the
/// handler that keeps its matrices in step with the view. Without the
/// sibling "VisSubModuleBaseVolumeRenderer" it builds nothing.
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
    Renderer3DHARDIData* getRenderer3DHARDIData() const { return m_pass3D.get(); }
    ODFOpenGLResource* getODFOpenGLResource() const { return m_resource.get(); }

    void configure3DView() override;

protected:
    void build(VisualizationModule* module, felnDiffAcquisition* acquisition);

private:
    void createEventHandlers();
    void createControllers();

    VisualizationModule* m_visualizationModule = nullptr;
    std::unique_ptr<ModelHARDI> m_modelHARDI;
    std::unique_ptr<ModelUIStateHARDI> m_modelUIStateHARDI;
    ModelVolume* m_modelVolume = nullptr;
    VisSubModuleBaseVolumeRenderer* m_volumeRenderer = nullptr;
    felnDiffAcquisition* m_acquisition = nullptr;
    Model3DTransformation* m_transformation3D = nullptr;
    std::unique_ptr<ODFOpenGLResource> m_resource;
    std::unique_ptr<Renderer3DHARDIData> m_pass3D;
    std::unique_ptr<EventHandlerHARDI> m_eventHandlerHARDI;
    std::unique_ptr<EventHandler3DTransformationToHARDI> m_eventHandler3DTransformationToHARDI;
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
