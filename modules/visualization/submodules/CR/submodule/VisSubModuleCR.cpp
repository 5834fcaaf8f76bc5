/*
 * Assembles the CR feature of a visualization module: two models, render passes for the 3D view
 * and up to three 2D views, the observers that feed them, and the panel controller. build checks
 * its inputs, fills the models from the acquisition and volume, then makes passes before the
 * observers that are given raw pointers to them. Sibling sub-modules are looked up by name, and a
 * missing one mostly costs just the part that depends on it. The destructor goes the other way:
 * controller, observers, passes, and the models last.
 */
#include "modules/visualization/submodules/CR/submodule/VisSubModuleCR.h"

#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/CR/panel/ControllerCRTab.h"
#include "modules/visualization/submodules/CR/panel/ToolCR.h"
#include "modules/visualization/submodules/CR/panel/UIFactoryCRQt.h"
#include "modules/visualization/submodules/CR/painting/ControllerMouseHandlerPainting.h"
#include "modules/visualization/submodules/CR/render/CRLineRenderer.h"
#include "modules/visualization/submodules/CR/render/CREventHandlers2D.h"
#include "modules/visualization/submodules/CR/render/CRRenderer2D.h"
#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"
#include "modules/visualization/submodules/CR/render/EventHandler3DTransformationToCR.h"
#include "modules/visualization/submodules/CR/render/EventHandlerCR.h"
#include "modules/visualization/submodules/CR/render/RaycastingWithCroppingShader.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/felnAbstractRender.h"
#include "shell/modules/visualization/ViewPassRelease.h"
#include "shell/framework/MainWindow.h"
#include "acquisitions/model/felnAcquisition.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <algorithm>

namespace
{
// Names the tab both for creating the tool and for fetching it again in build; the two calls must
// agree.
const char* const TOOL_TAB = "Exploration";
} // namespace

// Both models sit in one allocation, so a single shared_ptr keeps them alive together and can be
// handed on as a whole by the destructor.
struct VisSubModuleCRBase::Models
{
    ModelCR model;
    ModelCRUIState uiState;
};

VisSubModuleCRBase::VisSubModuleCRBase(std::string name) : VisualizationSubModule(std::move(name)) {}

VisSubModuleCRBase::~VisSubModuleCRBase()
{
    // The tool was given a bare controller pointer in build, so it has to drop it before the
    // controller is destroyed. m_tool is null when build returned early or found no window.
    if (m_tool != nullptr && m_controller && m_module != nullptr)
        m_tool->removeController(m_module->getVisualizationTab(), m_controller.get());
    m_controller.reset();
    // Observers leave the models before anything they feed goes.
    m_painting.reset();
    m_cropObserver.reset();
    m_transformation3D.reset();
    m_transformation2D.reset();
    m_slices.reset();
    for (auto& observer : m_lineObservers)
        observer.reset();
    // The index is added to VIEW_AXIAL, so this relies on the axial, coronal and sagittal values
    // following one another in that order.
    for (int view = 0; view < 3; ++view)
        deletePassIn(m_module, static_cast<VisualizationModule::View>(VisualizationModule::VIEW_AXIAL + view),
                         m_lines[view]);
    // The volume renderer never deletes a caster handed to it.
    deletePassIn(m_module, VisualizationModule::VIEW_3D, m_cropCaster);
    // Goes after the crop caster, which was given the mesh shader taken from this pass.
    deletePassIn(m_module, VisualizationModule::VIEW_3D, m_depthMaps);
    deletePassIn(m_module, VisualizationModule::VIEW_3D, m_stroke);
    if (m_models)
    {
        // The state manager goes with the module, before the models.
        m_models->uiState.setStateManager(nullptr);
        releaseWhenModuleIsGone(std::move(m_models));
    }
}

ModelCR* VisSubModuleCRBase::getModelCR() const
{
    // Null until build has passed its input checks. The pointer does not own the model.
    return m_models ? &m_models->model : nullptr;
}

ModelCRUIState* VisSubModuleCRBase::getModelCRUIState() const
{
    return m_models ? &m_models->uiState : nullptr;
}

CRRenderer2D* VisSubModuleCRBase::getCRRenderer2D(int view) const
{
    // Null for an index outside 0 to 2, and also for a view that got no pass in setup2DViews.
    return view >= 0 && view < 3 ? m_lines[view].get() : nullptr;
}

