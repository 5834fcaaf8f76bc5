#pragma once

#include "modules/visualization/submodules/volume_renderer/diffusion/EventHandlerDiffusionVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"

#include <memory>

class ControllerDiffusionTool;
class DiffusionRaycastingVolumeRenderer3D;
class DiffusionSliceRenderer;
class EventHandlerDiffusion;
class ModelDiffusionUI;
class felnDiffAcquisition;

using DiffusionVolumeEventHandler = EventHandlerDiffusionVolume<DiffusionRaycastingVolumeRenderer3D, DiffusionSliceRenderer>;

/// What the diffusion volume sub-module does for any module type: the steps
/// of the structural sub-module over the first volume of the module's
/// felnDiffAcquisition (noise threshold 1), with the diffusion passes, the
/// diffusion volume handler, and the DWI display model with the handler that
/// loads the chosen volume. The DWI model outlives the sub-module like the
/// other models. GUI thread only.
class VisSubModuleDiffusionVolumeRendererBase : public VisSubModuleSingleVolumeRendererBase
{
public:
    ~VisSubModuleDiffusionVolumeRendererBase() override;

    ModelDiffusionUI* getModelDiffusionUI() const override;
    EventHandlerDiffusion* getEventHandlerDiffusion() const { return m_EventHandlerDiffusion.get(); }
    DiffusionVolumeEventHandler* getEventHandlerDiffusionVolume() const;
    /// This module's controller of the single DWI panel.
    ControllerDiffusionTool* getControllerDiffusionTool() const { return m_ControllerDiffusion.get(); }

protected:
    VisSubModuleDiffusionVolumeRendererBase();

    /// Without an acquisition, or with a series whose first volume is not a
    /// 16-bit buffer of x * y * z voxels, it prints why on standard error and
    /// builds nothing.
    void initWithDiffusionAcquisition(VisualizationModule* module, felnDiffAcquisition* acquisition);

    std::unique_ptr<RaycastingVolumeRenderer3D> createVolumePass(
        const std::uint16_t dimensions[3], const float scaleFactors[4],
        std::shared_ptr<OpenGLVolumeRenderingResource> resource) override;
    std::unique_ptr<SliceRenderer> createSlicePass(std::shared_ptr<OpenGLVolumeRenderingResource> resource) override;
    std::unique_ptr<EventHandlerVolume> createVolumeEventHandler() override;
    void createExtraModels(ModelVolume& volume) override;
    bool printsTextureSize() const override { return false; }
    void createExtraEventHandlers() override;
    void onSlicePassCreated(SliceView view, SliceRenderer* pass) override;

private:
    struct OwnedModel;
    void createController();

    felnDiffAcquisition* m_Acquisition = nullptr;
    std::unique_ptr<OwnedModel> m_Model;
    std::unique_ptr<ControllerDiffusionTool> m_ControllerDiffusion;
    std::unique_ptr<EventHandlerDiffusion> m_EventHandlerDiffusion;
};

/// The volume sub-module of diffusion modules; M is the module type, whose
/// getAcquisition() gives the felnDiffAcquisition shown. Its only instance is
/// VisSubModuleDiffusionVolumeRenderer<DiffusionAcquisitionModule>.
template <class M>
class VisSubModuleDiffusionVolumeRenderer : public VisSubModuleDiffusionVolumeRendererBase
{
public:
    VisSubModuleDiffusionVolumeRenderer() = default;

    void init(VisualizationModule* module) override
    {
        M* typed = dynamic_cast<M*>(module);
        initWithDiffusionAcquisition(module, typed != nullptr ? typed->getAcquisition() : nullptr);
    }
};
