/*
 * Switches named features by copying their records between three pairs of lists: registered,
 * active and disabled, each split into default and restricted. The copies share one state record
 * through a shared pointer, so holders outside see each switch whichever list it came through.
 * Activation gathers the active conflicts, deactivates them, adds the feature, then brings back
 * defaults that are no longer blocked. A switch changes the list first, then the state record,
 * then tells the subscribers. Since those last two steps can call back in here and change the
 * lists, iterators are not used across them and names are looked up again.
 */
#include "shell/core/StateManager.h"

#include <algorithm>
#include <iostream>
#include <utility>

namespace
{
template <typename Record>
typename std::vector<Record>::iterator findByName(std::vector<Record>& list, const std::string& name)
{
    return std::find_if(list.begin(), list.end(), [&name](const Record& r) { return r.name == name; });
}

// The const overload serves the const queries and getRecord. Both overloads scan from the front;
// names are unique across the two registered lists because the add methods refuse a name found in
// either.
template <typename Record>
typename std::vector<Record>::const_iterator findByName(const std::vector<Record>& list, const std::string& name)
{
    return std::find_if(list.begin(), list.end(), [&name](const Record& r) { return r.name == name; });
}

template <typename Record>
bool contains(const std::vector<Record>& list, const std::string& name)
{
    return findByName(list, name) != list.end();
}

// Tests one direction only: whether the feature's own restrictions hold the name. The opposite
// direction needs a second call with the roles swapped, or the lookup made in
// findActivatedConflictingFeatures.
bool lists(const StateManager::feature_with_restrictions& feature, const std::string& name)
{
    return std::find(feature.restrictions.begin(), feature.restrictions.end(), name) != feature.restrictions.end();
}
} // namespace

// Walking the two registered lists is enough, because the active and disabled lists hold copies of
// the same state pointers.
StateManager::~StateManager()
{
    // Holders may keep records longer than the module keeps its manager.
    for (const feature_state_data& feature : m_DefaultFeatures)
        if (feature.state)
            feature.state->m_Manager = nullptr;
    for (const feature_with_restrictions& feature : m_RestrictedFeatures)
        if (feature.state)
            feature.state->m_Manager = nullptr;
}

bool StateManager::addStateWithRestrictions(std::string name, std::vector<std::string> restrictions)
{
    if (isAdded(name))
        return false;
    // The name is copied here and into the list entry rather than moved, since it is still needed
    // as the signal key below.
    auto state = std::make_shared<FeatureStates>(name, false, this);
    m_RestrictedFeatures.push_back(feature_with_restrictions{std::move(state), name, std::move(restrictions)});
    m_Signals[name] = Signal<std::string, FeatureState>();
    return true;
}

bool StateManager::addDefaultFeature(std::string name)
{
    if (isAdded(name))
        return false;
    // The record starts as a default one but is not yet in the active list; activateFeature below
    // puts it there. That call needs the list entry, as it returns early for a name that is not
    // registered.
    auto state = std::make_shared<FeatureStates>(name, true, this);
    m_DefaultFeatures.push_back(feature_state_data{std::move(state), name});
    m_Signals[name] = Signal<std::string, FeatureState>();
    // Switches off every active restricted feature that lists the new name.
    activateFeature(name, -1);
    return true;
}

