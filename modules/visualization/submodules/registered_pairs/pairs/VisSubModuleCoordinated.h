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

/// Slices and slice synchronisers; the floating 2D views are drawn on the
/// reference's planes and sample the floating volume through the register,
/// and the floating tab's captions say which of its slices they show.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinated2DSlice : public CoordinatedVisSubModule
{
public:
    VisSubModuleCoordinated2DSlice() : CoordinatedVisSubModule("VisSubModuleCoordinated2DSlice") {}
    ~VisSubModuleCoordinated2DSlice() override { endCoordination(); }

    void init(VisualizationModule* module) override
    {
        using namespace registered_pairs;
        m_Pair = dynamic_cast<Pair*>(module);
        if (m_Pair == nullptr)
            return;
        std::shared_ptr<Reference> reference = m_Pair->getReferenceModule();
        std::shared_ptr<Floating> floating = m_Pair->getFloatingModule();
        const auto slicing = findInPair<VisSubModule2D3DSlicingBase>(m_Pair, reference.get(), floating.get(),
                                                                    "VisSubModule2D3DSlicing");
        const auto slices = slicing.map([](auto* s) { return s->getModel2DSlice(); });
        const auto syncs = slicing.map([](auto* s) { return s->getSliceSynchronizer(); });
        const auto renderings = findInPair<VisSubModuleBaseVolumeRenderer>(m_Pair, reference.get(), floating.get(),
                                                                           "VisSubModuleBaseVolumeRenderer")
                                    .map([](auto* r) { return r->getModel2DRendering(); });
        m_Register = slices.pair;
        m_Reference = slices.reference;
        m_Floating = slices.floating;
        m_ReferenceRendering = renderings.reference;
        m_FloatingRendering = renderings.floating;
        takeFeatures(floating.get(), {"2D_SLICE", "SLICE_SYNCRONIZER"});
        if (m_Register == nullptr || (m_Reference == nullptr && m_Floating == nullptr))
            return;
        m_Handler = std::make_unique<Coordinated2DSliceHandler>();
        m_Handler->setInvRegistrationMatrix2D(computeInvRegistrationMatrix2D(reference.get(), floating.get(), m_Pair));
        m_Handler->setRegisterCoordinationData(m_Pair->getRegisterCoordinationData());
        m_Handler->setModel2DRenderingReference(m_ReferenceRendering);
        m_Handler->setModel2DRenderingFloating(m_FloatingRendering);
        m_Handler->setModel2DRenderingRegister(renderings.pair);
        m_Handler->setModel2DSliceRegister(m_Register);
        if (m_Reference != nullptr)
            m_Handler->setModel2DSliceReference(m_Reference);
        if (m_Floating != nullptr)
            m_Handler->setModel2DSliceFloating(m_Floating);
        m_Handler->setSliceSyncRegister(syncs.pair);
        if (m_Reference != nullptr)
            m_Handler->setSliceSyncReference(syncs.reference);
        if (m_Floating != nullptr)
            m_Handler->setSliceSyncFloating(syncs.floating);
        m_ReferenceSync = m_Reference != nullptr ? syncs.reference : nullptr;
        m_RegisterSync = syncs.pair;
        if (m_Floating != nullptr && m_FloatingRendering != nullptr)
            if (auto* captions = find<VisSubModuleTextRendererBase>(floating.get(),
                                                                    VisSubModuleTextRendererBase::SUB_MODULE_NAME))
                m_FloatingCaptions = std::make_unique<FloatingCaptionsHandler>(
                    m_FloatingRendering, m_Floating, captions->getCaptionAxial(), captions->getCaptionCoronal(),
                    captions->getCaptionSagittal());
    }

    void onAllRenderingSurfacesCreated() override
    {
        if (!m_Handler)
            return;
        if (m_Reference != nullptr)
        {
            m_Handler->coordinateSliceData(m_Reference, m_Register, false);
            if (m_Floating != nullptr)
                m_Handler->coordinateSliceData(m_Reference, m_Floating, true);
            m_Handler->coordinateSynchronizer(m_ReferenceSync, m_RegisterSync, false);
        }
        else if (m_Floating == nullptr)
            return;
        m_Handler->coordinateVolumeData(m_ReferenceRendering, m_FloatingRendering);
        if (m_FloatingCaptions)
            m_FloatingCaptions->showAll();
    }

    void endCoordination() override
    {
        const bool had = m_Handler != nullptr;
        m_Handler.reset();
        giveFeaturesBack();
        // The floating views take their own planes again.
        if (had && m_FloatingRendering != nullptr && m_Floating != nullptr)
        {
            float s[4];
            m_FloatingRendering->getScaleFactors(s);
            m_FloatingRendering->getSagittalData().setPlanePos({s[1], s[2], 0}, {-s[1], s[2], 0}, {-s[1], -s[2], 0},
                                                               {s[1], -s[2], 0});
            m_FloatingRendering->getCoronalData().setPlanePos({s[0], s[2], 0}, {-s[0], s[2], 0}, {-s[0], -s[2], 0},
                                                              {s[0], -s[2], 0});
            m_FloatingRendering->getAxialData().setPlanePos({s[0], s[1], 0}, {-s[0], s[1], 0}, {-s[0], -s[1], 0},
                                                            {s[0], -s[1], 0});
            m_FloatingRendering->notify(Model2DRenderingEvent::PLANE_POSITIONS, nullptr);
            // ... and their own slices: the floating slice model kept its
            // indices, so its own handler has no change to push.
            glm::vec3 c[4];
            m_Floating->getAxialTexCoord(c[0], c[1], c[2], c[3]);
            m_FloatingRendering->notify(m_FloatingRendering->getAxialData().setPlaneTexCoord(c[0], c[1], c[2], c[3]),
                                        nullptr);
            m_Floating->getCoronalTexCoord(c[0], c[1], c[2], c[3]);
            m_FloatingRendering->notify(
                m_FloatingRendering->getCoronalData().setPlaneTexCoord(c[0], c[1], c[2], c[3]), nullptr);
            m_Floating->getSagittalTexCoord(c[0], c[1], c[2], c[3]);
            m_FloatingRendering->notify(
                m_FloatingRendering->getSagittalData().setPlaneTexCoord(c[0], c[1], c[2], c[3]), nullptr);
            m_Floating->notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
        }
        // The captions say what the floating views draw from here on.
        m_FloatingCaptions.reset();
        m_Floating = nullptr;
        m_FloatingRendering = nullptr;
    }

    Coordinated2DSliceHandler* getHandler() const { return m_Handler.get(); }
    FloatingCaptionsHandler* getFloatingCaptionsHandler() const { return m_FloatingCaptions.get(); }

private:
    Pair* m_Pair = nullptr;
    std::unique_ptr<Coordinated2DSliceHandler> m_Handler;
    std::unique_ptr<FloatingCaptionsHandler> m_FloatingCaptions;
    Model2DSlice* m_Register = nullptr;
    Model2DSlice* m_Reference = nullptr;
    Model2DSlice* m_Floating = nullptr;
    SliceSynchronizer* m_RegisterSync = nullptr;
    SliceSynchronizer* m_ReferenceSync = nullptr;
    Model2DRendering* m_ReferenceRendering = nullptr;
    Model2DRendering* m_FloatingRendering = nullptr;
};

