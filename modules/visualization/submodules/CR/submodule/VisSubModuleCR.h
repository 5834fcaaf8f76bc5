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
class BaseRaycastingShader;
class ModelCursor;
class RaycastingShader;
class RaycastingVolumeRenderer3D;
template <class Base>
class RaycastingWithCroppingShader;
template <class Caster, class Renderer>
class EventHandlerCR;
class felnAcquisition;
class BaseRaycastingVolumeRenderer3D;
class ModelCR;
class ModelVolume;
class ModelCRUIState;
class ToolCR;
class VisualizationModule;

/// What other features read of a module's CR feature: its two models, null
/// when the feature was not built.
class CRModelsHolder
{
public:
    virtual ~CRModelsHolder() = default;
    virtual ModelCR* getModelCR() const = 0;
    virtual ModelCRUIState* getModelCRUIState() const = 0;
};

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
class VisSubModuleCRBase : public VisualizationSubModule, public CRModelsHolder
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleCR";

    explicit VisSubModuleCRBase(std::string name = SUB_MODULE_NAME);
    ~VisSubModuleCRBase() override;

    ModelCR* getModelCR() const override;
    ModelCRUIState* getModelCRUIState() const override;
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
    /// What one CR feature is built on.
    struct Setup
    {
        VisualizationModule* module = nullptr; ///< the module whose views show CR
        felnAcquisition* acquisition = nullptr; ///< the structural volume CR runs on
        ModelVolume* volume = nullptr;          ///< its volume model: geometry and panel
        bool lines2D = true;                    ///< CR lines on the module's 2D views
        bool linesFollowShowLine = true;        ///< the panel's line switch reaches them
        unsigned short toolColumn = 5;          ///< cell of the panel on "Exploration"
    };

    /// Builds everything for the module and its structural acquisition.
    void build(VisualizationModule* module, felnAcquisition* acquisition);
    /// Builds everything for `setup`: nothing without a module with a 3D
    /// view, an acquisition or a volume model.
    void build(const Setup& setup);
    /// The crop caster of the 3D view and the observer that swaps it into
    /// `rayCaster` (the module's volume pass, null when it has none) while CR
    /// is on; called after the passes and the 2D line observers exist, before
    /// the other observers. The default is the structural module's.
    virtual void setupCropPass(BaseRaycastingVolumeRenderer3D* rayCaster, felnAcquisition* acquisition,
                               const float scale[4]);
    /// Further observers a module type needs; called after the others exist.
    virtual void setupMoreEventHandlers() {}
    // A sub-module that overrides the hooks owns what they make and deletes
    // it in its own destructor (which runs before this one): observers first,
    // then the caster with the 3D view's context current (deletePassIn).
    VisualizationModule* getModule() const { return m_module; }
    ModelCursor* findModelCursor() const;

private:
    struct Models;
    void setup3DView(const Setup& setup);
    void setup2DViews(const Setup& setup);
    void setupEventHandlers(const Setup& setup);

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
