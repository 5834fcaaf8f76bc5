/*
 * Keeps a mouse handler's four model subscriptions and its one attachment to a surface, both
 * guarded so that repeated calls do not pile up.
 */
#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor.h"

#include "renderer/RenderingSurface.h"

bool ControllerMouseHandlerCursor::subscribe(ModelCursor* model)
{
    m_Model = model;
    for (ModelCursor::Subscription* subscription : {&m_Position, &m_State, &m_Mode, &m_DrawType})
        subscription->reset();
    if (model == nullptr)
        return false;
    using Self = ControllerMouseHandlerCursor;
    m_Position = {*model, ModelCursorEvent::POSITION, CREATE_SLOT(this, &Self::handleCursorPositionChangeEvent)};
    m_State = {*model, ModelCursorEvent::STATE, CREATE_SLOT(this, &Self::handleCursorStateChangeEvent)};
    m_Mode = {*model, ModelCursorEvent::MODE, CREATE_SLOT(this, &Self::handleCursorLockStateChangeEvent)};
    m_DrawType = {*model, ModelCursorEvent::DRAW_TYPE, CREATE_SLOT(this, &Self::handleCursorDrawTypeChangeEvent)};
    // The starting state is copied here rather than awaited from an event; otherwise a cursor
    // already activated would count as inactive until its next state event.
    m_Active = model->isActivated();
    m_Locked = model->isLocked();
    return true;
}

void ControllerMouseHandlerCursor::attachTo(RenderingSurface* surface, bool attach)
{
    // Without a surface m_Attached stays as it is, so a later call with one can still attach.
    if (surface == nullptr)
        return;
    // Attached at most once: the view reports a second addition.
    if (attach && !m_Attached)
    {
        surface->addController(this);
        m_Attached = true;
    }
    else if (!attach && m_Attached)
    {
        surface->removeController(this);
        m_Attached = false;
    }
}
