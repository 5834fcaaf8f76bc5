#pragma once

#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"
#include "modules/visualization/submodules/CR/render/EventHandlerCR.h"
#include "modules/visualization/submodules/CR/render/EventHandlerDiffusionCR.h"
#include "modules/visualization/submodules/CR/render/EventHandlerVolumeToDiffCR.h"
#include "modules/visualization/submodules/CR/submodule/VisSubModuleCR.h"
#include "modules/visualization/submodules/registered_pairs/pairs/VisSubModuleCoordinated.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"
#include "shell/modules/visualization/ViewPassRelease.h"

#include <memory>

namespace registered_pairs
{
/// The voxel counts of an acquisition as (x, y, z, 1).
template <class Acquisition>
void voxelCounts(const Acquisition* acquisition, float out[4])
{
    for (unsigned short axis = 0; axis < 3; ++axis)
        out[axis] = acquisition != nullptr ? static_cast<float>(acquisition->getDimensions(axis)) : 1.0f;
    out[3] = 1.0f;
}

/// Scale factors of a volume model, or the unit cube without one.
inline void scaleFactorsOf(ModelVolume* volume, float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = 1.0f;
    if (volume != nullptr)
        volume->getScaleFactors(out);
}
} // namespace registered_pairs

/// What the CR sub-modules of both pair kinds share: the pair, the crop caster
/// that blends two volumes (`Caster`) and the observer (`Observer`) that swaps
/// it into the pair's blended renderer while CR is on.
template <class Pair, class Caster, class Observer>
class RegisteredCRSubModule : public VisSubModuleCRBase
{
public:
    using VisSubModuleCRBase::VisSubModuleCRBase;
    ~RegisteredCRSubModule() override
    {
        m_Observer.reset();
        deletePassIn(getModule(), VisualizationModule::VIEW_3D, m_Caster);
    }

    Caster* getRegisteredCropCaster() const { return m_Caster.get(); }
    Observer* getCropObserver() const { return m_Observer.get(); }

protected:
    /// Takes the module as the pair; false when it is none or has no 3D view.
    bool attachPair(VisualizationModule* module)
    {
        m_Pair = dynamic_cast<Pair*>(module);
        return m_Pair != nullptr && m_Pair->getRenderer3D() != nullptr;
    }

    /// The crop caster walks the `walked` volume as its reference (its voxel
    /// counts, scale and slice count) and blends the `other` one over it.
    void makeCropCaster(const float walkedDim[4], const float walkedScale[4], const float otherDim[4])
    {
        m_Caster = std::make_unique<Caster>();
        m_Caster->setReferenceVolumeDim(walkedDim);
        m_Caster->setReferenceScaleFactors(walkedScale);
        m_Caster->setFloatingVolumeDim(otherDim);
        m_Caster->setAxialDepth(static_cast<int>(walkedDim[2]));
        m_Caster->setVolumeMeshShader(getCRRenderer3D()->getVolumeMeshShader());
    }

    /// The observer of the CR models and the pair's views over the crop caster
    /// and `rayCaster`; none (false) when `rayCaster` is not the blended one.
    template <class BlendRenderer>
    bool makeCropObserver(BaseRaycastingVolumeRenderer3D* rayCaster)
    {
        auto* blended = dynamic_cast<BlendRenderer*>(rayCaster);
        if (blended == nullptr)
            return false;
        m_Observer = std::make_unique<Observer>(blended, m_Caster.get(), getCRRenderer3D());
        m_Observer->setModelCR(getModelCR());
        m_Observer->setModelCRUIState(getModelCRUIState());
        m_Observer->setRenderingSurfaceSet(m_Pair->getRenderingSurfaceSet());
        return true;
    }

    Pair* m_Pair = nullptr;
    std::unique_ptr<Caster> m_Caster;
    std::unique_ptr<Observer> m_Observer;
};

