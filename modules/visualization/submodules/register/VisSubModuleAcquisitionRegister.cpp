/*
 * Wires register creation into a module's tab. The constructor makes the register model, and
 * init() adds the progress dialog, UI factory, tool and controller, then binds the controller to
 * the tool under the module's tab. The destructor takes these links apart in reverse: binding,
 * controller, then the model's dialog pointer.
 */
#include "modules/visualization/submodules/register/VisSubModuleAcquisitionRegister.h"

#include "modules/visualization/submodules/register/ModelCursorLandmarkCursor.h"
#include "modules/visualization/submodules/register/ModelRigidRegister.h"
#include "modules/visualization/submodules/register/ToolRegisterCreation.h"
#include "modules/visualization/submodules/register/UIFactoryRegisterCreationQt.h"
#include "shell/framework/MainWindow.h"
#include "shell/framework/ProgressDialog.h"
#include "shell/modules/visualization/VisualizationModule.h"

template <class Controller>
VisSubModuleAcquisitionRegister<Controller>::VisSubModuleAcquisitionRegister(std::string name)
    : VisualizationSubModule(std::move(name)), rigidRegister(std::make_shared<ModelRigidRegister>())
{
}

template <class Controller>
VisSubModuleAcquisitionRegister<Controller>::~VisSubModuleAcquisitionRegister()
{
    // The tool was handed a raw pointer in init(), so it has to let go of it while the controller
    // still exists.
    if (controller && m_module != nullptr)
        if (auto* tool = dynamic_cast<ToolRegisterCreation*>(controller->getRegisterToolForBinding()))
            tool->removeController(m_module->getVisualizationTab(), controller.get());
    controller.reset();
    // Pairs that outlive this module keep the model, not the dialog.
    rigidRegister->setProgressBar(nullptr);
}

template <class Controller>
void VisSubModuleAcquisitionRegister<Controller>::init(VisualizationModule* module)
{
    m_module = module;
    installModelCursorForLandmarks();
    // Without a module or window, init() stops here and getController() stays null, which the
    // destructor allows for.
    MainWindow* window = module != nullptr ? module->getMainWindow() : nullptr;
    if (window == nullptr)
        return;
    progressDialog.reset(window->createProgressDialog());
    rigidRegister->setProgressBar(progressDialog.get());
    window->addUIFactory(std::make_unique<UIFactoryRegisterCreationQt>());
    window->createTool("ToolRegisterCreation", "Exploration", 0, 6, 2, 1);
    controller = std::make_unique<Controller>(window, module->getVisualizationTab());
    controller->setRenderingSurfaceSet(module->getRenderingSurfaceSet());
    controller->setModelRigidRegister(rigidRegister);
    // The cast gives null for an absent tool or one of another type; the controller then exists
    // unbound.
    if (auto* tool = dynamic_cast<ToolRegisterCreation*>(window->getTool("ToolRegisterCreation", "Exploration")))
        tool->setController(module->getVisualizationTab(), controller.get());
}

// The member definitions live in this source file, so a further controller type needs its own
// instantiation here to link.
template class VisSubModuleAcquisitionRegister<ControllerRegisterCreationToolTab>;
template class VisSubModuleAcquisitionRegister<ControllerDiffusionRegisterCreationToolTab>;
