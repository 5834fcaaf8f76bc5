/*
 * Translates the reformatting model's state and plane events into settings of the 3D view's
 * transformation, depending on the lock.
 */
#include "modules/visualization/submodules/MPR/EventHandlerMPR.h"

#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "shell/core/ModelWatch.h"

void EventHandlerMPR::setModelMPR(ModelMPR* model)
{
    watchModel(this, m_Model, model, {ModelMPREvent::PLANE_CHANGED, ModelMPREvent::STATE_CHANGED});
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
            // Clears the aim left over from a lock. It also runs on state changes that happen
            // while the view was never locked.
            view.setPostTransformationMatrix(glm::mat4(1.0f));
        }
        view.notify(nullptr);
    }
    // Runs for both events, so locking aims the view at once, without waiting for the plane to
    // move. Plane changes in an unlocked view have no effect.
    if (locked)
    {
        view.resetTransformations();
        view.setPostTransformationMatrix(model->getMultiplanarReformating3DMatrix());
        view.notify(nullptr);
    }
}
