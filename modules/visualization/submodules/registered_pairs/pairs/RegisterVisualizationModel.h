#pragma once

#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"

#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

class ModelRigidRegister;
class felnAcquisition;
class felnDiffAcquisition;

/// What both kinds of registered pair share: the register (the reference
/// module's register model and the id, read afresh at every use), the guard
/// of the pair's coordinated handlers, and the ending of the coordination.
/// The pair ends it before any of its sub-modules goes, and when the tab of
/// its reference or floating module is about to close: then it lets go of
/// both modules and goes on showing the reference volume alone.
class RegisteredPairBase : public VisualizationModule
{
public:
    RegisteredPairBase(std::string className, std::shared_ptr<ModelRigidRegister> registers, unsigned short id);
    ~RegisteredPairBase() override;

    glm::mat4 getRegistrationMatrix() const;
    glm::mat4 getInverseRegistrationMatrix() const;
    RegisterCoordinationData* getRegisterCoordinationData() const { return m_Coordination.get(); }
    unsigned short getRegisterId() const { return m_RegisterId; }

    /// Ends the coordination and lets go of the two modules.
    void detach();
    bool isDetached() const { return m_Detached; }
    /// True when `tab` is the reference's or the floating module's tab.
    virtual bool showsTab(const VisualizationTab* tab) const = 0;

    /// Every pair alive, oldest first.
    static const std::vector<RegisteredPairBase*>& livePairs();

protected:
    void endCoordination();
    virtual void releaseModules() = 0;

private:
    std::shared_ptr<ModelRigidRegister> m_Registers;
    unsigned short m_RegisterId;
    std::unique_ptr<RegisterCoordinationData> m_Coordination;
    bool m_Detached = false;
};

/// One registered pair over its reference module type: the reference and
/// floating modules (let go of when the pair detaches), their acquisitions
/// (kept), the tab "Reg" (no check box) with the sub-modules `Derived` lists,
/// and the end of the coordination before any sub-module goes.
template <class Derived, class ReferenceModule, class ReferenceAcquisition>
class RegisteredPair : public RegisteredPairBase
{
public:
    ~RegisteredPair() override;

    std::shared_ptr<ReferenceModule> getReferenceModule() const { return m_Reference; }
    std::shared_ptr<AcquisitionModule> getFloatingModule() const { return m_Floating; }
    /// The reference acquisition (kept when the pair lets go of its modules).
    ReferenceAcquisition* getAcquisition() const { return m_ReferenceAcquisition; }
    felnAcquisition* getFloatingAcquisition() const { return m_FloatingAcquisition; }
    bool showsTab(const VisualizationTab* tab) const override;

protected:
    RegisteredPair(std::string className, std::shared_ptr<ReferenceModule> reference,
                   std::shared_ptr<AcquisitionModule> floating, std::shared_ptr<ModelRigidRegister> registers,
                   unsigned short registerId);

    void loadSubModules() override;
    std::unique_ptr<felnAbstractRender> createRenderer3D() override;
    std::unique_ptr<felnAbstractRender> createRenderer2D() override;
    void releaseModules() override;

private:
    std::shared_ptr<ReferenceModule> m_Reference;
    std::shared_ptr<AcquisitionModule> m_Floating;
    ReferenceAcquisition* m_ReferenceAcquisition = nullptr;
    felnAcquisition* m_FloatingAcquisition = nullptr;
};

/// A structural reference and a structural floating acquisition.
class RegisterVisualizationModel
    : public RegisteredPair<RegisterVisualizationModel, AcquisitionModule, felnAcquisition>
{
public:
    /// Element 0 is the reference module, element 1 the floating one.
    RegisterVisualizationModel(std::vector<std::shared_ptr<AcquisitionModule>>& modules,
                               std::shared_ptr<ModelRigidRegister> registers, unsigned short registerId);

    /// The sub-modules of every structural pair, in the order they are added.
    static SubModuleList<RegisterVisualizationModel>& subModules();
};

/// A diffusion reference and a structural floating acquisition. The pair's
/// views show the reference's diffusion volume.
class DiffusionRegisterVisualizationModel
    : public RegisteredPair<DiffusionRegisterVisualizationModel, DiffusionAcquisitionModule, felnDiffAcquisition>
{
public:
    DiffusionRegisterVisualizationModel(std::shared_ptr<DiffusionAcquisitionModule> reference,
                                        std::shared_ptr<AcquisitionModule> floating,
                                        std::shared_ptr<ModelRigidRegister> registers, unsigned short registerId);

    static SubModuleList<DiffusionRegisterVisualizationModel>& subModules();
};

/// Installs the makers through which register creation opens pairs, and the
/// tab-closing hook; idempotent.
void installRegisteredPairModules();
