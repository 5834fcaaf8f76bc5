/*
 * Assembles the cursor of one visualization tab and takes it apart again. initWithAcquisition
 * borrows the slice and transformation models from sibling submodules, then creates the cursor
 * model, its mouse handlers, the panel's controller and the handlers that follow the
 * transformations. The configure methods later add one drawing pass per view and connect it to
 * those handlers, and the surface callbacks pass on the activation and shape. The existence of the
 * cursor model marks a completed initialisation: without it the later steps do nothing. The parts
 * refer to each other by raw pointers, so the order of destruction matters.
 */
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"

#include "modules/visualization/submodules/cursor/Controller2DCursorToolTab.h"
#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor2D.h"
#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor3D.h"
#include "modules/visualization/submodules/cursor/CursorRenderer2D.h"
#include "modules/visualization/submodules/cursor/CursorRenderer3D.h"
#include "modules/visualization/submodules/cursor/EventHandler2DTransformationToCursor.h"
#include "modules/visualization/submodules/cursor/EventHandler3DTransformationToCursor.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/cursor/ToolCursor.h"
#include "modules/visualization/submodules/cursor/UIFactoryCursorQt.h"
#include "modules/visualization/submodules/slicing/SliceCoordinates.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/felnAbstractRender.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/visualization/ViewPassRelease.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <iostream>

namespace
{
const char* const TOOL_CLASS = "ToolCursor";
const char* const TOOL_TAB = "Exploration";

// Returns a reference into the model, not a copy; a value other than axial or coronal selects the
// sagittal data.
Model2DTransformation::TransformationData& dataOf(Model2DTransformation& model, int view)
{
    switch (view)
    {
    case ControllerMouseHandlerCursor2D::AXIAL:
        return model.getAxialData();
    case ControllerMouseHandlerCursor2D::CORONAL:
        return model.getCoronalData();
    default:
        return model.getSagittalData();
    }
}

// May return null, which callers take to mean that the tab does not have this view.
felnAbstractRender* rendererOf(const VisualizationModule& module, int view)
{
    switch (view)
    {
    case ControllerMouseHandlerCursor2D::AXIAL:
        return module.getRendererAxial();
    case ControllerMouseHandlerCursor2D::CORONAL:
        return module.getRendererCoronal();
    default:
        return module.getRendererSagittal();
    }
}

// Relies on the module's three 2D view constants being consecutive and in the same order as the
// mouse handler's: view 2 becomes VIEW_AXIAL + 2. Reordering either enumeration would attach
// passes to the wrong view.
VisualizationModule::View viewOf(int view)
{
    return static_cast<VisualizationModule::View>(VisualizationModule::VIEW_AXIAL + view);
}
} // namespace

VisSubModuleCursorBase::VisSubModuleCursorBase() : VisualizationSubModule(SUB_MODULE_NAME) {}

// Takes the parts down from the outside in: panel, controller, handlers, drawing passes, and the
// model last, because the earlier ones hold raw pointers to the later ones.
VisSubModuleCursorBase::~VisSubModuleCursorBase()
{
    // The panel keeps a raw pointer to the controller under this tab, so the entry has to go
    // before the controller is destroyed.
    if (m_Tool != nullptr && m_Controller && m_Module != nullptr)
        m_Tool->removeController(m_Module->getVisualizationTab(), m_Controller.get());
    // Everything that listens to the model leaves it first.
    m_Controller.reset();
    m_Handler3D.reset();
    for (auto& handler : m_Handlers2D)
        handler.reset();
    m_EventHandler2D.reset();
    m_EventHandler3D.reset();
    // The mouse and transformation handlers that point to these passes are already gone at this
    // stage.
    deletePassIn(m_Module, VisualizationModule::VIEW_3D, m_Renderer3D);
    for (int view = 0; view < 3; ++view)
        deletePassIn(m_Module, viewOf(view), m_Renderers2D[view]);
    if (m_Model)
    {
        // The slice model and the state manager may go before the model does.
        m_Model->release();
        // Ownership moves into a shared pointer handed to releaseWhenModuleIsGone, so the model is
        // not destroyed directly here with the other members.
        releaseWhenModuleIsGone(std::shared_ptr<ModelCursor>(std::move(m_Model)));
    }
}

