/*
 * Passes the matrices of a 2D view on to the two places that need them: the view's cursor
 * renderer, which draws with them, and the cursor model, which turns mouse positions into points
 * with them. Each event names one view, and update() picks that view's data, renderer and pair of
 * model setters before copying. The renderers and the cursor model are optional and not owned.
 */
#include "modules/visualization/submodules/cursor/EventHandler2DTransformationToCursor.h"

#include "modules/visualization/submodules/cursor/CursorRenderer2D.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "shell/core/ModelWatch.h"

namespace
{
using Event = Model2DTransformationEvent;
// Keep this list in step with the switch in update(): an event missing here is not subscribed to,
// and one missing there is dropped by its default branch.
constexpr Event SUBSCRIBED[] = {Event::AXIAL_CHANGED, Event::CORONAL_CHANGED, Event::SAGITTAL_CHANGED};
} // namespace

void EventHandler2DTransformationToCursor::setModel2DTransformation(Model2DTransformation* model)
{
    watchModel(this, m_Model, model, SUBSCRIBED);
}

void EventHandler2DTransformationToCursor::update(Model2DTransformation* model, Model2DTransformationEvent event)
{
    if (model == nullptr)
        return;
    Model2DTransformation::TransformationData* data = nullptr;
    CursorRenderer2D* renderer = nullptr;
    // Pointers to member functions let the switch choose the target, so the copying below is
    // written once for the three views.
    void (ModelCursor::*setModelView)(const glm::mat4&) = nullptr;
    void (ModelCursor::*setProjection)(const glm::mat4&) = nullptr;
    switch (event)
    {
    case Event::AXIAL_CHANGED:
        data = &model->getAxialData();
        renderer = m_Axial;
        setModelView = &ModelCursor::setModelViewMatrixAxial;
        setProjection = &ModelCursor::setProjectionMatrixAxial;
        break;
    case Event::CORONAL_CHANGED:
        data = &model->getCoronalData();
        renderer = m_Coronal;
        setModelView = &ModelCursor::setModelViewMatrixCoronal;
        setProjection = &ModelCursor::setProjectionMatrixCoronal;
        break;
    case Event::SAGITTAL_CHANGED:
        data = &model->getSagittalData();
        renderer = m_Sagittal;
        setModelView = &ModelCursor::setModelViewMatrixSagittal;
        setProjection = &ModelCursor::setProjectionMatrixSagittal;
        break;
    default:
        return;
    }
    const glm::mat4 modelView = data->getModelViewMatrix();
    const glm::mat4 projection = data->getProjectionMatrix();
    if (renderer != nullptr)
    {
        renderer->setModelViewMatrix(modelView);
        renderer->setProjectionMatrix(projection);
    }
    if (m_ModelCursor != nullptr)
    {
        (m_ModelCursor->*setModelView)(modelView);
        (m_ModelCursor->*setProjection)(projection);
    }
}
