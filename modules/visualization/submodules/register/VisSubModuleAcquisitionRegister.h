#pragma once

#include "modules/visualization/submodules/register/ControllerRegisterCreationToolTab.h"
#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>
#include <string>

class ModelRigidRegister;
class ProgressDialog;
class VisualizationModule;

/// Register creation in an acquisition module: the module's rigid register
/// model (with the window's progress dialog), the one "ToolRegisterCreation"
/// panel on "Exploration" (row 0, column 6, two rows high) and this module's
/// register-creation controller, bound to the module's tab.
///
/// The model is shared with the registered pairs, which read their matrices
/// from it while they live; the controller goes with the sub-module and
/// withdraws its handlers and bindings then. GUI thread only.
template <class Controller>
class VisSubModuleAcquisitionRegister : public VisualizationSubModule
{
public:
    explicit VisSubModuleAcquisitionRegister(std::string name);
    ~VisSubModuleAcquisitionRegister() override;

    void init(VisualizationModule* module) override;

    const std::shared_ptr<ModelRigidRegister>& getModelRigidRegister() const { return rigidRegister; }
    Controller* getController() const { return controller.get(); }

private:
    std::shared_ptr<ModelRigidRegister> rigidRegister;
    std::unique_ptr<ProgressDialog> progressDialog;
    std::unique_ptr<Controller> controller;
    VisualizationModule* m_module = nullptr;
};

/// "VisSubModuleCommonAcquisitionRegister" of the structural modules.
class VisSubModuleCommonAcquisitionRegister
    : public VisSubModuleAcquisitionRegister<ControllerRegisterCreationToolTab>
{
public:
    explicit VisSubModuleCommonAcquisitionRegister(std::string name = "VisSubModuleCommonAcquisitionRegister")
        : VisSubModuleAcquisitionRegister(std::move(name))
    {
    }
};

/// "VisSubModuleDiffusionAcquisitionRegister" of the diffusion modules.
class VisSubModuleDiffusionAcquisitionRegister
    : public VisSubModuleAcquisitionRegister<ControllerDiffusionRegisterCreationToolTab>
{
public:
    explicit VisSubModuleDiffusionAcquisitionRegister(std::string name = "VisSubModuleDiffusionAcquisitionRegister")
        : VisSubModuleAcquisitionRegister(std::move(name))
    {
    }
};
