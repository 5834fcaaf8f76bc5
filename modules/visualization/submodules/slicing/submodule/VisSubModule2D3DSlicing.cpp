/*
 * Builds and connects the slicing part of a visualization module: it owns the clipping, slice and
 * synchronizer models and ties them to tools, mouse handlers and rendering models.
 * initWithDimensions has to run first and does its work once; it creates the models before the
 * objects that hold plain pointers to them, and teardown lets go of those objects before the
 * models. The surface callbacks push the current slice planes and clipping box to the rendering
 * models, and do nothing while there are no models. onAllRenderingSurfacesCreated registers the
 * feature whose state is passed on to the mouse handlers.
 */
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"

#include "modules/visualization/submodules/slicing/CommonObjects2DSlice.h"
#include "modules/visualization/submodules/slicing/EventHandler2DSlice.h"
#include "modules/visualization/submodules/slicing/EventHandler3DClipping.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSliceUIState.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"
#include "modules/visualization/submodules/slicing/tools/Controller2D3DSlicingTool.h"
#include "modules/visualization/submodules/slicing/tools/ControllerMouseHandler2D3DSlicing.h"
#include "modules/visualization/submodules/slicing/tools/ControllerToolSliceAnimation.h"
#include "modules/visualization/submodules/slicing/tools/ControllerToolSliceOrientation.h"
#include "modules/visualization/submodules/slicing/tools/Tool2D3DSlicing.h"
#include "modules/visualization/submodules/slicing/tools/ToolSliceAnimation.h"
#include "modules/visualization/submodules/slicing/tools/ToolSliceOrientation.h"
#include "modules/visualization/submodules/slicing/tools/UIFactory2D3DSlicingQt.h"
#include "modules/visualization/submodules/slicing/tools/UIFactory2DSliceQt.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "shell/core/FeatureStates.h"
#include "shell/core/StateManager.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <iostream>

// The declaration order matters: members are destroyed in reverse, so common, which is given
// pointers to the other four, goes first, then the synchronizer, which may still be watching the
// slice model, and the slice and clipping models go last.
struct VisSubModule2D3DSlicingBase::OwnedModels
{
    std::unique_ptr<Model3DClipping> clipping;
    std::unique_ptr<Model2DSlice> slice;
    std::unique_ptr<Model2DSliceUIState> sliceState;
    std::unique_ptr<SliceSynchronizer> synchronizer;
    std::unique_ptr<CommonObjects2DSlice> common;
};

namespace
{
const char* const TOOL_TAB = "Exploration";
const char* const SLICING_TOOL = "Tool2D3DSlicing";

using TexCoordGetter = void (Model2DSlice::*)(glm::vec3&, glm::vec3&, glm::vec3&, glm::vec3&) const;
using SliceDataGetter = Model2DRendering::SliceData& (Model2DRendering::*)();
} // namespace

VisSubModule2D3DSlicingBase::VisSubModule2D3DSlicingBase()
    : VisualizationSubModule(SUB_MODULE_NAME)
{
}

VisSubModule2D3DSlicingBase::~VisSubModule2D3DSlicingBase()
{
    // The installed callback captures this. It is replaced by an empty one before the handle is
    // dropped, so a later state change cannot reach a destroyed sub-module if the state object
    // lives on elsewhere.
    if (m_SyncFeature)
        m_SyncFeature->setStateChangedCallback(std::function<void(bool, bool)>([](bool, bool) {}));
    m_SyncFeature.reset();
    // The shared panels must never be handed this module's controllers again.
    VisualizationTab* tab = m_Module != nullptr ? m_Module->getVisualizationTab() : nullptr;
    // The tool pointer is null when the lookup in createControllerToolTab failed, and then there
    // is nothing to take back. Removal comes before the resets below, while the controller still
    // exists.
    if (m_SlicingTool != nullptr)
        m_SlicingTool->removeController(tab, m_SlicingController.get());
    if (m_OrientationTool != nullptr)
        m_OrientationTool->removeController(tab, m_OrientationController.get());
    if (m_AnimationTool != nullptr)
        m_AnimationTool->removeController(tab, m_AnimationController.get());
    // Controllers and handlers unsubscribe from models that are still alive.
    m_SlicingController.reset();
    m_OrientationController.reset();
    m_AnimationController.reset();
    m_EventHandler2DSlice.reset();
    m_EventHandler3DClipping.reset();
    // The mouse handlers are members, destroyed after this body, and hold pointers to the slice
    // and clipping models. So the models are handed on instead of deleted here; the move leaves
    // m_Models empty.
    if (m_Models)
        releaseWhenModuleIsGone(std::shared_ptr<OwnedModels>(std::move(m_Models)));
}

