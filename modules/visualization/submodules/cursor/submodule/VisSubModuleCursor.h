#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <cstdint>
#include <memory>

class BaseRaycastingVolumeRenderer3D;
class Controller2DCursorToolTab;
class ControllerMouseHandlerCursor2D;
class ControllerMouseHandlerCursor3D;
class CursorRenderer2D;
class CursorRenderer3D;
class EventHandler2DTransformationToCursor;
class EventHandler3DTransformationToCursor;
class Model2DSlice;
class Model2DTransformation;
class Model3DTransformation;
class ModelCursor;
class SliceSynchronizer;
class StateManager;
class ToolCursor;
class VisualizationModule;

/// What the cursor sub-module ("VisSubModuleCursor") does for any module
/// type: it creates the tab's cursor model sized by the acquisition, its
/// mouse handlers and transformation observers, one cursor pass per view
/// (after the slice or volume pass) and the controller of the "Cursor"
/// panel (row 1, column 0 of the "Exploration" tab). It takes the slice
/// model and synchroniser from "VisSubModule2D3DSlicing", the view
/// transformations from "VisSubModuleTransformation" and the ray caster from
/// "VisSubModuleBaseVolumeRenderer"; without a 2D view, the slice model or
/// the transformation models it creates nothing.
///
/// Owns what it creates. The passes go with their view's context current;
/// the model stays until the module is gone (later siblings may still leave
/// it), having left the slice model and the state manager. GUI thread only.
class VisSubModuleCursorBase : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleCursor";

    ~VisSubModuleCursorBase() override;

    void configure3DView() override;
    void configureAxialView() override;
    void configureCoronalView() override;
    void configureSagittalView() override;
    void on3DRenderingSurfaceCreated() override;
    void onAxialRenderingSurfaceCreated() override;
    void onCoronalRenderingSurfaceCreated() override;
    void onSagittalRenderingSurfaceCreated() override;

    ModelCursor* getModelCursor() const { return m_Model.get(); }
    Controller2DCursorToolTab* getController() const { return m_Controller.get(); }
    CursorRenderer3D* getCursorRenderer3D() const { return m_Renderer3D.get(); }
    /// 0 axial, 1 coronal, 2 sagittal; null when the module has no such view.
    CursorRenderer2D* getCursorRenderer2D(int view) const;
    ControllerMouseHandlerCursor2D* getMouseHandler2D(int view) const;
    ControllerMouseHandlerCursor3D* getMouseHandler3D() const { return m_Handler3D.get(); }

protected:
    VisSubModuleCursorBase();

    /// The steps of init with the acquisition's voxel counts and spacing
    /// (millimetres) along x, y and z.
    void initWithAcquisition(VisualizationModule* module, const std::uint16_t dimensions[3],
                             const double spacing[3]);

private:
    void initModelCursor(const float phyScale[3], const float scaleFactors[4]);
    void createControllers();
    void configure2DView(int view);
    void on2DRenderingSurfaceCreated(int view);

    VisualizationModule* m_Module = nullptr; // owner of this sub-module
    StateManager* m_StateManager = nullptr;
    Model2DTransformation* m_Model2DTransformation = nullptr;
    Model3DTransformation* m_Model3DTransformation = nullptr;
    Model2DSlice* m_Model2DSlice = nullptr;
    SliceSynchronizer* m_SliceSynchronizer = nullptr;
    BaseRaycastingVolumeRenderer3D* m_RayCaster = nullptr;
    std::unique_ptr<ModelCursor> m_Model;
    std::unique_ptr<CursorRenderer3D> m_Renderer3D;
    std::unique_ptr<CursorRenderer2D> m_Renderers2D[3];
    std::unique_ptr<Controller2DCursorToolTab> m_Controller;
    std::unique_ptr<EventHandler3DTransformationToCursor> m_EventHandler3D;
    std::unique_ptr<EventHandler2DTransformationToCursor> m_EventHandler2D;
    std::unique_ptr<ControllerMouseHandlerCursor3D> m_Handler3D;
    std::unique_ptr<ControllerMouseHandlerCursor2D> m_Handlers2D[3];
    ToolCursor* m_Tool = nullptr; // the shared panel the controller is bound on
};

/// The sub-module for a module type whose getAcquisition() gives the
/// acquisition (structural or diffusion) that sizes the cursor.
template <class Module>
class VisSubModuleCursor : public VisSubModuleCursorBase
{
public:
    VisSubModuleCursor() = default;

    void init(VisualizationModule* module) override
    {
        auto* typed = dynamic_cast<Module*>(module);
        const auto* acquisition = typed != nullptr ? typed->getAcquisition() : nullptr;
        std::uint16_t dimensions[3] = {0, 0, 0};
        double spacing[3] = {0.0, 0.0, 0.0};
        if (acquisition != nullptr)
            for (unsigned short axis = 0; axis < 3; ++axis)
            {
                dimensions[axis] = acquisition->getDimensions(axis);
                spacing[axis] = acquisition->getPixelSpacing(axis);
            }
        initWithAcquisition(module, dimensions, spacing);
    }
};
