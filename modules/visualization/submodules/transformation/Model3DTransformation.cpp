/*
 * Holds the 3D view's matrices, mouse mode and activation, and keeps the activation in step with a
 * feature of the state manager. Setters only record an event, and the caller sends it with
 * notify(sender) once its changes are done. State reports from the manager take the other path:
 * the handler updates the flags and notifies at once. The matrices are combined only when asked
 * for, so there is no stored product to keep current.
 */
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"

#include "renderer/felnGeneralFunctions.h"
#include "shell/core/StateManager.h"

#include <iostream>

Model3DTransformation::Model3DTransformation()
{
    resetTransformations();
}

void Model3DTransformation::warnIfNotifying(const char* operation) const
{
    if (isNotifying())
        std::cerr << "Model3DTransformation::" << operation << " -->> A notification is in progress!" << std::endl;
}

void Model3DTransformation::setStateManager(StateManager* manager)
{
    // A null manager is ignored here; letting go of the current one is the job of
    // releaseStateManager.
    if (manager == nullptr || manager == m_StateManager)
        return;
    if (m_StateManager != nullptr)
    {
        // Unsubscribed first, so that removing the feature cannot call back into this model.
        m_Subscription.reset();
        m_StateManager->removeFeature(FEATURE);
    }
    m_StateManager = manager;
    const bool added = manager->addDefaultFeature(FEATURE);
    // Must come before the activation below: this method does not set m_Activated for a newly
    // added feature, but leaves that to the ACTIVATED report reaching the handler.
    m_Subscription = StateManager::Subscription(*manager, FEATURE, [this](std::string name, FeatureState state) {
        handle3DTransformationStateChanged(std::move(name), state);
    });
    if (added)
        manager->activateFeature(FEATURE, -1);
    else
        m_Activated = manager->isActivated(FEATURE);
}

void Model3DTransformation::releaseStateManager()
{
    if (m_StateManager == nullptr)
        return;
    // The feature itself stays registered with the manager, unlike when setStateManager changes
    // managers. Later activation calls change only the local flag.
    m_Subscription.reset();
    m_StateManager = nullptr;
}

void Model3DTransformation::handle3DTransformationStateChanged(std::string, FeatureState state)
{
    switch (state)
    {
    case FeatureState::ACTIVATED:
        // A report of the state already held, such as an echo of this model's own request, sends
        // no event.
        if (!m_Activated)
        {
            m_Activated = true;
            notify(Model3DTransformationEvent::ACTIVATION_CHANGED, nullptr);
        }
        break;
    case FeatureState::DISABLED:
        // A disabled feature also counts as inactive, hence the fall through. ENABLED later lifts
        // the block but does not activate again.
        m_Enabled = false;
        [[fallthrough]];
    case FeatureState::DEACTIVATED:
        if (m_Activated)
        {
            m_Activated = false;
            notify(Model3DTransformationEvent::ACTIVATION_CHANGED, nullptr);
        }
        break;
    case FeatureState::ENABLED:
        m_Enabled = true;
        break;
    }
}

void Model3DTransformation::setMouseMode(MouseMode mode)
{
    warnIfNotifying("setMouseMode");
    m_MouseMode = mode;
    addEvent(Model3DTransformationEvent::MOUSE_MODE_CHANGED);
}

void Model3DTransformation::resetTransformations()
{
    warnIfNotifying("resetTransformations");
    // The pre- and post-transformation are left as they are; only these three go back to identity.
    m_Rotation = m_Scaling = m_Translation = glm::mat4(1.0f);
    addEvent(Model3DTransformationEvent::MATRICES_CHANGED);
}

void Model3DTransformation::setScalingMatrix(const glm::mat4& matrix)
{
    warnIfNotifying("setScalingMatrix");
    m_Scaling = matrix;
    addEvent(Model3DTransformationEvent::MATRICES_CHANGED);
}

void Model3DTransformation::setRotationMatrix(const glm::mat4& matrix)
{
    warnIfNotifying("setRotationMatrix");
    m_Rotation = matrix;
    addEvent(Model3DTransformationEvent::MATRICES_CHANGED);
}

void Model3DTransformation::setTranslationMatrix(const glm::mat4& matrix)
{
    warnIfNotifying("setTranslationMatrix");
    m_Translation = matrix;
    addEvent(Model3DTransformationEvent::MATRICES_CHANGED);
}

void Model3DTransformation::setPreTransformationMatrix(const glm::mat4& matrix)
{
    warnIfNotifying("setPreTransformationMatrix");
    m_Pre = matrix;
    addEvent(Model3DTransformationEvent::MATRICES_CHANGED);
}

void Model3DTransformation::setPostTransformationMatrix(const glm::mat4& matrix)
{
    warnIfNotifying("setPostTransformationMatrix");
    m_Post = matrix;
    addEvent(Model3DTransformationEvent::MATRICES_CHANGED);
}

glm::mat4 Model3DTransformation::getModelViewMatrix(bool withPrePost) const
{
    // Factors act on a vertex from right to left: pre-transformation, scaling, rotation,
    // translation, then post-transformation.
    const glm::mat4 mouse = m_Translation * m_Rotation * m_Scaling;
    return withPrePost ? m_Post * mouse * m_Pre : mouse;
}

glm::mat4 Model3DTransformation::getModelViewMatrixOfPlacedPoints() const
{
    // Leaves out m_Pre, so points passed through this matrix must already be in the coordinates
    // that the pre-transformation leads to.
    return m_Post * m_Translation * m_Rotation * m_Scaling;
}

glm::mat4 Model3DTransformation::getProjectionMatrix(bool withPrePost) const
{
    // Uses the same flag for the matrix it fits to; combine the result only with a model-view
    // matrix fetched with that flag.
    return felnGeneralFunctions::makeNearProjectionMatrix(getModelViewMatrix(withPrePost), m_Left, m_Right, m_Bottom,
                                                          m_Top);
}

void Model3DTransformation::setTransformationActivated(bool activated)
{
    warnIfNotifying("setTransformationActivated");
    // While the feature is disabled even a request to deactivate is refused; the DISABLED report
    // has already cleared the flag.
    if (!m_Enabled || activated == m_Activated)
        return;
    // Set before the manager is called, so that a report coming back during the call finds the
    // flag up to date and the handler does not notify a second time.
    m_Activated = activated;
    if (m_StateManager != nullptr)
    {
        if (activated)
            m_StateManager->activateFeature(FEATURE, m_Subscription.id());
        else
            m_StateManager->deactivateFeature(FEATURE, m_Subscription.id(), true);
    }
    // Recorded without a manager too, so the model also works on its own; the caller still has to
    // send it.
    addEvent(Model3DTransformationEvent::ACTIVATION_CHANGED);
}
