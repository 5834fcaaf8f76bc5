#include "modules/visualization/submodules/MPR/EventHandler2DTransformationToMPR.h"

#include "modules/visualization/submodules/MPR/MPRRenderer2D.h"
#include "modules/visualization/submodules/transformation/TransformationViewEvent.h"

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
    if (!viewOfTransformationEvent(*model, event, m_Axial, m_Coronal, m_Sagittal, renderer, data))
        return;
    if (renderer != nullptr)
        renderer->setMVPMatrix(data->getProjectionMatrix() * data->getModelViewMatrix());
}
