#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>
#include <string>

class Controller2DViewROI;
class Controller3DViewROI;
class ControllerROIToolTab;
class EventHandler2DTransformationToROI;
class EventHandlerDTIToROI;
class EventHandlerROI;
class EventHandlerSlice2DToROI;
class Model2DSlice;
class Model2DTransformation;
class ModelDTI;
class ModelROI;
class ROIRenderer2D;
class RenderingSurfaceSet;
class ToolTractography;
class VisualizationModule;
class felnDiffAcquisition;

/// The sub-module "VisSubModuleROI" of a diffusion module: the ROI model of
/// the module's acquisition, an outline pass and a right-button drawing
/// controller per 2D view, the ROI controller of the tractography tab and
/// the observers between the ROI, DTI, slice and transformation models.
/// Comes after "VisSubModuleDTI", whose DTI model it takes; without it (or
/// without an acquisition) it builds nothing.
///
/// Owns what it creates. On destruction it unbinds its controller from the
/// tool, detaches the drawing controllers from the views, deletes the passes
/// with their view's context current and hands the ROI model to the
/// module's end. GUI thread only.
class VisSubModuleROIBase : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleROI";
    ~VisSubModuleROIBase() override;

    ModelROI* getModelROI() const { return m_model.get(); }
    ControllerROIToolTab* getControllerROIToolTab() const { return m_controller.get(); }
    ROIRenderer2D* getROIRenderer2DAxial() const { return m_passes[0].get(); }
    ROIRenderer2D* getROIRenderer2DCoronal() const { return m_passes[1].get(); }
    ROIRenderer2D* getROIRenderer2DSagittal() const { return m_passes[2].get(); }
    Controller2DViewROI* getController2DViewROIAxial() const { return m_viewControllers[0].get(); }
    Controller2DViewROI* getController2DViewROICoronal() const { return m_viewControllers[1].get(); }
    Controller2DViewROI* getController2DViewROISagittal() const { return m_viewControllers[2].get(); }
    EventHandlerROI* getEventHandlerROI() const { return m_handlerROI.get(); }

protected:
    VisSubModuleROIBase();
    /// The steps of init with the module's diffusion acquisition (may be null).
    void build(VisualizationModule* module, felnDiffAcquisition* acquisition);

private:
    void setupModel(felnDiffAcquisition* acquisition);
    void setupView(int view);
    void setupTooltabController();
    void setupEventHandler();

    VisualizationModule* m_module = nullptr;
    std::shared_ptr<ModelROI> m_model;
    ModelDTI* m_modelDTI = nullptr;
    Model2DSlice* m_slices = nullptr;
    Model2DTransformation* m_transformation = nullptr;
    std::unique_ptr<ROIRenderer2D> m_passes[3];
    std::unique_ptr<ControllerROIToolTab> m_controller;
    std::unique_ptr<Controller2DViewROI> m_viewControllers[3];
    std::unique_ptr<Controller3DViewROI> m_controller3D;
    std::unique_ptr<EventHandlerDTIToROI> m_handlerDTI;
    std::unique_ptr<EventHandlerROI> m_handlerROI;
    std::unique_ptr<EventHandlerSlice2DToROI> m_handlerSlices;
    std::unique_ptr<EventHandler2DTransformationToROI> m_handlerTransformation;
    RenderingSurfaceSet* m_surfaces = nullptr;
    ToolTractography* m_tool = nullptr;
};

/// Where the ROI sub-module of a module type takes its diffusion acquisition
/// from: the module's getAcquisition().
template <class Module>
struct ROIAcquisition
{
    static felnDiffAcquisition* of(Module& module) { return module.getAcquisition(); }
};

/// The sub-module "VisSubModuleROI" of a diffusion module type.
template <class Module>
class VisSubModuleROI : public VisSubModuleROIBase
{
public:
    void init(VisualizationModule* module) override
    {
        auto* typed = dynamic_cast<Module*>(module);
        build(module, typed != nullptr ? ROIAcquisition<Module>::of(*typed) : nullptr);
    }
};