/// 2D zoom, rotation, translation, mouse mode and tool activation.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinated2DTransformation : public CoordinatedVisSubModule
{
public:
    VisSubModuleCoordinated2DTransformation() : CoordinatedVisSubModule("VisSubModuleCoordinated2DTransformation") {}
    ~VisSubModuleCoordinated2DTransformation() override { endCoordination(); }

    void init(VisualizationModule* module) override
    {
        using namespace registered_pairs;
        auto* pair = dynamic_cast<Pair*>(module);
        if (pair == nullptr)
            return;
        std::shared_ptr<Reference> reference = pair->getReferenceModule();
        std::shared_ptr<Floating> floating = pair->getFloatingModule();
        const auto transformations = findInPair<VisSubModuleTransformation>(pair, reference.get(), floating.get(),
                                                                            "VisSubModuleTransformation");
        const auto models = transformations.map([](auto* t) { return t->getModel2DTransformation(); });
        const auto states = transformations.map([](auto* t) { return t->getModel2DTransformationUIState(); });
        m_Register = models.pair;
        m_Reference = models.reference;
        m_Floating = models.floating;
        m_RegisterUI = states.pair;
        m_ReferenceUI = states.reference;
        m_FloatingUI = states.floating;
        takeFeatures(floating.get(), {"2D_TRANSFORMATION"});
        if (m_Register == nullptr || (m_Reference == nullptr && m_Floating == nullptr))
            return;
        m_Handler = std::make_unique<Coordinated2DTransformationHandler>();
        m_Handler->setRegisterCoordinationData(pair->getRegisterCoordinationData());
        m_Handler->setModel2DTransformationRegister(m_Register);
        m_Handler->setModel2DTransformationUIStateRegister(m_RegisterUI);
        if (m_Reference != nullptr)
        {
            m_Handler->setModel2DTransformationReference(m_Reference);
            m_Handler->setModel2DTransformationUIStateReference(m_ReferenceUI);
        }
        if (m_Floating != nullptr)
        {
            m_Handler->setModel2DTransformationFloating(m_Floating);
            m_Handler->setModel2DTransformationUIStateFloating(m_FloatingUI);
        }
    }

    void onAllRenderingSurfacesCreated() override
    {
        if (!m_Handler || m_Reference == nullptr)
            return;
        m_Handler->coordinateData(m_Reference, m_Register);
        m_Handler->coordinateData(m_ReferenceUI, m_RegisterUI);
        if (m_Floating != nullptr)
        {
            m_Handler->coordinateData(m_Reference, m_Floating);
            m_Handler->coordinateData(m_ReferenceUI, m_FloatingUI);
        }
    }

    void endCoordination() override
    {
        m_Handler.reset();
        giveFeaturesBack();
    }

private:
    std::unique_ptr<Coordinated2DTransformationHandler> m_Handler;
    Model2DTransformation* m_Register = nullptr;
    Model2DTransformation* m_Reference = nullptr;
    Model2DTransformation* m_Floating = nullptr;
    Model2DTransformationUIState* m_RegisterUI = nullptr;
    Model2DTransformationUIState* m_ReferenceUI = nullptr;
    Model2DTransformationUIState* m_FloatingUI = nullptr;
};

