#include "modules/visualization/submodules/hardi/VisSubModuleHARDI.h"

#include "modules/visualization/submodules/hardi/ControllerHARDITool.h"
#include "modules/visualization/submodules/hardi/EventHandlerHARDI.h"
#include "modules/visualization/submodules/hardi/ModelHARDI.h"
#include "modules/visualization/submodules/hardi/ModelUIStateHARDI.h"
#include "modules/visualization/submodules/hardi/ToolHARDI.h"
#include "modules/visualization/submodules/hardi/UIFactoryHARDIQt.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <iostream>

VisSubModuleHARDIBase::VisSubModuleHARDIBase() : VisualizationSubModule(SUB_MODULE_NAME) {}

VisSubModuleHARDIBase::~VisSubModuleHARDIBase()
{
    // The panel outlives the tab: it must never be handed this controller again.
    if (m_tool != nullptr && m_controllerHARDITool && m_visualizationModule != nullptr)
        m_tool->removeController(m_visualizationModule->getVisualizationTab(), m_controllerHARDITool.get());
    m_controllerHARDITool.reset();
    m_eventHandlerHARDI.reset();
    m_modelUIStateHARDI.reset();
    m_modelHARDI.reset();
}

void VisSubModuleHARDIBase::build(VisualizationModule* module, felnDiffAcquisition* acquisition)
{
    m_visualizationModule = module;
    auto* volumeRenderer = module != nullptr ? dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
                                                   module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME))
                                             : nullptr;
    if (volumeRenderer == nullptr)
    {
        std::cout << "VisSubModuleHARDI::init --> VisSubModuleBaseVolumeRenderer not found!" << std::endl;
        return;
    }
    m_modelHARDI = std::make_unique<ModelHARDI>();
    m_modelUIStateHARDI = std::make_unique<ModelUIStateHARDI>();
    m_modelHARDI->setAcquisition(acquisition);
    m_modelVolume = volumeRenderer->getModelVolume();
    createEventHandlers();
    createControllers();
}

void VisSubModuleHARDIBase::createEventHandlers()
{
    m_eventHandlerHARDI = std::make_unique<EventHandlerHARDI>();
    m_eventHandlerHARDI->setModelHARDI(m_modelHARDI.get());
    m_eventHandlerHARDI->setModelUIStateHARDI(m_modelUIStateHARDI.get());
    m_eventHandlerHARDI->setModelVolume(m_modelVolume);
    m_eventHandlerHARDI->setRenderingSurfaceSet(m_visualizationModule->getRenderingSurfaceSet());
}

void VisSubModuleHARDIBase::createControllers()
{
    m_controllerHARDITool = std::make_unique<ControllerHARDITool>();
    m_controllerHARDITool->setModelHARDI(m_modelHARDI.get());
    m_controllerHARDITool->setModelUIStateHARDI(m_modelUIStateHARDI.get());
    MainWindow* window = m_visualizationModule->getMainWindow();
    m_controllerHARDITool->setMainWindow(window);
    if (window == nullptr)
        return;
    window->addUIFactory(std::make_unique<UIFactoryHARDIQt>());
    window->createMenuToolBaseUniqueAddingDialog("Diffusion", "HARDI - estimation", ControllerHARDITool::TOOL_CLASS,
                                                 "UIFactoryHARDIQt");
    m_tool = dynamic_cast<ToolHARDI*>(window->getToolUniqueWindowFloat(ControllerHARDITool::TOOL_CLASS));
    if (m_tool != nullptr)
        m_tool->setController(m_visualizationModule->getVisualizationTab(), m_controllerHARDITool.get());
}
