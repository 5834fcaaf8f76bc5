/*
 * Keeps three independent sets of view matrices and one shared mouse mode. Each matrix setter
 * stores its matrix, refits that view's projection and hands back the view's event, which the
 * caller must pass to notify or observers will not hear of the change. The data objects point back
 * to the model only to detect a change made during a notification.
 */
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"

#include "renderer/felnGeneralFunctions.h"

#include <iostream>

Model2DTransformation::TransformationData::TransformationData(Model2DTransformationEvent event,
                                                              Model2DTransformation* owner)
    : m_Event(event), m_Owner(owner)
{
}

void Model2DTransformation::TransformationData::warnIfNotifying(const char* operation) const
{
    // This is only a warning: the setter that called it still carries out the change.
    if (m_Owner != nullptr && m_Owner->isNotifying())
        std::cerr << "Model2DTransformation::TransformationData::" << operation
                  << " -->> A notification is in progress!" << std::endl;
}

glm::mat4 Model2DTransformation::TransformationData::getModelViewMatrix() const
{
    // Translation is applied last, so a zoom does not stretch it: with scaling 2, no rotation and
    // a shift of 0.5, x = 0.2 becomes 0.2 * 2 + 0.5 = 0.9.
    return m_Translation * m_Rotation * m_Scaling;
}

Model2DTransformationEvent Model2DTransformation::TransformationData::setRotationMatrix(const glm::mat4& matrix)
{
    warnIfNotifying("setRotationMatrix");
    m_Rotation = matrix;
    updateProjection();
    return m_Event;
}

Model2DTransformationEvent Model2DTransformation::TransformationData::setScalingMatrix(const glm::mat4& matrix)
{
    warnIfNotifying("setScalingMatrix");
    m_Scaling = matrix;
    updateProjection();
    return m_Event;
}

Model2DTransformationEvent Model2DTransformation::TransformationData::setTranslationMatrix(const glm::mat4& matrix)
{
    warnIfNotifying("setTranslationMatrix");
    m_Translation = matrix;
    updateProjection();
    return m_Event;
}

Model2DTransformationEvent Model2DTransformation::TransformationData::resetTransformations()
{
    m_Rotation = m_Scaling = m_Translation = glm::mat4(1.0f);
    updateProjection();
    return m_Event;
}

void Model2DTransformation::TransformationData::updateProjection()
{
    // The window stays at -1 to 1 whatever the zoom, so enlarging moves outer parts out of sight:
    // at scaling 2 a point at x = 0.6 lands at 1.2. Only the depth range follows the model-view
    // matrix.
    m_Projection = felnGeneralFunctions::makeNearProjectionMatrix(getModelViewMatrix(), -1.0f, 1.0f, -1.0f, 1.0f);
}

Model2DTransformation::Model2DTransformation()
    : m_Axial(Model2DTransformationEvent::AXIAL_CHANGED, this)
    , m_Coronal(Model2DTransformationEvent::CORONAL_CHANGED, this)
    , m_Sagittal(Model2DTransformationEvent::SAGITTAL_CHANGED, this)
{
    // The matrices already start as identity, but the projections must still be fitted to them.
    // The returned events are dropped, as nobody can observe the model during construction.
    m_Axial.resetTransformations();
    m_Coronal.resetTransformations();
    m_Sagittal.resetTransformations();
}

Model2DTransformationEvent Model2DTransformation::setMouseMode(MouseMode mode)
{
    if (isNotifying())
        std::cerr << "Model2DTransformation::setMouseMode -->> A notification is in progress!" << std::endl;
    if (mode == m_MouseMode)
        return Model2DTransformationEvent::NONE;
    m_MouseMode = mode;
    return Model2DTransformationEvent::MOUSE_MODE_CHANGED;
}