/// The 3D view's transformations; the floating 3D view carries the register as
/// its pre-transformation.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinated3DTransformation : public CoordinatedVisSubModule
{
public:
    VisSubModuleCoordinated3DTransformation()
        : CoordinatedVisSubModule("VisSubModuleCoordinated3DTransformation"),
          m_Handler(std::make_unique<Coordinated3DTransformationHandler>())
    {
    }
    ~VisSubModuleCoordinated3DTransformation() override { endCoordination(); }

    void init(VisualizationModule* module) override
    {
        using namespace registered_pairs;
        auto* pair = dynamic_cast<Pair*>(module);
        if (pair == nullptr || !m_Handler)
            return;
        std::shared_ptr<Reference> reference = pair->getReferenceModule();
        std::shared_ptr<Floating> floating = pair->getFloatingModule();
        const auto models = findInPair<VisSubModuleTransformation>(pair, reference.get(), floating.get(),
                                                                   "VisSubModuleTransformation")
                                .map([](auto* t) { return t->getModel3DTransformation(); });
        m_Register = models.pair;
        m_Reference = models.reference;
        m_Floating = models.floating;
        takeFeatures(floating.get(), {"3D_TRANSFORMATION"});
        if (m_Floating != nullptr)
            m_Floating->setPreTransformationMatrix(
                computeRegistrationMatrix3D(reference.get(), floating.get(), pair));
        m_Handler->setRegisterCoordinationData(pair->getRegisterCoordinationData());
        m_Handler->setModel3DTransformationRegister(m_Register);
        m_Handler->setModel3DTransformationReference(m_Reference);
        m_Handler->setModel3DTransformationFloating(m_Floating);
    }

    void onAllRenderingSurfacesCreated() override
    {
        if (!m_Handler)
            return;
        m_Handler->coordinateData(m_Reference, m_Register, false);
        m_Handler->coordinateData(m_Reference, m_Floating, true);
    }

    void endCoordination() override
    {
        const bool had = m_Handler != nullptr;
        m_Handler.reset();
        giveFeaturesBack();
        if (had && m_Floating != nullptr)
        {
            m_Floating->setPreTransformationMatrix(glm::mat4(1.0f));
            m_Floating->notify(nullptr);
        }
        m_Floating = nullptr;
    }

    Coordinated3DTransformationHandler* getHandler() const { return m_Handler.get(); }

private:
    std::unique_ptr<Coordinated3DTransformationHandler> m_Handler;
    Model3DTransformation* m_Register = nullptr;
    Model3DTransformation* m_Reference = nullptr;
    Model3DTransformation* m_Floating = nullptr;
};

