/*
 * Builds the transformation parts of one tab and wires them together. The calls are expected in
 * stages: init creates the models, the panel controller and the event handlers, the configure
 * methods add a mouse handler per view, and the surface callbacks push the first matrices and
 * attach that handler. Later stages do nothing while m_Models is null, so this pointer tells
 * whether init succeeded. The parts refer to each other by raw pointers and are owned here, which
 * makes the order of destruction matter.
 */
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"

#include "modules/visualization/submodules/transformation/ControllerMouseHandler2DTransformations.h"
#include "modules/visualization/submodules/transformation/ControllerMouseHandler3DTransformations.h"
#include "modules/visualization/submodules/transformation/ControllerToolTransformation.h"
#include "modules/visualization/submodules/transformation/EventHandler2DTransformations.h"
#include "modules/visualization/submodules/transformation/EventHandler3DTransformations.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model2DTransformationUIState.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/transformation/ToolTransformation.h"
#include "modules/visualization/submodules/transformation/UIFactoryTransformationQt.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <iostream>

namespace
{
// The name has to equal the one UIFactoryTransformationQt::createTool compares with; name and tab
// together are also the key under which the tool is looked up after its creation.
const char* const TOOL_CLASS = "ToolTransformation";
const char* const TOOL_TAB = "Exploration";
} // namespace

// Keeps the three models in one block, so that the destructor can hand them on together and they
// can outlive this object.
struct VisSubModuleTransformation::OwnedModels
{
    std::unique_ptr<Model2DTransformation> model2D;
    std::unique_ptr<Model2DTransformationUIState> uiState;
    std::unique_ptr<Model3DTransformation> model3D;
};

VisSubModuleTransformation::VisSubModuleTransformation(std::string name) : VisualizationSubModule(std::move(name)) {}

// Takes things down from the users to the used: the controller leaves the panel before it is
// deleted, and the event handlers go before the models and mouse handlers they were given pointers
// to. The mouse handlers are members and follow after this body.
VisSubModuleTransformation::~VisSubModuleTransformation()
{
    // m_Module is null when init never ran, and m_Tool when no panel was found; there is then no
    // binding to undo.
    MainWindow* window = m_Module != nullptr ? m_Module->getMainWindow() : nullptr;
    if (m_Tool != nullptr && m_Controller && window != nullptr)
        m_Tool->removeController(m_Module->getVisualizationTab(), m_Controller.get());
    m_Controller.reset();
    m_EventHandler2D.reset();
    m_EventHandler3D.reset();
    if (m_Models)
    {
        // The state manager goes with the module, before the models.
        m_Models->model3D->releaseStateManager();
        releaseWhenModuleIsGone(std::move(m_Models));
    }
}

// Null until init has built the models, as for the two getters below.
Model2DTransformation* VisSubModuleTransformation::getModel2DTransformation() const
{
    return m_Models ? m_Models->model2D.get() : nullptr;
}

Model2DTransformationUIState* VisSubModuleTransformation::getModel2DTransformationUIState() const
{
    return m_Models ? m_Models->uiState.get() : nullptr;
}

Model3DTransformation* VisSubModuleTransformation::getModel3DTransformation() const
{
    return m_Models ? m_Models->model3D.get() : nullptr;
}

ControllerMouseHandler2DTransformations* VisSubModuleTransformation::getMouseHandler2D(int view) const
{
    // An index such as -1 or 3 gives null instead of reaching outside the array.
    return view >= 0 && view < 3 ? m_Handlers2D[view].get() : nullptr;
}

