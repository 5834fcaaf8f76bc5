#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"

#include <memory>

class FeatureStates;
class StateManager;

enum class Model2DTransformationUIStateEvent
{
    STATE_CHANGED = 1 ///< "2D_TRANSFORMATION" was activated, deactivated, enabled or disabled
};

/// Whether the 2D views follow the mouse: the default feature
/// "2D_TRANSFORMATION" of the module's state manager. Every change of the
/// feature, made here or by the manager resolving a conflict, is notified at
/// once as event 1. GUI thread only.
class Model2DTransformationUIState
    : public NotificationAwareSubject<Model2DTransformationUIState, Model2DTransformationUIStateEvent>
{
public:
    static constexpr const char* FEATURE = "2D_TRANSFORMATION";

    Model2DTransformationUIState() = default;
    /// Detaches its callback from the feature record, which may outlive it.
    ~Model2DTransformationUIState() override;

    Model2DTransformationUIState(const Model2DTransformationUIState&) = delete;
    Model2DTransformationUIState& operator=(const Model2DTransformationUIState&) = delete;

    /// Registers "2D_TRANSFORMATION" as a default feature of `manager` (not
    /// owned). When the manager knows the name already this model holds no
    /// record and stays inert.
    void setStateManager(StateManager* manager);

    /// False while no record is held.
    bool isTransformationActivated() const;
    bool isEnabled() const;
    /// Asks the feature record to switch; nothing while no record is held.
    void setTransformationActivated(bool activated);

private:
    void dropRecord();

    StateManager* m_StateManager = nullptr;
    std::shared_ptr<FeatureStates> m_FeatureStates;
};
