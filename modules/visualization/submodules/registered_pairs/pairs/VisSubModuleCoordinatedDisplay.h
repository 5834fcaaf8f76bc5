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
class VisSubModuleCoordinatedRendering : public CoordinatedVisSubModule
{
public:
    VisSubModuleCoordinatedRendering()
        : CoordinatedVisSubModule("VisSubModuleCoordinatedRendering"),
          m_Handler(std::make_unique<CoordinatedRenderingHandler>())
    {
    }
    ~VisSubModuleCoordinatedRendering() override { endCoordination(); }

    void init(VisualizationModule* module) override
    {
        using namespace registered_pairs;
        auto* pair = dynamic_cast<Pair*>(module);
        if (pair == nullptr || !m_Handler)
            return;
        std::shared_ptr<Reference> reference = pair->getReferenceModule();
        std::shared_ptr<Floating> floating = pair->getFloatingModule();
        m_Register = volumeModelOf(pair);
        m_Reference = volumeModelOf(reference.get());
        m_Floating = volumeModelOf(floating.get());
        m_Handler->setRegisterCoordinationData(pair->getRegisterCoordinationData());
        m_Handler->setModelVolumeRegister(m_Register);
        m_Handler->setModelVolumeReference(m_Reference);
        m_Handler->setModelVolumeFloating(m_Floating);
    }

    void onAllRenderingSurfacesCreated() override
    {
        if (!m_Handler)
            return;
        m_Handler->coordinateData(m_Reference, m_Register, false);
        m_Handler->coordinateData(m_Reference, m_Floating, true);
    }

    void endCoordination() override { m_Handler.reset(); }

    CoordinatedRenderingHandler* getHandler() const { return m_Handler.get(); }

private:
    std::unique_ptr<CoordinatedRenderingHandler> m_Handler;
    ModelVolume* m_Register = nullptr;
    ModelVolume* m_Reference = nullptr;
    ModelVolume* m_Floating = nullptr;
};

/// Which diffusion-weighted volume the pair and its reference tab show, and
/// whether they show one.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedDiffusion : public CoordinatedVisSubModule
{
public:
    VisSubModuleCoordinatedDiffusion() : CoordinatedVisSubModule("VisSubModuleCoordinatedDiffusionUI") {}
    ~VisSubModuleCoordinatedDiffusion() override { endCoordination(); }

    void init(VisualizationModule* module) override
    {
        using namespace registered_pairs;
        auto* pair = dynamic_cast<Pair*>(module);
        if (pair == nullptr)
            return;
        std::shared_ptr<Reference> reference = pair->getReferenceModule();
        ModelDiffusionUI* reg = diffusionDisplayOf(pair);
        ModelDiffusionUI* ref = diffusionDisplayOf(reference.get());
        if (reg == nullptr || ref == nullptr)
            return;
        m_Handler = std::make_unique<CoordinatedDiffusionHandler>();
        m_Handler->setRegisterCoordinationData(pair->getRegisterCoordinationData());
        m_Handler->setModelDiffusionUIRegister(reg);
        m_Handler->setModelDiffusionUIReference(ref);
        m_Handler->coordinateData(ref, reg);
    }

    void endCoordination() override { m_Handler.reset(); }

    CoordinatedDiffusionHandler* getHandler() const { return m_Handler.get(); }

private:
    std::unique_ptr<CoordinatedDiffusionHandler> m_Handler;
};

