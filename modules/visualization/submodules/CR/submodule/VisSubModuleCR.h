#pragma once

#include "shell/modules/visualization/VisualizationSubModule.h"

#include <memory>
#include <string>

class ControllerCRTab;
class felnAcquisition;
class ModelCR;
class ModelCRUIState;
class ToolCR;
class VisualizationModule;

/// The sub-module "VisSubModuleCR" of a structural module: the CR models
/// with the module's acquisition and state manager, the tab controller and
/// its binding to the "ToolCR" panel on the "Exploration" tool tab (row 0,
/// column 5, two rows high). Without a 3D view, or without the
/// volume-renderer sibling or a structural acquisition, it builds nothing.
///
/// Owns what it creates; the models stay until the module is gone, since
/// siblings destroyed after it may still refer to them. GUI thread only.
class VisSubModuleCRBase : public VisualizationSubModule
{
public:
    static constexpr const char* SUB_MODULE_NAME = "VisSubModuleCR";

    explicit VisSubModuleCRBase(std::string name = SUB_MODULE_NAME);
    ~VisSubModuleCRBase() override;

    ModelCR* getModelCR() const;
    ModelCRUIState* getModelCRUIState() const;
    ControllerCRTab* getControllerCRTab() const { return m_controller.get(); }

protected:
    /// Builds everything for the module and its structural acquisition.
    void build(VisualizationModule* module, felnAcquisition* acquisition);

private:
    struct Models;

    VisualizationModule* m_module = nullptr;
    std::shared_ptr<Models> m_models;
    std::unique_ptr<ControllerCRTab> m_controller;
    ToolCR* m_tool = nullptr;
};

/// The CR sub-module of a module type that has getAcquisition() (the
/// structural AcquisitionModule).
template <class Module>
class VisSubModuleCR : public VisSubModuleCRBase
{
public:
    void init(VisualizationModule* module) override
    {
        auto* typed = dynamic_cast<Module*>(module);
        build(module, typed != nullptr ? typed->getAcquisition() : nullptr);
    }
};
