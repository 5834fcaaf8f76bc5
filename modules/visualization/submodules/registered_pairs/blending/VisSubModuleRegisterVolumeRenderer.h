#pragma once

#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <functional>
#include <memory>

class ControllerDiffusionTool;
class ControllerVolumeBlendingTool;
class EventHandler2DRendering;
class EventHandler3DRendering;
class EventHandlerDiffusion;
class EventHandlerVolume;
class ModelDiffusionUI;
class OpenGLVolumeRenderingResource;
class RegisterRaycastingVolumeRenderer3D;
class RegisterSliceRenderer;
class VisualizationModule;
class felnDiffAcquisition;

/// The volume sub-module of a registered pair (registered under
/// "VisSubModuleBaseVolumeRenderer", first in the pair's list): it creates the
/// pair's own volume, 2D- and 3D-rendering models from the reference geometry,
/// shares the GL volume resources of the reference and floating modules,
/// creates the event handlers, the blended ray caster of the 3D view and the
/// blended slice passes of the 2D views, and binds the pair's blending
/// controller to the "Blending" panel (tool tab "Exploration", row 0, column
/// 7). A pair whose reference is a diffusion series also gets its own DWI
/// display model, the handler that loads the chosen volume and the DWI
/// controller of the "Diffusion" menu's panel.
///
/// The pair's volume model carries no voxel data of its own; data that reaches
/// it (the coordination of the rendering settings, the DWI choice) goes into
/// the reference module's textures. Owns the passes, the handlers and the two
/// controllers; the models outlive it until the module is gone (siblings
/// destroyed after it may still refer to them). GUI thread only.
class VisSubModuleRegisterVolumeRendererBase : public VisSubModuleBaseVolumeRenderer
{
public:
    /// Unbinds and deletes the controllers, deletes the handlers, then the
    /// passes (each with its own view's context current), and releases the
    /// two resource shares.
    ~VisSubModuleRegisterVolumeRendererBase() override;

    void configure3DView() override;
    void configureAxialView() override;
    void configureCoronalView() override;
    void configureSagittalView() override;
    void on3DRenderingSurfaceCreated() override;
    void onAxialRenderingSurfaceCreated() override;
    void onCoronalRenderingSurfaceCreated() override;
    void onSagittalRenderingSurfaceCreated() override;

    ControllerVolumeBlendingTool* getControllerVolumeBlendingTool() const { return m_Blending.get(); }
    RegisterRaycastingVolumeRenderer3D* getRegisterRenderer3D() const { return m_Renderer3D.get(); }
    RegisterSliceRenderer* getRegisterSliceRenderer(int view) const;
    const std::shared_ptr<OpenGLVolumeRenderingResource>& getReferenceOpenGLVolumeRenderingResource() const
    {
        return m_ReferenceResource;
    }
    const std::shared_ptr<OpenGLVolumeRenderingResource>& getFloatingOpenGLVolumeRenderingResource() const
    {
        return m_FloatingResource;
    }
    /// The pair's DWI display (diffusion reference only; null otherwise).
    ModelDiffusionUI* getModelDiffusionUI() const override;
    ControllerDiffusionTool* getControllerDiffusionTool() const { return m_ControllerDiffusion.get(); }
    EventHandlerVolume* getEventHandlerVolume() const { return m_EventHandlerVolume.get(); }

    /// The pair has let go of its two modules: the views show the reference
    /// alone (100 %) from now on; the panel stays bound and keeps its value,
    /// which no longer reaches the passes.
    void showReferenceAlone();
    bool showsReferenceAlone() const { return m_ReferenceAlone; }

protected:
    /// What the pair gives the sub-module.
    struct PairSource
    {
        VisualizationModule* reference = nullptr;
        VisualizationModule* floating = nullptr;
        std::uint16_t referenceDims[3] = {0, 0, 0};
        double referenceSpacing[3] = {1.0, 1.0, 1.0};
        std::uint16_t floatingDims[3] = {0, 0, 0};
        /// Diffusion reference only: its series, for the DWI display.
        felnDiffAcquisition* diffusion = nullptr;
        /// The pair's inverse register, read afresh at each use.
        std::function<glm::mat4()> inverseRegister;
    };

