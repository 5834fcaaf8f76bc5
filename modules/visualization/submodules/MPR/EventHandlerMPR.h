#pragma once

#include "modules/visualization/submodules/MPR/ModelMPR.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class Model3DTransformation;

/// The "Lock 3D view" of oblique reformatting: while the model's 3D view is
/// locked, every plane change resets the 3D view's zoom, rotation and
/// translation and aims it along the plane's normal (its post-transformation)
/// with the user's 3D transformation off; unlocking gives the transformation
/// back with an identity post-transformation. Leaves the model when
/// destroyed.
class EventHandlerMPR : public ModelObserver<ModelMPR, ModelMPREvent>
{
public:
    EventHandlerMPR() = default;

    EventHandlerMPR(const EventHandlerMPR&) = delete;
    EventHandlerMPR& operator=(const EventHandlerMPR&) = delete;

    /// Subscribes to the events 3 and 2 (a model given before is left).
    void setModelMPR(ModelMPR* model);
    void setModel3DTransformation(Model3DTransformation* model) { m_Model3DTransformation = model; }

    void update(ModelMPR* model, ModelMPREvent event) override;

private:
    Model3DTransformation* m_Model3DTransformation = nullptr;
    ModelWatch<ModelMPR, ModelMPREvent> m_Model;
};
