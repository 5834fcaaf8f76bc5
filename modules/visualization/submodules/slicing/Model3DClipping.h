#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"
#include "shell/core/FeatureState.h"
#include "shell/core/StateManager.h"

#include <cstdint>
#include <string>

enum class Model3DClippingEvent
{
    POSITIONS = 0,   ///< one or more of the six positions changed
    ACTIVATION = 1,  ///< "3D_CLIPPING" switched on or off
    ORIENTATION = 2  ///< the frame of the x and y positions changed
};

/// The axis-aligned clipping box of the 3D view in 1-based voxel positions:
/// left/right along x, bottom/top along y, back/front along z, with the
/// feature "3D_CLIPPING". The x and y positions are kept in the frame of the
/// current orientation and mirrored when it changes, so the box stays on the
/// same voxels. Operations queue their events; the caller delivers them with
/// notify(except). GUI thread only.
class Model3DClipping : public NotificationAwareSubject<Model3DClipping, Model3DClippingEvent>
{
public:
    static constexpr const char* FEATURE = "3D_CLIPPING";

    /// Frame of the left/right and bottom/top positions. x senses: volume A,
    /// neurological B, radiological A; y senses: volume A, the other two B.
    enum Orientation
    {
        VOLUME = 0,
        NEUROLOGICAL = 1,
        RADIOLOGICAL = 2,
        STORED = 3 ///< getter argument only: the stored value, never mirrored
    };

    Model3DClipping();

    Model3DClipping(const Model3DClipping&) = delete;
    Model3DClipping& operator=(const Model3DClipping&) = delete;

    /// Registers "3D_CLIPPING" in `manager` (not owned, not null).
    void setStateManager(StateManager* manager);

    void setLeftRightInterval(std::uint16_t min, std::uint16_t max);
    void setBottomTopInterval(std::uint16_t min, std::uint16_t max);
    void setBackFrontInterval(std::uint16_t min, std::uint16_t max);
    void getLeftRightInterval(std::uint16_t& min, std::uint16_t& max) const;
    void getBottomTopInterval(std::uint16_t& min, std::uint16_t& max) const;
    void getBackFrontInterval(std::uint16_t& min, std::uint16_t& max) const;

    /// The whole volume as box, in the stored orientation; queues event 0.
    void resetClipping();

    /// Clamp to the axis' interval and drag the partner position along when
    /// the two would cross; queue event 0 when the position changed.
    void setLeftClipping(std::uint16_t value);
    void setRightClipping(std::uint16_t value);
    void setBottomClipping(std::uint16_t value);
    void setTopClipping(std::uint16_t value);
    void setBackClipping(std::uint16_t value);
    void setFrontClipping(std::uint16_t value);

    std::uint16_t getLeftClipping(Orientation orientation) const;
    std::uint16_t getRightClipping(Orientation orientation) const;
    std::uint16_t getBottomClipping(Orientation orientation) const;
    std::uint16_t getTopClipping(Orientation orientation) const;
    std::uint16_t getBackClipping(Orientation orientation) const;
    std::uint16_t getFrontClipping(Orientation orientation) const;

    bool isActivated() const { return m_Activated; }
    bool isEnabled() const { return m_Enabled; }
    /// Nothing while disabled or already in that state; else switches the
    /// feature and queues event 1.
    void setActivated(bool activated);

    /// Mirrors left/right when entering or leaving the neurological frame;
    /// queues events 2 and 0.
    void setOrientation(const Orientation& orientation);
    Orientation getOrientation() const { return m_Orientation; }

    /// The handler subscribed to "3D_CLIPPING".
    void handle3DClippingStateChanged(std::string name, FeatureState state);

private:
    void warnIfNotifying(const char* operation) const;
    static std::uint16_t clamp(std::uint16_t value, const std::uint16_t interval[2]);
    static bool sameXSense(Orientation a, Orientation b);
    static bool sameYSense(Orientation a, Orientation b);
    std::uint16_t inFrameX(std::uint16_t stored, Orientation orientation) const;
    std::uint16_t inFrameY(std::uint16_t stored, Orientation orientation) const;

    std::uint16_t m_Left = 0;
    std::uint16_t m_Right = 0;
    std::uint16_t m_Bottom = 0;
    std::uint16_t m_Top = 0;
    std::uint16_t m_Back = 0;
    std::uint16_t m_Front = 0;
    std::uint16_t m_LeftRightInterval[2] = {0, 0};
    std::uint16_t m_BottomTopInterval[2] = {0, 0};
    std::uint16_t m_BackFrontInterval[2] = {0, 0};
    StateManager* m_StateManager = nullptr;
    Orientation m_Orientation = RADIOLOGICAL;
    bool m_Activated = true;
    bool m_Enabled = true;
    StateManager::Subscription m_Subscription;
};
