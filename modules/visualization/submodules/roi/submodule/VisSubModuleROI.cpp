/*
 * Assembles region-of-interest drawing for one visualization module and takes it apart again. The
 * build step requires a diffusion model, borrows the slice and transformation models of
 * neighbouring submodules, and then creates the ROI model, a render pass and controller per 2D
 * view, the tool tab controller and the event handlers. That order matters, because each stage
 * hands raw pointers to objects made earlier on to the next. Destruction therefore detaches from
 * the tool and the views first, then frees the users before what they point to, with the model
 * last.
 */
#include "modules/visualization/submodules/roi/submodule/VisSubModuleROI.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/controllers/ToolTractography.h"
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "modules/visualization/submodules/roi/controllers/ControllerROIToolTab.h"
#include "modules/visualization/submodules/roi/controllers/EventHandlersROI.h"
#include "modules/visualization/submodules/roi/drawing/Controller2DViewROI.h"
#include "modules/visualization/submodules/roi/drawing/ROIRenderer2D.h"
#include "modules/visualization/submodules/roi/model/ModelROI.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "renderer/RenderingSurface.h"
#include "renderer/felnAbstractRender.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <iostream>

namespace
{
// These numbers index m_passes and m_viewControllers and are cast to Controller2DViewROI::View, so
// they must agree with that enum. They differ from ModelROI::roi_plane, where sagittal is 1,
// coronal 2 and axial 3.
constexpr int AXIAL = 0;
constexpr int CORONAL = 1;
constexpr int SAGITTAL = 2;

// Any value other than AXIAL and CORONAL counts as sagittal.
VisualizationModule::View moduleView(int view)
{
    return view == AXIAL     ? VisualizationModule::VIEW_AXIAL
           : view == CORONAL ? VisualizationModule::VIEW_CORONAL
                             : VisualizationModule::VIEW_SAGITTAL;
}
} // namespace

VisSubModuleROIBase::VisSubModuleROIBase() : VisualizationSubModule(SUB_MODULE_NAME) {}

// Also copes with a build that stopped early: the module, tool, controller, passes and model are
// each tested before they are used.
VisSubModuleROIBase::~VisSubModuleROIBase()
{
    VisualizationTab* tab = m_module != nullptr ? m_module->getVisualizationTab() : nullptr;
    if (m_tool != nullptr && m_controller)
        m_tool->removeController(tab, m_controller.get());
    // The views outlive the module: no drawing controller may stay attached.
    if (m_controller)
        m_controller->controllerROIchangePertinence(false);
    // These three handlers hold raw pointers to the passes, and the diffusion one also to the tool
    // tab controller, so they go first. The controller in turn points to m_handlerROI and the view
    // controllers and must go before them.
    m_handlerTransformation.reset();
    m_handlerSlices.reset();
    m_handlerDTI.reset();
    m_controller.reset();
    m_handlerROI.reset();
    for (auto& controller : m_viewControllers)
        controller.reset();
    for (int view = 0; view < 3; ++view)
    {
        // An initialised pass is destroyed with its own surface's rendering context current, so
        // that what it holds there is released in the right context. A pass that was never
        // initialised needs no context.
        RenderingSurface* surface = m_module != nullptr ? m_module->getRenderingSurface(moduleView(view)) : nullptr;
        if (m_passes[view] && m_passes[view]->isInitialized() && surface != nullptr)
            surface->setRenderingContext();
        m_passes[view].reset();
    }
    if (m_model)
    {
        // release() cuts the model off from the state manager and the slice and transformation
        // models, because the model may outlive them: its ownership moves on to
        // releaseWhenModuleIsGone instead of ending here.
        m_model->release();
        releaseWhenModuleIsGone(std::move(m_model));
    }
}

