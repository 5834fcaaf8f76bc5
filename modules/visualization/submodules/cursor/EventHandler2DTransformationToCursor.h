#pragma once

#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class CursorRenderer2D;
class ModelCursor;

/// Copies each 2D view's model-view and projection matrices into that view's
/// cursor pass and into the cursor model whenever the view is zoomed, turned
/// or moved, so the cursor is drawn with the slice and a pick unprojects with
/// the matrices the view shows. Does not repaint (the transformation's own
/// handlers do). Leaves the transformation model when destroyed.
class EventHandler2DTransformationToCursor : public ModelObserver<Model2DTransformation, Model2DTransformationEvent>
{
public:
    EventHandler2DTransformationToCursor() = default;

    EventHandler2DTransformationToCursor(const EventHandler2DTransformationToCursor&) = delete;
    EventHandler2DTransformationToCursor& operator=(const EventHandler2DTransformationToCursor&) = delete;

    /// Subscribes to the events 2, 3 and 1 (a model given before is left).
    void setModel2DTransformation(Model2DTransformation* model);
    void setRendererCursorAxial(CursorRenderer2D* renderer) { m_Axial = renderer; }
    void setRendererCursorCoronal(CursorRenderer2D* renderer) { m_Coronal = renderer; }
    void setRendererCursorSagittal(CursorRenderer2D* renderer) { m_Sagittal = renderer; }
    void setModelCursor(ModelCursor* model) { m_ModelCursor = model; }

    void update(Model2DTransformation* model, Model2DTransformationEvent event) override;

private:
    ModelWatch<Model2DTransformation, Model2DTransformationEvent> m_Model;
    ModelCursor* m_ModelCursor = nullptr;
    CursorRenderer2D* m_Axial = nullptr;
    CursorRenderer2D* m_Coronal = nullptr;
    CursorRenderer2D* m_Sagittal = nullptr;
};