void VisSubModuleCRBase::setup3DView(const Setup& setup)
{
    felnAcquisition* acquisition = setup.acquisition;
    auto* volumeRenderer = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
        m_module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME));
    float scale[4];
    setup.volume->getScaleFactors(scale);

    // Has to exist before setupCropPass runs, since that takes the mesh shader from this pass.
    m_depthMaps = std::make_unique<CRRenderer3D>(scale);
    auto* transformation = dynamic_cast<VisSubModuleTransformation*>(
        m_module->getVisSubModule(VisSubModuleTransformation::SUB_MODULE_NAME));
    Model3DTransformation* model3D = transformation != nullptr ? transformation->getModel3DTransformation() : nullptr;
    if (model3D != nullptr)
    {
        // The observer that links model3D to this pass is made only later, in setupEventHandlers,
        // so the starting matrices are set here.
        m_depthMaps->setModelViewMatrix(model3D->getModelViewMatrix(false));
        m_depthMaps->setProjectionMatrix(model3D->getProjectionMatrix(false));
    }
    // The renderer gets a bare pointer; ownership stays with m_depthMaps, and the destructor
    // deletes the pass through deletePassIn.
    m_module->getRenderer3D()->addSubRenderer(m_depthMaps.get());
    // The painting stroke, drawn over the volume after the depth-map pass.
    m_stroke = std::make_unique<CRLineRenderer>();
    m_module->getRenderer3D()->addSubRenderer(m_stroke.get());

    // Manual CR: the painting handler attaches itself to the 3D view while
    // "CR_PAINTING" is on.
    m_painting = std::make_unique<ControllerMouseHandlerPainting>();
    // The handler is given pointers to the stroke pass and both models, so the destructor resets
    // it before any of these go.
    m_painting->setMainWindow(m_module->getMainWindow());
    m_painting->setLineRendererCR(m_stroke.get());
    m_painting->setModelCR(&m_models->model);
    m_painting->setModelCRUIState(&m_models->uiState);
    m_painting->setRenderingSurfaceSet(m_module->getRenderingSurfaceSet());
    m_painting->setAcq(acquisition);
    if (model3D != nullptr)
        m_painting->setModel3DTransformation(model3D);
    m_painting->setRaycastingVolumeRenderer3D(
        volumeRenderer != nullptr ? volumeRenderer->getRaycastingVolumeRenderer3D() : nullptr);
}

void VisSubModuleCRBase::setupCropPass(BaseRaycastingVolumeRenderer3D* rayCaster, felnAcquisition* acquisition,
                                       const float scale[4])
{
    // The acquisition gives its sizes one axis at a time. With 256, 256 and 180 voxels the axial
    // depth set below is 180.
    std::uint16_t dimensions[3];
    for (unsigned short axis = 0; axis < 3; ++axis)
        dimensions[axis] = acquisition->getDimensions(axis);
    m_cropCaster = std::make_unique<CropCaster>();
    m_cropCaster->setVertexShaderPath(":/raytrace_vert");
    m_cropCaster->setFragmentShaderPath(":/raytrace_crop_with_planar_clipping_frag_v2");
    m_cropCaster->setVolumeDim(dimensions);
    m_cropCaster->setAxialDepth(dimensions[2]);
    m_cropCaster->setScaleFactors(scale);
    m_cropCaster->setVolumeMeshShader(m_depthMaps->getVolumeMeshShader());

    // The observer is typed for RaycastingVolumeRenderer3D. With null or another renderer type the
    // caster still exists, but no observer is made to swap it in; a module type with a different
    // renderer can override this hook.
    auto* normal = dynamic_cast<RaycastingVolumeRenderer3D*>(rayCaster);
    if (normal == nullptr)
        return;
    m_cropObserver = std::make_unique<CropObserver>(normal, m_cropCaster.get(), m_depthMaps.get());
    m_cropObserver->setModelCR(&m_models->model);
    m_cropObserver->setModelCRUIState(&m_models->uiState);
    m_cropObserver->setRenderingSurfaceSet(m_module->getRenderingSurfaceSet());
    m_cropObserver->setModelCursor(findModelCursor());
}

ModelCursor* VisSubModuleCRBase::findModelCursor() const
{
    // A null module, a missing sibling and one of another type all end as null, so callers test a
    // single case. setupCropPass passes the null on, while build then sets no cursor reader.
    auto* cursor = dynamic_cast<VisSubModuleCursorBase*>(
        m_module != nullptr ? m_module->getVisSubModule(VisSubModuleCursorBase::SUB_MODULE_NAME) : nullptr);
    return cursor != nullptr ? cursor->getModelCursor() : nullptr;
}