// An index outside 0..2 gives null, as does a view whose pass has not been configured yet.
CursorRenderer2D* VisSubModuleCursorBase::getCursorRenderer2D(int view) const
{
    return view >= 0 && view < 3 ? m_Renderers2D[view].get() : nullptr;
}

ControllerMouseHandlerCursor2D* VisSubModuleCursorBase::getMouseHandler2D(int view) const
{
    return view >= 0 && view < 3 ? m_Handlers2D[view].get() : nullptr;
}

// Runs to completion once at most: a second call finds the model and returns. Every check comes
// before the model is created, so a failed attempt leaves m_Model null and can be repeated.
void VisSubModuleCursorBase::initWithAcquisition(VisualizationModule* module, const std::uint16_t dimensions[3],
                                                 const double spacing[3])
{
    if (module == nullptr || m_Model)
        return;
    // One 2D view is enough to go on; the 3D view alone is not.
    if (module->getRendererAxial() == nullptr && module->getRendererCoronal() == nullptr &&
        module->getRendererSagittal() == nullptr)
        return;

    // The sibling submodules are looked up by name and must have been initialised before this one,
    // since their models are needed right here.
    if (auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(
            module->getVisSubModule(VisSubModule2D3DSlicingBase::SUB_MODULE_NAME)))
    {
        m_SliceSynchronizer = slicing->getSliceSynchronizer();
        m_Model2DSlice = slicing->getModel2DSlice();
    }
    if (auto* transformation = dynamic_cast<VisSubModuleTransformation*>(
            module->getVisSubModule(VisSubModuleTransformation::SUB_MODULE_NAME)))
    {
        m_Model2DTransformation = transformation->getModel2DTransformation();
        m_Model3DTransformation = transformation->getModel3DTransformation();
    }
    // The slice synchronizer is not part of this check; it is passed on to the mouse handlers as
    // it was found.
    if (m_Model2DSlice == nullptr || m_Model2DTransformation == nullptr || m_Model3DTransformation == nullptr)
    {
        std::cout << "VisSubModuleCursor::init --> slice or transformation models not found!" << std::endl;
        return;
    }
    float phyScale[3];
    float scaleFactors[4];
    if (!SliceCoordinates::viewScales(dimensions, spacing, phyScale, scaleFactors))
    {
        std::cout << "VisSubModuleCursor::init --> the acquisition has no extent!" << std::endl;
        return;
    }

    // m_Module is set just before the model, so wherever m_Model is non-null, m_Module can be used
    // without a check of its own.
    m_Module = module;
    m_StateManager = module->getStateManager();
    m_Model = std::make_unique<ModelCursor>();
    // Matrices are handed over by value at this point; later changes of the transformations are
    // the business of the event handlers created below.
    m_Model->setModelViewMatrix3D(m_Model3DTransformation->getModelViewMatrixOfPlacedPoints());
    m_Model->setProjectionMatrix3D(m_Model3DTransformation->getProjectionMatrix(true));
    initModelCursor(phyScale, scaleFactors);
    createControllers();

    // Without a 3D renderer this handler stays null, which configure3DView allows for. The 2D one
    // is created in every case, so configure2DView uses it unchecked.
    if (module->getRenderer3D() != nullptr)
    {
        m_EventHandler3D = std::make_unique<EventHandler3DTransformationToCursor>();
        m_EventHandler3D->setModel3DTransformation(m_Model3DTransformation);
        m_EventHandler3D->setModelCursor(m_Model.get());
    }
    m_EventHandler2D = std::make_unique<EventHandler2DTransformationToCursor>();
    m_EventHandler2D->setModel2DTransformation(m_Model2DTransformation);
    m_EventHandler2D->setModelCursor(m_Model.get());
}

