#include "modules/visualization/submodules/MPR/CoordinatedMPRHandler.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"

#include <glm/matrix.hpp>

namespace
{
constexpr ModelMPREvent OBSERVED[] = {ModelMPREvent::STATE_CHANGED, ModelMPREvent::PLANE_CHANGED,
                                      ModelMPREvent::MOUSE_MODE_CHANGED};
} // namespace

CoordinatedMPRHandler::~CoordinatedMPRHandler()
{
    leave(m_Register);
    if (m_Reference != m_Register)
        leave(m_Reference);
}

void CoordinatedMPRHandler::leave(ModelMPR* model)
{
    if (model != nullptr)
        for (ModelMPREvent event : OBSERVED)
            model->unsubscribe(this, event);
}

void CoordinatedMPRHandler::observe(ModelMPR*& slot, ModelMPR* model)
{
    slot = model;
    if (model != nullptr)
        for (ModelMPREvent event : OBSERVED)
            model->subscribe(this, event);
}

void CoordinatedMPRHandler::setModelMPRRegister(ModelMPR* model)
{
    observe(m_Register, model);
}

void CoordinatedMPRHandler::setModelMPRReference(ModelMPR* model)
{
    observe(m_Reference, model);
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
        const bool toFloating = chain.claim(m_Floating), toReference = chain.claim(m_Reference);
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
        to->notify(ModelMPREvent::STATE_CHANGED, this);
        break;
    case ModelMPREvent::PLANE_CHANGED:
        to->setPMean2D(from->getPMean2D());
        to->setDirection2D(from->getDirection2D());
        if (crossing)
        {
            const glm::vec3 p = from->getPMean2D();
            const glm::vec3 d = from->getDirection2D();
            to->setPMean3D(glm::inverse(m_Registration) * glm::vec4(p, 1.0f));
            to->setDirection3D(glm::transpose(m_Registration) * glm::vec4(d, 0.0f));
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
    coordinateData(from, to, ModelMPREvent::STATE_CHANGED, crossing);
    coordinateData(from, to, ModelMPREvent::PLANE_CHANGED, crossing);
    coordinateData(from, to, ModelMPREvent::MOUSE_MODE_CHANGED, crossing);
    if (!crossing)
        setDirection(RegisterCoordinationData::NONE);
}
