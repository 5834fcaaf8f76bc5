/*
 * Wires the diffusion tensor feature into one visualization module. build checks that the volume
 * renderer, its volume and an acquisition are present, then creates the models, the observers and
 * the controllers, in that order, since each group takes pointers to what came before. The
 * configure methods run after it: each makes the render pass of one view, adds it to that view's
 * renderer and hands its address to the observers that must reach it. The parts are joined by raw
 * pointers while this object owns them, so the destructor takes them down from the users to the
 * used.
 */
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"

#include "modules/visualization/submodules/dti/controllers/ControllerDTIStatisticsToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTIToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ToolDTI.h"
#include "modules/visualization/submodules/dti/controllers/ToolTractography.h"
#include "modules/visualization/submodules/dti/eventhandlers/EventHandlerDTI.h"
#include "modules/visualization/submodules/dti/eventhandlers/EventHandlersViewsToDTI.h"
#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/ModelUIStateDTI.h"
#include "modules/visualization/submodules/dti/panel/UIFactoryDTIQt.h"
#include "modules/visualization/submodules/dti/renderer/DTIOpenGLResource.h"
#include "modules/visualization/submodules/dti/renderer/Renderer2DDTIData.h"
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/RenderingSurface.h"
#include "renderer/felnAbstractRender.h"
#include "shell/framework/MainWindow.h"
#include "shell/framework/ProgressDialog.h"
#include "shell/modules/visualization/VisualizationModule.h"
#include "shell/modules/visualization/ViewPassRelease.h"

#include <iostream>

// Held through one shared pointer so that the whole block can be handed on when the sub-module
// dies. The heap block also keeps the addresses of the model and the display state fixed, which
// the resource, observers and controllers rely on.
struct VisSubModuleDTIBase::Models
{
    ModelDTI model;
    ModelUIStateDTI uiState;
    std::unique_ptr<ProgressDialog> progress;
};

VisSubModuleDTIBase::VisSubModuleDTIBase() : VisualizationSubModule(SUB_MODULE_NAME) {}

// The order follows who points at whom: the tools hold controllers, the statistics controller and
// the observers hold passes, the 3D pass holds the resource, and the resource holds the model.
// Resetting a member earlier than its users would leave them with a dangling pointer.
VisSubModuleDTIBase::~VisSubModuleDTIBase()
{
    // The module is null if build never ran or was given null; the tool pointers are then null
    // too, so the unbinding below is skipped.
    VisualizationTab* tab = m_module != nullptr ? m_module->getVisualizationTab() : nullptr;
    if (m_toolDTI != nullptr && m_controllerDTI)
        m_toolDTI->removeController(tab, m_controllerDTI.get());
    if (m_toolTracts != nullptr && m_controllerTracts)
        m_toolTracts->removeController(tab, m_controllerTracts.get());
    // The statistics controller has no tool of its own: it was bound to the tractography tool, so
    // that tool is asked twice, once for each controller.
    if (m_toolTracts != nullptr && m_controllerStatistics)
        m_toolTracts->removeController(tab, m_controllerStatistics.get());
    m_controllerDTI.reset();
    m_controllerTracts.reset();
    m_controllerStatistics.reset();
    m_handler2D.reset();
    m_handler3D.reset();
    m_handlerSlices.reset();
    m_handlerFibers.reset();
    m_handlerDTI.reset();
    deletePassIn(m_module, VisualizationModule::VIEW_3D, m_pass3D);
    deletePassIn(m_module, VisualizationModule::VIEW_AXIAL, m_passAxial);
    deletePassIn(m_module, VisualizationModule::VIEW_CORONAL, m_passCoronal);
    deletePassIn(m_module, VisualizationModule::VIEW_SAGITTAL, m_passSagittal);
    m_resource.reset();
    // Empty when build stopped at one of its checks, in which case there is no model to release.
    if (m_models)
    {
        // The tracker and the fibers were made in the 3D view's context.
        RenderingSurface* surface = m_module != nullptr ? m_module->getRenderingSurface(VisualizationModule::VIEW_3D)
                                                        : nullptr;
        // The context is switched only when a tracker or at least one bundle exists. This must
        // come before releaseGPUObjects, because OpenGL deletes objects in whichever context is
        // current.
        if (surface != nullptr && (m_models->model.getTracker() != nullptr || m_models->model.getFiberBundleCount() > 0))
            surface->setRenderingContext();
        m_models->model.releaseGPUObjects();
        // The model outlives this destructor but the dialog does not, so the model's raw pointer
        // to it is cleared before the dialog is destroyed.
        m_models->model.setProgressBar(nullptr);
        m_models->progress.reset();
        // The move leaves m_models empty; from here on the receiver decides how long the model and
        // display state live.
        releaseWhenModuleIsGone(std::move(m_models));
    }
}

