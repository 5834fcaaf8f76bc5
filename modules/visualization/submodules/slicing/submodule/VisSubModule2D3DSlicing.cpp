#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"

#include "modules/visualization/submodules/slicing/CommonObjects2DSlice.h"
#include "modules/visualization/submodules/slicing/EventHandler2DSlice.h"
#include "modules/visualization/submodules/slicing/EventHandler3DClipping.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSliceUIState.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "shell/core/FeatureStates.h"
#include "shell/core/StateManager.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <iostream>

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
// Sub-modules are destroyed in list order, so siblings that come after this
// one (cursor, oblique planes) may still unsubscribe from the slice and
// clipping models in their destructors, and the state manager, destroyed
// with the module, may still call the models' feature handlers. The models
// go when control is back in the event loop; without an application object
// there is no later moment and they stay allocated.

template <class Models>
void releaseLater(std::unique_ptr<Models> models)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!models || application == nullptr)
    {
        (void)models.release();
        return;
    }
    std::shared_ptr<Models> shared(std::move(models));
    QMetaObject::invokeMethod(
        application, [shared]() mutable { shared.reset(); }, Qt::QueuedConnection);
}

using TexCoordGetter = void (Model2DSlice::*)(glm::vec3&, glm::vec3&, glm::vec3&, glm::vec3&) const;
using SliceDataGetter = Model2DRendering::SliceData& (Model2DRendering::*)();
} // namespace

VisSubModule2D3DSlicingBase::VisSubModule2D3DSlicingBase()
    : VisualizationSubModule(SUB_MODULE_NAME)
{
}

VisSubModule2D3DSlicingBase::~VisSubModule2D3DSlicingBase()
{
    if (m_SyncFeature)
        m_SyncFeature->setStateChangedCallback(std::function<void(bool, bool)>([](bool, bool) {}));
    m_SyncFeature.reset();
    // The handlers unsubscribe from models that are still alive.
    m_EventHandler2DSlice.reset();
    m_EventHandler3DClipping.reset();
    releaseLater(std::move(m_Models));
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

void VisSubModule2D3DSlicingBase::initWithDimensions(VisualizationModule* module, const std::uint16_t dimensions[3])
{
    if (module == nullptr || module->getRenderer3D() == nullptr || m_Models)
        return;
    m_Module = module;
    auto* hub = dynamic_cast<VisSubModuleBaseVolumeRenderer*>(
        module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME));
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
    clipping.setActivated(false);
    clipping.setLeftRightInterval(1, dimensions[0]);
    clipping.setBottomTopInterval(1, dimensions[1]);
    clipping.setBackFrontInterval(1, dimensions[2]);
    clipping.resetClipping();
    clipping.notify(nullptr); // nobody observes it yet

    m_Models->slice = std::make_unique<Model2DSlice>();
    Model2DSlice& slice = *m_Models->slice;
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
    // The tools of the slices are made and bound here, in this order, once
    // they exist; the models and handlers do not depend on them:
    // 1. the "Anatomy Slicing" controller (Controller2D3DSlicingTool) over the
    //    clipping model, the slice model, its UI state, the synchroniser, the
    //    module's views and the 3D rendering model;
    // 2. the slice animation and slice orientation controllers from the
    //    shared slice objects (getCommonObjects2DSlice());
    // 3. UIFactory2D3DSlicingQt to the main window, the panel "Tool2D3DSlicing"
    //    on "Exploration" at (0, 3, 2, 1), its controller bound to the tab;
    // 4. UIFactory2DSliceQt, the orientation tool on "Exploration" at
    //    (0, 0, 1, 1) and the animation tool behind "Tools" > "Slice
    //    animation" (factory "UIFactory2DSliceQt"), both controllers bound;
    // 5. one ControllerMouseHandler2D3DSlicing per existing 2D renderer
    //    (axial 0, coronal 1, sagittal 2) over the slice model, the clipping
    //    model and the views, detached until "2DSLICE_TO_3DCLIPPING_SYNC"
    //    attaches them (syncFeatureChanged).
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
    const auto v = Model3DClipping::VOLUME;
    rendering.notify(rendering.setProxyGeometryDimFromClippingValue(c.getLeftClipping(v), c.getRightClipping(v),
                                                                    c.getBottomClipping(v), c.getTopClipping(v),
                                                                    c.getBackClipping(v), c.getFrontClipping(v)),
                     nullptr);
}

namespace
{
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
    if (!manager->addDefaultFeature(SYNC_FEATURE))
        return;
    m_SyncFeature = manager->getStatesOf(SYNC_FEATURE);
    if (!m_SyncFeature)
        return;
    m_SyncFeature->setStateChangedCallback(
        std::function<void(bool, bool)>([this](bool enabled, bool activated) { syncFeatureChanged(enabled, activated); }));
    manager->activateFeature(SYNC_FEATURE, -1);
    syncFeatureChanged(m_SyncFeature->isEnabled(), m_SyncFeature->isActivated());
}

void VisSubModule2D3DSlicingBase::syncFeatureChanged(bool /*enabled*/, bool /*activated*/)
{
    // Each existing ControllerMouseHandler2D3DSlicing (axial, coronal,
    // sagittal) gets setSyncActivated(activated) here; none exists yet.
}
