#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <cstdint>
#include <memory>
#include <string>

class CommonObjects2DSlice;
class EventHandler2DSlice;
class EventHandler3DClipping;
class FeatureStates;
class Model2DRendering;
class Model2DSlice;
class Model2DSliceUIState;
class Model3DClipping;
class Model3DRendering;
class SliceSynchronizer;
class VisualizationModule;

/// What the slicing sub-module does for any module type: it creates the
/// slice model, the "2D_SLICE" state, the clipping model, the slice
/// synchroniser and their bundle, the slice and clipping event handlers,
/// pushes each view's slice plane (and the 3D view's highlighted planes and
/// clipping box) when the view comes up, and installs the default feature
/// "2DSLICE_TO_3DCLIPPING_SYNC" once all views are up.
///
/// Owns the handlers; the models outlive the sub-module until the module is
/// gone, since siblings destroyed after it may still refer to them. GUI
/// thread only.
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
    std::shared_ptr<FeatureStates> m_SyncFeature;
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
