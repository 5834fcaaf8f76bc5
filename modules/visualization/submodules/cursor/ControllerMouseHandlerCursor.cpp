#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor.h"

#include "renderer/RenderingSurface.h"

bool ControllerMouseHandlerCursor::subscribe(ModelCursor* model)
{
    m_Model = model;
    if (model == nullptr)
        return false;
    using Self = ControllerMouseHandlerCursor;
    m_PositionId = model->subscribe(ModelCursorEvent::POSITION, CREATE_SLOT(this, &Self::handleCursorPositionChangeEvent));
    m_StateId = model->subscribe(ModelCursorEvent::STATE, CREATE_SLOT(this, &Self::handleCursorStateChangeEvent));
    m_ModeId = model->subscribe(ModelCursorEvent::MODE, CREATE_SLOT(this, &Self::handleCursorLockStateChangeEvent));
    m_DrawTypeId =
        model->subscribe(ModelCursorEvent::DRAW_TYPE, CREATE_SLOT(this, &Self::handleCursorDrawTypeChangeEvent));
    m_Active = model->isActivated();
    m_Locked = model->isLocked();
    return true;
}

void ControllerMouseHandlerCursor::unsubscribe()
{
    if (m_Model == nullptr)
        return;
    m_Model->unsubscribe(ModelCursorEvent::POSITION, m_PositionId);
    m_Model->unsubscribe(ModelCursorEvent::STATE, m_StateId);
    m_Model->unsubscribe(ModelCursorEvent::MODE, m_ModeId);
    m_Model->unsubscribe(ModelCursorEvent::DRAW_TYPE, m_DrawTypeId);
    m_PositionId = m_StateId = m_ModeId = m_DrawTypeId = -1;
}

void ControllerMouseHandlerCursor::attachTo(RenderingSurface* surface, bool attach)
{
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
