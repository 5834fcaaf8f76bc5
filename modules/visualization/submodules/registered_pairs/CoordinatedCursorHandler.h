#pragma once

#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "shell/core/ModelObserver.h"

class RegisterCoordinationData;

/// Keeps the cursor of a registered pair's tab, its reference tab and its
/// floating tab on one point: position (shared view coordinates), activation
/// and mode. A cursor shown again hands on the point it moved to while
/// hidden. The floating cursor is always locked: the floating tab follows
/// and never leads. Subscribes through the cursors' keyed notifiers and
/// skips its own subscriptions when it notifies; owns no cursor; its
/// subscriptions end with it.
class CoordinatedCursorHandler : public ModelObserver<ModelCursor, ModelCursorEvent>
{
public:
    CoordinatedCursorHandler() = default;
    CoordinatedCursorHandler(const CoordinatedCursorHandler&) = delete;
    CoordinatedCursorHandler& operator=(const CoordinatedCursorHandler&) = delete;

    void setRegisterCoordinationData(RegisterCoordinationData* data) { m_Coordination = data; }
    void setModelCursorRegister(ModelCursor* cursor);
    void setModelCursorReference(ModelCursor* cursor);
    void setModelCursorFloating(ModelCursor* cursor) { m_Floating = cursor; }

    void update(ModelCursor* cursor, ModelCursorEvent event) override;
    /// Notifies one cursor's subscribers of `event` on this handler's behalf
    /// (its own subscription on that cursor skipped).
    void notifyEvent(ModelCursor* cursor, ModelCursorEvent event);
    void coordinateData(ModelCursor* source, ModelCursor* target, ModelCursorEvent event, bool toFloating);
    /// The first copy; nothing when a cursor is missing or a copy runs.
    void coordinateData(ModelCursor* source, ModelCursor* target, bool toFloating);

private:
    static int slot(ModelCursorEvent event);
    /// The target takes the source's point; its subscribers hear of it.
    void copyPosition(ModelCursor* source, ModelCursor* target);
    /// Leaves what `subscriptions` held and subscribes to events 3, 1, 2 of `cursor`.
    void subscribe(ModelCursor* cursor, ModelCursor::Subscription (&subscriptions)[3]);

    ModelCursor* m_Register = nullptr;
    ModelCursor* m_Reference = nullptr;
    ModelCursor* m_Floating = nullptr;
    RegisterCoordinationData* m_Coordination = nullptr;
    ModelCursor::Subscription m_ReferenceSubscriptions[3]; ///< events 3, 1, 2
    ModelCursor::Subscription m_RegisterSubscriptions[3];
};