// Expects the slice and transformation models to have been found. The slice model can be attached
// before the scales are known because attaching it does not recompute the position.
void VisSubModuleCursorBase::initModelCursor(const float phyScale[3], const float scaleFactors[4])
{
    ModelCursor& model = *m_Model;
    model.setModel2DSlice(m_Model2DSlice);
    model.setModelViewMatrixAxial(m_Model2DTransformation->getAxialData().getModelViewMatrix());
    model.setProjectionMatrixAxial(m_Model2DTransformation->getAxialData().getProjectionMatrix());
    model.setModelViewMatrixCoronal(m_Model2DTransformation->getCoronalData().getModelViewMatrix());
    model.setProjectionMatrixCoronal(m_Model2DTransformation->getCoronalData().getProjectionMatrix());
    model.setModelViewMatrixSagittal(m_Model2DTransformation->getSagittalData().getModelViewMatrix());
    model.setProjectionMatrixSagittal(m_Model2DTransformation->getSagittalData().getProjectionMatrix());

    model.setPhyScale(phyScale);
    model.setScaleFactors(scaleFactors);
    model.setStateManager(m_StateManager);
}

// Needs the finished cursor model, since each handler and the controller receive its raw pointer.
void VisSubModuleCursorBase::createControllers()
{
    // The volume renderer is optional: if the submodule is absent, m_RayCaster keeps its present
    // value and is passed on unchecked.
    if (auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
            m_Module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME)))
        m_RayCaster = hub->getRaycastingVolumeRenderer3D();
    RenderingSurfaceSet* views = m_Module->getRenderingSurfaceSet();

    // Created even when the tab has no 3D renderer, so configure3DView can rely on it whenever the
    // model exists.
    m_Handler3D = std::make_unique<ControllerMouseHandlerCursor3D>();
    m_Handler3D->setModelCursor(m_Model.get());
    m_Handler3D->setRenderingSurfaceSet(views);
    m_Handler3D->setSliceSynchronizer(m_SliceSynchronizer);
    m_Handler3D->setRaycastingVolumeRenderer3D(m_RayCaster);

    for (int view = 0; view < 3; ++view)
    {
        // The slot of a missing view stays null, which is why configure2DView tests the handler
        // before using it.
        if (rendererOf(*m_Module, view) == nullptr)
            continue;
        auto handler = std::make_unique<ControllerMouseHandlerCursor2D>(
            static_cast<ControllerMouseHandlerCursor2D::View>(view));
        handler->setModelCursor(m_Model.get());
        handler->setSliceSynchronizer(m_SliceSynchronizer);
        handler->setRenderingSurfaceSet(views);
        m_Handlers2D[view] = std::move(handler);
    }

    // The controller exists even without a main window; only the panel is left out then.
    m_Controller = std::make_unique<Controller2DCursorToolTab>();
    m_Controller->setModelCursor(m_Model.get());
    if (MainWindow* window = m_Module->getMainWindow())
    {
        // The factory goes in first because it is the one that can build the class named in the
        // createTool call.
        window->addUIFactory(std::make_unique<UIFactoryCursorQt>());
        window->createTool(TOOL_CLASS, TOOL_TAB, 1, 0, 1, 1);
        // Null when the window returns no tool or one of another type; the destructor then skips
        // the removal too.
        m_Tool = dynamic_cast<ToolCursor*>(window->getTool(TOOL_CLASS, TOOL_TAB));
        if (m_Tool != nullptr)
            m_Tool->setController(m_Module->getVisualizationTab(), m_Controller.get());
    }
}

// Adds the 3D pass once; a repeated call, or one before a successful initialisation, returns at
// once. The pass is fully set up and known to its handlers before the renderer receives it.
void VisSubModuleCursorBase::configure3DView()
{
    if (!m_Model || m_Renderer3D || m_Module->getRenderer3D() == nullptr)
        return;
    m_Renderer3D = std::make_unique<CursorRenderer3D>();
    m_Renderer3D->setRaycastingVolumeRenderer3D(m_RayCaster);
    m_Renderer3D->setModelViewMatrix(m_Model3DTransformation->getModelViewMatrixOfPlacedPoints());
    m_Renderer3D->setProjectionMatrix(m_Model3DTransformation->getProjectionMatrix(true));
    // The cursor may have moved since initialisation, so the pass starts from the model's current
    // point rather than the origin.
    m_Renderer3D->setCursorPosition3D(m_Model->getCursorPosition3D());
    if (m_EventHandler3D)
        m_EventHandler3D->setCursorRenderer3D(m_Renderer3D.get());
    m_Handler3D->setCursorRenderer(m_Renderer3D.get());
    m_Module->getRenderer3D()->addSubRenderer(m_Renderer3D.get());
}