// Does nothing more than keep the pointer for a null module, and creates no ROI object when the
// diffusion model or the acquisition is absent. The neighbouring submodules are looked up by name
// here, so they must already be in the module.
void VisSubModuleROIBase::build(VisualizationModule* module, felnDiffAcquisition* acquisition)
{
    m_module = module;
    if (module == nullptr)
        return;
    auto* dti = dynamic_cast<VisSubModuleDTIBase*>(module->getVisSubModule(VisSubModuleDTIBase::SUB_MODULE_NAME));
    m_modelDTI = dti != nullptr ? dti->getModelDTI() : nullptr;
    if (m_modelDTI == nullptr || acquisition == nullptr)
    {
        std::cout << "VisSubModuleROI::init --> No DTI feature for this series: no ROI feature either!" << std::endl;
        return;
    }
    // The transformation and slicing submodules are optional, unlike the diffusion one: without
    // them setupView starts at slice 0 or leaves the pass its own matrices.
    if (auto* transformation = dynamic_cast<VisSubModuleTransformation*>(
            module->getVisSubModule(VisSubModuleTransformation::SUB_MODULE_NAME)))
        m_transformation = transformation->getModel2DTransformation();
    if (auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(
            module->getVisSubModule(VisSubModule2D3DSlicingBase::SUB_MODULE_NAME)))
        m_slices = slicing->getModel2DSlice();
    m_surfaces = module->getRenderingSurfaceSet();

    // The model comes first since the views take its pointer; the tool tab controller needs the
    // views, and the handlers need all of them.
    setupModel(acquisition);
    setupView(AXIAL);
    setupView(CORONAL);
    setupView(SAGITTAL);
    setupTooltabController();
    setupEventHandler();
}

void VisSubModuleROIBase::setupModel(felnDiffAcquisition* acquisition)
{
    // A shared pointer is used because the destructor passes the model on; the controllers and
    // handlers get only the raw pointer.
    m_model = std::make_shared<ModelROI>();
    m_model->setDataAcquisition(acquisition->getDimensions(0), acquisition->getDimensions(1),
                                acquisition->getDimensions(2), acquisition->getPixelSpacing(0),
                                acquisition->getPixelSpacing(1), acquisition->getPixelSpacing(2),
                                acquisition->getPatientID());
    m_model->setModel2DSlice(m_slices);
    m_model->setModel2DTransformation(m_transformation);
    // This registers the feature "ROI", so it comes after the volume's geometry and the slice and
    // transformation models are in place.
    m_model->setStateManager(m_module->getStateManager());
    // With the window set, ModelROI::load can ask the user whether to go on when a file's
    // dimensions differ.
    m_model->setMainWindow(m_module->getMainWindow());
}

// Creates the pass and the controller of one view and gives the pass its starting state, since the
// handlers that follow slice and transformation changes are made only later.
void VisSubModuleROIBase::setupView(int view)
{
    felnAbstractRender* renderer = view == AXIAL     ? m_module->getRendererAxial()
                                   : view == CORONAL ? m_module->getRendererCoronal()
                                                     : m_module->getRendererSagittal();
    // A view without a renderer gets neither pass nor controller. Its two slots stay empty, and
    // the later setup steps hand on null for them.
    if (renderer == nullptr)
        return;
    auto pass = std::make_unique<ROIRenderer2D>();
    std::uint16_t slice = 0;
    if (m_slices != nullptr)
        slice = view == AXIAL     ? m_slices->getAxialSlice(Model2DSlice::VIEW_ORDER)
                : view == CORONAL ? m_slices->getCoronalSlice(Model2DSlice::VIEW_ORDER)
                                  : m_slices->getSagittalSlice(Model2DSlice::VIEW_ORDER);
    pass->setCurrentSlice(slice);
    std::cout << (view == AXIAL     ? "VisSubModuleROI::setupAxialView "
                  : view == CORONAL ? "VisSubModuleROI::setupCoronalView "
                                    : "VisSubModuleROI::setupSagittalView ")
              << slice << "slice" << std::endl;
    // No bundle is edited while modules are built.
    pass->setCurrentTractID(-1);
    if (m_transformation != nullptr)
    {
        Model2DTransformation::TransformationData& data = view == AXIAL     ? m_transformation->getAxialData()
                                                          : view == CORONAL ? m_transformation->getCoronalData()
                                                                            : m_transformation->getSagittalData();
        pass->setModelViewMatrix(data.getModelViewMatrix());
        pass->setProjectionMatrix(data.getProjectionMatrix());
    }
    // The renderer gets a raw pointer while m_passes becomes the owner below. Moving the
    // unique_ptr does not move the pass itself, so the pointers given out here stay valid.
    renderer->addSubRenderer(pass.get());
    auto controller = std::make_unique<Controller2DViewROI>(static_cast<Controller2DViewROI::View>(view));
    controller->setRenderingSurfaceSet(m_surfaces);
    controller->setModelROI(m_model.get());
    controller->setRoiRenderer2D(pass.get());
    m_passes[view] = std::move(pass);
    m_viewControllers[view] = std::move(controller);
}

