#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>
#include <string>

class ControllerEpiCorrection;
class ModelAcquisitionSet;
class ModelEpiCorrection;
class ToolEpiCorrection;
class VisualizationModule;
class felnDiffAcquisition;

/// The sub-module "VisSubModuleEpiCorrection" of a diffusion module: the
/// module's correction model and panel controller, bound for the module's tab
/// on the one EPI correction panel of the main window, a tool window reached
/// from the menu "Diffusion", entry "EPI Correction" (the first diffusion
/// module creates it). Without a diffusion acquisition it builds nothing.
///
/// Owns the model and the controller; when the module goes, the controller
/// leaves the panel first. GUI thread only.
class VisSubModuleEpiCorrectionBase : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleEpiCorrection";

    VisSubModuleEpiCorrectionBase();
    ~VisSubModuleEpiCorrectionBase() override;

    ModelEpiCorrection* getModelEpiCorrection() const { return m_model.get(); }
    ControllerEpiCorrection* getControllerEpiCorrection() const { return m_controller.get(); }

protected:
    void build(VisualizationModule* module, felnDiffAcquisition* acquisition);
    void createControllers(felnDiffAcquisition* acquisition);

private:
    VisualizationModule* m_module = nullptr;
    std::unique_ptr<ModelEpiCorrection> m_model;
    std::shared_ptr<ModelAcquisitionSet> m_acquisitionSet;
    std::unique_ptr<ControllerEpiCorrection> m_controller;
    ToolEpiCorrection* m_tool = nullptr; // the panel, a widget of the main window
};

/// The EPI correction sub-module of a module type whose getAcquisition()
/// gives its felnDiffAcquisition (the DiffusionAcquisitionModule).
template <class Module>
class VisSubModuleEpiCorrection : public VisSubModuleEpiCorrectionBase
{
public:
    void init(VisualizationModule* module) override
    {
        auto* typed = dynamic_cast<Module*>(module);
        build(module, typed != nullptr ? typed->getAcquisition() : nullptr);
    }
};
