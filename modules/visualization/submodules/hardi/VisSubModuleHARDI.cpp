/*
 * Assembles the HARDI part of a diffusion module and takes it apart again. build() creates the
 * models, then the event handlers and the panel controller; configure3DView() later adds the glyph
 * pass and hands it to the handlers, so it needs build() to have run. The parts refer to each
 * other through plain pointers, while this class owns them, which makes the order of destruction
 * matter. When build() stops early, the models stay null and configure3DView() does nothing.
 */
#include "modules/visualization/submodules/hardi/VisSubModuleHARDI.h"

#include "modules/visualization/submodules/hardi/ControllerHARDITool.h"
#include "modules/visualization/submodules/hardi/EventHandler3DTransformationToHARDI.h"
#include "modules/visualization/submodules/hardi/EventHandlerHARDI.h"
#include "modules/visualization/submodules/hardi/ModelHARDI.h"
#include "modules/visualization/submodules/hardi/ModelUIStateHARDI.h"
#include "modules/visualization/submodules/hardi/ODFOpenGLResource.h"
#include "modules/visualization/submodules/hardi/ToolHARDI.h"
#include "modules/visualization/submodules/hardi/UIFactoryHARDIQt.h"
#include "modules/visualization/submodules/hardi/renderer/Renderer3DHARDIData.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "shell/framework/MainWindow.h"
#include "renderer/RenderingSurface.h"
#include "renderer/felnAbstractRender.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <iostream>

VisSubModuleHARDIBase::VisSubModuleHARDIBase() : VisualizationSubModule(SUB_MODULE_NAME) {}

VisSubModuleHARDIBase::~VisSubModuleHARDIBase()
{
    // The panel outlives the tab: it must never be handed this controller again.
    if (m_tool != nullptr && m_controllerHARDITool && m_visualizationModule != nullptr)
        m_tool->removeController(m_visualizationModule->getVisualizationTab(), m_controllerHARDITool.get());
    // From here on users go before what they point to: the controller and handlers hold plain
    // pointers to the pass and the models, and the resource holds one to m_modelHARDI.
    m_controllerHARDITool.reset();
    m_eventHandler3DTransformationToHARDI.reset();
    m_eventHandlerHARDI.reset();
    // Without a glyph pass there is no need to switch the context for it.
    if (m_pass3D && m_pass3D->getGlyphPass() != nullptr && m_visualizationModule != nullptr)
    {
        // Its GL objects were made in the 3D view's context.
        if (RenderingSurface* surface = m_visualizationModule->getRenderingSurface(VisualizationModule::VIEW_3D))
            surface->setRenderingContext();
    }
    m_pass3D.reset();
    m_resource.reset();
    m_modelUIStateHARDI.reset();
    m_modelHARDI.reset();
}

void VisSubModuleHARDIBase::build(VisualizationModule* module, felnDiffAcquisition* acquisition)
{
    m_visualizationModule = module;
    auto* volumeRenderer = module != nullptr ? dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
                                                   module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME))
                                             : nullptr;
    // Returns before anything is created, so the getters give null and the destructor has no
    // controller to remove.
    if (volumeRenderer == nullptr)
    {
        std::cout << "VisSubModuleHARDI::init --> VisSubModuleBaseVolumeRenderer not found!" << std::endl;
        return;
    }
    m_modelHARDI = std::make_unique<ModelHARDI>();
    m_modelUIStateHARDI = std::make_unique<ModelUIStateHARDI>();
    // The acquisition may be null, as init() passes null for a module of another type;
    // computeODF() then reports an error instead of computing.
    m_modelHARDI->setAcquisition(acquisition);
    m_resource = std::make_unique<ODFOpenGLResource>(m_modelHARDI.get());
    m_acquisition = acquisition;
    m_volumeRenderer = volumeRenderer;
    m_modelVolume = volumeRenderer->getModelVolume();
    // The transformation sibling is optional: without it m_transformation3D stays null, and
    // neither the matrix handler nor the initial matrices are set up.
    if (auto* transformation = dynamic_cast<VisSubModuleTransformation*>(
            module->getVisSubModule(VisSubModuleTransformation::SUB_MODULE_NAME)))
        m_transformation3D = transformation->getModel3DTransformation();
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
    if (m_transformation3D != nullptr)
    {
        m_eventHandler3DTransformationToHARDI = std::make_unique<EventHandler3DTransformationToHARDI>();
        m_eventHandler3DTransformationToHARDI->setModel3DTransformation(m_transformation3D);
        m_eventHandler3DTransformationToHARDI->setRenderingSurfaceSet(m_visualizationModule->getRenderingSurfaceSet());
    }
}

