#pragma once

#include "shell/core/ModelSubject.h"

#include <memory>

class FeatureStates;
class StateManager;

enum class Model2DSliceUIStateEvent
{
    STATE_CHANGED = 1 ///< "2D_SLICE" was activated, deactivated, enabled or disabled
};

/// Whether 2D slicing is on: the default feature "2D_SLICE" of the module's
/// state manager. Each change of the feature is notified at once as event 1.
class Model2DSliceUIState : public ModelSubject<Model2DSliceUIState, Model2DSliceUIStateEvent>
{
public:
    static constexpr const char* FEATURE = "2D_SLICE";

    Model2DSliceUIState() = default;
    /// Detaches its callback from the feature record, which may outlive it.
    ~Model2DSliceUIState() override;

    Model2DSliceUIState(const Model2DSliceUIState&) = delete;
    Model2DSliceUIState& operator=(const Model2DSliceUIState&) = delete;

    /// Registers "2D_SLICE" as a default feature of `manager` (not owned). A
    /// feature registered already keeps its first owner: this model then
    /// holds no record.
    void setStateManager(StateManager* manager);
    /// False while no record is held.
    bool isActivated() const;
    /// Ignored while no record is held, or while the feature is disabled.
    void setActivated(bool activated);

private:
    StateManager* m_StateManager = nullptr;
    std::shared_ptr<FeatureStates> m_FeatureStates;
};
