#pragma once

#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "renderer/ControllerRenderingSurface.h"

class RenderingSurface;

/// What the cursor's mouse handlers share: their subscription to the cursor
/// model's keys 3, 1, 2 and 4 (position, state, lock and draw type), the
/// active and locked state the model last gave them, and their place on the
/// view they handle, taken at most once and left at most once.
class ControllerMouseHandlerCursor : public ControllerRenderingSurface
{
public:
    ControllerMouseHandlerCursor() = default;
    ~ControllerMouseHandlerCursor() override = default;

    ControllerMouseHandlerCursor(const ControllerMouseHandlerCursor&) = delete;
    ControllerMouseHandlerCursor& operator=(const ControllerMouseHandlerCursor&) = delete;

    bool isActive() const { return m_Active; }
    bool isLockedState() const { return m_Locked; }
    bool isAttached() const { return m_Attached; }

    virtual void handleCursorPositionChangeEvent(ModelCursor* model, ModelCursorEvent event) = 0;
    virtual void handleCursorStateChangeEvent(ModelCursor* model, ModelCursorEvent event) = 0;
    virtual void handleCursorLockStateChangeEvent(ModelCursor* model, ModelCursorEvent event) = 0;
    virtual void handleCursorDrawTypeChangeEvent(ModelCursor* model, ModelCursorEvent event) = 0;

protected:
    /// Keeps the model and, when there is one, subscribes the four handlers
    /// (a model given before is left) and takes its active and locked state.
    /// False for no model. The subscriptions end with the handler.
    bool subscribe(ModelCursor* model);
    /// Adds this handler to the surface (attach) or removes it, each only when
    /// it is not already so; nothing without a surface.
    void attachTo(RenderingSurface* surface, bool attach);

    bool m_Active = false;
    bool m_Locked = false;
    ModelCursor* m_Model = nullptr;
    ModelCursor::Subscription m_Position;

private:
    ModelCursor::Subscription m_State;
    ModelCursor::Subscription m_Mode;
    ModelCursor::Subscription m_DrawType;
    bool m_Attached = false;
};
