#pragma once

#include "modules/visualization/submodules/MPR/CoordinatedMPRHandler.h"
#include "modules/visualization/submodules/MPR/submodule/VisSubModuleMPR.h"
#include "modules/visualization/submodules/captions/VisSubModuleTextRenderer.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/registered_pairs/Coordinated2DSliceHandler.h"
#include "modules/visualization/submodules/registered_pairs/Coordinated3DClippingHandler.h"
#include "modules/visualization/submodules/registered_pairs/CoordinatedCursorHandler.h"
#include "modules/visualization/submodules/registered_pairs/CoordinatedTransformationHandlers.h"
#include "modules/visualization/submodules/registered_pairs/FloatingCaptionsHandler.h"
#include "modules/visualization/submodules/registered_pairs/RegisterViewMatrices.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "shell/core/StateManager.h"
#include "shell/modules/visualization/VisualizationModule.h"
#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

/// A sub-module of a registered pair that watches models of the reference or
/// floating module without coordinating them: the pair calls
/// releasePairModules() when it ends its coordination, while both modules
/// still exist, so that nothing is left watching a module that goes.
class PairModuleWatcher
{
public:
    virtual ~PairModuleWatcher() = default;
    virtual void releasePairModules() = 0;
};

/// A sub-module of a registered pair that keeps one feature of the pair's
/// three tabs in step. endCoordination() drops its handler (which leaves every
/// model it watched) and gives the floating tab back what the pair took from
/// it; the pair calls it before any of its sub-modules is deleted and when the
/// reference or floating tab goes.
class CoordinatedVisSubModule : public VisualizationSubModule
{
public:
    using VisualizationSubModule::VisualizationSubModule;
    virtual void endCoordination() = 0;

protected:
    /// Switches the features off in the floating module, remembering them.
    void takeFeatures(VisualizationModule* floating, std::vector<std::string> names)
    {
        if (floating == nullptr || floating->getStateManager() == nullptr)
            return;
        m_FloatingState = floating->getStateManager();
        for (const std::string& name : names)
        {
            m_FloatingState->disableFeature(name, -1);
            m_TakenFeatures.push_back(name);
        }
    }
    void giveFeaturesBack()
    {
        if (m_FloatingState != nullptr)
            for (const std::string& name : m_TakenFeatures)
                m_FloatingState->enableFeature(name, -1, true);
        m_TakenFeatures.clear();
        m_FloatingState = nullptr;
    }

private:
    StateManager* m_FloatingState = nullptr;
    std::vector<std::string> m_TakenFeatures;
};

namespace registered_pairs
{
/// Voxel counts and sizes of a module's acquisition (structural or diffusion).
template <class Module>
RegisterVolumeGeometry geometryOf(const Module* module)
{
    RegisterVolumeGeometry g;
    const auto* acquisition = module != nullptr ? module->getAcquisition() : nullptr;
    if (acquisition == nullptr)
        return g;
    for (std::uint16_t i = 0; i < 3; ++i)
    {
        g.dimensions[i] = acquisition->getDimensions(i);
        g.spacing[i] = acquisition->getPixelSpacing(i);
    }
    return g;
}

template <class SubModule>
SubModule* find(VisualizationModule* module, const char* name)
{
    return module != nullptr ? dynamic_cast<SubModule*>(module->getVisSubModule(name)) : nullptr;
}

/// One thing in each of a pair's three modules: the pair's own, the
/// reference's and the floating one's (null where a module lacks it).
template <class T>
struct InPair
{
    T* pair = nullptr;
    T* reference = nullptr;
    T* floating = nullptr;

    /// True when the pair has it and so has the reference or the floating
    /// module: there is something to keep in step.
    bool pairAndAnother() const { return pair != nullptr && (reference != nullptr || floating != nullptr); }

