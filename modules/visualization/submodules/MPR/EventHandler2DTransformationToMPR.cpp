#include "modules/visualization/submodules/MPR/EventHandler2DTransformationToMPR.h"

#include "modules/visualization/submodules/MPR/MPRRenderer2D.h"

namespace
{
using Event = Model2DTransformationEvent;
constexpr Event SUBSCRIBED[] = {Event::AXIAL_CHANGED, Event::CORONAL_CHANGED, Event::SAGITTAL_CHANGED};
} // namespace

EventHandler2DTransformationToMPR::~EventHandler2DTransformationToMPR()
{
    unsubscribe();
}

void EventHandler2DTransformationToMPR::unsubscribe()
{
    if (m_Model != nullptr)
        for (Event event : SUBSCRIBED)
            m_Model->unsubscribe(this, event);
}

void EventHandler2DTransformationToMPR::setModel2DTransformation(Model2DTransformation* model)
{
    unsubscribe();
    m_Model = model;
    if (model != nullptr)
        for (Event event : SUBSCRIBED)
            model->subscribe(this, event);
}

void EventHandler2DTransformationToMPR::update(Model2DTransformation* model, Model2DTransformationEvent event)
{
    if (model == nullptr)
        return;
    MPRRenderer2D* renderer = nullptr;
    Model2DTransformation::TransformationData* data = nullptr;
    switch (event)
    {
    case Event::AXIAL_CHANGED:
        renderer = m_Axial;
        data = &model->getAxialData();
        break;
    case Event::CORONAL_CHANGED:
        renderer = m_Coronal;
        data = &model->getCoronalData();
        break;
    case Event::SAGITTAL_CHANGED:
        renderer = m_Sagittal;
        data = &model->getSagittalData();
        break;
    default:
        return;
    }
    if (renderer != nullptr)
        renderer->setMVPMatrix(data->getProjectionMatrix() * data->getModelViewMatrix());
}