// Null until build has passed its checks, so callers must test the result. The pointer refers into
// the shared block and gives no ownership.
ModelDTI* VisSubModuleDTIBase::getModelDTI() const
{
    return m_models ? &m_models->model : nullptr;
}

ModelUIStateDTI* VisSubModuleDTIBase::getModelUIStateDTI() const
{
    return m_models ? &m_models->uiState : nullptr;
}

// Each early return leaves m_initialized false, which turns the later configure calls into no-ops.
// The module is stored before the checks, so a set m_module alone does not mean that the feature
// exists.
void VisSubModuleDTIBase::build(VisualizationModule* module, felnDiffAcquisition* acquisition)
{
    m_module = module;
    if (module == nullptr)
        return;
    // A dynamic_cast of null gives null, so the one test below covers both an absent sibling and
    // one of another type.
    m_volumeRenderer = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
        module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME));
    if (m_volumeRenderer == nullptr)
    {
        std::cout << "VisSubModuleDTI::init --> VisSubModuleBaseVolumeRenderer not found!" << std::endl;
        return;
    }
    // A series that the volume renderer cannot show (no volumes) has nothing
    // to fit either: the feature is left out as without the sibling.
    m_volume = m_volumeRenderer->getModelVolume();
    if (m_volume == nullptr || acquisition == nullptr)
    {
        std::cout << "VisSubModuleDTI::init --> No diffusion volumes shown: no DTI feature for this series!"
                  << std::endl;
        // m_volume may stay set when only the acquisition is absent; m_initialized, not m_volume,
        // tells whether the feature was built.
        m_volumeRenderer = nullptr;
        return;
    }
    // From here build runs to its end, so a true flag lets the configure methods use
    // m_volumeRenderer, m_resource, m_handlerDTI and m_handlerFibers without a null test.
    m_initialized = true;
    m_acquisition = acquisition;
    m_models = std::make_shared<Models>();
    m_resource = std::make_unique<DTIOpenGLResource>(&m_models->model);
    m_models->model.setAcquisition(acquisition);
    // Without a main window the model simply gets no progress bar. Otherwise the dialog is owned
    // by the models block and the model only borrows it.
    if (MainWindow* window = module->getMainWindow())
    {
        m_models->progress.reset(window->createProgressDialog());
        m_models->model.setProgressBar(m_models->progress.get());
    }

    // The slicing and transformation siblings are optional, but they must already be registered
    // with the module at this point: they are looked up once, and a null result means the matching
    // observer is never created.
    if (auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(
            module->getVisSubModule(VisSubModule2D3DSlicingBase::SUB_MODULE_NAME)))
        m_slices = slicing->getModel2DSlice();
    if (auto* transformation = dynamic_cast<VisSubModuleTransformation*>(
            module->getVisSubModule(VisSubModuleTransformation::SUB_MODULE_NAME)))
    {
        m_transformation2D = transformation->getModel2DTransformation();
        m_transformation3D = transformation->getModel3DTransformation();
    }
    // These two calls come last because they read the pointers gathered above.
    createEventHandlers();
    createControllers();
}

// Connects the observers to their models and views only. No pass exists yet, so each configure
// method adds its pass later. An observer whose source model is absent stays null and is tested
// before use there.
void VisSubModuleDTIBase::createEventHandlers()
{
    RenderingSurfaceSet* views = m_module->getRenderingSurfaceSet();
    if (m_transformation2D != nullptr)
    {
        m_handler2D = std::make_unique<EventHandler2DTransformationToDTI>();
        m_handler2D->setModel2DTransformation(m_transformation2D);
    }
    m_handlerDTI = std::make_unique<EventHandlerDTI>();
    m_handlerDTI->setModelDTI(&m_models->model);
    m_handlerDTI->setModelUIStateDTI(&m_models->uiState);
    m_handlerDTI->setModelVolume(m_volume);
    m_handlerDTI->setRenderingSurfaceSet(views);
    // Unlike the transformation and slice observers, this one and m_handlerDTI depend on no
    // optional sibling and are created unconditionally.
    m_handlerFibers = std::make_unique<EventHandlerDTIFiberTracking>();
    m_handlerFibers->setModelDTI(&m_models->model);
    m_handlerFibers->setModelUIStateDTI(&m_models->uiState);
    m_handlerFibers->setRenderingSurfaceSet(views);
    if (m_transformation3D != nullptr)
    {
        m_handler3D = std::make_unique<EventHandler3DTransformationToDTI>();
        m_handler3D->setModel3DTransformation(m_transformation3D);
        m_handler3D->setRenderingSurfaceSet(views);
    }
    if (m_slices != nullptr)
    {
        m_handlerSlices = std::make_unique<EventHandlerSlice2DToDTI>();
        m_handlerSlices->setModel2DSlice(m_slices);
    }
}

