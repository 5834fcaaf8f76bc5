/*
 * Keeps the DTI passes in step with the views they are drawn into. Three independent observers
 * follow the 2D transformations, the left-right order of the slices and the 3D transformation, and
 * copy the new values into the passes. They ask for no repaint themselves. A pass that is not set
 * is skipped.
 */
#include "modules/visualization/submodules/dti/eventhandlers/EventHandlersViewsToDTI.h"

#include "modules/visualization/submodules/dti/renderer/Renderer2DDTIData.h"
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "modules/visualization/submodules/transformation/TransformationViewEvent.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

namespace
{
// One event per 2D view, so a change in one view updates that view's pass alone.
const Model2DTransformationEvent k2DEvents[] = {Model2DTransformationEvent::AXIAL_CHANGED,
                                                Model2DTransformationEvent::CORONAL_CHANGED,
                                                Model2DTransformationEvent::SAGITTAL_CHANGED};
} // namespace

void EventHandler2DTransformationToDTI::setModel2DTransformation(Model2DTransformation* model)
{
    watchModel(this, m_model, model, k2DEvents);
}

void EventHandler2DTransformationToDTI::update(Model2DTransformation* model, Model2DTransformationEvent event)
{
    if (model == nullptr)
        return;
    Renderer2DDTIData* pass = nullptr;
    Model2DTransformation::TransformationData* data = nullptr;
    // The helper picks the pass and the matrices that belong to the event. The data pointer is
    // used only after it has returned true, and an unset pass ends the update here.
    if (!viewOfTransformationEvent(*model, event, m_axial, m_coronal, m_sagittal, pass, data) || pass == nullptr)
        return;
    pass->setModelViewMatrix(data->getModelViewMatrix());
    pass->setProjectionMatrix(data->getProjectionMatrix());
}

void EventHandlerSlice2DToDTI::setModel2DSlice(Model2DSlice* model)
{
    watchModel(this, m_model, model, {Model2DSliceEvent::VOXEL_ORDER_CHANGED});
}

void EventHandlerSlice2DToDTI::update(Model2DSlice* model, Model2DSliceEvent event)
{
    if (model == nullptr || event != Model2DSliceEvent::VOXEL_ORDER_CHANGED)
        return;
    const bool radiological = model->isRadiological();
    // The order applies to the three planes together, so the one event updates each pass that is
    // set.
    for (Renderer2DDTIData* pass : {m_axial, m_coronal, m_sagittal})
    {
        if (pass == nullptr)
            continue;
        if (radiological)
            pass->setRadiological();
        else
            pass->setNeurological();
    }
}

void EventHandler3DTransformationToDTI::setModel3DTransformation(Model3DTransformation* model)
{
    watchModel(this, m_model, model, {Model3DTransformationEvent::MATRICES_CHANGED});
}

void EventHandler3DTransformationToDTI::update(Model3DTransformation* model, Model3DTransformationEvent event)
{
    if (model == nullptr || event != Model3DTransformationEvent::MATRICES_CHANGED || m_pass == nullptr)
        return;
    // The 3D context is made current before the pass is touched; without views or a 3D surface the
    // matrices are still copied.
    if (m_views != nullptr && m_views->getRenderingSurface3D() != nullptr)
        m_views->getRenderingSurface3D()->setRenderingContext();
    // Only the first diagonal element is read as the zoom, which takes the scaling to be the same
    // along the axes.
    m_pass->setZoomFactor(model->getScalingMatrix()[0][0]);
    m_pass->setModelViewMatrix(model->getModelViewMatrix(false));
    m_pass->setProjectionMatrix(model->getProjectionMatrix(true));
}
