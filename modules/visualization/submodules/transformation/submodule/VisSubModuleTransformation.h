#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>
#include <string>

class ControllerMouseHandler2DTransformations;
class ControllerMouseHandler3DTransformations;
class ControllerToolTransformation;
class EventHandler2DTransformations;
class EventHandler3DTransformations;
class Model2DRendering;
class Model2DTransformation;
class Model2DTransformationUIState;
class Model3DRendering;
class Model3DTransformation;
class ToolTransformation;
class VisualizationModule;

/// The sub-module "VisSubModuleTransformation": zoom, rotation and
/// translation of a tab's 3D and 2D views. It creates the 2D and 3D
/// transformation models with their features, the panel controller (bound on
/// the shared "Transformation" panel of the "Exploration" tool tab), the two
/// event handlers and the four mouse handlers, pushes each view's first
/// matrices when the view comes up and attaches the view's handler while its
/// feature is active. Without the volume-renderer sibling it builds nothing.
///
/// Owns everything it creates; the models stay until the module is gone,
/// since siblings destroyed after it may still refer to them. GUI thread
/// only.
class VisSubModuleTransformation : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleTransformation";

    explicit VisSubModuleTransformation(std::string name = SUB_MODULE_NAME);
    ~VisSubModuleTransformation() override;

    void init(VisualizationModule* module) override;
    void configure3DView() override;
    void configureAxialView() override;
    void configureCoronalView() override;
    void configureSagittalView() override;
    void on3DRenderingSurfaceCreated() override;
    void onAxialRenderingSurfaceCreated() override;
    void onCoronalRenderingSurfaceCreated() override;
    void onSagittalRenderingSurfaceCreated() override;

    Model2DTransformation* getModel2DTransformation() const;
    Model2DTransformationUIState* getModel2DTransformationUIState() const;
    Model3DTransformation* getModel3DTransformation() const;
    ControllerToolTransformation* getControllerToolTransformation() const { return m_Controller.get(); }
    ControllerMouseHandler3DTransformations* getMouseHandler3D() const { return m_Handler3D.get(); }
    /// 0 axial, 1 coronal, 2 sagittal; null before its view is configured.
    ControllerMouseHandler2DTransformations* getMouseHandler2D(int view) const;

private:
    struct OwnedModels;

    void configure2DView(int view);
    void on2DRenderingSurfaceCreated(int view);

    VisualizationModule* m_Module = nullptr; // owner of this sub-module
    Model2DRendering* m_Model2DRendering = nullptr;
    Model3DRendering* m_Model3DRendering = nullptr;
    std::shared_ptr<OwnedModels> m_Models;
    std::unique_ptr<EventHandler2DTransformations> m_EventHandler2D;
    std::unique_ptr<ControllerMouseHandler2DTransformations> m_Handlers2D[3];
    std::unique_ptr<ControllerMouseHandler3DTransformations> m_Handler3D;
    std::unique_ptr<EventHandler3DTransformations> m_EventHandler3D;
    std::unique_ptr<ControllerToolTransformation> m_Controller;
    ToolTransformation* m_Tool = nullptr; // the panel the controller is bound on
};
