#pragma once

#include <functional>
#include <string>

class StateManager;

/// The state record of one feature of a StateManager: its name, the activated
/// and enabled flags and two state-changed callbacks. Shared through
/// std::shared_ptr by the manager and every component that asked for it, so a
/// holder keeps a valid record after the feature is removed from the manager.
///
/// The setters switch the feature in the manager that made the record and then
/// call both callbacks; a setter called with the value already held does
/// nothing. A record whose feature was removed, or whose manager was
/// destroyed, only changes its own flags and calls its callbacks. GUI thread
/// only.
class FeatureStates
{
public:
    /// Made only by the manager. A default feature's record starts activated.
    FeatureStates(std::string name, bool isDefault, StateManager* manager);

    const std::string& getName() const { return m_Name; }
    bool isActivated() const { return m_Activated; }
    bool isEnabled() const { return m_Enabled; }

    /// Ignored while the record is disabled.
    void setActivated(bool activated);
    void setEnabled(bool enabled);

    /// Replaces the callback of that kind; each runs after every change the
    /// record makes, the one with flags receiving (enabled, activated).
    void setStateChangedCallback(std::function<void()> callback);
    void setStateChangedCallback(std::function<void(bool enabled, bool activated)> callback);

private:
    friend class StateManager;

    void callStateChangedCallbacks();

    std::string m_Name;
    bool m_Activated;
    bool m_Enabled = true;
    StateManager* m_Manager; // not owned; cleared when the manager lets go of the record
    std::function<void()> m_StateChangedCallback = [] {};
    std::function<void(bool, bool)> m_StateChangedCallbackWithFlags = [](bool, bool) {};
};