void StateManager::removeFeature(std::string name)
{
    // Read before the deactivation, whose subscribers may alter the lists; it decides which pair
    // of lists is cleaned below.
    const bool isDefault = isDefaultFeature(name);
    if (!isDefault && !contains(m_RestrictedFeatures, name))
        return;

    // Runs while the feature and its subscribers are still registered, so that they hear of the
    // deactivation. Passing true lets defaults blocked by a restricted feature return at once.
    deactivateFeature(name, -1, true);

    // The record outlives the registration in its holders; it must neither
    // point at this manager after it is gone nor switch a later registration
    // of the same name.
    const std::shared_ptr<FeatureStates> state = getRecord(name);
    if (state && state->m_Manager == this)
        state->m_Manager = nullptr;

    if (isDefault)
    {
        // Looked up only now, and checked again, because a subscriber told of the deactivation may
        // already have removed the feature, and erasing the end iterator is undefined.
        const auto it = findByName(m_DefaultFeatures, name);
        if (it != m_DefaultFeatures.end())
            m_DefaultFeatures.erase(it);
        const auto disabled = findByName(m_DisabledDefaultFeatures, name);
        if (disabled != m_DisabledDefaultFeatures.end())
            m_DisabledDefaultFeatures.erase(disabled);
    }
    else
    {
        const auto it = findByName(m_RestrictedFeatures, name);
        if (it != m_RestrictedFeatures.end())
            m_RestrictedFeatures.erase(it);
        const auto disabled = findByName(m_DisabledRestrictedFeatures, name);
        if (disabled != m_DisabledRestrictedFeatures.end())
            m_DisabledRestrictedFeatures.erase(disabled);
    }
    // Drops the subscribers without notice.
    m_Signals.erase(name);
}

std::shared_ptr<FeatureStates> StateManager::getRecord(const std::string& name) const
{
    const auto def = findByName(m_DefaultFeatures, name);
    if (def != m_DefaultFeatures.end())
        return def->state;
    const auto restricted = findByName(m_RestrictedFeatures, name);
    if (restricted != m_RestrictedFeatures.end())
        return restricted->state;
    return nullptr;
}

std::shared_ptr<FeatureStates> StateManager::getStatesOf(std::string name)
{
    if (isAdded(name))
        return getRecord(name);
    std::cerr << "StateManager::getStatesOf -> Feature " << name << " not found!" << std::endl;
    return nullptr;
}

bool StateManager::isAdded(std::string name) const
{
    return contains(m_DefaultFeatures, name) || contains(m_RestrictedFeatures, name);
}

bool StateManager::isDefaultFeature(std::string name) const
{
    return contains(m_DefaultFeatures, name);
}

bool StateManager::isActivated(std::string name) const
{
    return contains(m_ActiveDefaultFeatures, name) || contains(m_ActiveRestrictedFeatures, name);
}

// Since an unknown name counts as enabled, the switching methods test isAdded as well before they
// act on this answer.
bool StateManager::isEnabled(std::string name) const
{
    return !contains(m_DisabledDefaultFeatures, name) && !contains(m_DisabledRestrictedFeatures, name);
}

int StateManager::subscribe(std::string name, Handler handler)
{
    // Only registered names have an entry; no re-entry warning here, since
    // components subscribe from inside feature announcements.
    const auto it = m_Signals.find(name);
    if (it == m_Signals.end())
        return -1;
    Signal<std::string, FeatureState>& signal = it->second;
    // Incremented before use, so the first id under a name is 1 and the next 2. Ids therefore
    // never meet the -1 that means failure here and "spare nobody" in the switching methods.
    // Numbering starts again once a name is removed and registered anew.
    ++signal.lastId;
    signal.handlers[signal.lastId] = std::move(handler);
    return signal.lastId;
}

// Lists first the active restricted features that name this one, then the active features this one
// names, in the order of its restrictions. If active Q lists X, and X lists B and Q with B active,
// the result for X is Q, B, Q. The repeat does no harm: the second deactivation finds Q inactive
// and does nothing.
std::vector<std::string> StateManager::findActivatedConflictingFeatures(std::string name) const
{
    std::vector<std::string> conflicts;
    for (const feature_with_restrictions& active : m_ActiveRestrictedFeatures)
        if (lists(active, name))
            conflicts.push_back(active.name);

    // Default features carry no restrictions, so for them the lookup fails and the first loop
    // alone gives the answer.
    const auto restricted = findByName(m_RestrictedFeatures, name);
    if (restricted != m_RestrictedFeatures.end())
    {
        for (const std::string& restriction : restricted->restrictions)
        {
            for (const feature_state_data& active : m_ActiveDefaultFeatures)
                if (active.name == restriction)
                    conflicts.push_back(active.name);
            for (const feature_with_restrictions& active : m_ActiveRestrictedFeatures)
                if (active.name == restriction)
                    conflicts.push_back(active.name);
        }
    }
    return conflicts;
}

