#pragma once

#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "modules/visualization/submodules/registered_pairs/CoordinatedDTIHandler.h"
#include "modules/visualization/submodules/registered_pairs/CoordinatedDiffusionHandler.h"
#include "modules/visualization/submodules/registered_pairs/CoordinatedROIHandler.h"
#include "modules/visualization/submodules/registered_pairs/CoordinatedRenderingHandler.h"
#include "modules/visualization/submodules/registered_pairs/pairs/VisSubModuleCoordinated.h"
#include "modules/visualization/submodules/roi/submodule/VisSubModuleROI.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"

#include <memory>

namespace registered_pairs
{
/// The raw diffusion display held by a module's volume-renderer sub-module
/// (null when that sub-module shows no diffusion series).
inline ModelDiffusionUI* diffusionDisplayOf(VisualizationModule* module)
{
    // The diffusion tab's volume sub-module and the diffusion pair's blended
    // one both answer the hub's accessor.
    auto* renderer = find<VisSubModuleBaseVolumeRenderer>(module, VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME);
    return renderer != nullptr ? renderer->getModelDiffusionUI() : nullptr;
}
} // namespace registered_pairs

/// The volume-rendering settings (noise threshold, intensity map) of the pair
/// and its reference tab; the floating tab keeps its own.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedRendering
    : public PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedRenderingHandler>
{
    using Base = PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedRenderingHandler>;

public:
    VisSubModuleCoordinatedRendering() : Base("VisSubModuleCoordinatedRendering") {}

protected:
    void coordinate(CoordinatedRenderingHandler& handler) override
    {
        handler.coordinateData(m_Volumes.reference, m_Volumes.pair, false);
        handler.coordinateData(m_Volumes.reference, m_Volumes.floating, true);
    }

    void connect(const typename Base::Modules& modules) override
    {
        using registered_pairs::volumeModelOf;
        m_Volumes = {volumeModelOf(modules.pair), volumeModelOf(modules.reference), volumeModelOf(modules.floating)};
        CoordinatedRenderingHandler& handler = this->makeHandler();
        handler.setModelVolumeRegister(m_Volumes.pair);
        handler.setModelVolumeReference(m_Volumes.reference);
        handler.setModelVolumeFloating(m_Volumes.floating);
    }

private:
    registered_pairs::InPair<ModelVolume> m_Volumes;
};

/// Which diffusion-weighted volume the pair and its reference tab show, and
/// whether they show one.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedDiffusion
    : public PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedDiffusionHandler>
{
    using Base = PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedDiffusionHandler>;

public:
    VisSubModuleCoordinatedDiffusion() : Base("VisSubModuleCoordinatedDiffusionUI") {}

protected:
    void connect(const typename Base::Modules& modules) override
    {
        ModelDiffusionUI* reg = registered_pairs::diffusionDisplayOf(modules.pair);
        ModelDiffusionUI* ref = registered_pairs::diffusionDisplayOf(modules.reference);
        if (reg == nullptr || ref == nullptr)
            return;
        CoordinatedDiffusionHandler& handler = this->makeHandler();
        handler.setModelDiffusionUIRegister(reg);
        handler.setModelDiffusionUIReference(ref);
        handler.coordinateData(ref, reg);
    }
};

/// The DTI state (tensor field, scalar map, bundles, DTI display) of the pair
/// and its reference tab.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedDTI : public PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedDTIHandler>
{
    using Base = PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedDTIHandler>;

public:
    VisSubModuleCoordinatedDTI() : Base("VisSubModuleCoordinatedDTI") {}

protected:
    void coordinate(CoordinatedDTIHandler& handler) override
    {
        handler.coordinateData(m_Models.reference, m_Models.pair);
        handler.coordinateData(m_States.reference, m_States.pair);
    }

    void connect(const typename Base::Modules& modules) override
    {
        const auto dti = modules.template find<VisSubModuleDTIBase>(VisSubModuleDTIBase::SUB_MODULE_NAME);
        m_Models = dti.map([](auto* d) { return d->getModelDTI(); });
        m_States = dti.map([](auto* d) { return d->getModelUIStateDTI(); });
        if (m_Models.pair == nullptr || m_Models.reference == nullptr)
            return;
        CoordinatedDTIHandler& handler = this->makeHandler();
        handler.setModelDTIRegister(m_Models.pair);
        handler.setModelUIStateDTIRegister(m_States.pair);
        handler.setModelDTIReference(m_Models.reference);
        handler.setModelUIStateDTIReference(m_States.reference);
    }

private:
    // The floating tab's (if any) are left alone.
    registered_pairs::InPair<ModelDTI> m_Models;
    registered_pairs::InPair<ModelUIStateDTI> m_States;
};

/// The regions of interest of the pair and its reference tab.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedROI : public PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedROIHandler>
{
    using Base = PairCoordinatedSubModule<Pair, Reference, Floating, CoordinatedROIHandler>;

public:
    VisSubModuleCoordinatedROI() : Base("VisSubModuleCoordinatedROI") {}

    void onAllRenderingSurfacesCreated() override
    {
        // A pair that let go of its reference coordinates nothing any more.
        if (this->pair() == nullptr || m_Models.pair == nullptr || m_Models.reference == nullptr)
            return;
        CoordinatedROIHandler& handler = this->makeHandler();
        handler.setModelROIRegister(m_Models.pair);
        handler.setModelROIReference(m_Models.reference);
        handler.coordinateData(m_Models.reference, m_Models.pair);
    }

protected:
    void connect(const typename Base::Modules& modules) override
    {
        m_Models = modules.template find<VisSubModuleROIBase>(VisSubModuleROIBase::SUB_MODULE_NAME).map([](auto* r) {
            return r->getModelROI();
        });
    }

private:
    // The floating tab's (if any) are left alone.
    registered_pairs::InPair<ModelROI> m_Models;
};
