#pragma once

#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

#include <memory>
#include <vector>

class BaseRaycastingVolumeRenderer3D;
class RenderingSurfaceSet;

/// Pushes Model3DRendering changes into the 3D ray caster and repaints the 3D
/// view. Events that arrive before the 3D view is initialised are kept and
/// applied, in arrival order, as soon as the ray caster has been initialised.
class EventHandler3DRendering : public ModelObserver<Model3DRendering, Model3DRenderingEvent>
{
public:
    EventHandler3DRendering() = default;

    void setRaycastingVolumeRenderer3D(BaseRaycastingVolumeRenderer3D* renderer);
    void setRenderingSurfaceSet(RenderingSurfaceSet* set) { m_Surfaces = set; }
    /// Leaves the previous model and subscribes to events 1, 2, 3 and 4.
    void setModel3DRendering(Model3DRendering* model);

    void update(Model3DRendering* model, Model3DRenderingEvent event) override;

    /// Events waiting for the 3D view, oldest first.
    const std::vector<Model3DRenderingEvent>& getPendingEvents() const { return m_Pending; }

private:
    void apply(Model3DRenderingEvent event);
    void applyPending();
    void makeContextCurrent();
    void sendHighlightedSlices();

    ModelWatch<Model3DRendering, Model3DRenderingEvent> m_Model;
    BaseRaycastingVolumeRenderer3D* m_RayCaster = nullptr;
    RenderingSurfaceSet* m_Surfaces = nullptr;
    std::vector<Model3DRenderingEvent> m_Pending;
    std::shared_ptr<char> m_Alive = std::make_shared<char>(0);
};
