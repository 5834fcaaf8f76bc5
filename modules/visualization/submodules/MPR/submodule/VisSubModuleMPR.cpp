/*
 * Builds the oblique reformatting of a module around one ModelMPR and takes it down again. init
 * looks up sibling sub-modules by name and borrows their models, so they must be in place before
 * it runs; it then creates the passes, the handlers and the controller, and binds the controller
 * to the panel. These parts hold raw pointers to the model and to each other, which is why the
 * destructor follows a fixed order. When init stops early, the later members stay null and the
 * getters return null.
 */
#include "modules/visualization/submodules/MPR/submodule/VisSubModuleMPR.h"

#include "modules/visualization/submodules/MPR/Controller2DMPRToolTab.h"
#include "modules/visualization/submodules/MPR/ControllerMouseHandlerMPR2D.h"
#include "modules/visualization/submodules/MPR/ControllerMouseHandlerMPR3D.h"
#include "modules/visualization/submodules/MPR/EventHandler2DTransformationToMPR.h"
#include "modules/visualization/submodules/MPR/EventHandlerMPR.h"
#include "modules/visualization/submodules/MPR/MPRRenderer2D.h"
#include "modules/visualization/submodules/MPR/ModelMPR.h"
#include "modules/visualization/submodules/MPR/ToolMPR.h"
#include "modules/visualization/submodules/MPR/UIFactoryMPRQt.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/felnAbstractRender.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/visualization/ViewPassRelease.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <iostream>

namespace
{
const char* const TOOL_CLASS = "ToolMPR";
const char* const TOOL_TAB = "Exploration";

// A sub-module that is absent or of another type gives null through the cast, so callers must test
// the result.
VisSubModuleBaseVolumeRenderer* hubOf(VisualizationModule& module)
{
    return dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
        module.getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME));
}
} // namespace

VisSubModuleMPRBase::VisSubModuleMPRBase() : VisualizationSubModule(SUB_MODULE_NAME) {}

VisSubModuleMPRBase::~VisSubModuleMPRBase()
{
    // The panel holds a raw pointer to the controller under this tab, so it has to let go before
    // the controller is deleted.
    if (m_Tool != nullptr && m_Controller && m_Module != nullptr)
        m_Tool->removeController(m_Module->getVisualizationTab(), m_Controller.get());
    // Everything that observes the model leaves it first.
    m_Controller.reset();
    m_EventHandlerMPR.reset();
    m_EventHandler2D.reset();
    m_Handler3D.reset();
    for (auto& handler : m_Handlers)
        handler.reset();
    // The handlers reset above hold raw pointers to these passes, so the passes go after them. The
    // cast needs the axial, coronal and sagittal view constants to be consecutive, in the order of
    // m_Renderers: index 2 becomes VIEW_AXIAL + 2, the sagittal view.
    for (int view = 0; view < 3; ++view)
        deletePassIn(m_Module, static_cast<VisualizationModule::View>(VisualizationModule::VIEW_AXIAL + view),
                         m_Renderers[view]);
    if (m_Model)
    {
        // The slice model and the state manager may go before the model does.
        m_Model->release();
        // The move leaves m_Model empty and turns sole ownership into a shared_ptr that can
        // outlive this object.
        releaseWhenModuleIsGone(std::shared_ptr<ModelMPR>(std::move(m_Model)));
    }
}

MPRRenderer2D* VisSubModuleMPRBase::getRenderer2D(int view) const
{
    // An index outside 0 to 2, such as -1 or 3, gives null instead of reading past the array.
    return view >= 0 && view < 3 ? m_Renderers[view].get() : nullptr;
}

ControllerMouseHandlerMPR2D* VisSubModuleMPRBase::getMouseHandler2D(int view) const
{
    return view >= 0 && view < 3 ? m_Handlers[view].get() : nullptr;
}

void VisSubModuleMPRBase::saveWorkSesseion(std::string directory)
{
    std::cout << "VisSubModuleMPR::saveWorkSesseion --> Not implemented! " << directory << std::endl;
}

void VisSubModuleMPRBase::loadWorkSesseion(std::string directory)
{
    std::cout << "VisSubModuleMPR::loadWorkSesseion --> Not implemented! " << directory << std::endl;
}

