#pragma once

#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class BaseSliceRenderer;
class RenderingSurfaceSet;

/// Pushes Model2DRendering changes into the three slice passes and repaints
/// the views concerned. No context is made current: the passes keep the values
/// until they draw. Nothing here is owned.
class EventHandler2DRendering : public ModelObserver<Model2DRendering, Model2DRenderingEvent>
{
public:
    EventHandler2DRendering() = default;

    void setAxialSliceRenderer(BaseSliceRenderer* renderer) { m_Axial = renderer; }
    void setCoronalSliceRenderer(BaseSliceRenderer* renderer) { m_Coronal = renderer; }
    void setSagittalSliceRenderer(BaseSliceRenderer* renderer) { m_Sagittal = renderer; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* set) { m_Surfaces = set; }

    /// Leaves the previous model and subscribes to events 3, 2, 1, 4, 7, 6, 5.
    void setModel2DRendering(Model2DRendering* model);

    void update(Model2DRendering* model, Model2DRenderingEvent event) override;

private:
    ModelWatch<Model2DRendering, Model2DRenderingEvent> m_Model;
    RenderingSurfaceSet* m_Surfaces = nullptr;
    BaseSliceRenderer* m_Sagittal = nullptr;
    BaseSliceRenderer* m_Coronal = nullptr;
    BaseSliceRenderer* m_Axial = nullptr;
};