    /// What `get` gives of each one there is (null for the others).
    template <class Get>
    auto map(Get get) const -> InPair<std::remove_pointer_t<decltype(get(std::declval<T*>()))>>
    {
        return {pair != nullptr ? get(pair) : nullptr, reference != nullptr ? get(reference) : nullptr,
                floating != nullptr ? get(floating) : nullptr};
    }
};

/// The sub-module of that name in the pair and in its reference and floating
/// modules.
template <class SubModule>
InPair<SubModule> findInPair(VisualizationModule* pair, VisualizationModule* reference, VisualizationModule* floating,
                             const char* name)
{
    return {find<SubModule>(pair, name), find<SubModule>(reference, name), find<SubModule>(floating, name)};
}

/// The volume model of a module's volume-renderer sub-module (null without).
inline ModelVolume* volumeModelOf(VisualizationModule* module)
{
    auto* renderer = find<VisSubModuleBaseVolumeRenderer>(module, VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME);
    return renderer != nullptr ? renderer->getModelVolume() : nullptr;
}
} // namespace registered_pairs

/// The register's matrices of one pair in each feature's coordinates.
template <class Pair, class Reference, class Floating>
glm::mat4 computeRegistrationMatrix3D(const Reference* reference, const Floating* floating, const Pair* pair)
{
    return registerViewMatrix3D(registered_pairs::geometryOf(reference), registered_pairs::geometryOf(floating),
                                registerFromStored(pair->getRegistrationMatrix()));
}
template <class Pair, class Reference, class Floating>
glm::mat4 computeRegistrationMatrixMPR(const Reference* reference, const Floating* floating, const Pair* pair)
{
    return registerViewMatrixMPR(registered_pairs::geometryOf(reference), registered_pairs::geometryOf(floating),
                                 registerFromStored(pair->getRegistrationMatrix()));
}
template <class Pair, class Reference, class Floating>
glm::mat4 computeInvRegistrationMatrix(const Reference* reference, const Floating* floating, const Pair* pair)
{
    return registerViewMatrixClipping(registered_pairs::geometryOf(reference), registered_pairs::geometryOf(floating),
                                      registerFromStored(pair->getRegistrationMatrix()));
}
template <class Pair, class Reference, class Floating>
glm::mat4 computeInvRegistrationMatrix2D(const Reference* reference, const Floating* floating, const Pair* pair)
{
    return registerViewMatrix2D(registered_pairs::geometryOf(reference), registered_pairs::geometryOf(floating),
                                registerFromStored(pair->getInverseRegistrationMatrix()));
}

/// What every coordinated sub-module of a pair shares. init() finds the pair
/// and its reference and floating modules and hands them to connect(), which
/// takes the sub-module's models and makes the handler where there is
/// something to keep in step. endCoordination() drops the handler (which
/// leaves every model it watched), gives the floating tab back the features
/// taken from it, lets go of the pair and then lets the sub-module restore
/// what the coordination changed in the floating tab.
template <class Pair, class Reference, class Floating, class Handler>
class PairCoordinatedSubModule : public CoordinatedVisSubModule
{
public:
    using CoordinatedVisSubModule::CoordinatedVisSubModule;
    ~PairCoordinatedSubModule() override { endCoordination(); }

    void init(VisualizationModule* module) final
    {
        m_Pair = dynamic_cast<Pair*>(module);
        if (m_Pair == nullptr)
            return;
        const std::shared_ptr<Reference> reference = m_Pair->getReferenceModule();
        const std::shared_ptr<Floating> floating = m_Pair->getFloatingModule();
        connect({m_Pair, reference.get(), floating.get()});
    }

    void endCoordination() final
    {
        const bool coordinated = m_Handler != nullptr;
        m_Handler.reset();
        giveFeaturesBack();
        m_Pair = nullptr;
        restoreFloating(coordinated);
    }

    void onAllRenderingSurfacesCreated() override
    {
        if (m_Handler)
            coordinate(*m_Handler);
    }

    Handler* getHandler() const { return m_Handler.get(); }

protected:
    /// The pair and its two modules while init() runs.
    struct Modules
    {
        Pair* pair;
        Reference* reference;
        Floating* floating;

        /// The sub-module of that name in each of the three.
        template <class SubModule>
        registered_pairs::InPair<SubModule> find(const char* name) const
        {
            return registered_pairs::findInPair<SubModule>(pair, reference, floating, name);
        }
    };

