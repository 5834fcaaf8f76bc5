#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>
#include <string>

class CRLineRenderer;
class ControllerMouseHandlerPainting;
class CREventHandler2D;
class CRRenderer2D;
class CRRenderer3D;
class ControllerCRTab;
class EventHandler2DTransformationToCR;
class EventHandler3DTransformationToCR;
class EventHandlerSlice2DToCR;
class RaycastingShader;
class RaycastingVolumeRenderer3D;
template <class Base>
class RaycastingWithCroppingShader;
template <class Caster, class Renderer>
class EventHandlerCR;
class felnAcquisition;
class ModelCR;
class ModelCRUIState;
class ToolCR;
class VisualizationModule;

/// The sub-module "VisSubModuleCR" of a structural module: the CR models
/// with the module's acquisition and state manager; in the 3D view the
/// depth-map pass and the cropping ray caster that the CR observer swaps into
/// the volume renderer while CR is on; a CR line pass in each 2D view with
/// its feeders; the tab controller and its binding to the "ToolCR" panel on
/// the "Exploration" tool tab (row 0, column 5, two rows high). Without a 3D
/// view, or without the volume-renderer sibling or a structural acquisition,
/// it builds nothing.
///
/// Owns what it creates; passes and the caster go with their view's context
/// current, the models stay until the module is gone, since siblings
/// destroyed after it may still refer to them. GUI thread only.
class VisSubModuleCRBase : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleCR";

    explicit VisSubModuleCRBase(std::string name = SUB_MODULE_NAME);
    ~VisSubModuleCRBase() override;

    ModelCR* getModelCR() const;
    ModelCRUIState* getModelCRUIState() const;
    ControllerCRTab* getControllerCRTab() const { return m_controller.get(); }
    using CropCaster = RaycastingWithCroppingShader<RaycastingShader>;
    using CropObserver = EventHandlerCR<CropCaster, RaycastingVolumeRenderer3D>;
    CRRenderer3D* getCRRenderer3D() const { return m_depthMaps.get(); }
    CropCaster* getCropCaster() const { return m_cropCaster.get(); }
    CRLineRenderer* getCRLineRenderer() const { return m_stroke.get(); }
    ControllerMouseHandlerPainting* getPaintingHandler() const { return m_painting.get(); }
    /// 0 axial, 1 coronal, 2 sagittal; null for a view the module lacks.
    CRRenderer2D* getCRRenderer2D(int view) const;

protected:
    /// Builds everything for the module and its structural acquisition.
    void build(VisualizationModule* module, felnAcquisition* acquisition);

private:
    struct Models;
    void setup3DView(felnAcquisition* acquisition);
    void setup2DViews(felnAcquisition* acquisition);
    void setupEventHandlers();

    VisualizationModule* m_module = nullptr;
    std::shared_ptr<Models> m_models;
    std::unique_ptr<ControllerCRTab> m_controller;
    ToolCR* m_tool = nullptr;
    std::unique_ptr<CRRenderer2D> m_lines[3];
    std::unique_ptr<CRRenderer3D> m_depthMaps;
    std::unique_ptr<CRLineRenderer> m_stroke;
    std::unique_ptr<ControllerMouseHandlerPainting> m_painting;
    std::unique_ptr<CropCaster> m_cropCaster;
    std::unique_ptr<CropObserver> m_cropObserver;
    std::unique_ptr<CREventHandler2D> m_lineObservers[3];
    std::unique_ptr<EventHandler3DTransformationToCR> m_transformation3D;
    std::unique_ptr<EventHandler2DTransformationToCR> m_transformation2D;
    std::unique_ptr<EventHandlerSlice2DToCR> m_slices;
};

/// The CR sub-module of a module type that has getAcquisition() (the
/// structural AcquisitionModule).
template <class Module>
class VisSubModuleCR : public VisSubModuleCRBase
{
public:
    void init(VisualizationModule* module) override
    {
        auto* typed = dynamic_cast<Module*>(module);
        build(module, typed != nullptr ? typed->getAcquisition() : nullptr);
    }
};