// 0 is axial, 1 coronal and 2 sagittal, the order in which createControllerToolTab fills the
// slots. A view without a renderer gives null, like an index out of range.
ControllerMouseHandler2D3DSlicing* VisSubModule2D3DSlicingBase::getMouseHandler(int view) const
{
    return view >= 0 && view < 3 ? m_MouseHandlers[view].get() : nullptr;
}

Model2DSlice* VisSubModule2D3DSlicingBase::getModel2DSlice() const
{
    return m_Models ? m_Models->slice.get() : nullptr;
}

Model3DClipping* VisSubModule2D3DSlicingBase::getModel3DClipping() const
{
    return m_Models ? m_Models->clipping.get() : nullptr;
}

SliceSynchronizer* VisSubModule2D3DSlicingBase::getSliceSynchronizer() const
{
    return m_Models ? m_Models->synchronizer.get() : nullptr;
}

Model2DSliceUIState* VisSubModule2D3DSlicingBase::getModel2DSliceUIState() const
{
    return m_Models ? m_Models->sliceState.get() : nullptr;
}

CommonObjects2DSlice* VisSubModule2D3DSlicingBase::getCommonObjects2DSlice() const
{
    return m_Models ? m_Models->common.get() : nullptr;
}

// A second call is refused because m_Models is already set; rebuilding would leave controllers and
// handlers pointing at deleted models.
void VisSubModule2D3DSlicingBase::initWithDimensions(VisualizationModule* module, const std::uint16_t dimensions[3])
{
    if (module == nullptr || module->getRenderer3D() == nullptr || m_Models)
        return;
    m_Module = module;
    auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
        module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME));
    // A missing base renderer is only logged: models and tools are still built, and the surface
    // callbacks check the rendering pointers for null.
    if (hub != nullptr)
    {
        m_Model3DRendering = hub->getModel3DRendering();
        m_Model2DRendering = hub->getModel2DRendering();
    }
    else
    {
        std::cout << "VisSubModule2D3DSlicing::init --> VisSubModuleBaseVolumeRenderer not found!" << std::endl;
    }

    createModel(dimensions);

    SliceSynchronizer& synchronizer = *m_Models->synchronizer;
    // The models go in before the manager: from setStateManager on, a feature change can turn
    // synchronization on, and that binds the watch to the slice model set at that time.
    synchronizer.setModel2DSlice(m_Models->slice.get());
    synchronizer.setModel3DClipping(m_Models->clipping.get());
    synchronizer.setStateManager(module->getStateManager());

    m_Models->common = std::make_unique<CommonObjects2DSlice>(
        m_Models->clipping.get(), m_Models->slice.get(), m_Models->sliceState.get(), &synchronizer,
        module->getRenderingSurfaceSet(), m_Model2DRendering, m_Model3DRendering);

    createControllerToolTab();

    m_EventHandler3DClipping = std::make_unique<EventHandler3DClipping>();
    m_EventHandler3DClipping->setModel3DClipping(m_Models->clipping.get());
    m_EventHandler3DClipping->setModel3DRendering(m_Model3DRendering);

    m_EventHandler2DSlice = std::make_unique<EventHandler2DSlice>(m_Models->common.get());
}