void VisSubModuleCRBase::setup2DViews(const Setup& setup)
{
    // With no 2D passes made, setupEventHandlers also skips its 2D observers, through its test of
    // m_lines.
    if (!setup.lines2D)
        return;
    auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(
        m_module->getVisSubModule(VisSubModule2D3DSlicingBase::SUB_MODULE_NAME));
    Model2DSlice* slices = slicing != nullptr ? slicing->getModel2DSlice() : nullptr;
    // This order, axial, coronal, sagittal, is the index shared by the View casts, m_lines,
    // m_lineObservers and getCRRenderer2D; changing it here alone would mix up the views.
    felnAbstractRender* renderers[3] = {m_module->getRendererAxial(), m_module->getRendererCoronal(),
                                        m_module->getRendererSagittal()};
    for (int view = 0; view < 3; ++view)
    {
        // A missing view leaves both of its slots null, and the remaining views still get theirs.
        if (renderers[view] == nullptr)
            continue;
        auto pass = std::make_unique<CRRenderer2D>(static_cast<CRRenderer2D::View>(view));
        pass->setAcquisition(setup.acquisition);
        if (slices != nullptr)
        {
            // The slice observer does not exist yet, so the pass gets its starting slice here:
            // index 1, for example, takes the coronal one.
            const std::uint16_t slice = view == 0   ? slices->getAxialSlice(Model2DSlice::VIEW_ORDER)
                                        : view == 1 ? slices->getCoronalSlice(Model2DSlice::VIEW_ORDER)
                                                    : slices->getSagittalSlice(Model2DSlice::VIEW_ORDER);
            pass->setSlice(slice);
        }
        // Moving the unique_ptrs into the members below does not move the objects, so the raw
        // pointers handed out here stay valid.
        renderers[view]->addSubRenderer(pass.get());
        auto observer = std::make_unique<CREventHandler2D>(static_cast<CREventHandler2D::View>(view));
        observer->setCRRenderer2D(pass.get());
        observer->setModelCR(&m_models->model);
        // Without the UI state the observer is not tied to the panel's line switch; the rest of
        // its wiring is the same.
        if (setup.linesFollowShowLine)
            observer->setModelCRUIState(&m_models->uiState);
        observer->setRenderingSurfaceSet(m_module->getRenderingSurfaceSet());
        m_lines[view] = std::move(pass);
        m_lineObservers[view] = std::move(observer);
    }
}

void VisSubModuleCRBase::setupEventHandlers(const Setup& setup)
{
    auto* volumeRenderer = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
        m_module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME));
    float scale[4];
    setup.volume->getScaleFactors(scale);
    // A virtual hook: init calls build after construction, so a derived class's override is
    // reached. The renderer may be null here, and the hook has to cope with that.
    setupCropPass(volumeRenderer != nullptr ? volumeRenderer->getRaycastingVolumeRenderer3D() : nullptr,
                  setup.acquisition, scale);

    auto* transformation = dynamic_cast<VisSubModuleTransformation*>(
        m_module->getVisSubModule(VisSubModuleTransformation::SUB_MODULE_NAME));
    if (transformation != nullptr && transformation->getModel3DTransformation() != nullptr)
    {
        m_transformation3D = std::make_unique<EventHandler3DTransformationToCR>();
        m_transformation3D->setModel3DTransformation(transformation->getModel3DTransformation());
        m_transformation3D->setRenderCR(m_depthMaps.get());
    }
    // One 2D pass is enough for the 2D observers to be made. Views without a pass are handed over
    // as null: with only an axial pass, the coronal and sagittal pointers are null.
    const bool lines = m_lines[0] || m_lines[1] || m_lines[2];
    if (lines && transformation != nullptr && transformation->getModel2DTransformation() != nullptr)
    {
        m_transformation2D = std::make_unique<EventHandler2DTransformationToCR>();
        m_transformation2D->setModel2DTransformation(transformation->getModel2DTransformation());
        m_transformation2D->setRendererCRAxial(m_lines[0].get());
        m_transformation2D->setRendererCRCoronal(m_lines[1].get());
        m_transformation2D->setRendererCRSagittal(m_lines[2].get());
    }
    auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(
        m_module->getVisSubModule(VisSubModule2D3DSlicingBase::SUB_MODULE_NAME));
    if (lines && slicing != nullptr && slicing->getModel2DSlice() != nullptr)
    {
        m_slices = std::make_unique<EventHandlerSlice2DToCR>();
        m_slices->setModel2DSlice(slicing->getModel2DSlice());
        m_slices->setRendererAxial(m_lines[0].get());
        m_slices->setRendererCoronal(m_lines[1].get());
        m_slices->setRendererSagittal(m_lines[2].get());
    }
}

