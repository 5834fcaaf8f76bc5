/*
 * Turns right-button presses and drags in one 2D view into cursor positions, and mirrors the
 * model's changes into that view's renderer. A mouse point goes to the model first; the position
 * to draw is then read back, and the other subscribers are notified. The view chosen at
 * construction selects the model and surface calls used throughout. Attaching to the surface needs
 * the view set, the renderer and an active cursor, so each setter tries it again.
 */
#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor2D.h"

#include "modules/visualization/submodules/cursor/CursorRenderer2D.h"
#include "renderer/MouseEvent.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"

ControllerMouseHandlerCursor2D::ControllerMouseHandlerCursor2D(View view) : m_View(view) {}

// Detaching goes through the view set and its surface, so both must still exist when an attached
// handler is destroyed.
ControllerMouseHandlerCursor2D::~ControllerMouseHandlerCursor2D()
{
    if (isAttached())
        updateRenderingSurfaceController(nullptr);
}

void ControllerMouseHandlerCursor2D::setModelCursor(ModelCursor* model)
{
    if (!subscribe(model))
        return;
    if (m_Active)
        updateRenderingSurfaceController(this);
}

void ControllerMouseHandlerCursor2D::setRenderer(CursorRenderer2D* renderer)
{
    m_Renderer = renderer;
    // The renderer takes the active flag as it stands at this moment. Set the model first, so that
    // the flag already holds the model's state; after that only a state event changes the
    // renderer's setting.
    if (renderer != nullptr)
        renderer->setEnabled(m_Active);
    if (m_Active)
        updateRenderingSurfaceController(this);
}

void ControllerMouseHandlerCursor2D::setRenderingSurfaceSet(RenderingSurfaceSet* views)
{
    m_Views = views;
    if (m_Active)
        updateRenderingSurfaceController(this);
}

RenderingSurface* ControllerMouseHandlerCursor2D::ownSurface() const
{
    if (m_Views == nullptr)
        return nullptr;
    switch (m_View)
    {
    case AXIAL:
        return m_Views->getRenderingSurfaceAxial();
    case CORONAL:
        return m_Views->getRenderingSurfaceCoronal();
    default:
        return m_Views->getRenderingSurfaceSagittal();
    }
}

void ControllerMouseHandlerCursor2D::updateRenderingSurfaceController(ControllerRenderingSurface* controller)
{
    if (m_Views == nullptr || m_Renderer == nullptr)
        return;
    // The argument serves only as a yes or no: what is added to or removed from the surface is
    // this handler.
    attachTo(ownSurface(), controller != nullptr);
}

// Needs m_Model to be set, as it is read here without a test.
glm::vec3 ControllerMouseHandlerCursor2D::drawnPosition() const
{
    switch (m_View)
    {
    case AXIAL:
        return m_Model->getCursorPositionAxial();
    case CORONAL:
        return m_Model->getCursorPositionCoronal();
    default:
        return m_Model->getCursorPositionSagittal();
    }
}

void ControllerMouseHandlerCursor2D::repaintOwnView() const
{
    if (m_Views == nullptr)
        return;
    switch (m_View)
    {
    case AXIAL:
        m_Views->updateAxialRendering();
        break;
    case CORONAL:
        m_Views->updateCoronalRendering();
        break;
    default:
        m_Views->updateSagittalRendering();
        break;
    }
}

// The callers have already checked the model, the renderer and the surface. The model converts the
// mouse point using the renderer's viewport and the surface size; reading the position back keeps
// the drawn cursor equal to what the model holds.
ModelCursorEvent ControllerMouseHandlerCursor2D::place(MouseEvent& event, RenderingSurface* surface)
{
    const int size[2] = {surface->getWidth(), surface->getHeight()};
    const int* viewport = m_Renderer->getViewport();
    ModelCursorEvent e = ModelCursorEvent::NO_EVENT;
    switch (m_View)
    {
    case AXIAL:
        e = m_Model->setCursorPositionFromAxialView(event.getPosX(), event.getPosY(), viewport, size);
        break;
    case CORONAL:
        e = m_Model->setCursorPositionFromCoronalView(event.getPosX(), event.getPosY(), viewport, size);
        break;
    default:
        e = m_Model->setCursorPositionFromSagittalView(event.getPosX(), event.getPosY(), viewport, size);
        break;
    }
    m_Renderer->setPosition(drawnPosition());
    return e;
}

void ControllerMouseHandlerCursor2D::mousePressEvent(MouseEvent& event, RenderingSurface* surface)
{
    // The focus is set before the lock is tested, so even a locked cursor lets a press select the
    // view.
    if (m_Renderer != nullptr && m_Views != nullptr)
    {
        switch (m_View)
        {
        case AXIAL:
            m_Views->setFocusAxial();
            break;
        case CORONAL:
            m_Views->setFocusCoronal();
            break;
        default:
            m_Views->setFocusSagittal();
            break;
        }
    }
    if (m_Locked)
        return;
    if (event.getMouseButton() == MouseEvent::RIGHT_BUTTON && m_Active && m_Renderer != nullptr &&
        m_Model != nullptr && surface != nullptr)
    {
        // This view's position subscription is left out of the notification because place has
        // already moved its renderer and the repaint follows below.
        const ModelCursorEvent e = place(event, surface);
        m_Model->notify(e, m_Position.id(), m_Model, e);
    }
    if (surface != nullptr)
        surface->updateRendering();
}

void ControllerMouseHandlerCursor2D::mouseMoveEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (m_Locked || event.getMouseButton() != MouseEvent::RIGHT_BUTTON || !m_Active || m_Renderer == nullptr ||
        m_Model == nullptr || surface == nullptr)
        return;
    const ModelCursorEvent e = place(event, surface);
    surface->updateRendering();
    m_Model->notify(e, m_Position.id(), m_Model, e);
}

void ControllerMouseHandlerCursor2D::handleCursorPositionChangeEvent(ModelCursor* model, ModelCursorEvent)
{
    // Positions are not passed on while the cursor is off; the state handler fetches the current
    // one when it is activated again.
    if (m_Renderer == nullptr || model == nullptr || !model->isActivated())
        return;
    m_Renderer->setPosition(drawnPosition());
    repaintOwnView();
}

void ControllerMouseHandlerCursor2D::handleCursorStateChangeEvent(ModelCursor* model, ModelCursorEvent)
{
    // An event that does not change the active state ends here, without attaching again or
    // repainting.
    if (model == nullptr || m_Active == model->isActivated())
        return;
    m_Active = model->isActivated();
    updateRenderingSurfaceController(m_Active ? this : nullptr);
    if (m_Renderer != nullptr)
    {
        m_Renderer->setEnabled(m_Active);
        if (m_Active)
            m_Renderer->setPosition(drawnPosition());
    }
    repaintOwnView();
}

void ControllerMouseHandlerCursor2D::handleCursorLockStateChangeEvent(ModelCursor* model, ModelCursorEvent)
{
    // The lock is copied only while the cursor is activated; at other times the last value is
    // kept.
    if (m_Renderer != nullptr && model != nullptr && model->isActivated())
        m_Locked = model->isLocked();
}

void ControllerMouseHandlerCursor2D::handleCursorDrawTypeChangeEvent(ModelCursor* model, ModelCursorEvent)
{
    if (m_Renderer == nullptr || model == nullptr)
        return;
    m_Renderer->setDrawCursorType(model->getDrawCursorType());
    if (m_Views != nullptr)
        m_Views->update2DRendering();
}
