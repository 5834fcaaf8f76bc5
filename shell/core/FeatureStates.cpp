#include "shell/core/FeatureStates.h"

#include "shell/core/StateManager.h"

#include <utility>

FeatureStates::FeatureStates(std::string name, bool isDefault, StateManager* manager)
    : m_Name(std::move(name))
    , m_Activated(isDefault)
    , m_Manager(manager)
{
}

void FeatureStates::setActivated(bool activated)
{
    if (activated == m_Activated || !m_Enabled)
        return;
    m_Activated = activated;
    if (m_Manager != nullptr)
    {
        if (activated)
            m_Manager->activateFeature(m_Name, -1);
        else
            m_Manager->deactivateFeature(m_Name, -1, true);
    }
    callStateChangedCallbacks();
}

void FeatureStates::setEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    if (enabled)
    {
        if (m_Manager != nullptr)
            m_Manager->enableFeature(m_Name, -1, true);
    }
    else
    {
        if (m_Activated)
        {
            m_Activated = false;
            if (m_Manager != nullptr)
                m_Manager->deactivateFeature(m_Name, -1, true);
        }
        // Looked at again: a subscriber that heard of the deactivation may have
        // enabled the record again (the manager must then end up enabled too)
        // or removed the feature.
        if (m_Manager != nullptr)
        {
            if (m_Enabled)
                m_Manager->enableFeature(m_Name, -1, true);
            else
                m_Manager->disableFeature(m_Name, -1);
        }
    }
    callStateChangedCallbacks();
}

void FeatureStates::setStateChangedCallback(std::function<void()> callback)
{
    m_StateChangedCallback = std::move(callback);
}

void FeatureStates::setStateChangedCallback(std::function<void(bool, bool)> callback)
{
    m_StateChangedCallbackWithFlags = std::move(callback);
}

void FeatureStates::callStateChangedCallbacks()
{
    // Copies, so that a callback may replace itself; an empty callback stands
    // for "nobody listens".
    const std::function<void()> changed = m_StateChangedCallback;
    if (changed)
        changed();
    const std::function<void(bool, bool)> changedWithFlags = m_StateChangedCallbackWithFlags;
    if (changedWithFlags)
        changedWithFlags(m_Enabled, m_Activated);
}
