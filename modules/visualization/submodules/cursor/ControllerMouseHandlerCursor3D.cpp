/*
 * Places the cursor in the 3D view by combining the mouse point with a depth read from the ray
 * caster. A pick passes both to the model, moves the 3D cursor to the position the model then
 * holds, repaints and notifies the other subscribers. In the other direction, model events update
 * the renderer and repaint the 3D view. The handler's attachment follows the enabled state at the
 * time the view set is given, while the active and locked flags decide whether the mouse has an
 * effect.
 */
#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor3D.h"

#include "modules/visualization/submodules/cursor/CursorRenderer3D.h"
#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "renderer/MouseEvent.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "renderer/felnGeneralFunctions.h"

#include <glm/vec4.hpp>

#include <iostream>
#include <stdexcept>

ControllerMouseHandlerCursor3D::~ControllerMouseHandlerCursor3D()
{
    if (isAttached())
        updateRenderingSurfaceController(nullptr);
}

// Nothing is attached here. setRenderingSurfaceSet does that and looks at the model's enabled
// state, so the model has to be set before it.
void ControllerMouseHandlerCursor3D::setModelCursor(ModelCursor* model)
{
    subscribe(model);
}

void ControllerMouseHandlerCursor3D::setRenderingSurfaceSet(RenderingSurfaceSet* views)
{
    m_Views = views;
    const bool enabled = m_Model != nullptr && m_Model->isEnabled();
    updateRenderingSurfaceController(enabled ? this : nullptr);
}

void ControllerMouseHandlerCursor3D::updateRenderingSurfaceController(ControllerRenderingSurface* controller)
{
    // With no view set the surface is null and attachTo does nothing, so this can be called before
    // wiring is complete.
    attachTo(m_Views != nullptr ? m_Views->getRenderingSurface3D() : nullptr, controller != nullptr);
}

void ControllerMouseHandlerCursor3D::mousePressEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (m_Renderer != nullptr && m_Views != nullptr)
        m_Views->setFocus3D();
    if (m_Locked)
        return;
    // This comes before the button test, so any button stops the pairing, but after the lock test,
    // so a locked cursor leaves it alone.
    if (m_SliceSynchronizer != nullptr && m_SliceSynchronizer->isSynchronizationActivated())
        m_SliceSynchronizer->notify(m_SliceSynchronizer->stopSyncAllSlices(), nullptr);
    if (event.getMouseButton() == MouseEvent::RIGHT_BUTTON && m_Active)
        pick(event, surface);
}

void ControllerMouseHandlerCursor3D::mouseMoveEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (m_Locked || event.getMouseButton() != MouseEvent::RIGHT_BUTTON || !m_Active)
        return;
    pick(event, surface);
}

// Writes the depth through the last argument and reports whether it may be used. A
// std::runtime_error from the ray caster is logged and becomes false, so a failed read costs one
// pick instead of escaping into the mouse handling.
bool ControllerMouseHandlerCursor3D::depthAt(glm::ivec2 window, const float viewport[4], float& depth) const
{
    if (m_RayCaster == nullptr || !m_RayCaster->isInitialized())
        return false;
    try
    {
        m_RayCaster->getZDepthFrontFromRayCasting(window.x, window.y,
                                                  glm::vec4(viewport[0], viewport[1], viewport[2], viewport[3]),
                                                  depth);
    }
    catch (const std::runtime_error& error)
    {
        std::cerr << "ControllerMouseHandlerCursor3D::pick -->> " << error.what() << std::endl;
        return false;
    }
    return true;
}

void ControllerMouseHandlerCursor3D::pick(MouseEvent& event, RenderingSurface* surface)
{
    if (m_Model == nullptr || m_Renderer == nullptr || surface == nullptr)
        return;
    const glm::ivec2 p(event.getPosX(), event.getPosY());
    const glm::ivec2 size(surface->getWidth(), surface->getHeight());
    const int* v = m_Renderer->getViewport();
    const float viewport[4] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                               static_cast<float>(v[3])};
    // Only the depth lookup uses the reoriented, bottom-up point. The model receives the original
    // mouse point p together with the surface size.
    const glm::ivec2 w = felnGeneralFunctions::orientedMousePosition(p, size.y);
    float depth = 1.0f;
    // Without a depth the pick ends before the model is touched, so the cursor stays where it was
    // and no one is notified.
    if (!depthAt(w, viewport, depth))
        return;
    const ModelCursorEvent e = m_Model->setCursorPositionFrom3DView(
        p, glm::vec4(viewport[0], viewport[1], viewport[2], viewport[3]), size, depth);
    m_Renderer->setCursorPosition3D(m_Model->getCursorPosition3D());
    surface->updateRendering();
    // The own position subscription is skipped; its handler would set the same position and
    // repaint the 3D view a second time.
    m_Model->notify(e, m_Position.id(), m_Model, e);
}

// The state and shape handlers call this before they use the renderer, so that OpenGL calls made
// there reach the 3D view's context and not whichever was current before.
void ControllerMouseHandlerCursor3D::makeContextCurrent() const
{
    if (m_Views != nullptr && m_Views->getRenderingSurface3D() != nullptr)
        m_Views->getRenderingSurface3D()->setRenderingContext();
}

void ControllerMouseHandlerCursor3D::handleCursorPositionChangeEvent(ModelCursor* model, ModelCursorEvent)
{
    if (m_Renderer == nullptr || model == nullptr)
        return;
    m_Renderer->setCursorPosition3D(model->getCursorPosition3D());
    if (m_Views != nullptr)
        m_Views->update3DRendering();
}

void ControllerMouseHandlerCursor3D::handleCursorStateChangeEvent(ModelCursor* model, ModelCursorEvent)
{
    if (model == nullptr)
        return;
    makeContextCurrent();
    // Only the flag changes here, not the attachment: an inactive handler stays on the surface and
    // still sets the focus on a press, but picks nothing.
    m_Active = model->isActivated();
    if (m_Renderer != nullptr)
    {
        m_Renderer->setEnableCursor(m_Active);
        // While hidden the model's position went on moving with the slices;
        // shown again, the cursor stands where the 2D cursors do.
        if (m_Active)
            m_Renderer->setCursorPosition3D(model->getCursorPosition3D());
    }
    if (m_Views != nullptr)
        m_Views->update3DRendering();
}

void ControllerMouseHandlerCursor3D::handleCursorLockStateChangeEvent(ModelCursor* model, ModelCursorEvent)
{
    // A lock change is taken over only while the cursor is activated; otherwise the previous value
    // stays.
    if (model != nullptr && model->isActivated())
        m_Locked = model->isLocked();
}

void ControllerMouseHandlerCursor3D::handleCursorDrawTypeChangeEvent(ModelCursor* model, ModelCursorEvent)
{
    if (model == nullptr)
        return;
    makeContextCurrent();
    if (m_Renderer != nullptr)
        m_Renderer->setDrawCursorType(model->getDrawCursorType());
    if (m_Views != nullptr)
        m_Views->update3DRendering();
}
