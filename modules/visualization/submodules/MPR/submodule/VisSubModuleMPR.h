#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>
#include <string>

class BaseRaycastingVolumeRenderer3D;
class Controller2DMPRToolTab;
class ControllerMouseHandlerMPR2D;
template <class RayCaster>
class ControllerMouseHandlerMPR3D;
class EventHandler2DTransformationToMPR;
class EventHandlerMPR;
class MPRRenderer2D;
class Model2DSlice;
class Model2DTransformation;
class Model3DClipping;
class Model3DTransformation;
class ModelMPR;
class ToolMPR;
class VisualizationModule;

/// The oblique reformatting sub-module ("VisSubModuleMPR") of a
/// visualization module: the plane model, a trace pass and a mouse handler
/// per 2D view, the 3D clipping handler, the 3D-view lock handler, the
/// matrix relay of the 2D views and the controller of the "Multiplanar
/// Reformation" panel (row 0, column 4, two rows, of the "Exploration" tab).
/// It takes the view transformations from "VisSubModuleTransformation", the
/// slice and clipping models from "VisSubModule2D3DSlicing" and the volume
/// model and ray caster from "VisSubModuleBaseVolumeRenderer". A module
/// without a 3D view or without any 2D view gets an unconfigured model only.
///
/// Owns what it creates. The trace passes go with their view's context
/// current; the model stays until the module is gone (later siblings and
/// registered pairs may still leave it), having left the slice model and
/// the state manager. GUI thread only. Nothing of it goes into work sessions.
class VisSubModuleMPRBase : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleMPR";

    ~VisSubModuleMPRBase() override;

    void init(VisualizationModule* module) override;
    void saveWorkSesseion(std::string directory) override;
    void loadWorkSesseion(std::string directory) override;

    ModelMPR* getModelMPR() const { return m_Model.get(); }
    Controller2DMPRToolTab* getController() const { return m_Controller.get(); }
    /// 0 axial, 1 coronal, 2 sagittal; null when the module has no such view.
    MPRRenderer2D* getRenderer2D(int view) const;
    ControllerMouseHandlerMPR2D* getMouseHandler2D(int view) const;
    ControllerMouseHandlerMPR3D<BaseRaycastingVolumeRenderer3D>* getMouseHandler3D() const
    {
        return m_Handler3D.get();
    }
    EventHandlerMPR* getEventHandlerMPR() const { return m_EventHandlerMPR.get(); }

protected:
    VisSubModuleMPRBase();

private:
    void initModelMPR();
    void setup3DView();
    void setup2DView(int view);

    VisualizationModule* m_Module = nullptr; // owner of this sub-module
    std::unique_ptr<ModelMPR> m_Model;
    std::unique_ptr<Controller2DMPRToolTab> m_Controller;
    Model2DTransformation* m_Model2DTransformation = nullptr;
    Model3DTransformation* m_Model3DTransformation = nullptr;
    Model2DSlice* m_Model2DSlice = nullptr;
    Model3DClipping* m_Model3DClipping = nullptr;
    std::unique_ptr<MPRRenderer2D> m_Renderers[3];
    std::unique_ptr<ControllerMouseHandlerMPR3D<BaseRaycastingVolumeRenderer3D>> m_Handler3D;
    std::unique_ptr<ControllerMouseHandlerMPR2D> m_Handlers[3];
    std::unique_ptr<EventHandler2DTransformationToMPR> m_EventHandler2D;
    std::unique_ptr<EventHandlerMPR> m_EventHandlerMPR;
    ToolMPR* m_Tool = nullptr; // the shared panel the controller is bound on
};

/// The sub-module for one module type; the type only names the module the
/// sub-module belongs to (the four module types behave alike).
template <class Module>
class VisSubModuleMPR : public VisSubModuleMPRBase
{
public:
    VisSubModuleMPR() = default;
};
