/*
 * Passes changes of a 2D rendering model on to the three slice renderers and requests the redraws.
 * update() reads the fresh values from the model, hands them to the renderer of the affected view
 * and then asks the surfaces to draw. The renderer setters only store values, so nothing shows
 * until that request leads to a draw. Renderers and the surface set may each be null, and the
 * other part of the work still runs.
 */
#include "modules/visualization/submodules/volume_renderer/EventHandler2DRendering.h"

#include "modules/visualization/submodules/volume_renderer/BaseSliceRenderer.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

namespace
{
using Event2D = Model2DRenderingEvent;
// This list and the switch in update() have to agree: a case whose event is missing here is not
// subscribed to.
constexpr Event2D SUBSCRIBED_2D[] = {Event2D::SAGITTAL_PLANE,    Event2D::CORONAL_PLANE,    Event2D::AXIAL_PLANE,
                                Event2D::PLANE_POSITIONS,   Event2D::SAGITTAL_MATRICES, Event2D::CORONAL_MATRICES,
                                Event2D::AXIAL_MATRICES};

void sendTexCoords(Model2DRendering::SliceData& data, BaseSliceRenderer* renderer)
{
    if (renderer == nullptr)
        return;
    // The setter takes non-const references, so the corners need named variables; the renderer
    // copies them, and the array may go out of scope.
    glm::vec3 t[4];
    data.getPlaneTexCoord(t[0], t[1], t[2], t[3]);
    renderer->setPlaneTex(t[0], t[1], t[2], t[3]);
}

void sendPositions(Model2DRendering::SliceData& data, BaseSliceRenderer* renderer)
{
    if (renderer == nullptr)
        return;
    glm::vec3 p[4];
    data.getPlanePos(p[0], p[1], p[2], p[3]);
    renderer->setPlanePos(p[0], p[1], p[2], p[3]);
}

void sendMatrix(Model2DRendering::SliceData& data, BaseSliceRenderer* renderer)
{
    if (renderer != nullptr)
        renderer->setMVPMatrix(data.getProjectionMatrix() * data.getModelViewMatrix());
}
} // namespace

void EventHandler2DRendering::setModel2DRendering(Model2DRendering* model)
{
    watchModel(this, m_Model, model, SUBSCRIBED_2D);
}

void EventHandler2DRendering::update(Model2DRendering* /*model*/, Model2DRenderingEvent event)
{
    // An event that arrives with no model set is ignored, since the cases below read from m_Model.
    if (m_Model == nullptr)
        return;
    switch (event)
    {
    case Event2D::AXIAL_PLANE:
        sendTexCoords(m_Model->getAxialData(), m_Axial);
        if (m_Surfaces)
            m_Surfaces->updateAxialRendering();
        break;
    case Event2D::CORONAL_PLANE:
        sendTexCoords(m_Model->getCoronalData(), m_Coronal);
        if (m_Surfaces)
            m_Surfaces->updateCoronalRendering();
        break;
    case Event2D::SAGITTAL_PLANE:
        sendTexCoords(m_Model->getSagittalData(), m_Sagittal);
        if (m_Surfaces)
            m_Surfaces->updateSagittalRendering();
        break;
    // One event covers the corner positions of all three views, so they are all sent before the
    // single redraw request.
    case Event2D::PLANE_POSITIONS:
        sendPositions(m_Model->getAxialData(), m_Axial);
        sendPositions(m_Model->getCoronalData(), m_Coronal);
        sendPositions(m_Model->getSagittalData(), m_Sagittal);
        if (m_Surfaces)
            m_Surfaces->update2DRendering();
        break;
    case Event2D::AXIAL_MATRICES:
        sendMatrix(m_Model->getAxialData(), m_Axial);
        // A matrix change redraws through this view's own surface, whereas a plane change goes
        // through the surface set's method for the axis.
        if (m_Surfaces)
            m_Surfaces->getRenderingSurfaceAxial()->updateRendering();
        break;
    case Event2D::CORONAL_MATRICES:
        sendMatrix(m_Model->getCoronalData(), m_Coronal);
        if (m_Surfaces)
            m_Surfaces->getRenderingSurfaceCoronal()->updateRendering();
        break;
    case Event2D::SAGITTAL_MATRICES:
        sendMatrix(m_Model->getSagittalData(), m_Sagittal);
        if (m_Surfaces)
            m_Surfaces->getRenderingSurfaceSagittal()->updateRendering();
        break;
    }
}