    virtual void connect(const Modules& modules) = 0;
    /// Brings the models into step once the views are ready (with a handler).
    virtual void coordinate(Handler& handler) { (void)handler; }
    /// After the handler went; `coordinated` says whether there was one.
    virtual void restoreFloating(bool coordinated) { (void)coordinated; }

    /// A new handler that guards its changes with the pair's coordination data.
    Handler& makeHandler()
    {
        m_Handler = std::make_unique<Handler>();
        m_Handler->setRegisterCoordinationData(m_Pair->getRegisterCoordinationData());
        return *m_Handler;
    }
    /// The pair between init() and the end of the coordination.
    Pair* pair() const { return m_Pair; }

private:
    Pair* m_Pair = nullptr;
    std::unique_ptr<Handler> m_Handler;
};

/// Slices and slice synchronisers; the floating 2D views are drawn on the
/// reference's planes and sample the floating volume through the register,
/// and the floating tab's captions say which of its slices they show.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinated2DSlice
    : public PairCoordinatedSubModule<Pair, Reference, Floating, Coordinated2DSliceHandler>
{
    using Base = PairCoordinatedSubModule<Pair, Reference, Floating, Coordinated2DSliceHandler>;

public:
    VisSubModuleCoordinated2DSlice() : Base("VisSubModuleCoordinated2DSlice") {}
    ~VisSubModuleCoordinated2DSlice() override { this->endCoordination(); }

    FloatingCaptionsHandler* getFloatingCaptionsHandler() const { return m_FloatingCaptions.get(); }

protected:
    void coordinate(Coordinated2DSliceHandler& handler) override
    {
        if (m_Slices.reference != nullptr)
        {
            handler.coordinateSliceData(m_Slices.reference, m_Slices.pair, false);
            if (m_Slices.floating != nullptr)
                handler.coordinateSliceData(m_Slices.reference, m_Slices.floating, true);
            handler.coordinateSynchronizer(m_ReferenceSync, m_RegisterSync, false);
        }
        else if (m_Slices.floating == nullptr)
            return;
        handler.coordinateVolumeData(m_Renderings.reference, m_Renderings.floating);
        if (m_FloatingCaptions)
            m_FloatingCaptions->showAll();
    }

    void connect(const typename Base::Modules& modules) override
    {
        const auto slicing = modules.template find<VisSubModule2D3DSlicingBase>("VisSubModule2D3DSlicing");
        const auto syncs = slicing.map([](auto* s) { return s->getSliceSynchronizer(); });
        m_Slices = slicing.map([](auto* s) { return s->getModel2DSlice(); });
        m_Renderings = modules.template find<VisSubModuleBaseVolumeRenderer>("VisSubModuleBaseVolumeRenderer")
                           .map([](auto* r) { return r->getModel2DRendering(); });
        this->takeFeatures(modules.floating, {"2D_SLICE", "SLICE_SYNCRONIZER"});
        if (!m_Slices.pairAndAnother())
            return;
        Coordinated2DSliceHandler& handler = this->makeHandler();
        handler.setInvRegistrationMatrix2D(
            computeInvRegistrationMatrix2D(modules.reference, modules.floating, modules.pair));
        handler.setModel2DRenderingReference(m_Renderings.reference);
        handler.setModel2DRenderingFloating(m_Renderings.floating);
        handler.setModel2DRenderingRegister(m_Renderings.pair);
        handler.setModel2DSliceRegister(m_Slices.pair);
        if (m_Slices.reference != nullptr)
            handler.setModel2DSliceReference(m_Slices.reference);
        if (m_Slices.floating != nullptr)
            handler.setModel2DSliceFloating(m_Slices.floating);
        handler.setSliceSyncRegister(syncs.pair);
        if (m_Slices.reference != nullptr)
            handler.setSliceSyncReference(syncs.reference);
        if (m_Slices.floating != nullptr)
            handler.setSliceSyncFloating(syncs.floating);
        m_ReferenceSync = m_Slices.reference != nullptr ? syncs.reference : nullptr;
        m_RegisterSync = syncs.pair;
        if (m_Slices.floating != nullptr && m_Renderings.floating != nullptr)
            if (auto* captions = registered_pairs::find<VisSubModuleTextRendererBase>(
                    modules.floating, VisSubModuleTextRendererBase::SUB_MODULE_NAME))
                m_FloatingCaptions = std::make_unique<FloatingCaptionsHandler>(
                    m_Renderings.floating, m_Slices.floating, captions->getCaptionAxial(),
                    captions->getCaptionCoronal(), captions->getCaptionSagittal());
    }

    void restoreFloating(bool coordinated) override
    {
        Model2DRendering* rendering = m_Renderings.floating;
        Model2DSlice* slice = m_Slices.floating;
        // The floating views take their own planes again.
        if (coordinated && rendering != nullptr && slice != nullptr)
        {
            float s[4];
            rendering->getScaleFactors(s);
            rendering->getSagittalData().setPlanePos({s[1], s[2], 0}, {-s[1], s[2], 0}, {-s[1], -s[2], 0},
                                                     {s[1], -s[2], 0});
            rendering->getCoronalData().setPlanePos({s[0], s[2], 0}, {-s[0], s[2], 0}, {-s[0], -s[2], 0},
                                                    {s[0], -s[2], 0});
            rendering->getAxialData().setPlanePos({s[0], s[1], 0}, {-s[0], s[1], 0}, {-s[0], -s[1], 0},
                                                  {s[0], -s[1], 0});
            rendering->notify(Model2DRenderingEvent::PLANE_POSITIONS, nullptr);
            // ... and their own slices: the floating slice model kept its
            // indices, so its own handler has no change to push.
            glm::vec3 c[4];
            slice->getAxialTexCoord(c[0], c[1], c[2], c[3]);
            rendering->notify(rendering->getAxialData().setPlaneTexCoord(c[0], c[1], c[2], c[3]), nullptr);
            slice->getCoronalTexCoord(c[0], c[1], c[2], c[3]);
            rendering->notify(rendering->getCoronalData().setPlaneTexCoord(c[0], c[1], c[2], c[3]), nullptr);
            slice->getSagittalTexCoord(c[0], c[1], c[2], c[3]);
            rendering->notify(rendering->getSagittalData().setPlaneTexCoord(c[0], c[1], c[2], c[3]), nullptr);
            slice->notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
        }
        // The captions say what the floating views draw from here on.
        m_FloatingCaptions.reset();
        m_Slices.floating = nullptr;
        m_Renderings.floating = nullptr;
    }

private:
    std::unique_ptr<FloatingCaptionsHandler> m_FloatingCaptions;
    registered_pairs::InPair<Model2DSlice> m_Slices;
    registered_pairs::InPair<Model2DRendering> m_Renderings;
    SliceSynchronizer* m_RegisterSync = nullptr;
    SliceSynchronizer* m_ReferenceSync = nullptr;
};