// `view` indexes the arrays directly and must be 0..2, unlike in the getters, which check it.
void VisSubModuleCursorBase::configure2DView(int view)
{
    // The model is tested first because m_Module is only set once initialisation has succeeded.
    felnAbstractRender* renderer = m_Model ? rendererOf(*m_Module, view) : nullptr;
    if (renderer == nullptr || m_Renderers2D[view])
        return;
    auto pass = std::make_unique<CursorRenderer2D>();
    const Model2DTransformation::TransformationData& data = dataOf(*m_Model2DTransformation, view);
    pass->setModelViewMatrix(data.getModelViewMatrix());
    pass->setProjectionMatrix(data.getProjectionMatrix());
    pass->setEnabled(m_Model->isActivated());
    // Each 2D view draws in its own frame, so the same cursor point is converted differently for
    // each pass.
    pass->setPosition(view == ControllerMouseHandlerCursor2D::AXIAL     ? m_Model->getCursorPositionAxial()
                      : view == ControllerMouseHandlerCursor2D::CORONAL ? m_Model->getCursorPositionCoronal()
                                                                        : m_Model->getCursorPositionSagittal());
    // Tells the transformation handler which pass to keep in step with this view's matrices.
    switch (view)
    {
    case ControllerMouseHandlerCursor2D::AXIAL:
        m_EventHandler2D->setRendererCursorAxial(pass.get());
        break;
    case ControllerMouseHandlerCursor2D::CORONAL:
        m_EventHandler2D->setRendererCursorCoronal(pass.get());
        break;
    default:
        m_EventHandler2D->setRendererCursorSagittal(pass.get());
        break;
    }
    if (m_Handlers2D[view])
        m_Handlers2D[view]->setRenderer(pass.get());
    renderer->addSubRenderer(pass.get());
    // Moving the unique_ptr leaves the object at its address, so the raw pointers handed out above
    // stay valid while this member owns the pass.
    m_Renderers2D[view] = std::move(pass);
}

void VisSubModuleCursorBase::configureAxialView()
{
    configure2DView(ControllerMouseHandlerCursor2D::AXIAL);
}

void VisSubModuleCursorBase::configureCoronalView()
{
    configure2DView(ControllerMouseHandlerCursor2D::CORONAL);
}

void VisSubModuleCursorBase::configureSagittalView()
{
    configure2DView(ControllerMouseHandlerCursor2D::SAGITTAL);
}

// Passes on what configure3DView leaves out, the activation and the shape, reading both from the
// model so that changes made in between are included.
void VisSubModuleCursorBase::on3DRenderingSurfaceCreated()
{
    if (!m_Model || !m_Renderer3D)
        return;
    m_Renderer3D->setEnableCursor(m_Model->isActivated());
    m_Renderer3D->setDrawCursorType(m_Model->getDrawCursorType());
}

// Repeats the activation already set in configure2DView, as it may have changed by now, and adds
// the shape, which that method does not set. A view without a pass is skipped.
void VisSubModuleCursorBase::on2DRenderingSurfaceCreated(int view)
{
    if (!m_Model || !m_Renderers2D[view])
        return;
    m_Renderers2D[view]->setEnabled(m_Model->isActivated());
    m_Renderers2D[view]->setDrawCursorType(m_Model->getDrawCursorType());
}

void VisSubModuleCursorBase::onAxialRenderingSurfaceCreated()
{
    on2DRenderingSurfaceCreated(ControllerMouseHandlerCursor2D::AXIAL);
}

void VisSubModuleCursorBase::onCoronalRenderingSurfaceCreated()
{
    on2DRenderingSurfaceCreated(ControllerMouseHandlerCursor2D::CORONAL);
}

void VisSubModuleCursorBase::onSagittalRenderingSurfaceCreated()
{
    on2DRenderingSurfaceCreated(ControllerMouseHandlerCursor2D::SAGITTAL);
}