// Builds once: with the models in place a further call returns at once. A call that stopped early,
// for want of the sibling or its rendering models, leaves m_Models null and can be repeated.
void VisSubModuleTransformation::init(VisualizationModule* module)
{
    if (module == nullptr || m_Models)
        return;
    m_Module = module;
    // The cast gives null both for a missing sub-module and for one of another type. The sibling
    // has to be initialized first, since its rendering models are fetched right here.
    auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
        module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME));
    if (hub == nullptr)
    {
        std::cout << "VisSubModuleTransformation::init --> VisSubModuleBaseVolumeRenderer not found!" << std::endl;
        return;
    }
    m_Model2DRendering = hub->getModel2DRendering();
    m_Model3DRendering = hub->getModel3DRendering();
    if (m_Model2DRendering == nullptr || m_Model3DRendering == nullptr)
        return;

    // The manager goes to uiState and model3D, which carry the 2D and the 3D feature; model2D
    // holds the views' matrices and gets none.
    StateManager* manager = module->getStateManager();
    m_Models = std::make_shared<OwnedModels>();
    m_Models->model2D = std::make_unique<Model2DTransformation>();
    m_Models->uiState = std::make_unique<Model2DTransformationUIState>();
    m_Models->uiState->setStateManager(manager);
    m_Models->model3D = std::make_unique<Model3DTransformation>();
    m_Models->model3D->setStateManager(manager);

    // Receives its models before it is bound on the panel, because the panel reads switches and
    // mouse mode through it.
    m_Controller = std::make_unique<ControllerToolTransformation>();
    m_Controller->setModel2DTransformation(m_Models->model2D.get());
    m_Controller->setModel2DTransformationUIState(m_Models->uiState.get());
    m_Controller->setModel3DTransformation(m_Models->model3D.get());
    if (MainWindow* window = module->getMainWindow())
    {
        // The factory is added before createTool, which needs it to build the class. If the window
        // holds no such tool under this name and tab, m_Tool stays null and the controller exists
        // unbound.
        window->addUIFactory(std::make_unique<UIFactoryTransformationQt>());
        window->createTool(TOOL_CLASS, TOOL_TAB, 0, 2, 2, 1);
        m_Tool = dynamic_cast<ToolTransformation*>(window->getTool(TOOL_CLASS, TOOL_TAB));
        if (m_Tool != nullptr)
            m_Tool->setController(module->getVisualizationTab(), m_Controller.get());
    }

    // Created with or without a main window: the configure methods use the event handlers
    // unchecked, relying on them to exist whenever m_Models does.
    RenderingSurfaceSet* views = module->getRenderingSurfaceSet();
    m_EventHandler2D = std::make_unique<EventHandler2DTransformations>();
    m_EventHandler2D->setModel2DTransformation(m_Models->model2D.get());
    m_EventHandler2D->setModel2DTransformationUIState(m_Models->uiState.get());
    m_EventHandler2D->setRenderingSurfaceSet(views);
    m_EventHandler2D->setModel2dRendering(m_Model2DRendering);
    m_EventHandler3D = std::make_unique<EventHandler3DTransformations>();
    m_EventHandler3D->setModel3DTransformation(m_Models->model3D.get());
    m_EventHandler3D->setRenderingSurfaceSet(views);
    m_EventHandler3D->setModel3dRendering(m_Model3DRendering);
}

// Runs once per tab; a second call keeps the existing handler, to which the event handler and the
// surface may already point.
void VisSubModuleTransformation::configure3DView()
{
    if (!m_Models || m_Handler3D)
        return;
    m_Handler3D = std::make_unique<ControllerMouseHandler3DTransformations>();
    m_Handler3D->setModel3DTransformation(m_Models->model3D.get());
    m_Handler3D->setRenderingSurfaceSet(m_Module->getRenderingSurfaceSet());
    // Left unset on purpose: it is read only when modeOf returns true, and otherwise the handler
    // keeps the mode it was constructed with.
    ControllerMouseHandler3DTransformations::MouseMode mode;
    if (ControllerMouseHandler3DTransformations::modeOf(m_Models->model3D->getMouseMode(), mode))
        m_Handler3D->setMouseMode(mode);
    m_EventHandler3D->setControllerMouseHandler3DTransformations(m_Handler3D.get());
}

// Expects 0, 1 or 2, because view indexes m_Handlers2D directly; the three callers pass the enum
// constants. A view that already has its handler is left alone.
void VisSubModuleTransformation::configure2DView(int view)
{
    if (!m_Models || m_Handlers2D[view])
        return;
    auto handler = std::make_unique<ControllerMouseHandler2DTransformations>(
        static_cast<ControllerMouseHandler2DTransformations::View>(view));
    handler->setModel2DTransformation(m_Models->model2D.get());
    handler->setRenderingSurfaceSet(m_Module->getRenderingSurfaceSet());
    ControllerMouseHandler2DTransformations::MouseMode mode;
    if (ControllerMouseHandler2DTransformations::modeOf(m_Models->model2D->getMouseMode(), mode))
        handler->setMouseMode(mode);
    // Each view has its own setter on the event handler. View 1, for example, goes to the coronal
    // setter and ends up in m_Handlers2D[1].
    switch (view)
    {
    case ControllerMouseHandler2DTransformations::AXIAL:
        m_EventHandler2D->setControllerMouseHandler2DTransformationsAxial(handler.get());
        break;
    case ControllerMouseHandler2DTransformations::CORONAL:
        m_EventHandler2D->setControllerMouseHandler2DTransformationsCoronal(handler.get());
        break;
    default:
        m_EventHandler2D->setControllerMouseHandler2DTransformationsSagittal(handler.get());
        break;
    }
    // Moving the unique_ptr does not move the handler itself, so the pointer handed out above
    // stays valid.
    m_Handlers2D[view] = std::move(handler);
}