void VisSubModule2D3DSlicingBase::createModel(const std::uint16_t dimensions[3])
{
    StateManager* manager = m_Module->getStateManager();
    m_Models = std::make_unique<OwnedModels>();

    m_Models->clipping = std::make_unique<Model3DClipping>();
    Model3DClipping& clipping = *m_Models->clipping;
    clipping.setStateManager(manager);
    // The clipping model starts out activated. Switching it off after the manager is set lets the
    // manager deactivate the feature too; without a manager this call would change the local flag
    // alone.
    clipping.setActivated(false);
    // Positions count from 1, which the mirroring as max + 1 - position relies on. resetClipping
    // has to follow because it copies these intervals: a width of 256 gives left 1 and right 256.
    clipping.setLeftRightInterval(1, dimensions[0]);
    clipping.setBottomTopInterval(1, dimensions[1]);
    clipping.setBackFrontInterval(1, dimensions[2]);
    clipping.resetClipping();
    clipping.notify(nullptr); // nobody observes it yet

    m_Models->slice = std::make_unique<Model2DSlice>();
    Model2DSlice& slice = *m_Models->slice;
    // Axial slices count along z, coronal along y and sagittal along x, hence the reversed
    // dimension indices.
    slice.setAxialInterval(1, dimensions[2]);
    slice.setCoronalInterval(1, dimensions[1]);
    slice.setSagittalInterval(1, dimensions[0]);
    slice.resetSlices(); // not notified: nobody observes it yet

    m_Models->sliceState = std::make_unique<Model2DSliceUIState>();
    m_Models->sliceState->setStateManager(manager);
    m_Models->sliceState->setActivated(true);

    m_Models->synchronizer = std::make_unique<SliceSynchronizer>();
}

void VisSubModule2D3DSlicingBase::createControllerToolTab()
{
    RenderingSurfaceSet* views = m_Module->getRenderingSurfaceSet();
    m_SlicingController = std::make_unique<Controller2D3DSlicingTool>();
    m_SlicingController->setModel3DClipping(m_Models->clipping.get());
    m_SlicingController->setModel2DSlice(m_Models->slice.get());
    m_SlicingController->setModel2DSliceUIState(m_Models->sliceState.get());
    m_SlicingController->setSliceSynchronizer(m_Models->synchronizer.get());
    m_SlicingController->setRenderingSurfaceSet(views);
    m_SlicingController->setModel3DRendering(m_Model3DRendering);

    m_AnimationController = std::make_unique<ControllerToolSliceAnimation>(m_Models->common.get());
    m_OrientationController = std::make_unique<ControllerToolSliceOrientation>(m_Models->common.get());

    // Without a main window just the tools are left out; the controllers above and the mouse
    // handlers below are made all the same.
    if (MainWindow* window = m_Module->getMainWindow())
    {
        VisualizationTab* tab = m_Module->getVisualizationTab();
        window->addUIFactory(std::make_unique<UIFactory2D3DSlicingQt>());
        window->createTool(SLICING_TOOL, TOOL_TAB, 0, 3, 2, 1);
        // The cast gives null when the tool is missing or of another type, and the controller then
        // stays unattached.
        m_SlicingTool = dynamic_cast<Tool2D3DSlicing*>(window->getTool(SLICING_TOOL, TOOL_TAB));
        if (m_SlicingTool != nullptr)
            m_SlicingTool->setController(tab, m_SlicingController.get());

        window->addUIFactory(std::make_unique<UIFactory2DSliceQt>());
        // Each name serves both to create the tool and to find it again, so the two cannot drift
        // apart.
        const std::string orientationTool = m_OrientationController->getToolClassName();
        const std::string animationTool = m_AnimationController->getToolClassName();
        window->createTool(orientationTool, TOOL_TAB, 0, 0, 1, 1);
        window->createMenuToolBaseUniqueAddingDialog("Tools", "Slice animation", animationTool, "UIFactory2DSliceQt");
        m_OrientationTool = dynamic_cast<ToolSliceOrientation*>(window->getTool(orientationTool, TOOL_TAB));
        if (m_OrientationTool != nullptr)
            m_OrientationTool->setController(tab, m_OrientationController.get());
        m_AnimationTool = dynamic_cast<ToolSliceAnimation*>(window->getToolUniqueWindowFloat(animationTool));
        if (m_AnimationTool != nullptr)
            m_AnimationTool->setController(tab, m_AnimationController.get());
    }

    // The index is cast to View and also addresses m_MouseHandlers, so this order has to agree
    // with the enumerators of View and with getMouseHandler.
    felnAbstractRender* const renderers[3] = {m_Module->getRendererAxial(), m_Module->getRendererCoronal(),
                                              m_Module->getRendererSagittal()};
    for (int view = 0; view < 3; ++view)
    {
        if (renderers[view] == nullptr)
            continue;
        auto handler = std::make_unique<ControllerMouseHandler2D3DSlicing>(
            static_cast<ControllerMouseHandler2D3DSlicing::View>(view));
        handler->setModel2DSlice(m_Models->slice.get());
        handler->setModel3dClipping(m_Models->clipping.get());
        handler->setRenderingSurfaceSet(views);
        m_MouseHandlers[view] = std::move(handler); // detached until the feature attaches it
    }
}