// Example: defaults A, B and C, with restricted Q active and listing C, so that A and B are
// active. Activating R, which lists A and Q, deactivates A, then Q, and adds R. The closing pass
// leaves A off because R lists it, skips B as active, and brings back C, which Q no longer blocks.
void StateManager::activateFeature(std::string name, int id)
{
    if (!isAdded(name) || isActivated(name) || !isEnabled(name))
        return;

    // Computed once: the subscribers of each deactivation may switch further
    // features, and every later step looks the lists up afresh.
    const std::vector<std::string> conflicts = findActivatedConflictingFeatures(name);
    // False holds back the defaults until the new feature is in the active list. A pass made here
    // would not yet see its restrictions and could switch on a default that must go off again.
    for (const std::string& conflict : conflicts)
        deactivateFeature(conflict, -1, false);

    // A subscriber of a deactivation may have activated, disabled or removed
    // this feature meanwhile; it is then neither added twice nor announced.
    if (!isActivated(name) && isEnabled(name))
    {
        std::shared_ptr<FeatureStates> state;
        bool added = false;
        const auto def = findByName(m_DefaultFeatures, name);
        if (def != m_DefaultFeatures.end())
        {
            // The list entry comes before setActivated and the announcement, so a nested
            // activateFeature for this name returns early instead of adding it twice.
            m_ActiveDefaultFeatures.push_back(*def);
            state = def->state;
            added = true;
        }
        else
        {
            const auto restricted = findByName(m_RestrictedFeatures, name);
            if (restricted != m_RestrictedFeatures.end())
            {
                m_ActiveRestrictedFeatures.push_back(*restricted);
                state = restricted->state;
                added = true;
            }
        }

        if (added)
        {
            if (state)
                state->setActivated(true);
            else
                std::cerr << "StateManager::activateFeature -> feature state is null!" << std::endl;
            announce(name, id, FeatureState::ACTIVATED);
        }
    }

    // Also needed when the activation was abandoned above: the conflicts are already off, and
    // defaults among them, or blocked by them, may be free to return.
    if (!conflicts.empty())
        reactivateDefaultFeatures();
}

void StateManager::deactivateFeature(std::string name, int id, bool reactivateDefaults)
{
    const auto def = findByName(m_ActiveDefaultFeatures, name);
    if (def != m_ActiveDefaultFeatures.end())
    {
        // Copied before the erase, which invalidates the iterator; the copy also keeps the record
        // alive if a subscriber removes the feature.
        const std::shared_ptr<FeatureStates> state = def->state;
        m_ActiveDefaultFeatures.erase(def);
        if (state)
            state->setActivated(false);
        announce(name, id, FeatureState::DEACTIVATED);
        return;
    }

    const auto restricted = findByName(m_ActiveRestrictedFeatures, name);
    if (restricted != m_ActiveRestrictedFeatures.end())
    {
        const std::shared_ptr<FeatureStates> state = restricted->state;
        m_ActiveRestrictedFeatures.erase(restricted);
        if (state)
            state->setActivated(false);
        announce(name, id, FeatureState::DEACTIVATED);
        // Comes after the erase, because isBlocked reads the active list and would otherwise still
        // count this feature.
        if (reactivateDefaults)
            reactivateDefaultFeatures();
    }
}

