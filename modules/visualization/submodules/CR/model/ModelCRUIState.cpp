/*
 * Keeps the CR interface flags and a StateManager in step in both directions. A feature setter
 * checks its precondition, stores the flag, tells the manager and returns the event for its caller
 * to notify. A state change coming from the manager runs through a handler, which stores the flag
 * and notifies by itself. For the features both paths compare with the stored flag first, so one
 * change yields one event. The subscriptions taken in setStateManager supply the ids that the
 * setters pass on.
 */
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"

#include "shell/core/EventNotifier.h"
#include "shell/core/StateManager.h"

#include <vector>

ModelCRUIState::~ModelCRUIState()
{
    leaveStateManager();
}

void ModelCRUIState::leaveStateManager()
{
    if (m_stateManager == nullptr)
        return;
    const std::pair<const char*, StateManager::Subscription*> features[] = {
        {FEATURE_CR, &m_crSubscription},
        {FEATURE_SLICE_SELECTION, &m_sliceSelectionSubscription},
        {FEATURE_POINT_SELECTION, &m_pointSelectionSubscription},
        {FEATURE_PAINTING, &m_paintingSubscription}};
    for (const auto& [name, subscription] : features)
    {
        // Unsubscribing comes before the removal, so that no handler of this model stays attached
        // to a feature that is going away.
        subscription->reset();
        m_stateManager->removeFeature(name);
    }
}

void ModelCRUIState::setStateManager(StateManager* manager)
{
    // Passing the manager already held must stop here; otherwise its features would be removed and
    // registered anew.
    if (manager == m_stateManager)
        return;
    leaveStateManager();
    m_stateManager = manager;
    if (manager == nullptr)
        return;
    using Handler = void (ModelCRUIState::*)(std::string, FeatureState);
    struct Feature
    {
        const char* name;
        std::vector<std::string> conflicts;
        Handler handler;
        StateManager::Subscription* subscription;
    };
    const Feature features[] = {
        {FEATURE_CR, {"3D_CLIPPING", "2DSLICE_TO_3DCLIPPING_SYNC"}, &ModelCRUIState::handleCRStateChanged,
         &m_crSubscription},
        {FEATURE_SLICE_SELECTION, {}, &ModelCRUIState::handleSliceSelectionStateChanged,
         &m_sliceSelectionSubscription},
        {FEATURE_POINT_SELECTION, {}, &ModelCRUIState::handlePointSelectionStateChanged,
         &m_pointSelectionSubscription},
        {FEATURE_PAINTING, {"MOVABLE_CURSOR"}, &ModelCRUIState::handlePaintingStateChanged,
         &m_paintingSubscription},
    };
    for (const Feature& feature : features)
    {
        if (manager->isAdded(feature.name))
            continue;
        // The feature is added before the subscription that names it. The subscription is kept in
        // the member so that leaveStateManager can reset it later.
        manager->addStateWithRestrictions(feature.name, feature.conflicts);
        *feature.subscription = StateManager::Subscription(*manager, feature.name, CREATE_SLOT(this, feature.handler));
    }
}

int ModelCRUIState::getSubscriptionId(const std::string& feature) const
{
    if (feature == FEATURE_CR)
        return m_crSubscription.id();
    if (feature == FEATURE_SLICE_SELECTION)
        return m_sliceSelectionSubscription.id();
    if (feature == FEATURE_POINT_SELECTION)
        return m_pointSelectionSubscription.id();
    if (feature == FEATURE_PAINTING)
        return m_paintingSubscription.id();
    // A name other than the four features gives -1.
    return -1;
}

void ModelCRUIState::switchFeature(const char* name, int id, bool on)
{
    // Without a manager the flags still change and the setters still return their events.
    if (m_stateManager == nullptr)
        return;
    if (on)
        m_stateManager->activateFeature(name, id);
    else
        m_stateManager->deactivateFeature(name, id, true);
}

ModelCRUIStateEvent ModelCRUIState::setCRActivated(bool activated)
{
    // While CR is disabled even switching it off is refused; the DISABLED state has already
    // cleared the flag by then.
    if (!m_crEnabled || activated == m_crActivated)
        return ModelCRUIStateEvent::NOTHING;
    // Stored before the manager is told, so that a callback during the switch finds the flag equal
    // and does not notify a second time.
    m_crActivated = activated;
    switchFeature(FEATURE_CR, m_crSubscription.id(), activated);
    return ModelCRUIStateEvent::CR;
}

