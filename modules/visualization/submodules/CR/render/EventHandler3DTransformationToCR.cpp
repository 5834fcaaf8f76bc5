/*
 * On each matrix change, copies both view matrices into the CR pass, which forwards them to its
 * depth-map shader.
 */
#include "modules/visualization/submodules/CR/render/EventHandler3DTransformationToCR.h"

#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"
#include "shell/core/ModelWatch.h"

void EventHandler3DTransformationToCR::setModel3DTransformation(Model3DTransformation* model)
{
    watchModel(this, m_Model, model, {Model3DTransformationEvent::MATRICES_CHANGED});
}

void EventHandler3DTransformationToCR::update(Model3DTransformation* model, Model3DTransformationEvent event)
{
    // A change that arrives before setRenderCR() is dropped, and the pass keeps its matrices until
    // the next one.
    if (model == nullptr || m_Pass == nullptr || event != Model3DTransformationEvent::MATRICES_CHANGED)
        return;
    m_Pass->setModelViewMatrix(model->getModelViewMatrix(true));
    m_Pass->setProjectionMatrix(model->getProjectionMatrix(true));
}