/// Curvilinear reformatting on the blended 3D view of a structural pair: the
/// CR feature of a structural module built on the pair's reference
/// acquisition, with a crop caster that blends the reference and the floating
/// volume (`Caster`: the blended caster with the crop program) swapped into
/// the pair's blended renderer (`BlendRenderer`) while CR is on, and CR lines on the
/// pair's three 2D views, which follow the CR model only (the panel's line
/// switch does not reach them). The pair's controller is bound to the CR
/// panel that the structural tabs place on "Exploration". Nothing is
/// coordinated with the other tabs; a pair without a 3D view gets no CR.
template <class Pair, class Caster, class BlendRenderer>
class VisSubModuleRegisteredCR
    : public RegisteredCRSubModule<Pair, Caster, EventHandlerCR<Caster, BlendRenderer>>
{
    using Base = RegisteredCRSubModule<Pair, Caster, EventHandlerCR<Caster, BlendRenderer>>;
    using Base::m_Caster;
    using Base::m_Observer;
    using Base::m_Pair;
    using typename Base::Setup;

public:
    using Observer = EventHandlerCR<Caster, BlendRenderer>;

    VisSubModuleRegisteredCR() : Base("VisSubModuleRegisteredCR") {}

    void init(VisualizationModule* module) override
    {
        if (!this->attachPair(module))
            return;
        Setup setup;
        setup.module = m_Pair;
        setup.acquisition = m_Pair->getAcquisition();
        setup.volume = registered_pairs::volumeModelOf(m_Pair);
        setup.lines2D = true;
        setup.linesFollowShowLine = false;
        setup.toolColumn = 6;
        this->build(setup);
    }

protected:
    void setupCropPass(BaseRaycastingVolumeRenderer3D* rayCaster, felnAcquisition*, const float pairScale[4]) override
    {
        auto reference = m_Pair->getReferenceModule();
        auto floating = m_Pair->getFloatingModule();
        float referenceScale[4];
        if (ModelVolume* volume = registered_pairs::volumeModelOf(reference.get()))
            volume->getScaleFactors(referenceScale);
        else
            std::copy(pairScale, pairScale + 4, referenceScale);
        float referenceDim[4], floatingDim[4];
        registered_pairs::voxelCounts(m_Pair->getAcquisition(), referenceDim);
        registered_pairs::voxelCounts(floating ? floating->getAcquisition() : nullptr, floatingDim);

        this->makeCropCaster(referenceDim, referenceScale, floatingDim);
        if (!this->template makeCropObserver<BlendRenderer>(rayCaster))
            return;
        m_Observer->setModelCursor(this->findModelCursor());
    }
};

