#include "modules/visualization/submodules/MPR/EventHandlerMPR.h"

#include "modules/visualization/submodules/transformation/Model3DTransformation.h"

EventHandlerMPR::~EventHandlerMPR()
{
    unsubscribe();
}

void EventHandlerMPR::unsubscribe()
{
    if (m_Model == nullptr)
        return;
    m_Model->unsubscribe(this, ModelMPREvent::PLANE_CHANGED);
    m_Model->unsubscribe(this, ModelMPREvent::STATE_CHANGED);
}

void EventHandlerMPR::setModelMPR(ModelMPR* model)
{
    unsubscribe();
    m_Model = model;
    if (model == nullptr)
        return;
    model->subscribe(this, ModelMPREvent::PLANE_CHANGED);
    model->subscribe(this, ModelMPREvent::STATE_CHANGED);
}

void EventHandlerMPR::update(ModelMPR* model, ModelMPREvent event)
{
    if (model == nullptr || m_Model3DTransformation == nullptr)
        return;
    if (event != ModelMPREvent::STATE_CHANGED && event != ModelMPREvent::PLANE_CHANGED)
        return;
    Model3DTransformation& view = *m_Model3DTransformation;
    const bool locked = model->useMultiplanar3DTransormation();
    if (event == ModelMPREvent::STATE_CHANGED)
    {
        if (locked)
        {
            view.setTransformationActivated(false);
        }
        else
        {
            view.setTransformationActivated(true);
            view.setPostTransformationMatrix(glm::mat4(1.0f));
        }
        view.notify(nullptr);
    }
    if (locked)
    {
        view.resetTransformations();
        view.setPostTransformationMatrix(model->getMultiplanarReformating3DMatrix());
        view.notify(nullptr);
    }
}