void VisSubModuleTransformation::configureAxialView()
{
    configure2DView(ControllerMouseHandler2DTransformations::AXIAL);
}

void VisSubModuleTransformation::configureCoronalView()
{
    configure2DView(ControllerMouseHandler2DTransformations::CORONAL);
}

void VisSubModuleTransformation::configureSagittalView()
{
    configure2DView(ControllerMouseHandler2DTransformations::SAGITTAL);
}

// The 3D surface must already be in the set when this is called. The mouse handler is attached
// only if configure3DView ran before and the feature is active.
void VisSubModuleTransformation::on3DRenderingSurfaceCreated()
{
    if (!m_Models)
        return;
    const Model3DTransformation& model = *m_Models->model3D;
    // The first push leaves out the pre- and post-transformation.
    m_Model3DRendering->setModelViewMatrix(model.getModelViewMatrix(false));
    // Both matrices are set before the single notify, so observers find them as a matching pair.
    m_Model3DRendering->notify(m_Model3DRendering->setProjectionMatrix(model.getProjectionMatrix(false)), nullptr);
    if (model.isTransformationActivated() && m_Handler3D)
        m_Module->getRenderingSurfaceSet()->getRenderingSurface3D()->addController(m_Handler3D.get());
}

// Picks the view's matrices, its slice in the rendering model and its surface together, so that
// the code after the switch is the same for the three views. Any index other than axial or coronal
// is taken as sagittal.
void VisSubModuleTransformation::on2DRenderingSurfaceCreated(int view)
{
    if (!m_Models)
        return;
    Model2DTransformation& model = *m_Models->model2D;
    RenderingSurfaceSet* views = m_Module->getRenderingSurfaceSet();
    Model2DTransformation::TransformationData* data = nullptr;
    Model2DRendering::SliceData* slice = nullptr;
    RenderingSurface* surface = nullptr;
    switch (view)
    {
    case ControllerMouseHandler2DTransformations::AXIAL:
        data = &model.getAxialData();
        slice = &m_Model2DRendering->getAxialData();
        surface = views->getRenderingSurfaceAxial();
        break;
    case ControllerMouseHandler2DTransformations::CORONAL:
        data = &model.getCoronalData();
        slice = &m_Model2DRendering->getCoronalData();
        surface = views->getRenderingSurfaceCoronal();
        break;
    default:
        data = &model.getSagittalData();
        slice = &m_Model2DRendering->getSagittalData();
        surface = views->getRenderingSurfaceSagittal();
        break;
    }
    slice->setModelViewMatrix(data->getModelViewMatrix());
    m_Model2DRendering->notify(slice->setProjectionMatrix(data->getProjectionMatrix()), nullptr);
    // The activation state is asked of uiState and not of the model; it is one state for the three
    // 2D views, while the handler is the view's own.
    if (m_Models->uiState->isTransformationActivated() && m_Handlers2D[view] && surface != nullptr)
        surface->addController(m_Handlers2D[view].get());
}

// This callback and the two below pass the same index as the view's configure method, so the
// handler found in m_Handlers2D is the one made for that view.
void VisSubModuleTransformation::onAxialRenderingSurfaceCreated()
{
    on2DRenderingSurfaceCreated(ControllerMouseHandler2DTransformations::AXIAL);
}

void VisSubModuleTransformation::onCoronalRenderingSurfaceCreated()
{
    on2DRenderingSurfaceCreated(ControllerMouseHandler2DTransformations::CORONAL);
}

void VisSubModuleTransformation::onSagittalRenderingSurfaceCreated()
{
    on2DRenderingSurfaceCreated(ControllerMouseHandler2DTransformations::SAGITTAL);
}