ModelCRUIStateEvent ModelCRUIState::setSubFeature(bool& flag, const char* name, int id, bool activated,
                                                  ModelCRUIStateEvent event)
{
    // This refuses switching off as well: to end a sub-feature through its setter, do it before CR
    // goes off. Afterwards only the state handler can clear the flag.
    if (!m_crActivated || activated == flag)
        return ModelCRUIStateEvent::NOTHING;
    flag = activated;
    switchFeature(name, id, activated);
    return event;
}

ModelCRUIStateEvent ModelCRUIState::setSliceSelectionActivated(bool activated)
{
    return setSubFeature(m_sliceSelectionActivated, FEATURE_SLICE_SELECTION, m_sliceSelectionSubscription.id(), activated,
                         ModelCRUIStateEvent::SLICE_SELECTION);
}

ModelCRUIStateEvent ModelCRUIState::setPointSelectionActivated(bool activated)
{
    return setSubFeature(m_pointSelectionActivated, FEATURE_POINT_SELECTION, m_pointSelectionSubscription.id(), activated,
                         ModelCRUIStateEvent::POINT_SELECTION);
}

ModelCRUIStateEvent ModelCRUIState::setPaitingActivated(bool activated)
{
    return setSubFeature(m_paintingActivated, FEATURE_PAINTING, m_paintingSubscription.id(), activated, ModelCRUIStateEvent::PAINTING);
}

ModelCRUIStateEvent ModelCRUIState::setCRMode(const CRMode& mode)
{
    // Unlike the feature setters, this one reports its event even when the value stays the same,
    // and the state manager is not told.
    m_mode = mode;
    return ModelCRUIStateEvent::MODE;
}

ModelCRUIStateEvent ModelCRUIState::set2DLineRendererActivated(bool activated)
{
    m_lineRendererActivated = activated;
    return ModelCRUIStateEvent::SHOW_LINE;
}

ModelCRUIStateEvent ModelCRUIState::setSingleLayerActivated(bool activated)
{
    m_singleLayerActivated = activated;
    return ModelCRUIStateEvent::SINGLE_LAYER;
}

void ModelCRUIState::handleCRStateChanged(std::string, FeatureState state)
{
    switch (state)
    {
    case FeatureState::ACTIVATED:
        if (!m_crActivated)
        {
            m_crActivated = true;
            notify(ModelCRUIStateEvent::CR, nullptr);
        }
        break;
    case FeatureState::ENABLED:
        // Enabling only lifts the lock; a CR switched off by DISABLED stays off until it is
        // activated again.
        m_crEnabled = true;
        break;
    case FeatureState::DISABLED:
        // With CR on, DISABLED sets the lock, falls through, clears m_crActivated and notifies
        // once. DEACTIVATED alone leaves m_crEnabled as it was, so CR can be switched on again.
        m_crEnabled = false;
        [[fallthrough]];
    case FeatureState::DEACTIVATED:
        if (m_crActivated)
        {
            m_crActivated = false;
            notify(ModelCRUIStateEvent::CR, nullptr);
        }
        break;
    }
}

void ModelCRUIState::followSubFeature(bool& flag, FeatureState state, ModelCRUIStateEvent event)
{
    // ACTIVATED and ENABLED both count as on, the other states as off.
    const bool on = state == FeatureState::ACTIVATED || state == FeatureState::ENABLED;
    if (flag == on)
        return;
    flag = on;
    notify(event, nullptr);
}

void ModelCRUIState::handleSliceSelectionStateChanged(std::string, FeatureState state)
{
    followSubFeature(m_sliceSelectionActivated, state, ModelCRUIStateEvent::SLICE_SELECTION);
}

void ModelCRUIState::handlePointSelectionStateChanged(std::string, FeatureState state)
{
    followSubFeature(m_pointSelectionActivated, state, ModelCRUIStateEvent::POINT_SELECTION);
}

void ModelCRUIState::handlePaintingStateChanged(std::string, FeatureState state)
{
    followSubFeature(m_paintingActivated, state, ModelCRUIStateEvent::PAINTING);
}