/// 2D zoom, rotation, translation, mouse mode and tool activation.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinated2DTransformation
    : public PairCoordinatedSubModule<Pair, Reference, Floating, Coordinated2DTransformationHandler>
{
    using Base = PairCoordinatedSubModule<Pair, Reference, Floating, Coordinated2DTransformationHandler>;

public:
    VisSubModuleCoordinated2DTransformation() : Base("VisSubModuleCoordinated2DTransformation") {}

protected:
    void coordinate(Coordinated2DTransformationHandler& handler) override
    {
        if (m_Models.reference == nullptr)
            return;
        handler.coordinateData(m_Models.reference, m_Models.pair);
        handler.coordinateData(m_States.reference, m_States.pair);
        if (m_Models.floating != nullptr)
        {
            handler.coordinateData(m_Models.reference, m_Models.floating);
            handler.coordinateData(m_States.reference, m_States.floating);
        }
    }

    void connect(const typename Base::Modules& modules) override
    {
        const auto transformations = modules.template find<VisSubModuleTransformation>("VisSubModuleTransformation");
        m_Models = transformations.map([](auto* t) { return t->getModel2DTransformation(); });
        m_States = transformations.map([](auto* t) { return t->getModel2DTransformationUIState(); });
        this->takeFeatures(modules.floating, {"2D_TRANSFORMATION"});
        if (!m_Models.pairAndAnother())
            return;
        Coordinated2DTransformationHandler& handler = this->makeHandler();
        handler.setModel2DTransformationRegister(m_Models.pair);
        handler.setModel2DTransformationUIStateRegister(m_States.pair);
        if (m_Models.reference != nullptr)
        {
            handler.setModel2DTransformationReference(m_Models.reference);
            handler.setModel2DTransformationUIStateReference(m_States.reference);
        }
        if (m_Models.floating != nullptr)
        {
            handler.setModel2DTransformationFloating(m_Models.floating);
            handler.setModel2DTransformationUIStateFloating(m_States.floating);
        }
    }

private:
    registered_pairs::InPair<Model2DTransformation> m_Models;
    registered_pairs::InPair<Model2DTransformationUIState> m_States;
};