/// The 3D clipping box; the floating 3D view is cropped through the register.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinated3DClipping : public CoordinatedVisSubModule
{
public:
    VisSubModuleCoordinated3DClipping()
        : CoordinatedVisSubModule("VisSubModuleCoordinated3DClipping"),
          m_Handler(std::make_unique<Coordinated3DClippingHandler>())
    {
    }
    ~VisSubModuleCoordinated3DClipping() override { endCoordination(); }

    void init(VisualizationModule* module) override
    {
        using namespace registered_pairs;
        auto* pair = dynamic_cast<Pair*>(module);
        if (pair == nullptr || !m_Handler)
            return;
        std::shared_ptr<Reference> reference = pair->getReferenceModule();
        std::shared_ptr<Floating> floating = pair->getFloatingModule();
        const auto clippings = findInPair<VisSubModule2D3DSlicingBase>(pair, reference.get(), floating.get(),
                                                                       "VisSubModule2D3DSlicing")
                                   .map([](auto* s) { return s->getModel3DClipping(); });
        const auto renderings = findInPair<VisSubModuleBaseVolumeRenderer>(pair, reference.get(), floating.get(),
                                                                           "VisSubModuleBaseVolumeRenderer")
                                    .map([](auto* r) { return r->getModel3DRendering(); });
        m_Register = clippings.pair;
        m_Reference = clippings.reference;
        m_RegisterRendering = renderings.pair;
        m_ReferenceRendering = renderings.reference;
        m_FloatingRendering = renderings.floating;
        takeFeatures(floating.get(), {"3D_CLIPPING"});
        m_Handler->setRegisterCoordinationData(pair->getRegisterCoordinationData());
        m_Handler->setInvRegistrationMatrix(computeInvRegistrationMatrix(reference.get(), floating.get(), pair));
        m_Handler->setModel3DClippingRegister(m_Register);
        m_Handler->setModel3DClippingReference(m_Reference);
        m_Handler->setModel3DClippingFloating(clippings.floating);
        m_Handler->setModel3DRenderingRegister(m_RegisterRendering);
        m_Handler->setModel3DRenderingReference(m_ReferenceRendering);
        m_Handler->setModel3DRenderingFloating(m_FloatingRendering);
    }

    void onAllRenderingSurfacesCreated() override
    {
        if (!m_Handler)
            return;
        m_Handler->coordinateData(m_Reference, m_Register);
        m_Handler->coordinateData(m_ReferenceRendering, m_FloatingRendering, true);
        m_Handler->coordinateData(m_ReferenceRendering, m_RegisterRendering, false);
    }

    void endCoordination() override
    {
        const bool had = m_Handler != nullptr;
        m_Handler.reset();
        giveFeaturesBack();
        // The floating 3D view shows its whole volume again.
        if (had && m_FloatingRendering != nullptr)
            m_FloatingRendering->notify(m_FloatingRendering->setProxyGeometryDim(-1, 1, -1, 1, 1, -1), nullptr);
        m_FloatingRendering = nullptr;
    }

private:
    std::unique_ptr<Coordinated3DClippingHandler> m_Handler;
    Model3DClipping* m_Register = nullptr;
    Model3DClipping* m_Reference = nullptr;
    Model3DRendering* m_RegisterRendering = nullptr;
    Model3DRendering* m_ReferenceRendering = nullptr;
    Model3DRendering* m_FloatingRendering = nullptr;
};

