#pragma once

#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ControllerThresholdTool;
class ControllerTransferFunctionTool;
class EventHandler2DRendering;
class EventHandler3DRendering;
class EventHandlerVolume;
class OpenGLVolumeRenderingResource;
class RaycastingVolumeRenderer3D;
class SliceRenderer;
class VisualizationModule;
class felnAcquisition;

/// What the structural volume sub-module does for any module type: it creates
/// the four models of the hub from the module's felnAcquisition (default grey
/// window, noise threshold on), the shared GL volume resource, the three event
/// handlers, the ray-casting pass of the 3D view and the slice passes of the
/// 2D views, each appended first to its view's renderer, and hands the passes
/// the models' state when their views come up. Its last step creates the
/// module's transfer-function controller (with the window/level handler of
/// the 2D views) and noise-threshold controller, places the two shared
/// panels on the tool tab "Exploration" (row 0 and row 1 of column 1) and
/// binds the controllers to the module's tab.
///
/// Owns the passes, the handlers and the resource share. The models outlive
/// the sub-module until the module is gone: siblings destroyed after it may
/// still refer to them. GUI thread only.
///
/// The diffusion volume sub-module runs the same steps over one volume of its
/// series: it starts them with initWithVolume and swaps in its own passes and
/// handlers through the protected factory hooks.
class VisSubModuleSingleVolumeRendererBase : public VisSubModuleBaseVolumeRenderer
{
public:
    /// Deletes the handlers, unbinds and deletes the tool controllers, then
    /// deletes the 3D and slice passes (each with its own view's context
    /// current) and releases its share of the resource.
    ~VisSubModuleSingleVolumeRendererBase() override;

    void configure3DView() override;
    void configureAxialView() override;
    void configureCoronalView() override;
    void configureSagittalView() override;

    void on3DRenderingSurfaceCreated() override;
    void onAxialRenderingSurfaceCreated() override;
    void onCoronalRenderingSurfaceCreated() override;
    void onSagittalRenderingSurfaceCreated() override;

    const std::shared_ptr<OpenGLVolumeRenderingResource>& getOpenGLVolumeRenderingResource() const
    {
        return m_Resource;
    }
    EventHandlerVolume* getEventHandlerVolume() const { return m_EventHandlerVolume.get(); }
    EventHandler2DRendering* getEventHandler2DRendering() const { return m_EventHandler2DRendering.get(); }
    EventHandler3DRendering* getEventHandler3DRendering() const { return m_EventHandler3DRendering.get(); }
    /// This module's controllers of the shared transfer-function and noise-threshold panels.
    ControllerTransferFunctionTool* getControllerTransferFunctionTool() const
    {
        return m_ControllerTransferFunction.get();
    }
    ControllerThresholdTool* getControllerThresholdTool() const { return m_ControllerThreshold.get(); }

    /// Frees `object` once control is back in the event loop, as the hub's
    /// models are (siblings destroyed later may still refer to it).
    static void releaseWhenModuleIsGone(std::shared_ptr<void> object);

protected:
    /// The 16-bit volume shown at start and the acquisition values the
    /// models are built from (stored intensity units).
    struct VolumeSource
    {
        std::uint16_t dimensions[3] = {0, 0, 0};
        double spacing[3] = {1.0, 1.0, 1.0};
        const unsigned char* voxels = nullptr; ///< not owned
        std::size_t bufferBytes = 0;
        std::uint16_t bitsAllocated = 0;
        int umin = 0;
        int umax = 0;
        int rawUmin = 0;
        std::vector<std::int32_t> windowCentres;
        std::vector<std::int32_t> windowWidths;
        /// Low values are shown bright (MONOCHROME1).
        bool invertedGrey = false;
    };
    enum class SliceView
    {
        AXIAL,
        CORONAL,
        SAGITTAL
    };

    VisSubModuleSingleVolumeRendererBase();