void VisSubModuleCRBase::build(VisualizationModule* module, felnAcquisition* acquisition)
{
    // Finds the volume model on the caller's behalf and keeps the other defaults of Setup. Without
    // a module or a volume-renderer sibling the volume stays null, and the overload called below
    // then builds nothing.
    Setup setup;
    setup.module = module;
    setup.acquisition = acquisition;
    if (module != nullptr)
        if (auto* volumeRenderer = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
                module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME)))
            setup.volume = volumeRenderer->getModelVolume();
    build(setup);
}

void VisSubModuleCRBase::build(const Setup& setup)
{
    VisualizationModule* module = setup.module;
    felnAcquisition* acquisition = setup.acquisition;
    ModelVolume* volume = setup.volume;
    // The setup methods use these pointers without testing them again. Returning before m_models
    // is made keeps the model getters null, which tells other features that CR was not built.
    if (module == nullptr || module->getRenderer3D() == nullptr || volume == nullptr || acquisition == nullptr)
        return;
    m_module = module;
    // The models, with the volume's geometry.
    m_models = std::make_shared<Models>();
    ModelCR& model = m_models->model;
    float scale[4];
    float halfVoxel[3];
    volume->getScaleFactors(scale);
    volume->getPhyScale(halfVoxel);
    unsigned short dimensions[3];
    float largest = 0.0f;
    for (unsigned short axis = 0; axis < 3; ++axis)
    {
        dimensions[axis] = acquisition->getDimensions(axis);
        // Keeps the longest physical edge of the volume. Dimensions 256, 256, 180 with spacings 1,
        // 1, 1.5 give edges of 256, 256 and 270, so 270 goes to setMaxPhySlice.
        largest = std::max(largest, static_cast<float>(double(dimensions[axis]) * acquisition->getPixelSpacing(axis)));
    }
    model.setMaxPhySlice(largest);
    model.setACQ(acquisition);
    model.setVolumeData(reinterpret_cast<unsigned short*>(acquisition->getImageBuffer()));
    model.setPhyScale(halfVoxel);
    model.setDIM(dimensions);
    model.setScaleFactor(scale);
    // Undone in the destructor, because the models may outlive the state manager.
    m_models->uiState.setStateManager(module->getStateManager());

    // The passes of the four views and the observers that feed them.
    setup3DView(setup);
    setup2DViews(setup);
    setupEventHandlers(setup);
    setupMoreEventHandlers();

    // The panel's controller of this tab.
    m_controller = std::make_unique<ControllerCRTab>();
    m_controller->setModelCR(&model);
    m_controller->setModelVolume(volume);
    m_controller->setModelCRUIState(&m_models->uiState);
    // Temporal points are picked where the tab's cursor is.
    if (ModelCursor* cursorModel = findModelCursor())
        m_controller->setCursorReader([cursorModel](unsigned short indices[3], float position[3]) {
                // The lambda holds a bare pointer, so the cursor model must still exist whenever
                // the controller calls it. It fills both arrays, slice indices and 3D position,
                // and reports success.
                cursorModel->getCursorPosition3DAsSliceCoordinates(indices);
                const glm::vec3 p = cursorModel->getCursorPosition3D();
                position[0] = p.x;
                position[1] = p.y;
                position[2] = p.z;
                return true;
            });
    MainWindow* window = module->getMainWindow();
    m_controller->setMainWindow(window);
    // Without a window only the panel is left out: passes, observers and controller stay in place
    // and m_tool remains null.
    if (window == nullptr)
        return;
    window->addUIFactory(std::make_unique<UIFactoryCRQt>());
    // Taking the class name from the controller keeps the tool that is created and the one fetched
    // below the same. The cell is row 0 and setup.toolColumn, two rows high and one column wide.
    const std::string toolClass = m_controller->getToolClassName();
    // A tool of the class standing on the tab already (every structural tab
    // places one) is not made again: the controller is bound to it.
    window->createTool(toolClass, TOOL_TAB, 0, setup.toolColumn, 2, 1);
    // Fetched by class and tab, so a tool placed earlier is found as well as a new one. If it is
    // not a ToolCR the cast gives null and no binding takes place.
    m_tool = dynamic_cast<ToolCR*>(window->getTool(toolClass, TOOL_TAB));
    if (m_tool != nullptr)
        m_tool->setController(module->getVisualizationTab(), m_controller.get());
}