void VisSubModuleHARDIBase::configure3DView()
{
    // A series without volumes has no volume model and no ray caster: no glyphs to draw.
    felnAbstractRender* renderer = m_modelHARDI && m_modelVolume != nullptr && m_visualizationModule != nullptr
                                       ? m_visualizationModule->getRenderer3D()
                                       : nullptr;
    if (renderer == nullptr)
        return;
    // Unit scale is the starting value handed to getScaleFactors().
    float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_modelVolume->getScaleFactors(scale);
    m_pass3D = std::make_unique<Renderer3DHARDIData>();
    m_pass3D->setODFOpenGLResource(m_resource.get());
    m_pass3D->setDiff_acq(m_acquisition);
    m_pass3D->setRaycastingVolumeRenderer3D(m_volumeRenderer->getRaycastingVolumeRenderer3D());
    m_pass3D->setScaleFactors(scale);
    // Gives the pass the view's present matrices, so that it need not wait for the next
    // transformation event to have valid ones.
    if (m_transformation3D != nullptr)
    {
        m_pass3D->setProjectionMatrix(m_transformation3D->getProjectionMatrix(false));
        m_pass3D->setModelViewMatrix(m_transformation3D->getModelViewMatrix(false));
    }
    // The renderer and both handlers receive plain pointers; m_pass3D keeps the ownership.
    renderer->addSubRenderer(m_pass3D.get());
    m_eventHandlerHARDI->setRenderer3DHARDIData(m_pass3D.get());
    if (m_eventHandler3DTransformationToHARDI)
        m_eventHandler3DTransformationToHARDI->setRenderer3DHARDIData(m_pass3D.get());
}

void VisSubModuleHARDIBase::createControllers()
{
    m_controllerHARDITool = std::make_unique<ControllerHARDITool>();
    m_controllerHARDITool->setModelHARDI(m_modelHARDI.get());
    m_controllerHARDITool->setModelUIStateHARDI(m_modelUIStateHARDI.get());
    MainWindow* window = m_visualizationModule->getMainWindow();
    m_controllerHARDITool->setMainWindow(window);
    // The controller still exists without a main window, but it is bound to no panel.
    if (window == nullptr)
        return;
    // Added before the menu entry, which refers to the factory by the name "UIFactoryHARDIQt" that
    // its constructor passes on; the two strings must stay equal.
    window->addUIFactory(std::make_unique<UIFactoryHARDIQt>());
    window->createMenuToolBaseUniqueAddingDialog("Diffusion", "HARDI - estimation", ControllerHARDITool::TOOL_CLASS,
                                                 "UIFactoryHARDIQt");
    // A null result leaves the controller unbound, and the destructor then skips its removal from
    // the panel.
    m_tool = dynamic_cast<ToolHARDI*>(window->getToolUniqueWindowFloat(ControllerHARDITool::TOOL_CLASS));
    // The tab is the key for this binding, and the destructor passes the same tab and controller
    // to undo it.
    if (m_tool != nullptr)
        m_tool->setController(m_visualizationModule->getVisualizationTab(), m_controllerHARDITool.get());
}
