/*
 * Forwards changes of the 2D transformation model to whatever draws or drives the slices. A matrix
 * event picks one view, copies its two matrices into the matching slice data and repaints that
 * view; a mode event goes to the mouse handlers. Activation events attach the handlers to their
 * views or detach them. Models, views and handlers are stored pointers that may be null, and the
 * parts that depend on a missing one are skipped.
 */
#include "modules/visualization/submodules/transformation/EventHandler2DTransformations.h"

#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

namespace
{
using Event2D = Model2DTransformationEvent;
constexpr Event2D SUBSCRIBED_2D[] = {Event2D::MOUSE_MODE_CHANGED, Event2D::AXIAL_CHANGED, Event2D::CORONAL_CHANGED,
                                Event2D::SAGITTAL_CHANGED};
} // namespace

void EventHandler2DTransformations::setModel2DTransformation(Model2DTransformation* model)
{
    watchModel(this, m_Model, model, SUBSCRIBED_2D);
}

void EventHandler2DTransformations::setModel2DTransformationUIState(Model2DTransformationUIState* state)
{
    // The activation is recorded below without attaching anything, so if the feature is already
    // active, updateRenderingSurfaceController has to be called once the views and handlers are
    // stored.
    watchModel(this, m_UIState, state, {Model2DTransformationUIStateEvent::STATE_CHANGED});
    if (state != nullptr)
        m_LastActivated = state->isTransformationActivated();
}

void EventHandler2DTransformations::setMouseMode(ControllerMouseHandler2DTransformations::MouseMode mode)
{
    for (ControllerMouseHandler2DTransformations* handler : {m_Axial, m_Coronal, m_Sagittal})
        if (handler != nullptr)
            handler->setMouseMode(mode);
}

void EventHandler2DTransformations::update(Model2DTransformation*, Model2DTransformationEvent event)
{
    // The code below reads the stored model, not the argument, so it needs this test.
    if (m_Model == nullptr)
        return;
    if (event == Event2D::MOUSE_MODE_CHANGED)
    {
        ControllerMouseHandler2DTransformations::MouseMode mode;
        // The mode has no initial value and may be read only after modeOf reports success.
        if (ControllerMouseHandler2DTransformations::modeOf(m_Model->getMouseMode(), mode))
            setMouseMode(mode);
        return;
    }

    // The switch picks the source matrices, the target slice and the repaint method of one view,
    // so that the copying below is written once. The data pointer is set in every case that gets
    // past the switch, while slice stays null without a rendering model.
    Model2DTransformation::TransformationData* data = nullptr;
    Model2DRendering::SliceData* slice = nullptr;
    void (RenderingSurfaceSet::*repaint)() = nullptr;
    switch (event)
    {
    case Event2D::AXIAL_CHANGED:
        data = &m_Model->getAxialData();
        slice = m_Model2DRendering != nullptr ? &m_Model2DRendering->getAxialData() : nullptr;
        repaint = &RenderingSurfaceSet::updateAxialRendering;
        break;
    case Event2D::CORONAL_CHANGED:
        data = &m_Model->getCoronalData();
        slice = m_Model2DRendering != nullptr ? &m_Model2DRendering->getCoronalData() : nullptr;
        repaint = &RenderingSurfaceSet::updateCoronalRendering;
        break;
    case Event2D::SAGITTAL_CHANGED:
        data = &m_Model->getSagittalData();
        slice = m_Model2DRendering != nullptr ? &m_Model2DRendering->getSagittalData() : nullptr;
        repaint = &RenderingSurfaceSet::updateSagittalRendering;
        break;
    default:
        return;
    }
    if (slice != nullptr)
    {
        // The model-view matrix goes in first without a notification. The one sent after the
        // projection then lets observers read two matrices that belong together, since the
        // projection's depth range is fitted to this model-view matrix.
        slice->setModelViewMatrix(data->getModelViewMatrix());
        m_Model2DRendering->notify(slice->setProjectionMatrix(data->getProjectionMatrix()), nullptr);
    }
    // Repaints even when there is no rendering model to receive the matrices.
    if (m_Views != nullptr)
        (m_Views->*repaint)();
}

void EventHandler2DTransformations::update(Model2DTransformationUIState*, Model2DTransformationUIStateEvent event)
{
    if (event != Model2DTransformationUIStateEvent::STATE_CHANGED || m_UIState == nullptr)
        return;
    const bool activated = m_UIState->isTransformationActivated();
    // STATE_CHANGED also reports enabling and disabling. Comparing with the last activation keeps
    // such events from attaching or detaching the handlers again.
    if (activated == m_LastActivated)
        return;
    m_LastActivated = activated;
    updateRenderingSurfaceController();
}

void EventHandler2DTransformations::updateRenderingSurfaceController()
{
    if (m_Views == nullptr || m_Model == nullptr)
        return;
    // A missing UI state counts as inactive, so the handlers are then detached.
    const bool attach = m_UIState != nullptr && m_UIState->isTransformationActivated();
    const std::pair<ControllerMouseHandler2DTransformations*, RenderingSurface*> pairs[] = {
        {m_Axial, m_Views->getRenderingSurfaceAxial()},
        {m_Coronal, m_Views->getRenderingSurfaceCoronal()},
        {m_Sagittal, m_Views->getRenderingSurfaceSagittal()}};
    for (const auto& [handler, view] : pairs)
    {
        // A view or handler that is absent is passed over without holding up the other two pairs.
        if (handler == nullptr || view == nullptr)
            continue;
        if (attach)
            view->addController(handler);
        else
            view->removeController(handler);
    }
}
