/*
 * Ties one diffusion module to the shared EPI correction panel. build stores the module, creates
 * the model, looks up the acquisition set and hands over to createControllers, which fills the
 * controller and then registers it with the panel under the module's visualization tab. The
 * destructor undoes this in reverse, beginning with the panel.
 */
#include "modules/visualization/submodules/epi_correction/submodule/VisSubModuleEpiCorrection.h"

#include "acquisitions/filemanager/FileManagerModule.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "modules/visualization/submodules/epi_correction/model/ModelEpiCorrection.h"
#include "modules/visualization/submodules/epi_correction/panel/ControllerEpiCorrection.h"
#include "modules/visualization/submodules/epi_correction/panel/ToolEpiCorrection.h"
#include "modules/visualization/submodules/epi_correction/panel/UIFactoryEpiCorrectionQt.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <iostream>

namespace
{
const char* const TOOL_CLASS = "ToolEpiCorrection";
// Has to equal the name UIFactoryEpiCorrectionQt passes to its base class, since the window is
// asked for the factory by this string.
const char* const FACTORY = "UIFactoryEpiCorrectionQt";
} // namespace

VisSubModuleEpiCorrectionBase::VisSubModuleEpiCorrectionBase() : VisualizationSubModule(SUB_MODULE_NAME) {}

VisSubModuleEpiCorrectionBase::~VisSubModuleEpiCorrectionBase()
{
    // The panel outlives the tab: it must never be handed this controller again.
    if (m_tool != nullptr && m_controller && m_module != nullptr)
        m_tool->removeController(m_module->getVisualizationTab(), m_controller.get());
    // The controller goes before the model because it holds a plain pointer to it.
    m_controller.reset();
    m_model.reset();
    m_acquisitionSet.reset();
}

void VisSubModuleEpiCorrectionBase::build(VisualizationModule* module, felnDiffAcquisition* acquisition)
{
    // Returning here leaves model, controller and panel pointers null, so the getters return null
    // and the destructor has nothing to take off the panel.
    if (module == nullptr || acquisition == nullptr)
    {
        std::cerr << "VisSubModuleEpiCorrection::init -->> The module has no diffusion acquisition!" << std::endl;
        return;
    }
    m_module = module;
    m_model = std::make_unique<ModelEpiCorrection>();
    MainWindow* window = module->getMainWindow();
    if (window != nullptr && window->getModuleManager() != nullptr)
    {
        // The cast gives null when the module is absent or of another type; the acquisition set
        // then stays null and the build continues.
        auto fileManager = std::dynamic_pointer_cast<FileManagerModule>(
            window->getModuleManager()->getModule(std::string("FileManagerModule")));
        if (fileManager)
            m_acquisitionSet = fileManager->getModelAcquisitionSet();
    }
    createControllers(acquisition);
}

// Needs m_module and m_model, which build sets first. Without a main window the controller still
// exists, but no panel is bound to it.
void VisSubModuleEpiCorrectionBase::createControllers(felnDiffAcquisition* acquisition)
{
    m_controller = std::make_unique<ControllerEpiCorrection>();
    m_controller->setModelEpiCorrection(m_model.get());
    m_controller->setDiffusionFilePath(acquisition->m_path);
    m_controller->setDiffusionAcquisition(acquisition);
    m_controller->setModelAcquisitionSet(m_acquisitionSet);
    MainWindow* window = m_module->getMainWindow();
    m_controller->setMainWindow(window);
    if (window == nullptr)
        return;
    // The factory is added before the menu entry that names it, and the panel is fetched only
    // after that entry has been set up.
    window->addUIFactory(std::make_unique<UIFactoryEpiCorrectionQt>(window));
    window->createMenuToolBaseUniqueAddingDialog("Diffusion", "EPI Correction", TOOL_CLASS, FACTORY);
    m_tool = dynamic_cast<ToolEpiCorrection*>(window->getToolUniqueWindowFloat(TOOL_CLASS));
    if (m_tool != nullptr)
        m_tool->setController(m_module->getVisualizationTab(), m_controller.get());
}
