#pragma once

#include "modules/visualization/submodules/transformation/ControllerMouseHandler2DTransformations.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model2DTransformationUIState.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class Model2DRendering;
class RenderingSurfaceSet;

/// Carries the 2D view transformations to the slice renderers: a view's
/// matrix change goes to its slice data in the 2D rendering model and the
/// view repaints; the mouse mode goes to the three 2D mouse handlers; the
/// handlers are attached to their views while "2D_TRANSFORMATION" is active
/// and detached while it is not. Nothing is owned.
class EventHandler2DTransformations : public ModelObserver<Model2DTransformation, Model2DTransformationEvent>,
                                      public ModelObserver<Model2DTransformationUIState, Model2DTransformationUIStateEvent>
{
public:
    EventHandler2DTransformations() = default;

    EventHandler2DTransformations(const EventHandler2DTransformations&) = delete;
    EventHandler2DTransformations& operator=(const EventHandler2DTransformations&) = delete;

    /// Subscribes to events 4, 2, 3 and 1.
    void setModel2DTransformation(Model2DTransformation* model);
    /// Records the current activation and subscribes to event 1.
    void setModel2DTransformationUIState(Model2DTransformationUIState* state);
    void setModel2dRendering(Model2DRendering* rendering) { m_Model2DRendering = rendering; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_Views = views; }
    void setControllerMouseHandler2DTransformationsAxial(ControllerMouseHandler2DTransformations* handler)
    {
        m_Axial = handler;
    }
    void setControllerMouseHandler2DTransformationsCoronal(ControllerMouseHandler2DTransformations* handler)
    {
        m_Coronal = handler;
    }
    void setControllerMouseHandler2DTransformationsSagittal(ControllerMouseHandler2DTransformations* handler)
    {
        m_Sagittal = handler;
    }

    void setMouseMode(ControllerMouseHandler2DTransformations::MouseMode mode);
    /// Attaches the stored handlers while the feature is active, else detaches them.
    void updateRenderingSurfaceController();

    void update(Model2DTransformation* model, Model2DTransformationEvent event) override;
    void update(Model2DTransformationUIState* state, Model2DTransformationUIStateEvent event) override;

private:
    bool m_LastActivated = false;
    ModelWatch<Model2DTransformation, Model2DTransformationEvent> m_Model;
    ModelWatch<Model2DTransformationUIState, Model2DTransformationUIStateEvent> m_UIState;
    Model2DRendering* m_Model2DRendering = nullptr;
    RenderingSurfaceSet* m_Views = nullptr;
    ControllerMouseHandler2DTransformations* m_Axial = nullptr;
    ControllerMouseHandler2DTransformations* m_Coronal = nullptr;
    ControllerMouseHandler2DTransformations* m_Sagittal = nullptr;
};
