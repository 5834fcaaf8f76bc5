/*
 * Listens to the three 2D views' transformation events and hands the matching trace pass a new
 * matrix. The event alone selects both the renderer and the transformation data.
 */
#include "modules/visualization/submodules/MPR/EventHandler2DTransformationToMPR.h"

#include "modules/visualization/submodules/MPR/MPRRenderer2D.h"
#include "modules/visualization/submodules/transformation/TransformationViewEvent.h"
#include "shell/core/ModelWatch.h"

namespace
{
using Event = Model2DTransformationEvent;
constexpr Event SUBSCRIBED[] = {Event::AXIAL_CHANGED, Event::CORONAL_CHANGED, Event::SAGITTAL_CHANGED};
} // namespace

void EventHandler2DTransformationToMPR::setModel2DTransformation(Model2DTransformation* model)
{
    watchModel(this, m_Model, model, SUBSCRIBED);
}

void EventHandler2DTransformationToMPR::update(Model2DTransformation* model, Model2DTransformationEvent event)
{
    if (model == nullptr)
        return;
    MPRRenderer2D* renderer = nullptr;
    Model2DTransformation::TransformationData* data = nullptr;
    // A false result means the event belongs to none of the three views; data is not used then.
    if (!viewOfTransformationEvent(*model, event, m_Axial, m_Coronal, m_Sagittal, renderer, data))
        return;
    // The model-view matrix stands on the right, so it is applied to the trace's points before the
    // projection.
    if (renderer != nullptr)
        renderer->setMVPMatrix(data->getProjectionMatrix() * data->getModelViewMatrix());
}
