#pragma once

#include <cstddef>
#include <cstdint>

/// The guard shared by the coordinated handlers of one registered pair: while
/// one handler copies a change from one tab of the pair to the others, every
/// handler of the pair ignores the notifications that the copy causes. The
/// direction records where the running copy came from.
class RegisterCoordinationData
{
public:
    enum Direction : std::int32_t
    {
        NONE = 0,           ///< no copy running
        FROM_REFERENCE = 1, ///< a change of the reference tab is being copied
        FROM_REGISTER = 2   ///< a change of the register tab is being copied
    };

    void setCoordinationDirection(const Direction& direction)
    {
        m_Direction = direction;
        m_Coordinating = direction != NONE;
    }
    Direction getCoordinationDirection() const { return m_Direction; }
    bool isCoordinating() const { return m_Coordinating; }

private:
    Direction m_Direction = NONE;
    bool m_Coordinating = false;
};

/// Sets the direction of the running copy on a guard that may be missing.
inline void setCoordinationDirection(RegisterCoordinationData* data, RegisterCoordinationData::Direction direction)
{
    if (data != nullptr)
        data->setCoordinationDirection(direction);
}

/// True while a copy of the pair runs (false without a guard).
inline bool isCoordinating(const RegisterCoordinationData* data)
{
    return data != nullptr && data->isCoordinating();
}

/// The event path of a coordinated handler whose feature has a floating side:
/// nothing while a copy of the pair runs; a change of the register model goes
/// to the floating model, then, under the guard, to the reference model; a
/// change of the reference model likewise to the floating and the register
/// model; any other model is left alone. `copy(source, target, toFloating)`
/// copies what changed. The guard is idle again on return.
template <class Model, class Copy>
void coordinateChange(RegisterCoordinationData* guard, Model* changed, Model* registerModel, Model* referenceModel,
                      Model* floatingModel, Copy copy)
{
    if (isCoordinating(guard) || changed == nullptr)
        return;
    if (changed == registerModel)
    {
        copy(registerModel, floatingModel, true);
        setCoordinationDirection(guard, RegisterCoordinationData::FROM_REGISTER);
        copy(registerModel, referenceModel, false);
    }
    else if (changed == referenceModel)
    {
        copy(referenceModel, floatingModel, true);
        setCoordinationDirection(guard, RegisterCoordinationData::FROM_REFERENCE);
        copy(referenceModel, registerModel, false);
    }
    else
        return;
    setCoordinationDirection(guard, RegisterCoordinationData::NONE);
}

/// Subscribes `observer` to `events` of `model` after leaving those of the
/// model held in `slot`, and keeps `model` there.
template <class Model, class Observer, class Event, std::size_t N>
void observeModel(Model*& slot, Model* model, Observer* observer, const Event (&events)[N])
{
    if (slot != nullptr)
        for (Event event : events)
            slot->unsubscribe(observer, event);
    slot = model;
    if (model != nullptr)
        for (Event event : events)
            model->subscribe(observer, event);
}

/// Unsubscribes `observer` from `events` of `model` (none when null).
template <class Model, class Observer, class Event, std::size_t N>
void leaveModel(Model* model, Observer* observer, const Event (&events)[N])
{
    if (model != nullptr)
        for (Event event : events)
            model->unsubscribe(observer, event);
}
