#pragma once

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
