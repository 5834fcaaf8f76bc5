#pragma once

#include "modules/visualization/submodules/transformation/ControllerMouseHandler3DTransformations.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class Model3DRendering;
class RenderingSurfaceSet;

/// Carries the 3D view transformation to the ray caster: on a matrix change
/// the model-view and projection (with the pre- and post-transformation) go
/// to the 3D rendering model and the 3D view repaints; the mouse mode goes to
/// the 3D mouse handler, which is attached to the 3D view while
/// "3D_TRANSFORMATION" is active. Nothing is owned.
class EventHandler3DTransformations : public ModelObserver<Model3DTransformation, Model3DTransformationEvent>
{
public:
    EventHandler3DTransformations() = default;

    EventHandler3DTransformations(const EventHandler3DTransformations&) = delete;
    EventHandler3DTransformations& operator=(const EventHandler3DTransformations&) = delete;

    /// Subscribes to events 0, 1 and 2.
    void setModel3DTransformation(Model3DTransformation* model);
    void setModel3dRendering(Model3DRendering* rendering) { m_Model3DRendering = rendering; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_Views = views; }
    void setControllerMouseHandler3DTransformations(ControllerMouseHandler3DTransformations* handler)
    {
        m_Handler = handler;
    }

    void update(Model3DTransformation* model, Model3DTransformationEvent event) override;

private:
    ModelWatch<Model3DTransformation, Model3DTransformationEvent> m_Model;
    Model3DRendering* m_Model3DRendering = nullptr;
    RenderingSurfaceSet* m_Views = nullptr;
    ControllerMouseHandler3DTransformations* m_Handler = nullptr;
};