// Creates the controllers first and binds them to the application's tools afterwards, so they
// exist even when there is no window to show them.
void VisSubModuleDTIBase::createControllers()
{
    RenderingSurfaceSet* views = m_module->getRenderingSurfaceSet();
    MainWindow* window = m_module->getMainWindow();
    m_controllerTracts = std::make_unique<ControllerDTITractographyToolTab>();
    m_controllerTracts->setModelDTI(&m_models->model);
    m_controllerTracts->setModelUIStateDTI(&m_models->uiState);
    m_controllerTracts->setRenderingSurfaceSet(views);
    m_controllerStatistics = std::make_unique<ControllerDTIStatisticsToolTab>();
    m_controllerStatistics->setModelDTI(&m_models->model);
    m_controllerStatistics->setRenderingSurfaceSet(views);
    m_controllerDTI = std::make_unique<ControllerDTIToolTab>();
    m_controllerDTI->setModelDTI(&m_models->model);
    m_controllerDTI->setModelUIStateDTI(&m_models->uiState);
    m_controllerDTI->setRenderingSurfaceSet(views);
    m_controllerDTI->setMainWindow(window);
    // Without a window the tool pointers stay null, and the destructor then has nothing to unbind.
    if (window == nullptr)
        return;

    // Registered ahead of the menu entries because they refer to this factory by its name.
    window->addUIFactory(std::make_unique<UIFactoryDTIQt>(window));
    window->createMenuToolBaseUniqueAddingDialog("Diffusion", "DTI - Estimation",
                                                 ControllerDTIToolTab::TOOL_CLASS_NAME, UIFactoryDTIQt::FACTORY_NAME);
    window->createMenuToolBaseUniqueAddingDialog("Diffusion", "DTI - Tractography",
                                                 ControllerDTITractographyToolTab::TOOL_CLASS_NAME,
                                                 UIFactoryDTIQt::FACTORY_NAME);
    VisualizationTab* tab = m_module->getVisualizationTab();
    // The tool is found under the class name given to its menu entry and is shared between tabs,
    // so the controller is bound together with this module's tab. The destructor passes the same
    // pair to unbind it.
    m_toolDTI = dynamic_cast<ToolDTI*>(window->getToolUniqueWindowFloat(ControllerDTIToolTab::TOOL_CLASS_NAME));
    if (m_toolDTI != nullptr)
        m_toolDTI->setController(tab, m_controllerDTI.get());
    m_toolTracts = dynamic_cast<ToolTractography*>(
        window->getToolUniqueWindowFloat(ControllerDTITractographyToolTab::TOOL_CLASS_NAME));
    if (m_toolTracts != nullptr)
    {
        m_toolTracts->setController(tab, m_controllerTracts.get());
        m_toolTracts->setController(tab, m_controllerStatistics.get());
    }
}

// Makes the 3D pass, gives it its inputs and starting matrices, then links it to the renderer and
// the observers. Does nothing if build stopped early or the module has no 3D renderer.
void VisSubModuleDTIBase::configure3DView()
{
    felnAbstractRender* renderer = m_initialized ? m_module->getRenderer3D() : nullptr;
    if (renderer == nullptr)
        return;
    float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (m_volume != nullptr)
        m_volume->getScaleFactors(scale);
    m_pass3D = std::make_unique<RendererDTIData>();
    // The controller keeps no ownership of the pass, which is why the destructor resets the
    // controllers before the passes.
    if (m_controllerStatistics)
        m_controllerStatistics->setRendererDTIData(m_pass3D.get());
    m_pass3D->setDtiOpenGLResource(m_resource.get());
    m_pass3D->setDiff_acq(m_acquisition);
    m_pass3D->setRaycastingVolumeRenderer3D(m_volumeRenderer->getRaycastingVolumeRenderer3D());
    m_pass3D->setScaleFactors(scale);
    // Sets the matrices the pass starts with; m_handler3D, created under the same condition,
    // receives the pass below to follow later transformations.
    if (m_transformation3D != nullptr)
    {
        m_pass3D->setProjectionMatrix(m_transformation3D->getProjectionMatrix(false));
        m_pass3D->setModelViewMatrix(m_transformation3D->getModelViewMatrix(false));
    }
    // Only the raw pointer is passed on: m_pass3D remains the owner.
    renderer->addSubRenderer(m_pass3D.get());
    m_handlerDTI->setRendererDTIData(m_pass3D.get());
    if (m_handler3D)
        m_handler3D->setRendererDTIData(m_pass3D.get());
    m_handlerFibers->setRendererDTIData(m_pass3D.get());
}

