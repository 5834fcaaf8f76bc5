#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <cstdint>
#include <memory>
#include <string>

class CommonObjects2DSlice;
class Controller2D3DSlicingTool;
class ControllerMouseHandler2D3DSlicing;
class ControllerToolSliceAnimation;
class ControllerToolSliceOrientation;
class EventHandler2DSlice;
class EventHandler3DClipping;
class FeatureStates;
class Model2DRendering;
class Model2DSlice;
class Model2DSliceUIState;
class Model3DClipping;
class Model3DRendering;
class SliceSynchronizer;
class Tool2D3DSlicing;
class ToolSliceAnimation;
class ToolSliceOrientation;
class VisualizationModule;

/// What the slicing sub-module does for any module type: it creates the
/// slice model, the "2D_SLICE" state, the clipping model, the slice
/// synchroniser and their bundle, the slice and clipping event handlers, the
/// "Anatomy Slicing" controller (bound on its panel of the "Exploration"
/// tab), the slice orientation controller (its panel on the same tab) and
/// the slice animation controller (the "Slice animation" dialog of the
/// "Tools" menu), and one press handler per 2D view; it pushes each view's
/// slice plane (and the 3D view's highlighted planes and clipping box) when
/// the view comes up, and installs the default feature
/// "2DSLICE_TO_3DCLIPPING_SYNC", which attaches the press handlers while it
/// is active, once all views are up.
///
/// Owns the controllers and handlers; the models outlive the sub-module
/// until the module is gone, since siblings destroyed after it may still
/// refer to them. GUI thread only.
class VisSubModule2D3DSlicingBase : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModule2D3DSlicing";
    static constexpr const char* SYNC_FEATURE = "2DSLICE_TO_3DCLIPPING_SYNC";

    ~VisSubModule2D3DSlicingBase() override;

    void on3DRenderingSurfaceCreated() override;
    void onAxialRenderingSurfaceCreated() override;
    void onCoronalRenderingSurfaceCreated() override;
    void onSagittalRenderingSurfaceCreated() override;
    void onAllRenderingSurfacesCreated() override;

    Model2DSlice* getModel2DSlice() const;
    Model3DClipping* getModel3DClipping() const;
    SliceSynchronizer* getSliceSynchronizer() const;
    Model2DSliceUIState* getModel2DSliceUIState() const;
    CommonObjects2DSlice* getCommonObjects2DSlice() const;
    EventHandler2DSlice* getEventHandler2DSlice() const { return m_EventHandler2DSlice.get(); }
    Controller2D3DSlicingTool* getController2D3DSlicingTool() const { return m_SlicingController.get(); }
    ControllerToolSliceAnimation* getControllerToolSliceAnimation() const { return m_AnimationController.get(); }
    ControllerToolSliceOrientation* getControllerToolSliceOrientation() const
    {
        return m_OrientationController.get();
    }
    /// 0 axial, 1 coronal, 2 sagittal; null when the module has no such view.
    ControllerMouseHandler2D3DSlicing* getMouseHandler(int view) const;

protected:
    VisSubModule2D3DSlicingBase();

    /// The steps of init, with the acquisition's dimensions (x, y, z).
    void initWithDimensions(VisualizationModule* module, const std::uint16_t dimensions[3]);

private:
    struct OwnedModels;

    void createModel(const std::uint16_t dimensions[3]);
    void createControllerToolTab();
    void syncFeatureChanged(bool enabled, bool activated);

    VisualizationModule* m_Module = nullptr; // owner of this sub-module
    Model3DRendering* m_Model3DRendering = nullptr;
    Model2DRendering* m_Model2DRendering = nullptr;
    std::unique_ptr<OwnedModels> m_Models;
    std::unique_ptr<EventHandler3DClipping> m_EventHandler3DClipping;
    std::unique_ptr<EventHandler2DSlice> m_EventHandler2DSlice;
    std::unique_ptr<Controller2D3DSlicingTool> m_SlicingController;
    std::unique_ptr<ControllerToolSliceAnimation> m_AnimationController;
    std::unique_ptr<ControllerToolSliceOrientation> m_OrientationController;
    std::unique_ptr<ControllerMouseHandler2D3DSlicing> m_MouseHandlers[3];
    std::shared_ptr<FeatureStates> m_SyncFeature;
    // The shared panels the controllers are bound on (widgets of the window).
    Tool2D3DSlicing* m_SlicingTool = nullptr;
    ToolSliceOrientation* m_OrientationTool = nullptr;
    ToolSliceAnimation* m_AnimationTool = nullptr;
};

/// The sub-module "VisSubModule2D3DSlicing" of a module type whose
/// getAcquisition() gives the acquisition that sizes the slices.
template <class Module>
class VisSubModule2D3DSlicing : public VisSubModule2D3DSlicingBase
{
public:
    VisSubModule2D3DSlicing() = default;

    void init(VisualizationModule* module) override
    {
        auto* typed = dynamic_cast<Module*>(module);
        const auto* acquisition = typed != nullptr ? typed->getAcquisition() : nullptr;
        std::uint16_t dimensions[3] = {0, 0, 0};
        if (acquisition != nullptr)
            for (std::uint16_t axis = 0; axis < 3; ++axis)
                dimensions[axis] = acquisition->getDimensions(axis);
        initWithDimensions(module, dimensions);
    }
};
