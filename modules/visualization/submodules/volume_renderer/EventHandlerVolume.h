#pragma once

#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

#include <memory>

class BaseRaycastingVolumeRenderer3D;
class OpenGLVolumeRenderingResource;
class RenderingSurfaceSet;

/// Carries ModelVolume changes to the GPU side: voxel data, transfer-function
/// tables and the sampling mode to the shared GL volume resource, the noise
/// threshold to the 3D ray caster, then repaints. A threshold that arrives
/// before the 3D view is initialised is kept and sent when the view is ready.
class EventHandlerVolume : public ModelObserver<ModelVolume, ModelVolumeEvent>
{
public:
    EventHandlerVolume();

    /// Leaves the previous model and subscribes to events 4, 5, 3, 2, 1 and 6.
    void setModelVolume(ModelVolume* model);
    void setRenderingSurfaceSet(RenderingSurfaceSet* set) { m_Surfaces = set; }
    RenderingSurfaceSet* getRenderingSurfaceSet() const { return m_Surfaces; }
    void setOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> resource);
    void setRaycastingVolumeRenderer3D(BaseRaycastingVolumeRenderer3D* renderer);
    BaseRaycastingVolumeRenderer3D* getRaycastingVolumeRenderer3D() const { return m_RayCaster; }

    void update(ModelVolume* model, ModelVolumeEvent event) override;

    /// Whether a threshold waits for the 3D view.
    bool hasPendingThreshold() const { return m_ThresholdPending; }

private:
    void makeContextCurrent();
    void sendThreshold();

    RenderingSurfaceSet* m_Surfaces = nullptr;
    ModelWatch<ModelVolume, ModelVolumeEvent> m_Model;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Resource;
    BaseRaycastingVolumeRenderer3D* m_RayCaster = nullptr;
    bool m_ThresholdPending = false;
    // Lets the ray caster's initialisation listener find out whether this
    // handler still exists.
    std::shared_ptr<char> m_Alive = std::make_shared<char>(0);
};
