/*
 * Copies activation, 3D lock, plane and mouse mode from the register or reference model to the
 * other one and to the floating model. An event enters through update(), which claims the targets
 * and then calls the single-event coordinateData() for each. The direction in the shared
 * coordination data is set around the copy between register and reference, so the events that this
 * copy raises are turned away at the top of update(). The other coordinateData() makes a complete
 * first copy by running the three events in turn.
 */
#include "modules/visualization/submodules/MPR/CoordinatedMPRHandler.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "shell/core/ModelWatch.h"

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>
#include <glm/vec3.hpp>

namespace
{
constexpr ModelMPREvent OBSERVED[] = {ModelMPREvent::STATE_CHANGED, ModelMPREvent::PLANE_CHANGED,
                                      ModelMPREvent::MOUSE_MODE_CHANGED};

// Its own inverse: (3, 4, 5) becomes (-3, 4, 5) and back again, so the same function serves for
// reading and writing the stored point.
glm::vec3 reversedX(const glm::vec3& v)
{
    return glm::vec3(-v.x, v.y, v.z);
}
} // namespace

void CoordinatedMPRHandler::setModelMPRRegister(ModelMPR* model)
{
    watchModel(this, m_Register, model, OBSERVED);
}

void CoordinatedMPRHandler::setModelMPRReference(ModelMPR* model)
{
    watchModel(this, m_Reference, model, OBSERVED);
}

void CoordinatedMPRHandler::setDirection(int direction)
{
    if (m_Coordination != nullptr)
        m_Coordination->setCoordinationDirection(static_cast<RegisterCoordinationData::Direction>(direction));
}

void CoordinatedMPRHandler::update(ModelMPR* source, ModelMPREvent event)
{
    if (m_Coordination != nullptr && m_Coordination->isCoordinating())
        return;
    if (source == nullptr)
        return;
    // Not written back into a tab the running copies of any pair came from.
    CoordinationChain chain(source);
    if (source == m_Register)
    {
        // Both targets are claimed before the first copy, because each copy notifies its target
        // and can set off further handlers.
        const bool toFloating = chain.claim(m_Floating), toReference = chain.claim(m_Reference);
        // This copy runs before the direction is set. The floating model is not observed here, so
        // its notification does not come back to this handler.
        if (toFloating)
            coordinateData(m_Register, m_Floating, event, true);
        setDirection(RegisterCoordinationData::FROM_REGISTER);
        if (toReference)
            coordinateData(m_Register, m_Reference, event, false);
        setDirection(RegisterCoordinationData::NONE);
    }
    else if (source == m_Reference)
    {
        const bool toFloating = chain.claim(m_Floating), toRegister = chain.claim(m_Register);
        if (toFloating)
            coordinateData(m_Reference, m_Floating, event, true);
        setDirection(RegisterCoordinationData::FROM_REFERENCE);
        if (toRegister)
            coordinateData(m_Reference, m_Register, event, false);
        setDirection(RegisterCoordinationData::NONE);
    }
}

void CoordinatedMPRHandler::coordinateData(ModelMPR* from, ModelMPR* to, ModelMPREvent event, bool crossing)
{
    if (from == nullptr || to == nullptr)
        return;
    switch (event)
    {
    case ModelMPREvent::STATE_CHANGED:
        to->setActivated(from->isActivated());
        to->setUseMultiplanar3DTransormation(from->useMultiplanar3DTransormation());
        // The events returned by the two setters are dropped; this one notification covers both
        // values and is sent even if neither changed.
        to->notify(ModelMPREvent::STATE_CHANGED, this);
        break;
    case ModelMPREvent::PLANE_CHANGED:
        // The 2D point and direction are copied as they are in both cases; only the 3D pair
        // depends on crossing.
        to->setPMean2D(from->getPMean2D());
        to->setDirection2D(from->getDirection2D());
        if (crossing)
        {
            // The stored point has the view's x reversed, the normal not
            // (ModelMPR::getClippingPlane reads them so): the point is carried
            // as a point of the view, the normal as a normal of the view.
            const glm::vec3 pointReferenceView = reversedX(from->getPMean2D());
            const glm::vec3 normalReferenceView = from->getDirection2D();
            // The fourth component is dropped without a division, so the matrix has to be affine.
            // With a pure shift of 10 along x, a stored x of -12 is read as 12, becomes 2 here and
            // is stored as -2.
            const glm::vec3 pointFloatingView =
                glm::vec3(glm::inverse(m_FloatingViewToReferenceView) * glm::vec4(pointReferenceView, 1.0f));
            // Points go through the inverse, so normals need the inverse transpose of that
            // inverse, which is the plain transpose. The 3x3 part leaves the translation out, as a
            // shift does not turn a normal. The result is not normalised: a matrix that scales by
            // 2 doubles its length.
            const glm::vec3 normalFloatingView = glm::transpose(glm::mat3(m_FloatingViewToReferenceView)) *
                                                 normalReferenceView;
            to->setPMean3D(glm::vec4(reversedX(pointFloatingView), 1.0f));
            to->setDirection3D(glm::vec4(normalFloatingView, 1.0f));
        }
        else
        {
            to->setPMean3D(from->getPMean3D());
            to->setDirection3D(from->getDirection3D());
        }
        to->notify(ModelMPREvent::PLANE_CHANGED, this);
        break;
    case ModelMPREvent::MOUSE_MODE_CHANGED:
        to->setMouseMode(from->getMouseMode());
        to->notify(ModelMPREvent::MOUSE_MODE_CHANGED, this);
        break;
    default:
        break;
    }
}

void CoordinatedMPRHandler::coordinateData(ModelMPR* from, ModelMPR* to, bool crossing)
{
    if (from == nullptr || to == nullptr || (m_Coordination != nullptr && m_Coordination->isCoordinating()))
        return;
    CoordinationChain chain(from);
    if (!chain.claim(to))
        return;
    if (!crossing)
        setDirection(RegisterCoordinationData::FROM_REFERENCE);
    // Activation is copied first, so the target is already switched when its observers receive the
    // plane.
    coordinateData(from, to, ModelMPREvent::STATE_CHANGED, crossing);
    coordinateData(from, to, ModelMPREvent::PLANE_CHANGED, crossing);
    coordinateData(from, to, ModelMPREvent::MOUSE_MODE_CHANGED, crossing);
    // Has to follow the last copy: until the direction is back to NONE, update() ignores events
    // from the pair.
    if (!crossing)
        setDirection(RegisterCoordinationData::NONE);
}
