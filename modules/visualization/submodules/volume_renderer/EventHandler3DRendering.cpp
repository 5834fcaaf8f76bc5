/*
 * Carries changes of the 3D model to the ray caster and then has the surface set repaint the 3D
 * view. update() either applies an event at once or, while the ray caster is uninitialised, queues
 * it; the listener from setRaycastingVolumeRenderer3D() later drains that queue through the same
 * apply(). Values are read from the model only in apply(), so a queued event delivers the latest
 * state, not the one that raised it.
 */
#include "modules/visualization/submodules/volume_renderer/EventHandler3DRendering.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

#include <algorithm>

namespace
{
using Event3D = Model3DRenderingEvent;
constexpr Event3D SUBSCRIBED_3D[] = {Event3D::PROXY_GEOMETRY, Event3D::MATRICES, Event3D::HIGHLIGHTED_SLICES,
                                Event3D::HIGHLIGHT_SWITCHED};
} // namespace

void EventHandler3DRendering::setRaycastingVolumeRenderer3D(BaseRaycastingVolumeRenderer3D* renderer)
{
    m_RayCaster = renderer;
    if (m_RayCaster == nullptr || m_RayCaster->isInitialized())
        return;
    // The ray caster may call the listener after this handler is gone. The weak pointer expires
    // with m_Alive, so it is tested before any member is read; comparing the renderer then ignores
    // a ray caster that has been replaced.
    std::weak_ptr<char> alive = m_Alive;
    m_RayCaster->addInitializationListener([this, alive, renderer]() {
        if (!alive.expired() && m_RayCaster == renderer)
            applyPending();
    });
}

void EventHandler3DRendering::setModel3DRendering(Model3DRendering* model)
{
    // Events queued for the previous model would otherwise be applied with the new model's values.
    m_Pending.clear();
    watchModel(this, m_Model, model, SUBSCRIBED_3D);
}

void EventHandler3DRendering::makeContextCurrent()
{
    if (m_Surfaces)
        m_Surfaces->getRenderingSurface3D()->setRenderingContext();
}

// Expects m_RayCaster to be set; both callers in apply() test it first.
void EventHandler3DRendering::sendHighlightedSlices()
{
    m_RayCaster->highlightAxialSlice(m_Model->getHighlightedPlaneAxial());
    m_RayCaster->highlightCoronalSlice(m_Model->getHighlightedPlaneCoronal());
    m_RayCaster->highlightSagittalSlice(m_Model->getHighlightedPlaneSagittal());
}

void EventHandler3DRendering::update(Model3DRendering* /*model*/, Model3DRenderingEvent event)
{
    if (m_Model == nullptr)
        return;
    if (m_RayCaster != nullptr && !m_RayCaster->isInitialized())
    {
        // The ray caster refuses every setting before the 3D view exists.
        // The values stay in the model; only the event has to be remembered.
        if (std::find(m_Pending.begin(), m_Pending.end(), event) == m_Pending.end())
            m_Pending.push_back(event);
        return;
    }
    // Also reached without a ray caster: apply() then skips the settings but still repaints.
    apply(event);
}

void EventHandler3DRendering::applyPending()
{
    // Emptying the member before the loop keeps the iteration valid even if an event is queued
    // meanwhile.
    const std::vector<Event3D> pending = std::move(m_Pending);
    m_Pending.clear();
    for (Event3D event : pending)
        apply(event);
}

void EventHandler3DRendering::apply(Model3DRenderingEvent event)
{
    switch (event)
    {
    case Event3D::PROXY_GEOMETRY:
    {
        makeContextCurrent();
        if (m_RayCaster)
        {
            float left, right, bottom, top, front, back;
            // All six are floats, so a swapped pair would compile unnoticed: front comes before
            // back here.
            m_Model->getProxyGeometryDim(left, right, bottom, top, front, back);
            m_RayCaster->setClippingValues(left, right, bottom, top, front, back);
        }
        break;
    }
    case Event3D::MATRICES:
        makeContextCurrent();
        if (m_RayCaster)
            m_RayCaster->setMVPMatrix(m_Model->getProjectionMatrix() * m_Model->getModelViewMatrix());
        break;
    case Event3D::HIGHLIGHTED_SLICES:
        makeContextCurrent();
        if (m_RayCaster)
            sendHighlightedSlices();
        break;
    case Event3D::HIGHLIGHT_SWITCHED:
        makeContextCurrent();
        if (m_RayCaster)
        {
            // The slice indices go along with the switch, so the ray caster has the model's
            // current ones when highlighting comes on.
            m_RayCaster->setHighlightPlanesActivated(m_Model->isHighlightedPlanesActivated());
            sendHighlightedSlices();
        }
        break;
    default:
        return;
    }
    if (m_Surfaces)
        m_Surfaces->update3DRendering();
}