void VisSubModuleDTIBase::configureAxialView()
{
    configure2DView(Renderer2DDTIData::AXIAL);
}

void VisSubModuleDTIBase::configureCoronalView()
{
    configure2DView(Renderer2DDTIData::CORONAL);
}

void VisSubModuleDTIBase::configureSagittalView()
{
    configure2DView(Renderer2DDTIData::SAGITTAL);
}

// Common body of the three slice views. The view picks the renderer, the slice renderer, the
// matrices, the setters on the observers and the owning member, and these must all belong to the
// same view. Any value other than AXIAL or CORONAL is handled as sagittal, both in the choice of
// renderer and in the final branch.
void VisSubModuleDTIBase::configure2DView(int view)
{
    if (!m_initialized)
        return;
    felnAbstractRender* renderer = view == Renderer2DDTIData::AXIAL     ? m_module->getRendererAxial()
                                   : view == Renderer2DDTIData::CORONAL ? m_module->getRendererCoronal()
                                                                        : m_module->getRendererSagittal();
    if (renderer == nullptr)
        return;
    float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (m_volume != nullptr)
        m_volume->getScaleFactors(scale);
    auto pass = std::make_unique<Renderer2DDTIData>(static_cast<Renderer2DDTIData::VIEW>(view), m_acquisition, scale);
    // Taken before the unique pointer is moved into its member. The move transfers ownership but
    // leaves the object in place, so the address given to the renderer and observers stays valid.
    Renderer2DDTIData* raw = pass.get();
    if (view == Renderer2DDTIData::AXIAL)
    {
        raw->setSliceRenderer(m_volumeRenderer->getSliceRendererAxial());
        // Starting matrices come from the axial part of the shared 2D transformation; without that
        // sibling the pass keeps its own, and m_handler2D is null as well.
        if (m_transformation2D != nullptr)
        {
            raw->setModelViewMatrix(m_transformation2D->getAxialData().getModelViewMatrix());
            raw->setProjectionMatrix(m_transformation2D->getAxialData().getProjectionMatrix());
        }
        renderer->addSubRenderer(raw);
        if (m_handler2D)
            m_handler2D->setRendererDTIAxial(raw);
        m_handlerDTI->setRenderer2DDTIDataAxial(raw);
        if (m_handlerSlices)
            m_handlerSlices->setRendererAxial(raw);
        // Ownership settles here, after the links are made; the destructor later releases the pass
        // through this member with the matching view identifier.
        m_passAxial = std::move(pass);
    }
    else if (view == Renderer2DDTIData::CORONAL)
    {
        raw->setSliceRenderer(m_volumeRenderer->getSliceRendererCoronal());
        if (m_transformation2D != nullptr)
        {
            raw->setModelViewMatrix(m_transformation2D->getCoronalData().getModelViewMatrix());
            raw->setProjectionMatrix(m_transformation2D->getCoronalData().getProjectionMatrix());
        }
        renderer->addSubRenderer(raw);
        if (m_handler2D)
            m_handler2D->setRendererDTICoronal(raw);
        m_handlerDTI->setRenderer2DDTIDataCoronal(raw);
        if (m_handlerSlices)
            m_handlerSlices->setRendererCoronal(raw);
        m_passCoronal = std::move(pass);
    }
    else
    {
        raw->setSliceRenderer(m_volumeRenderer->getSliceRendererSagittal());
        if (m_transformation2D != nullptr)
        {
            raw->setModelViewMatrix(m_transformation2D->getSagittalData().getModelViewMatrix());
            raw->setProjectionMatrix(m_transformation2D->getSagittalData().getProjectionMatrix());
        }
        renderer->addSubRenderer(raw);
        if (m_handler2D)
            m_handler2D->setRendererDTISagittal(raw);
        m_handlerDTI->setRenderer2DDTIDataSagittal(raw);
        if (m_handlerSlices)
            m_handlerSlices->setRendererSagittal(raw);
        m_passSagittal = std::move(pass);
    }
}