void VisSubModule2D3DSlicingBase::on3DRenderingSurfaceCreated()
{
    if (!m_Models || m_Model3DRendering == nullptr)
        return;
    const Model2DSlice& slice = *m_Models->slice;
    Model3DRendering& rendering = *m_Model3DRendering;
    rendering.setHighlightedPlaneAxial(slice.getAxialSlice(Model2DSlice::VOLUME_ORDER));
    rendering.setHighlightedPlaneSagittal(slice.getSagittalSlice(Model2DSlice::VOLUME_ORDER));
    rendering.notify(rendering.setHighlightedPlaneCoronal(slice.getCoronalSlice(Model2DSlice::VOLUME_ORDER)), nullptr);

    const Model3DClipping& c = *m_Models->clipping;
    // The box is handed over in the volume frame, whatever the stored orientation. After a
    // radiological reset on 1 to 20, stored bottom 20 and top 1 come out as 21 - 20 = 1 and 21 - 1
    // = 20; left and right pass unchanged, since both frames share the x sense.
    const auto v = Model3DClipping::VOLUME;
    rendering.notify(rendering.setProxyGeometryDimFromClippingValue(c.getLeftClipping(v), c.getRightClipping(v),
                                                                    c.getBottomClipping(v), c.getTopClipping(v),
                                                                    c.getBackClipping(v), c.getFrontClipping(v)),
                     nullptr);
}

namespace
{
// One body serves the three views: the first member pointer selects which plane's corners are
// read, the second which slice data receives them. The event returned by the setter is the one
// notified.
void pushPlane(const Model2DSlice& slice, TexCoordGetter texCoords, Model2DRendering* rendering,
               SliceDataGetter data)
{
    if (rendering == nullptr)
        return;
    glm::vec3 c[4];
    (slice.*texCoords)(c[0], c[1], c[2], c[3]);
    rendering->notify((rendering->*data)().setPlaneTexCoord(c[0], c[1], c[2], c[3]), nullptr);
}
} // namespace

// m_Models is tested here because the call dereferences it; a missing rendering model is caught in
// pushPlane. The coronal and sagittal versions work the same way.
void VisSubModule2D3DSlicingBase::onAxialRenderingSurfaceCreated()
{
    if (m_Models)
        pushPlane(*m_Models->slice, &Model2DSlice::getAxialTexCoord, m_Model2DRendering, &Model2DRendering::getAxialData);
}

void VisSubModule2D3DSlicingBase::onCoronalRenderingSurfaceCreated()
{
    if (m_Models)
        pushPlane(*m_Models->slice, &Model2DSlice::getCoronalTexCoord, m_Model2DRendering,
                  &Model2DRendering::getCoronalData);
}

void VisSubModule2D3DSlicingBase::onSagittalRenderingSurfaceCreated()
{
    if (m_Models)
        pushPlane(*m_Models->slice, &Model2DSlice::getSagittalTexCoord, m_Model2DRendering,
                  &Model2DRendering::getSagittalData);
}

void VisSubModule2D3DSlicingBase::onAllRenderingSurfacesCreated()
{
    if (!m_Models)
        return;
    StateManager* manager = m_Module->getStateManager();
    // If the manager does not add the feature, no callback is installed and the mouse handlers
    // keep the state they have.
    if (!manager->addDefaultFeature(SYNC_FEATURE))
        return;
    m_SyncFeature = manager->getStatesOf(SYNC_FEATURE);
    if (!m_SyncFeature)
        return;
    // Installed before the activation below, so that this change can already arrive through it.
    m_SyncFeature->setStateChangedCallback(
        std::function<void(bool, bool)>([this](bool enabled, bool activated) { syncFeatureChanged(enabled, activated); }));
    manager->activateFeature(SYNC_FEATURE, -1);
    // Called directly as well, so the handlers get the present state even if the activation did
    // not fire the callback.
    syncFeatureChanged(m_SyncFeature->isEnabled(), m_SyncFeature->isActivated());
}

// Slots without a handler belong to views that had no renderer. The enabled flag is ignored, so
// disabling alone does not switch the handlers off.
void VisSubModule2D3DSlicingBase::syncFeatureChanged(bool /*enabled*/, bool activated)
{
    for (const auto& handler : m_MouseHandlers)
        if (handler)
            handler->setSyncActivated(activated);
}