/// The 3D view's transformations; the floating 3D view carries the register as
/// its pre-transformation.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinated3DTransformation
    : public PairCoordinatedSubModule<Pair, Reference, Floating, Coordinated3DTransformationHandler>
{
    using Base = PairCoordinatedSubModule<Pair, Reference, Floating, Coordinated3DTransformationHandler>;

public:
    VisSubModuleCoordinated3DTransformation() : Base("VisSubModuleCoordinated3DTransformation") {}
    ~VisSubModuleCoordinated3DTransformation() override { this->endCoordination(); }

protected:
    void coordinate(Coordinated3DTransformationHandler& handler) override
    {
        handler.coordinateData(m_Models.reference, m_Models.pair, false);
        handler.coordinateData(m_Models.reference, m_Models.floating, true);
    }

    void connect(const typename Base::Modules& modules) override
    {
        m_Models = modules.template find<VisSubModuleTransformation>("VisSubModuleTransformation")
                       .map([](auto* t) { return t->getModel3DTransformation(); });
        this->takeFeatures(modules.floating, {"3D_TRANSFORMATION"});
        if (m_Models.floating != nullptr)
            m_Models.floating->setPreTransformationMatrix(
                computeRegistrationMatrix3D(modules.reference, modules.floating, modules.pair));
        Coordinated3DTransformationHandler& handler = this->makeHandler();
        handler.setModel3DTransformationRegister(m_Models.pair);
        handler.setModel3DTransformationReference(m_Models.reference);
        handler.setModel3DTransformationFloating(m_Models.floating);
    }

    void restoreFloating(bool coordinated) override
    {
        if (coordinated && m_Models.floating != nullptr)
        {
            m_Models.floating->setPreTransformationMatrix(glm::mat4(1.0f));
            m_Models.floating->notify(nullptr);
        }
        m_Models.floating = nullptr;
    }

private:
    registered_pairs::InPair<Model3DTransformation> m_Models;
};

/// The 3D clipping box; the floating 3D view is cropped through the register.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinated3DClipping
    : public PairCoordinatedSubModule<Pair, Reference, Floating, Coordinated3DClippingHandler>
{
    using Base = PairCoordinatedSubModule<Pair, Reference, Floating, Coordinated3DClippingHandler>;

public:
    VisSubModuleCoordinated3DClipping() : Base("VisSubModuleCoordinated3DClipping") {}
    ~VisSubModuleCoordinated3DClipping() override { this->endCoordination(); }

protected:
    void coordinate(Coordinated3DClippingHandler& handler) override
    {
        handler.coordinateData(m_Clippings.reference, m_Clippings.pair);
        handler.coordinateData(m_Renderings.reference, m_Renderings.floating, true);
        handler.coordinateData(m_Renderings.reference, m_Renderings.pair, false);
    }

    void connect(const typename Base::Modules& modules) override
    {
        m_Clippings = modules.template find<VisSubModule2D3DSlicingBase>("VisSubModule2D3DSlicing")
                          .map([](auto* s) { return s->getModel3DClipping(); });
        m_Renderings = modules.template find<VisSubModuleBaseVolumeRenderer>("VisSubModuleBaseVolumeRenderer")
                           .map([](auto* r) { return r->getModel3DRendering(); });
        this->takeFeatures(modules.floating, {"3D_CLIPPING"});
        Coordinated3DClippingHandler& handler = this->makeHandler();
        handler.setInvRegistrationMatrix(computeInvRegistrationMatrix(modules.reference, modules.floating, modules.pair));
        handler.setModel3DClippingRegister(m_Clippings.pair);
        handler.setModel3DClippingReference(m_Clippings.reference);
        handler.setModel3DClippingFloating(m_Clippings.floating);
        handler.setModel3DRenderingRegister(m_Renderings.pair);
        handler.setModel3DRenderingReference(m_Renderings.reference);
        handler.setModel3DRenderingFloating(m_Renderings.floating);
    }

    void restoreFloating(bool coordinated) override
    {
        // The floating 3D view shows its whole volume again.
        if (coordinated && m_Renderings.floating != nullptr)
            m_Renderings.floating->notify(m_Renderings.floating->setProxyGeometryDim(-1, 1, -1, 1, 1, -1), nullptr);
        m_Renderings.floating = nullptr;
    }

private:
    registered_pairs::InPair<Model3DClipping> m_Clippings;
    registered_pairs::InPair<Model3DRendering> m_Renderings;
};

