#pragma once

#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class MPRRenderer2D;

/// Gives each trace pass its view's model-view-projection matrix whenever
/// that 2D view is zoomed, turned or moved, so the trace moves with the
/// image. Does not repaint (the transformation's own handlers do). Leaves the
/// transformation model when destroyed.
class EventHandler2DTransformationToMPR : public ModelObserver<Model2DTransformation, Model2DTransformationEvent>
{
public:
    EventHandler2DTransformationToMPR() = default;

    EventHandler2DTransformationToMPR(const EventHandler2DTransformationToMPR&) = delete;
    EventHandler2DTransformationToMPR& operator=(const EventHandler2DTransformationToMPR&) = delete;

    /// Subscribes to the events 2, 3 and 1 (a model given before is left).
    void setModel2DTransformation(Model2DTransformation* model);
    void setRendererMPRAxial(MPRRenderer2D* renderer) { m_Axial = renderer; }
    void setRendererMPRCoronal(MPRRenderer2D* renderer) { m_Coronal = renderer; }
    void setRendererMPRSagittal(MPRRenderer2D* renderer) { m_Sagittal = renderer; }

    void update(Model2DTransformation* model, Model2DTransformationEvent event) override;

private:
    ModelWatch<Model2DTransformation, Model2DTransformationEvent> m_Model;
    MPRRenderer2D* m_Axial = nullptr;
    MPRRenderer2D* m_Coronal = nullptr;
    MPRRenderer2D* m_Sagittal = nullptr;
};
