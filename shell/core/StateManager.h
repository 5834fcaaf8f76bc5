#pragma once

#include "shell/core/EventNotifier.h"
#include "shell/core/FeatureState.h"
#include "shell/core/FeatureStates.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The registry of the named features of one visualization module and their
/// switching. A default feature is active unless an active restricted feature
/// lists it; a restricted feature is inactive until activated and carries the
/// names of the features it cannot be active with. Conflicts are read in both
/// directions of these lists. Every change is announced to the feature's
/// subscribers (key: the feature name) with a FeatureState.
///
/// Switching operations take the caller's subscription id to the named
/// feature, or -1: the id only spares the caller the announcement of that
/// feature, never those of features switched as a consequence. The order of
/// the lists fixes the order of deactivations, re-activations and
/// announcements. GUI thread only; handlers may switch features re-entrantly.
class StateManager : public EventNotifier<std::string, std::string, FeatureState>
{
public:
    struct feature_state_data
    {
        std::shared_ptr<FeatureStates> state;
        std::string name;
    };

    struct feature_with_restrictions
    {
        std::shared_ptr<FeatureStates> state;
        std::string name;
        /// Names this feature cannot be active with, as registered.
        std::vector<std::string> restrictions;
    };

    StateManager() = default;
    /// Notifies nobody; records still held elsewhere are detached from it.
    ~StateManager() override;

    StateManager(const StateManager&) = delete;
    StateManager& operator=(const StateManager&) = delete;

    // Registry.

    /// Registers an inactive restricted feature; false if the name is taken.
    bool addStateWithRestrictions(std::string name, std::vector<std::string> restrictions);
    /// Registers a default feature and activates it; false if the name is taken.
    bool addDefaultFeature(std::string name);
    /// Deactivates and unregisters the feature and drops its subscribers.
    void removeFeature(std::string name);
    /// The feature's state record, or an empty pointer (with a line on
    /// standard error) for an unknown name.
    std::shared_ptr<FeatureStates> getStatesOf(std::string name);

    bool isAdded(std::string name) const;
    bool isDefaultFeature(std::string name) const;
    bool isActivated(std::string name) const;
    /// True for every name in neither disabled list, unknown names included.
    bool isEnabled(std::string name) const;

    /// The subscription id of the handler, or -1 for a name that is not registered.
    int subscribe(std::string name, Handler handler) override;

    // Switching.

    void activateFeature(std::string name, int id);
    /// For a restricted feature, `reactivateDefaults` re-evaluates the default
    /// features afterwards; deactivating a default feature never does.
    void deactivateFeature(std::string name, int id, bool reactivateDefaults);
    void disableFeature(std::string name, int id);
    /// For a default feature, `reactivateDefaults` re-evaluates the default
    /// features afterwards.
    void enableFeature(std::string name, int id, bool reactivateDefaults);
    /// Activates, in registration order, every enabled inactive default
    /// feature that no active restricted feature lists.
    void reactivateDefaultFeatures();
    /// Names of the active features that conflict with `name`, in
    /// deactivation order; a name may appear twice.
    std::vector<std::string> findActivatedConflictingFeatures(std::string name) const;

private:
    std::shared_ptr<FeatureStates> getRecord(const std::string& name) const;
    void announce(const std::string& name, int id, FeatureState state);
    bool isBlocked(const std::string& defaultName) const;

    std::vector<feature_state_data> m_DefaultFeatures;
    std::vector<feature_with_restrictions> m_RestrictedFeatures;
    std::vector<feature_state_data> m_ActiveDefaultFeatures;
    std::vector<feature_with_restrictions> m_ActiveRestrictedFeatures;
    std::vector<feature_state_data> m_DisabledDefaultFeatures;
    std::vector<feature_with_restrictions> m_DisabledRestrictedFeatures;
};
