#include "modules/visualization/submodules/registered_pairs/CoordinatedCursorHandler.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"

namespace
{
constexpr ModelCursorEvent EVENTS[] = {ModelCursorEvent::POSITION, ModelCursorEvent::STATE, ModelCursorEvent::MODE};

// A cursor whose module floats in another pair has given its navigation up to
// that pair (its features are disabled, it is locked and switched off there):
// it still shares its position, but its switch and its mode belong to that
// pair and are neither handed to nor taken from this one. Without this the
// tab of a second pair over the same two tabs got a switched-off, locked
// cursor: none was drawn and a click moved nothing.
bool sharesSwitchAndMode(const ModelCursor* source, const ModelCursor* target, bool toFloating)
{
    return toFloating || (source->isNavigable() && target->isNavigable());
}
} // namespace

int CoordinatedCursorHandler::slot(ModelCursorEvent event)
{
    switch (event)
    {
    case ModelCursorEvent::POSITION:
        return 0;
    case ModelCursorEvent::STATE:
        return 1;
    case ModelCursorEvent::MODE:
        return 2;
    default:
        return -1;
    }
}

void CoordinatedCursorHandler::subscribe(ModelCursor* cursor, ModelCursor::Subscription (&subscriptions)[3])
{
    for (ModelCursor::Subscription& subscription : subscriptions)
        subscription.reset();
    if (cursor == nullptr)
        return;
    for (ModelCursorEvent event : EVENTS)
        subscriptions[slot(event)] = {*cursor, event, CREATE_SLOT(this, &CoordinatedCursorHandler::update)};
}

void CoordinatedCursorHandler::setModelCursorRegister(ModelCursor* cursor)
{
    m_Register = cursor;
    subscribe(cursor, m_RegisterSubscriptions);
}

void CoordinatedCursorHandler::setModelCursorReference(ModelCursor* cursor)
{
    m_Reference = cursor;
    subscribe(cursor, m_ReferenceSubscriptions);
}

void CoordinatedCursorHandler::notifyEvent(ModelCursor* cursor, ModelCursorEvent event)
{
    if (cursor == nullptr || event == ModelCursorEvent::NO_EVENT)
        return;
    const int index = slot(event);
    if (cursor == m_Reference || cursor == m_Register)
    {
        if (index < 0)
            return;
        const int except =
            (cursor == m_Reference ? m_ReferenceSubscriptions[index] : m_RegisterSubscriptions[index]).id();
        cursor->notify(event, except, cursor, event);
    }
    else
        cursor->notifyAll(event, cursor, event);
}

void CoordinatedCursorHandler::update(ModelCursor* cursor, ModelCursorEvent event)
{
    coordinateChange(m_Coordination, cursor, m_Register, m_Reference, m_Floating,
                     [&](ModelCursor* from, ModelCursor* to, bool toFloating) {
                         coordinateData(from, to, event, toFloating);
                     });
}

void CoordinatedCursorHandler::coordinateData(ModelCursor* source, ModelCursor* target, ModelCursorEvent event,
                                              bool toFloating)
{
    if (source == nullptr || target == nullptr)
        return;
    // A hidden cursor follows its slices without telling anyone: the point
    // the source shows again is where the target must stand, before the
    // target's views show it.
    const bool shownAgain = (event == ModelCursorEvent::STATE || event == ModelCursorEvent::MODE) &&
                            source->isActivated() && source->getCursorPosition3D() != target->getCursorPosition3D();
    if (shownAgain)
        copyPosition(source, target);
    if (event != ModelCursorEvent::POSITION && !sharesSwitchAndMode(source, target, toFloating))
        return;
    switch (event)
    {
    case ModelCursorEvent::STATE:
        target->setActivated(source->isActivated());
        notifyEvent(target, ModelCursorEvent::STATE);
        break;
    case ModelCursorEvent::MODE:
        if (toFloating)
            notifyEvent(target, target->setCursorMode(ModelCursor::LOCKED));
        else
        {
            if (source->isActivated() != target->isActivated())
                notifyEvent(target, target->setActivated(source->isActivated()));
            notifyEvent(target, target->setCursorMode(source->getCursorMode()));
        }
        break;
    case ModelCursorEvent::POSITION:
        copyPosition(source, target);
        break;
    default:
        break;
    }
}

void CoordinatedCursorHandler::copyPosition(ModelCursor* source, ModelCursor* target)
{
    target->setCursorPosition3D(source->getCursorPosition3D());
    notifyEvent(target, ModelCursorEvent::POSITION);
}

void CoordinatedCursorHandler::coordinateData(ModelCursor* source, ModelCursor* target, bool toFloating)
{
    if (source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    CoordinationChain chain(source);
    if (!chain.claim(target))
        return;
    if (!toFloating)
        setCoordinationDirection(m_Coordination, RegisterCoordinationData::FROM_REFERENCE);
    const bool switchAndMode = sharesSwitchAndMode(source, target, toFloating);
    if (switchAndMode)
        notifyEvent(target, target->setActivated(source->isActivated()));
    copyPosition(source, target);
    if (switchAndMode)
        notifyEvent(target, target->setCursorMode(toFloating ? ModelCursor::LOCKED : source->getCursorMode()));
    if (!toFloating)
        setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}
