/*
 * Copies the 3D view's matrices to the ODF glyph pass whenever the transformation model reports a
 * change. Model, views and pass are set separately; without a pass an event is ignored.
 */
#include "modules/visualization/submodules/hardi/EventHandler3DTransformationToHARDI.h"

#include "modules/visualization/submodules/hardi/renderer/Renderer3DHARDIData.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

void EventHandler3DTransformationToHARDI::setModel3DTransformation(Model3DTransformation* model)
{
    watchModel(this, m_model, model, {Model3DTransformationEvent::MATRICES_CHANGED});
}

void EventHandler3DTransformationToHARDI::update(Model3DTransformation* model, Model3DTransformationEvent event)
{
    if (model == nullptr || event != Model3DTransformationEvent::MATRICES_CHANGED || m_pass == nullptr)
        return;
    // The context is made current before the pass receives its matrices; without a 3D surface they
    // are passed on all the same.
    if (m_views != nullptr && m_views->getRenderingSurface3D() != nullptr)
        m_views->getRenderingSurface3D()->setRenderingContext();
    m_pass->setModelViewMatrix(model->getModelViewMatrix(false));
    m_pass->setProjectionMatrix(model->getProjectionMatrix(true));
}
