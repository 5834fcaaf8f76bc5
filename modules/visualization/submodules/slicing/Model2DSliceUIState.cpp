/*
 * Mirrors one feature record of a state manager: reads and writes go to the record, and its
 * callback becomes this model's STATE_CHANGED notification.
 */
#include "modules/visualization/submodules/slicing/Model2DSliceUIState.h"

#include "shell/core/FeatureStates.h"
#include "shell/core/StateManager.h"

Model2DSliceUIState::~Model2DSliceUIState()
{
    // The installed callback captures this and must not run after destruction, so an empty one
    // takes its place.
    if (m_FeatureStates)
        m_FeatureStates->setStateChangedCallback(std::function<void()>([] {}));
}

void Model2DSliceUIState::setStateManager(StateManager* manager)
{
    if (manager == m_StateManager)
        return;
    m_StateManager = manager;
    if (manager == nullptr)
        return;
    // A refused registration ends here, before any record is fetched or callback installed.
    if (!manager->addDefaultFeature(FEATURE))
        return;
    if (m_FeatureStates)
        m_FeatureStates->setStateChangedCallback(std::function<void()>([] {}));
    m_FeatureStates = manager->getStatesOf(FEATURE);
    if (m_FeatureStates)
        m_FeatureStates->setStateChangedCallback(
            std::function<void()>([this] { notify(Model2DSliceUIStateEvent::STATE_CHANGED, nullptr); }));
}

bool Model2DSliceUIState::isActivated() const
{
    return m_FeatureStates && m_FeatureStates->isActivated();
}

void Model2DSliceUIState::setActivated(bool activated)
{
    if (m_FeatureStates)
        m_FeatureStates->setActivated(activated);
}