    /// The steps of init over any 16-bit volume. `className` opens the
    /// diagnostics. A volume whose buffer does not hold x * y * z 16-bit
    /// values builds nothing (as initWithAcquisition). Returns whether the
    /// models were built.
    bool initWithVolume(VisualizationModule* module, const VolumeSource& source, const char* className);

    VisualizationModule* getModule() const { return m_Module; }


    /// Factory hooks of the derived volume sub-modules; the defaults make the
    /// structural passes and handler.
    virtual std::unique_ptr<RaycastingVolumeRenderer3D> createVolumePass(
        const std::uint16_t dimensions[3], const float scaleFactors[4],
        std::shared_ptr<OpenGLVolumeRenderingResource> resource);
    virtual std::unique_ptr<SliceRenderer> createSlicePass(std::shared_ptr<OpenGLVolumeRenderingResource> resource);
    virtual std::unique_ptr<EventHandlerVolume> createVolumeEventHandler();
    /// Last step of createModel, before the GL resource receives the data.
    virtual void createExtraModels(ModelVolume& volume) { (void)volume; }
    /// Whether createModel prints the texture-size line.
    virtual bool printsTextureSize() const { return true; }
    /// Last step of createEventHandlers.
    virtual void createExtraEventHandlers() {}
    /// A slice pass was made for `view` and appended to its renderer.
    virtual void onSlicePassCreated(SliceView view, SliceRenderer* pass)
    {
        (void)view;
        (void)pass;
    }

    /// The steps of init: createModel, createOpenGLResource,
    /// createEventHandlers, createControllers. Without an acquisition, or
    /// with one whose voxel buffer does not hold its 16-bit volume, it prints
    /// why on standard error and builds nothing, so every later hook does
    /// nothing and the hub's getters answer null.
    void initWithAcquisition(VisualizationModule* module, felnAcquisition* acquisition);

private:
    struct OwnedModels;

    void createModel(const VolumeSource& source);
    void createOpenGLResource();
    void createEventHandlers();
    void createControllers();
    void removeControllers();
    void configureSliceView(SliceView view);
    void onSliceRenderingSurfaceCreated(SliceView view);
    void send3DState();

    VisualizationModule* m_Module = nullptr; // owner of this sub-module
    std::unique_ptr<RaycastingVolumeRenderer3D> m_VolumeRenderer3D;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Resource;
    std::unique_ptr<ControllerTransferFunctionTool> m_ControllerTransferFunction;
    std::unique_ptr<ControllerThresholdTool> m_ControllerThreshold;
    std::unique_ptr<EventHandlerVolume> m_EventHandlerVolume;
    std::unique_ptr<EventHandler2DRendering> m_EventHandler2DRendering;
    std::unique_ptr<EventHandler3DRendering> m_EventHandler3DRendering;
    std::unique_ptr<SliceRenderer> m_SliceRendererAxial;
    std::unique_ptr<SliceRenderer> m_SliceRendererCoronal;
    std::unique_ptr<SliceRenderer> m_SliceRendererSagittal;
    std::unique_ptr<OwnedModels> m_Models;
    // Lets a deferred hand-over to the 3D pass find out whether this sub-module still exists.
    std::shared_ptr<char> m_Alive = std::make_shared<char>(0);
};

/// The volume sub-module of structural modules; M is the module type, whose
/// getAcquisition() gives the felnAcquisition shown. Its only instance is
/// VisSubModuleSingleVolumeRenderer<AcquisitionModule>.
template <class M>
class VisSubModuleSingleVolumeRenderer : public VisSubModuleSingleVolumeRendererBase
{
public:
    VisSubModuleSingleVolumeRenderer() = default;

    void init(VisualizationModule* module) override
    {
        M* typed = dynamic_cast<M*>(module);
        initWithAcquisition(module, typed != nullptr ? typed->getAcquisition() : nullptr);
    }
};
