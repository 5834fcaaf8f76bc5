#pragma once

#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class Model3DRendering;

/// Turns each change of the clipping box into the proxy cube of the 3D
/// rendering model, whose observers hand it to the ray caster.
class EventHandler3DClipping : public ModelObserver<Model3DClipping, Model3DClippingEvent>
{
public:
    EventHandler3DClipping() = default;

    /// Subscribes to the model's events 0 and 1 (not owned).
    void setModel3DClipping(Model3DClipping* model);
    void setModel3DRendering(Model3DRendering* model) { m_Model3DRendering = model; }

    void update(Model3DClipping* model, Model3DClippingEvent event) override;

private:
    ModelWatch<Model3DClipping, Model3DClippingEvent> m_Model3DClipping;
    Model3DRendering* m_Model3DRendering = nullptr;
};
