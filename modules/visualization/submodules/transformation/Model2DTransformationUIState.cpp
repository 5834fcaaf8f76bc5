/*
 * Mirrors one feature of the state manager as an observable model. The shared feature record holds
 * the state; this class asks it on each query and turns its callback into STATE_CHANGED.
 */
#include "modules/visualization/submodules/transformation/Model2DTransformationUIState.h"

#include "shell/core/FeatureStates.h"
#include "shell/core/StateManager.h"

#include <functional>
#include <iostream>

Model2DTransformationUIState::~Model2DTransformationUIState()
{
    dropRecord();
}

void Model2DTransformationUIState::dropRecord()
{
    // The installed callback captures this, so it must be replaced before the shared record is let
    // go. A lambda that does nothing is used because calling an empty std::function would throw.
    if (m_FeatureStates)
        m_FeatureStates->setStateChangedCallback(std::function<void()>([] {}));
    m_FeatureStates.reset();
}

void Model2DTransformationUIState::setStateManager(StateManager* manager)
{
    if (manager == m_StateManager)
        return;
    m_StateManager = manager;
    if (manager == nullptr)
        return;
    // The old record goes before the new manager is asked, so a refusal leaves none behind.
    dropRecord();
    if (!manager->addDefaultFeature(FEATURE))
        return;
    m_FeatureStates = manager->getStatesOf(FEATURE);
    if (m_FeatureStates)
        m_FeatureStates->setStateChangedCallback(
            std::function<void()>([this] { notify(Model2DTransformationUIStateEvent::STATE_CHANGED, nullptr); }));
}

bool Model2DTransformationUIState::isTransformationActivated() const
{
    return m_FeatureStates && m_FeatureStates->isActivated();
}

bool Model2DTransformationUIState::isEnabled() const
{
    return m_FeatureStates && m_FeatureStates->isEnabled();
}

void Model2DTransformationUIState::setTransformationActivated(bool activated)
{
    if (isNotifying())
        std::cerr << "Model2DTransformation::setTransformationActivated -->> A notification is in progress!"
                  << std::endl;
    // The record's callback does the notifying, so callers need not.
    if (m_FeatureStates)
        m_FeatureStates->setActivated(activated);
}