/// Curvilinear reformatting on the blended 3D view of a diffusion pair, built
/// on the pair's structural floating acquisition (its volume model gives the
/// geometry and feeds the panel). 3D view only: no 2D CR lines. While CR is on
/// the observer turns the blend around (the structural volume becomes the ray
/// caster's reference, the 3D view pre-transformed by the register), and the
/// crop caster follows the structural volume's noise threshold.
template <class Pair, class Caster, class BlendRenderer>
class VisSubModuleRegisteredDiffCR
    : public RegisteredCRSubModule<Pair, Caster, EventHandlerDiffusionCR<Caster, BlendRenderer>>,
      public PairModuleWatcher
{
    using Base = RegisteredCRSubModule<Pair, Caster, EventHandlerDiffusionCR<Caster, BlendRenderer>>;
    using Base::m_Caster;
    using Base::m_Observer;
    using Base::m_Pair;
    using typename Base::Setup;

public:
    using Observer = EventHandlerDiffusionCR<Caster, BlendRenderer>;

    VisSubModuleRegisteredDiffCR() : Base("VisSubModuleRegisteredDiffCR") {}
    // The threshold observer goes before the crop observer and the caster.
    ~VisSubModuleRegisteredDiffCR() override { m_Threshold.reset(); }

    void init(VisualizationModule* module) override
    {
        if (!this->attachPair(module))
            return;
        auto floating = m_Pair->getFloatingModule();
        if (!floating)
            return;
        m_FloatingVolume = registered_pairs::volumeModelOf(floating.get());
        Setup setup;
        setup.module = m_Pair;
        setup.acquisition = floating->getAcquisition();
        setup.volume = m_FloatingVolume;
        setup.lines2D = false;
        setup.toolColumn = 6;
        this->build(setup);
    }

    EventHandlerVolumeToDiffCR* getThresholdObserver() const { return m_Threshold.get(); }

    /// The threshold observer watches the floating tab's volume model: it
    /// leaves it while that tab still exists (the pair ends its coordination
    /// before either tab goes).
    void releasePairModules() override
    {
        m_Threshold.reset();
        m_FloatingVolume = nullptr;
    }
    /// The diffusion volume model whose threshold is sent again when CR ends.
    ModelVolume* getReferenceVolumeModel() const { return m_ReferenceVolume; }

protected:
    void setupCropPass(BaseRaycastingVolumeRenderer3D* rayCaster, felnAcquisition* acquisition,
                       const float floatingScale[4]) override
    {
        using namespace registered_pairs;
        auto reference = m_Pair->getReferenceModule();
        auto floating = m_Pair->getFloatingModule();
        std::copy(floatingScale, floatingScale + 4, m_FloatingScale);
        scaleFactorsOf(volumeModelOf(reference.get()), m_ReferenceScale);
        // The pair's own volume model holds the diffusion series' display
        // (kept in step with the reference tab); its threshold event reaches
        // the pair's blended renderer directly.
        m_ReferenceVolume = volumeModelOf(m_Pair);
        if (m_ReferenceVolume == nullptr)
            m_ReferenceVolume = volumeModelOf(reference.get());
        voxelCounts(m_Pair->getAcquisition(), m_ReferenceDim);
        voxelCounts(acquisition, m_FloatingDim);

        // The caster walks the structural volume as its reference.
        this->makeCropCaster(m_FloatingDim, m_FloatingScale, m_ReferenceDim);
        if (!this->template makeCropObserver<BlendRenderer>(rayCaster))
            return;
        m_Observer->setReferenceScaleFactors(m_ReferenceScale);
        m_Observer->setFloatingScaleFactors(m_FloatingScale);
        m_Observer->setReferenceVolumeDim(m_ReferenceDim);
        m_Observer->setFloatingVolumeDim(m_FloatingDim);
        if (auto* transformation = find<VisSubModuleTransformation>(m_Pair, "VisSubModuleTransformation"))
            m_Observer->setModel3DTransformation(transformation->getModel3DTransformation());
        if (auto* r = find<VisSubModuleSingleVolumeRendererBase>(reference.get(), "VisSubModuleBaseVolumeRenderer"))
            m_Observer->setReferenceOpenGLVolumeRenderingResource(r->getOpenGLVolumeRenderingResource());
        if (auto* r = find<VisSubModuleSingleVolumeRendererBase>(floating.get(), "VisSubModuleBaseVolumeRenderer"))
            m_Observer->setFloatingOpenGLVolumeRenderingResource(r->getOpenGLVolumeRenderingResource());
        m_Observer->setRegistrationMatrix3D(computeRegistrationMatrix(reference, floating));
        m_Observer->setRegistrationMatrixInv(m_Pair->getInverseRegistrationMatrix());
        m_Observer->setModelCursor(this->findModelCursor());
        m_Observer->setModelVolumeReference(m_ReferenceVolume);
    }

    void setupMoreEventHandlers() override
    {
        if (!m_Caster || m_FloatingVolume == nullptr)
            return;
        m_Threshold = std::make_unique<EventHandlerVolumeToDiffCR>();
        m_Threshold->setModelVolume(m_FloatingVolume);
        m_Threshold->setModelCRUIState(this->getModelCRUIState());
        m_Threshold->setRenderingSurfaceSet(m_Pair->getRenderingSurfaceSet());
        m_Threshold->setRaycastingWithCroppingShader(m_Caster.get());
    }

public:
    /// The 3D-view register matrix (floating view coordinates to reference
    /// view coordinates) of this sub-module's pair.
    template <class Reference, class Floating>
    glm::mat4 computeRegistrationMatrix(const std::shared_ptr<Reference>& reference,
                                        const std::shared_ptr<Floating>& floating) const
    {
        return computeRegistrationMatrix3D(reference.get(), floating.get(), m_Pair);
    }

private:
    ModelVolume* m_FloatingVolume = nullptr;
    std::unique_ptr<EventHandlerVolumeToDiffCR> m_Threshold;
    float m_ReferenceScale[4] = {1, 1, 1, 1};
    float m_FloatingScale[4] = {1, 1, 1, 1};
    float m_ReferenceDim[4] = {1, 1, 1, 1};
    float m_FloatingDim[4] = {1, 1, 1, 1};
    ModelVolume* m_ReferenceVolume = nullptr;
};
