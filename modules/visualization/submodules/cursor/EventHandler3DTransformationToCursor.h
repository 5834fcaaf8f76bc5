#pragma once

#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class CursorRenderer3D;
class ModelCursor;

/// Copies the 3D view's matrices into the 3D cursor pass and into the cursor
/// model whenever they change: the model-view and projection the volume is
/// drawn with (pre- and post-transformations included), so that the cursor
/// sits on the point it marks and a depth pick unprojects to the picked
/// voxel also while the oblique plane turns the view or a registered pair
/// places the volume. Leaves the transformation model when destroyed.
class EventHandler3DTransformationToCursor : public ModelObserver<Model3DTransformation, Model3DTransformationEvent>
{
public:
    EventHandler3DTransformationToCursor() = default;

    EventHandler3DTransformationToCursor(const EventHandler3DTransformationToCursor&) = delete;
    EventHandler3DTransformationToCursor& operator=(const EventHandler3DTransformationToCursor&) = delete;

    /// Subscribes to event 0 (a model given before is left).
    void setModel3DTransformation(Model3DTransformation* model);
    void setCursorRenderer3D(CursorRenderer3D* renderer) { m_Renderer = renderer; }
    void setModelCursor(ModelCursor* model) { m_ModelCursor = model; }

    void update(Model3DTransformation* model, Model3DTransformationEvent event) override;

private:
    ModelWatch<Model3DTransformation, Model3DTransformationEvent> m_Model;
    CursorRenderer3D* m_Renderer = nullptr;
    ModelCursor* m_ModelCursor = nullptr;
};