    explicit VisSubModuleRegisterVolumeRendererBase(bool diffusion);
    /// The pair's modules, geometry (the reference acquisition is the pair's
    /// getAcquisition(), the floating one its floating module's) and register;
    /// empty when `module` is no Pair.
    template <class Pair>
    static PairSource sourceOf(VisualizationModule* module)
    {
        PairSource source;
        Pair* pair = dynamic_cast<Pair*>(module);
        if (pair == nullptr)
            return source;
        auto reference = pair->getReferenceModule();
        auto floating = pair->getFloatingModule();
        source.reference = reference.get();
        source.floating = floating.get();
        const auto* referenceAcquisition = pair->getAcquisition();
        const auto* floatingAcquisition = floating ? floating->getAcquisition() : nullptr;
        for (std::uint16_t axis = 0; axis < 3; ++axis)
        {
            if (referenceAcquisition != nullptr)
            {
                source.referenceDims[axis] = referenceAcquisition->getDimensions(axis);
                source.referenceSpacing[axis] = referenceAcquisition->getPixelSpacing(axis);
            }
            if (floatingAcquisition != nullptr)
                source.floatingDims[axis] = floatingAcquisition->getDimensions(axis);
        }
        source.inverseRegister = [pair]() { return pair->getInverseRegistrationMatrix(); };
        return source;
    }
    /// createModel, createOpenGLResource, createEventHandlers and
    /// createControllers. Without a reference geometry it prints why on
    /// standard error and builds nothing.
    void initPair(VisualizationModule* module, const PairSource& source);

private:
    struct OwnedModels;

    void createModel();
    void createOpenGLResource();
    void createEventHandlers();
    void createControllers();
    void removeControllers();
    void configureSliceView(int view);
    void onSliceRenderingSurfaceCreated(int view);
    void send3DState();

    const bool m_Diffusion;
    VisualizationModule* m_Module = nullptr;
    PairSource m_Source;
    std::unique_ptr<OwnedModels> m_Models;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_ReferenceResource;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_FloatingResource;
    std::unique_ptr<EventHandlerVolume> m_EventHandlerVolume;
    std::unique_ptr<EventHandler2DRendering> m_EventHandler2DRendering;
    std::unique_ptr<EventHandler3DRendering> m_EventHandler3DRendering;
    std::unique_ptr<EventHandlerDiffusion> m_EventHandlerDiffusion;
    std::unique_ptr<RegisterRaycastingVolumeRenderer3D> m_Renderer3D;
    std::unique_ptr<RegisterSliceRenderer> m_Slices[3];
    std::unique_ptr<ControllerVolumeBlendingTool> m_Blending;
    std::unique_ptr<ControllerDiffusionTool> m_ControllerDiffusion;
    bool m_ReferenceAlone = false;
    // Lets a deferred hand-over to the 3D pass find out whether this sub-module still exists.
    std::shared_ptr<char> m_Alive = std::make_shared<char>(0);
};

/// The volume sub-module of structural pairs; Pair is the pair module type
/// (getReferenceModule(), getFloatingModule(), getInverseRegistrationMatrix()).
template <class Pair>
class VisSubModuleRegisterVolumeRenderer : public VisSubModuleRegisterVolumeRendererBase
{
public:
    VisSubModuleRegisterVolumeRenderer() : VisSubModuleRegisterVolumeRendererBase(false) {}

    void init(VisualizationModule* module) override { initPair(module, sourceOf<Pair>(module)); }
};

/// The volume sub-module of pairs whose reference is a diffusion series (axes
/// 0 to 2 of its geometry are used).
template <class Pair>
class VisSubModuleRegisterDiffusionVolumeRenderer : public VisSubModuleRegisterVolumeRendererBase
{
public:
    VisSubModuleRegisterDiffusionVolumeRenderer() : VisSubModuleRegisterVolumeRendererBase(true) {}

    void init(VisualizationModule* module) override
    {
        PairSource source = sourceOf<Pair>(module);
        if (Pair* pair = dynamic_cast<Pair*>(module))
            source.diffusion = pair->getAcquisition();
        initPair(module, source);
    }
};