void VisSubModuleMPRBase::init(VisualizationModule* module)
{
    // An existing model marks init as done, so a second call cannot add the passes twice. The
    // model is created before the checks below, so this also holds after an early return.
    if (module == nullptr || m_Model)
        return;
    m_Module = module;
    m_Model = std::make_unique<ModelMPR>();
    // The 3D view and at least one 2D view are required; single missing 2D views are skipped later
    // by setup2DView.
    if (module->getRenderer3D() == nullptr ||
        (module->getRendererAxial() == nullptr && module->getRendererCoronal() == nullptr &&
         module->getRendererSagittal() == nullptr))
        return;

    if (auto* transformation = dynamic_cast<VisSubModuleTransformation*>(
            module->getVisSubModule(VisSubModuleTransformation::SUB_MODULE_NAME)))
    {
        m_Model2DTransformation = transformation->getModel2DTransformation();
        m_Model3DTransformation = transformation->getModel3DTransformation();
    }
    if (auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(
            module->getVisSubModule(VisSubModule2D3DSlicingBase::SUB_MODULE_NAME)))
    {
        m_Model2DSlice = slicing->getModel2DSlice();
        m_Model3DClipping = slicing->getModel3DClipping();
    }
    // Only the two 2D models are mandatory, as setup2DView dereferences the transformation. The 3D
    // transformation and clipping models may be null and are passed on as they are.
    if (m_Model2DTransformation == nullptr || m_Model2DSlice == nullptr)
    {
        std::cout << "VisSubModuleMPR::init --> slice or transformation models not found!" << std::endl;
        return;
    }

    // The model is filled before any handler receives it, and the passes are made before the relay
    // below takes their pointers.
    initModelMPR();
    setup3DView();
    for (int view = 0; view < 3; ++view)
        setup2DView(view);

    m_EventHandler2D = std::make_unique<EventHandler2DTransformationToMPR>();
    m_EventHandler2D->setModel2DTransformation(m_Model2DTransformation);
    // For a view the module lacks, this pointer is null.
    m_EventHandler2D->setRendererMPRAxial(m_Renderers[0].get());
    m_EventHandler2D->setRendererMPRCoronal(m_Renderers[1].get());
    m_EventHandler2D->setRendererMPRSagittal(m_Renderers[2].get());

    m_EventHandlerMPR = std::make_unique<EventHandlerMPR>();
    m_EventHandlerMPR->setModelMPR(m_Model.get());
    m_EventHandlerMPR->setModel3DTransformation(m_Model3DTransformation);

    m_Controller = std::make_unique<Controller2DMPRToolTab>();
    m_Controller->setModelMPR(m_Model.get());
    m_Controller->setModel2DTransformation(m_Model2DTransformation);
    m_Controller->setModel3DClipping(m_Model3DClipping);
    if (MainWindow* window = module->getMainWindow())
    {
        // The factory has to be registered before createTool, since it is what turns the class
        // name "ToolMPR" into a QToolMPR.
        window->addUIFactory(std::make_unique<UIFactoryMPRQt>());
        window->createTool(TOOL_CLASS, TOOL_TAB, 0, 4, 2, 1);
        // If the tool is not found or has another type, the controller still exists but is bound
        // to no panel, and the destructor skips the removal.
        m_Tool = dynamic_cast<ToolMPR*>(window->getTool(TOOL_CLASS, TOOL_TAB));
        if (m_Tool != nullptr)
            m_Tool->setController(module->getVisualizationTab(), m_Controller.get());
    }
}

void VisSubModuleMPRBase::initModelMPR()
{
    ModelMPR& model = *m_Model;
    // These zeros reach the model unchanged when there is no volume renderer sub-module or it has
    // no volume model.
    float scaleFactors[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float phyScale[3] = {0.0f, 0.0f, 0.0f};
    VisSubModuleBaseVolumeRenderer* hub = hubOf(*m_Module);
    if (ModelVolume* volume = hub != nullptr ? hub->getModelVolume() : nullptr)
    {
        volume->getScaleFactors(scaleFactors);
        volume->getPhyScale(phyScale);
    }
    model.setStateManager(m_Module->getStateManager());
    model.setModel2Dtransformation(m_Model2DTransformation);
    model.setModel2DSlice(m_Model2DSlice);
    model.setPhyScale(phyScale);
    model.setScaleFactors(scaleFactors);
}

void VisSubModuleMPRBase::setup3DView()
{
    if (m_Module->getRenderer3D() == nullptr)
        return;
    VisSubModuleBaseVolumeRenderer* hub = hubOf(*m_Module);
    m_Handler3D = std::make_unique<ControllerMouseHandlerMPR3D<BaseRaycastingVolumeRenderer3D>>(m_Model.get());
    // The handler is made even without the volume renderer sub-module; its ray caster is then
    // null.
    m_Handler3D->setRaycastingVolumeRenderer3D(hub != nullptr ? hub->getRaycastingVolumeRenderer3D() : nullptr);
    m_Handler3D->setRenderingSurfaceSet(m_Module->getRenderingSurfaceSet());
}

// Handles one view: 0 axial, 1 coronal, 2 sagittal. A missing view leaves its pass and handler
// null. The cast to MPRRenderer2D::View relies on that enum using the same numbering.
void VisSubModuleMPRBase::setup2DView(int view)
{
    felnAbstractRender* renderer = view == 0   ? m_Module->getRendererAxial()
                                   : view == 1 ? m_Module->getRendererCoronal()
                                               : m_Module->getRendererSagittal();
    if (renderer == nullptr)
        return;
    const Model2DTransformation::TransformationData& data = view == 0   ? m_Model2DTransformation->getAxialData()
                                                            : view == 1 ? m_Model2DTransformation->getCoronalData()
                                                                        : m_Model2DTransformation->getSagittalData();
    auto pass = std::make_unique<MPRRenderer2D>(static_cast<MPRRenderer2D::View>(view));
    // The model-view matrix is applied first, then the projection. This gives the pass a matrix
    // from the start, before m_EventHandler2D has relayed any change.
    pass->setMVPMatrix(data.getProjectionMatrix() * data.getModelViewMatrix());
    // The renderer receives a plain pointer; ownership stays here and ends up in m_Renderers.
    renderer->addSubRenderer(pass.get());
    auto handler = std::make_unique<ControllerMouseHandlerMPR2D>();
    handler->setModelMPR(m_Model.get());
    handler->setRenderer(pass.get());
    handler->setRenderingSurfaceSet(m_Module->getRenderingSurfaceSet());
    // Moving a unique_ptr does not move the object, so the pointers already given to the renderer
    // and the handler stay valid.
    m_Renderers[view] = std::move(pass);
    m_Handlers[view] = std::move(handler);
}
