#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>
#include <string>

class ControllerDTIStatisticsToolTab;
class ControllerDTIToolTab;
class ControllerDTITractographyToolTab;
class DTIOpenGLResource;
class EventHandler2DTransformationToDTI;
class EventHandler3DTransformationToDTI;
class EventHandlerDTI;
class EventHandlerDTIFiberTracking;
class EventHandlerSlice2DToDTI;
class Model2DSlice;
class Model2DTransformation;
class Model3DTransformation;
class ModelDTI;
class ModelUIStateDTI;
class ModelVolume;
class ProgressDialog;
class Renderer2DDTIData;
class RendererDTIData;
class ToolDTI;
class ToolTractography;
class VisSubModuleBaseVolumeRenderer;
class VisualizationModule;
class felnDiffAcquisition;

/// The sub-module "VisSubModuleDTI" of a diffusion module: the DTI model and
/// its display state, the observers that carry their events to the volume
/// model and to the DTI passes of the four views, the DTI, tractography and
/// tract statistics controllers with the "Diffusion" menu entries "DTI - Estimation" and
/// "DTI - Tractography" (one tool each for the application, showing the
/// controllers of the current tab). Without the volume-renderer sibling it
/// builds nothing.
///
/// Owns what it creates. On destruction it unbinds its controllers from the
/// tools, unsubscribes its observers, releases the passes and the model's GPU
/// objects (tracker, fibers) with their view's context current, and hands
/// the models to the module's end, since siblings after it (ROI) may still
/// unsubscribe from them. GUI thread only.
class VisSubModuleDTIBase : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleDTI";

    ~VisSubModuleDTIBase() override;

    void configure3DView() override;
    void configureAxialView() override;
    void configureCoronalView() override;
    void configureSagittalView() override;

    ModelDTI* getModelDTI() const;
    ModelUIStateDTI* getModelUIStateDTI() const;

    ControllerDTIToolTab* getControllerDTIToolTab() const { return m_controllerDTI.get(); }
    ControllerDTITractographyToolTab* getControllerDTITractographyToolTab() const { return m_controllerTracts.get(); }
    ControllerDTIStatisticsToolTab* getControllerDTIStatisticsToolTab() const { return m_controllerStatistics.get(); }
    EventHandlerDTI* getEventHandlerDTI() const { return m_handlerDTI.get(); }
    RendererDTIData* getRendererDTIData() const { return m_pass3D.get(); }
    Renderer2DDTIData* getRenderer2DDTIDataAxial() const { return m_passAxial.get(); }
    Renderer2DDTIData* getRenderer2DDTIDataCoronal() const { return m_passCoronal.get(); }
    Renderer2DDTIData* getRenderer2DDTIDataSagittal() const { return m_passSagittal.get(); }

protected:
    VisSubModuleDTIBase();
    /// The steps of init with the module's diffusion acquisition (may be null).
    void build(VisualizationModule* module, felnDiffAcquisition* acquisition);

private:
    struct Models;

    void createEventHandlers();
    void createControllers();
    void configure2DView(int view);

    VisualizationModule* m_module = nullptr;
    bool m_initialized = false;
    felnDiffAcquisition* m_acquisition = nullptr;
    std::shared_ptr<Models> m_models;
    ModelVolume* m_volume = nullptr;
    Model2DSlice* m_slices = nullptr;
    Model2DTransformation* m_transformation2D = nullptr;
    Model3DTransformation* m_transformation3D = nullptr;
    std::unique_ptr<DTIOpenGLResource> m_resource;
    VisSubModuleBaseVolumeRenderer* m_volumeRenderer = nullptr;
    std::unique_ptr<EventHandlerDTI> m_handlerDTI;
    std::unique_ptr<EventHandlerDTIFiberTracking> m_handlerFibers;
    std::unique_ptr<EventHandlerSlice2DToDTI> m_handlerSlices;
    std::unique_ptr<EventHandler2DTransformationToDTI> m_handler2D;
    std::unique_ptr<EventHandler3DTransformationToDTI> m_handler3D;
    std::unique_ptr<ControllerDTIToolTab> m_controllerDTI;
    std::unique_ptr<ControllerDTITractographyToolTab> m_controllerTracts;
    std::unique_ptr<ControllerDTIStatisticsToolTab> m_controllerStatistics;
    std::unique_ptr<RendererDTIData> m_pass3D;
    std::unique_ptr<Renderer2DDTIData> m_passAxial;
    std::unique_ptr<Renderer2DDTIData> m_passCoronal;
    std::unique_ptr<Renderer2DDTIData> m_passSagittal;
    ToolDTI* m_toolDTI = nullptr;
    ToolTractography* m_toolTracts = nullptr;
};

/// Where the DTI sub-module of a module type takes its diffusion acquisition
/// from: the module's getAcquisition().
template <class Module>
struct DTIAcquisition
{
    static felnDiffAcquisition* of(Module& module) { return module.getAcquisition(); }
};

/// The sub-module "VisSubModuleDTI" of a diffusion module type.
template <class Module>
class VisSubModuleDTI : public VisSubModuleDTIBase
{
public:
    void init(VisualizationModule* module) override
    {
        auto* typed = dynamic_cast<Module*>(module);
        build(module, typed != nullptr ? DTIAcquisition<Module>::of(*typed) : nullptr);
    }
};