/// The DTI state (tensor field, scalar map, bundles, DTI display) of the pair
/// and its reference tab.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedDTI : public CoordinatedVisSubModule
{
public:
    VisSubModuleCoordinatedDTI() : CoordinatedVisSubModule("VisSubModuleCoordinatedDTI") {}
    ~VisSubModuleCoordinatedDTI() override { endCoordination(); }

    void init(VisualizationModule* module) override
    {
        using namespace registered_pairs;
        auto* pair = dynamic_cast<Pair*>(module);
        if (pair == nullptr)
            return;
        std::shared_ptr<Reference> reference = pair->getReferenceModule();
        auto* reg = find<VisSubModuleDTIBase>(pair, VisSubModuleDTIBase::SUB_MODULE_NAME);
        auto* ref = find<VisSubModuleDTIBase>(reference.get(), VisSubModuleDTIBase::SUB_MODULE_NAME);
        m_Register = reg != nullptr ? reg->getModelDTI() : nullptr;
        m_Reference = ref != nullptr ? ref->getModelDTI() : nullptr;
        m_RegisterUI = reg != nullptr ? reg->getModelUIStateDTI() : nullptr;
        m_ReferenceUI = ref != nullptr ? ref->getModelUIStateDTI() : nullptr;
        if (m_Register == nullptr || m_Reference == nullptr)
            return;
        m_Handler = std::make_unique<CoordinatedDTIHandler>();
        m_Handler->setRegisterCoordinationData(pair->getRegisterCoordinationData());
        m_Handler->setModelDTIRegister(m_Register);
        m_Handler->setModelUIStateDTIRegister(m_RegisterUI);
        m_Handler->setModelDTIReference(m_Reference);
        m_Handler->setModelUIStateDTIReference(m_ReferenceUI);
    }

    void onAllRenderingSurfacesCreated() override
    {
        if (!m_Handler)
            return;
        m_Handler->coordinateData(m_Reference, m_Register);
        m_Handler->coordinateData(m_ReferenceUI, m_RegisterUI);
    }

    void endCoordination() override { m_Handler.reset(); }

    CoordinatedDTIHandler* getHandler() const { return m_Handler.get(); }

private:
    std::unique_ptr<CoordinatedDTIHandler> m_Handler;
    ModelDTI* m_Register = nullptr;
    ModelDTI* m_Reference = nullptr;
    ModelUIStateDTI* m_RegisterUI = nullptr;
    ModelUIStateDTI* m_ReferenceUI = nullptr;
};

/// The regions of interest of the pair and its reference tab.
template <class Pair, class Reference, class Floating>
class VisSubModuleCoordinatedROI : public CoordinatedVisSubModule
{
public:
    VisSubModuleCoordinatedROI() : CoordinatedVisSubModule("VisSubModuleCoordinatedROI") {}
    ~VisSubModuleCoordinatedROI() override { endCoordination(); }

    void init(VisualizationModule* module) override
    {
        using namespace registered_pairs;
        m_Pair = dynamic_cast<Pair*>(module);
        if (m_Pair == nullptr)
            return;
        std::shared_ptr<Reference> reference = m_Pair->getReferenceModule();
        auto* reg = find<VisSubModuleROIBase>(m_Pair, VisSubModuleROIBase::SUB_MODULE_NAME);
        auto* ref = find<VisSubModuleROIBase>(reference.get(), VisSubModuleROIBase::SUB_MODULE_NAME);
        m_Register = reg != nullptr ? reg->getModelROI() : nullptr;
        m_Reference = ref != nullptr ? ref->getModelROI() : nullptr;
    }

    void onAllRenderingSurfacesCreated() override
    {
        if (m_Pair == nullptr || m_Register == nullptr || m_Reference == nullptr)
            return;
        m_Handler = std::make_unique<CoordinatedROIHandler>();
        m_Handler->setRegisterCoordinationData(m_Pair->getRegisterCoordinationData());
        m_Handler->setModelROIRegister(m_Register);
        m_Handler->setModelROIReference(m_Reference);
        m_Handler->coordinateData(m_Reference, m_Register);
    }

    void endCoordination() override
    {
        m_Handler.reset();
        // A pair that let go of its reference coordinates nothing any more.
        m_Pair = nullptr;
    }

    CoordinatedROIHandler* getHandler() const { return m_Handler.get(); }

private:
    Pair* m_Pair = nullptr;
    std::unique_ptr<CoordinatedROIHandler> m_Handler;
    ModelROI* m_Register = nullptr;
    ModelROI* m_Reference = nullptr;
};