/// The oblique plane, carried into the floating volume through the register.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedMPR : public PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedMPRHandler>
{
    using Base = PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedMPRHandler>;

public:
    VisSubModuleCoordinatedMPR() : Base("VisSubModuleCoordinatedMPR") {}

protected:
    void coordinate(CoordinatedMPRHandler& handler) override
    {
        if (m_Models.reference == nullptr)
            return;
        handler.coordinateData(m_Models.reference, m_Models.pair, false);
        if (m_Models.floating != nullptr)
            handler.coordinateData(m_Models.reference, m_Models.floating, true);
    }

    void connect(const typename Base::Modules& modules) override
    {
        m_Models = modules.template find<VisSubModuleMPRBase>("VisSubModuleMPR").map([](auto* m) {
            return m->getModelMPR();
        });
        if (!m_Models.pairAndAnother())
            return;
        if (m_Models.floating != nullptr)
            this->takeFeatures(modules.floating, {"MULTIPLANAR"});
        CoordinatedMPRHandler& handler = this->makeHandler();
        // The floating model's plane is read in the floating volume's view
        // coordinates (as the floating 3D view's pre-transformation maps them).
        handler.setRegistrationMatrix(computeRegistrationMatrix3D(modules.reference, modules.floating, modules.pair));
        handler.setModelMPRRegister(m_Models.pair);
        if (m_Models.reference != nullptr)
            handler.setModelMPRReference(m_Models.reference);
        if (m_Models.floating != nullptr)
            handler.setModelMPRFloating(m_Models.floating);
    }

private:
    registered_pairs::InPair<ModelMPR> m_Models;
};

/// The cursor: one point in the three tabs; the floating cursor stays locked.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedCursor
    : public PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedCursorHandler>
{
    using Base = PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedCursorHandler>;

public:
    VisSubModuleCoordinatedCursor() : Base("VisSubModuleCoordinatedCursor") {}

    void onAllRenderingSurfacesCreated() override
    {
        if (this->pair() == nullptr || !m_Models.pairAndAnother())
            return;
        CoordinatedCursorHandler& handler = this->makeHandler();
        handler.setModelCursorRegister(m_Models.pair);
        if (m_Models.reference != nullptr)
            handler.setModelCursorReference(m_Models.reference);
        if (m_Models.floating != nullptr)
            handler.setModelCursorFloating(m_Models.floating);
        if (m_Models.reference != nullptr)
        {
            handler.coordinateData(m_Models.reference, m_Models.pair, false);
            if (m_Models.floating != nullptr)
                handler.coordinateData(m_Models.reference, m_Models.floating, true);
        }
    }

protected:
    void connect(const typename Base::Modules& modules) override
    {
        m_Models = modules.template find<VisSubModuleCursorBase>("VisSubModuleCursor").map([](auto* c) {
            return c->getModelCursor();
        });
        this->takeFeatures(modules.floating, {"MOVABLE_CURSOR", "LOCKED_CURSOR"});
    }

private:
    registered_pairs::InPair<ModelCursor> m_Models;
};