// Needs the three view controllers from setupView. The controller is complete even without a main
// window; it is then just not attached to a tool.
void VisSubModuleROIBase::setupTooltabController()
{
    m_controller = std::make_unique<ControllerROIToolTab>();
    m_controller->set2DViewControllerROIAxial(m_viewControllers[AXIAL].get());
    m_controller->set2DViewControllerROICoronal(m_viewControllers[CORONAL].get());
    m_controller->set2DViewControllerROISagittal(m_viewControllers[SAGITTAL].get());
    m_controller->set3DViewControllerROI(m_controller3D.get());
    m_controller->setModelDTI(m_modelDTI);
    m_controller->setRenderingSurfaceSet(m_surfaces);
    m_controller->setMainWindow(m_module->getMainWindow());
    m_controller->setModelROI(m_model.get());
    MainWindow* window = m_module->getMainWindow();
    if (window == nullptr)
        return;
    // The tool belongs to the window and is only borrowed. If it is not found or has another type,
    // m_tool is null and the destructor has nothing to detach.
    m_tool = dynamic_cast<ToolTractography*>(window->getToolUniqueWindowFloat(ControllerROIToolTab::TOOL_CLASS_NAME));
    // The controller is registered under this module's tab; the destructor removes it with the
    // same tab and controller.
    if (m_tool != nullptr)
        m_tool->setController(m_module->getVisualizationTab(), m_controller.get());
}

// Runs last, as the handlers connect the borrowed models with the passes, the ROI model and the
// tool tab controller, all of which must exist by now.
void VisSubModuleROIBase::setupEventHandler()
{
    m_handlerTransformation = std::make_unique<EventHandler2DTransformationToROI>();
    m_handlerTransformation->setModel2DTransformation(m_transformation);
    m_handlerTransformation->setRendererROIAxial(m_passes[AXIAL].get());
    m_handlerTransformation->setRendererROICoronal(m_passes[CORONAL].get());
    m_handlerTransformation->setRendererROISagittal(m_passes[SAGITTAL].get());

    // The only handler here that gets both the ROI model and the tool tab controller, besides the
    // passes and surfaces, so it depends on every earlier step.
    m_handlerDTI = std::make_unique<EventHandlerDTIToROI>();
    m_handlerDTI->setModelDTI(m_modelDTI);
    m_handlerDTI->setModelROI(m_model.get());
    m_handlerDTI->setControllerROIToolTab(m_controller.get());
    m_handlerDTI->setRoiRenderer2DAxial(m_passes[AXIAL].get());
    m_handlerDTI->setRoiRenderer2DSagittal(m_passes[SAGITTAL].get());
    m_handlerDTI->setRoiRenderer2DCoronal(m_passes[CORONAL].get());
    m_handlerDTI->setRenderingSurfaceSet(m_surfaces);

    m_handlerSlices = std::make_unique<EventHandlerSlice2DToROI>();
    m_handlerSlices->setModel2DSlice(m_slices);
    m_handlerSlices->setRendererAxial(m_passes[AXIAL].get());
    m_handlerSlices->setRendererCoronal(m_passes[CORONAL].get());
    m_handlerSlices->setRendererSagittal(m_passes[SAGITTAL].get());

    m_handlerROI = std::make_unique<EventHandlerROI>();
    m_handlerROI->setModelROI(m_model.get());
    m_handlerROI->setStateManager(m_module->getStateManager());
    m_handlerROI->setMainWindow(m_module->getMainWindow());
    // Requires setupTooltabController to have run, since m_controller is used without a test. The
    // controller keeps a raw pointer to the handler from here on.
    m_controller->setEventHandlerROI(m_handlerROI.get());
}