/// The oblique plane, carried into the floating volume through the register.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedMPR : public CoordinatedVisSubModule
{
public:
    VisSubModuleCoordinatedMPR() : CoordinatedVisSubModule("VisSubModuleCoordinatedMPR") {}
    ~VisSubModuleCoordinatedMPR() override { endCoordination(); }

    void init(VisualizationModule* module) override
    {
        using namespace registered_pairs;
        auto* pair = dynamic_cast<Pair*>(module);
        if (pair == nullptr)
            return;
        std::shared_ptr<Reference> reference = pair->getReferenceModule();
        std::shared_ptr<Floating> floating = pair->getFloatingModule();
        const auto models = findInPair<VisSubModuleMPRBase>(pair, reference.get(), floating.get(), "VisSubModuleMPR")
                                .map([](auto* m) { return m->getModelMPR(); });
        m_Register = models.pair;
        m_Reference = models.reference;
        m_Floating = models.floating;
        if (m_Register == nullptr || (m_Reference == nullptr && m_Floating == nullptr))
            return;
        if (m_Floating != nullptr)
            takeFeatures(floating.get(), {"MULTIPLANAR"});
        m_Handler = std::make_unique<CoordinatedMPRHandler>();
        m_Handler->setRegisterCoordinationData(pair->getRegisterCoordinationData());
        // The floating model's plane is read in the floating volume's view
        // coordinates (as the floating 3D view's pre-transformation maps them).
        m_Handler->setRegistrationMatrix(computeRegistrationMatrix3D(reference.get(), floating.get(), pair));
        m_Handler->setModelMPRRegister(m_Register);
        if (m_Reference != nullptr)
            m_Handler->setModelMPRReference(m_Reference);
        if (m_Floating != nullptr)
            m_Handler->setModelMPRFloating(m_Floating);
    }

    void onAllRenderingSurfacesCreated() override
    {
        if (!m_Handler || m_Reference == nullptr)
            return;
        m_Handler->coordinateData(m_Reference, m_Register, false);
        if (m_Floating != nullptr)
            m_Handler->coordinateData(m_Reference, m_Floating, true);
    }

    void endCoordination() override
    {
        m_Handler.reset();
        giveFeaturesBack();
    }

private:
    std::unique_ptr<CoordinatedMPRHandler> m_Handler;
    ModelMPR* m_Register = nullptr;
    ModelMPR* m_Reference = nullptr;
    ModelMPR* m_Floating = nullptr;
};

/// The cursor: one point in the three tabs; the floating cursor stays locked.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedCursor : public CoordinatedVisSubModule
{
public:
    VisSubModuleCoordinatedCursor() : CoordinatedVisSubModule("VisSubModuleCoordinatedCursor") {}
    ~VisSubModuleCoordinatedCursor() override { endCoordination(); }

    void init(VisualizationModule* module) override
    {
        using namespace registered_pairs;
        m_Pair = dynamic_cast<Pair*>(module);
        if (m_Pair == nullptr)
            return;
        std::shared_ptr<Reference> reference = m_Pair->getReferenceModule();
        std::shared_ptr<Floating> floating = m_Pair->getFloatingModule();
        const auto models = findInPair<VisSubModuleCursorBase>(m_Pair, reference.get(), floating.get(),
                                                               "VisSubModuleCursor")
                                .map([](auto* c) { return c->getModelCursor(); });
        m_Register = models.pair;
        m_Reference = models.reference;
        m_Floating = models.floating;
        takeFeatures(floating.get(), {"MOVABLE_CURSOR", "LOCKED_CURSOR"});
    }

    void onAllRenderingSurfacesCreated() override
    {
        if (m_Pair == nullptr || m_Register == nullptr || (m_Reference == nullptr && m_Floating == nullptr))
            return;
        m_Handler = std::make_unique<CoordinatedCursorHandler>();
        m_Handler->setRegisterCoordinationData(m_Pair->getRegisterCoordinationData());
        m_Handler->setModelCursorRegister(m_Register);
        if (m_Reference != nullptr)
            m_Handler->setModelCursorReference(m_Reference);
        if (m_Floating != nullptr)
            m_Handler->setModelCursorFloating(m_Floating);
        if (m_Reference != nullptr)
        {
            m_Handler->coordinateData(m_Reference, m_Register, false);
            if (m_Floating != nullptr)
                m_Handler->coordinateData(m_Reference, m_Floating, true);
        }
    }

    void endCoordination() override
    {
        m_Handler.reset();
        giveFeaturesBack();
        m_Pair = nullptr;
    }

private:
    Pair* m_Pair = nullptr;
    std::unique_ptr<CoordinatedCursorHandler> m_Handler;
    ModelCursor* m_Register = nullptr;
    ModelCursor* m_Reference = nullptr;
    ModelCursor* m_Floating = nullptr;
};