void StateManager::disableFeature(std::string name, int id)
{
    if (!isAdded(name) || !isEnabled(name))
        return;

    std::shared_ptr<FeatureStates> state;
    const auto def = findByName(m_DefaultFeatures, name);
    if (def != m_DefaultFeatures.end())
    {
        // Marked as disabled before the record is told, so that no activation or default pass
        // started from a callback can switch the feature on again.
        m_DisabledDefaultFeatures.push_back(*def);
        state = def->state;
    }
    else
    {
        // Dereferenced without a check: isAdded held above and the default list did not have the
        // name, so it is in this one.
        const auto restricted = findByName(m_RestrictedFeatures, name);
        m_DisabledRestrictedFeatures.push_back(*restricted);
        state = restricted->state;
    }

    // The record deactivates the feature first when it is active; its own call
    // back into disableFeature then finds the feature disabled.
    if (state)
        state->setEnabled(false);
    else
        std::cerr << "StateManager::disableFeature -> feature state is null!" << std::endl;

    announce(name, id, FeatureState::DISABLED);
    // Returns the defaults that a disabled restricted feature was blocking. A default that was
    // just disabled is passed over by the isEnabled test.
    reactivateDefaultFeatures();
}

void StateManager::enableFeature(std::string name, int id, bool reactivateDefaults)
{
    const auto def = findByName(m_DisabledDefaultFeatures, name);
    if (def != m_DisabledDefaultFeatures.end())
    {
        const std::shared_ptr<FeatureStates> state = def->state;
        m_DisabledDefaultFeatures.erase(def);
        if (state)
            state->setEnabled(true);
        announce(name, id, FeatureState::ENABLED);
        // Without this pass a default is enabled but not put in the active list here; a later pass
        // can pick it up if nothing blocks it.
        if (reactivateDefaults)
            reactivateDefaultFeatures();
        return;
    }

    // No default pass follows for a restricted feature: enabling it does not change the active
    // list that isBlocked reads.
    const auto restricted = findByName(m_DisabledRestrictedFeatures, name);
    if (restricted != m_DisabledRestrictedFeatures.end())
    {
        const std::shared_ptr<FeatureStates> state = restricted->state;
        m_DisabledRestrictedFeatures.erase(restricted);
        if (state)
            state->setEnabled(true);
        announce(name, id, FeatureState::ENABLED);
    }
}

void StateManager::reactivateDefaultFeatures()
{
    // Walk a snapshot of the names: subscribers may register or remove
    // features while this pass runs. Removed names are skipped; features
    // registered meanwhile activated themselves when they were added.
    std::vector<std::string> names;
    names.reserve(m_DefaultFeatures.size());
    for (const feature_state_data& feature : m_DefaultFeatures)
        names.push_back(feature.name);

    for (const std::string& name : names)
    {
        const auto def = findByName(m_DefaultFeatures, name);
        if (def == m_DefaultFeatures.end())
            continue;
        // Read afresh for each feature: a restricted feature activated by a
        // subscriber during this pass blocks the features after it.
        if (!isEnabled(name) || isBlocked(name) || isActivated(name))
            continue;
        m_ActiveDefaultFeatures.push_back(*def);
        // The pointer is taken before setActivated and the notification, after which the iterator
        // may no longer be valid.
        const std::shared_ptr<FeatureStates> state = def->state;
        if (state)
            state->setActivated(true);
        // Goes to all subscribers of the name, since a default that returns as a consequence has
        // no caller id to spare.
        notifyAll(name, name, FeatureState::ACTIVATED);
    }
}

void StateManager::announce(const std::string& name, int id, FeatureState state)
{
    if (id == -1)
        notifyAll(name, name, state);
    else
        notify(name, id, name, state);
}

// One direction is enough for a default, which has no restrictions of its own. Restricted features
// that are registered but inactive do not block.
bool StateManager::isBlocked(const std::string& defaultName) const
{
    return std::any_of(m_ActiveRestrictedFeatures.begin(), m_ActiveRestrictedFeatures.end(),
                       [&defaultName](const feature_with_restrictions& active) { return lists(active, defaultName); });
}
