#pragma once

#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class BaseRaycastingShader;
class RenderingSurfaceSet;

/// Keeps the noise threshold of a diffusion pair's crop caster in step with
/// the structural volume CR runs on: when that volume's threshold changes
/// (volume event 5) and when CR is switched on (UI-state event 4, after the
/// caster went in and took the diffusion series' threshold). Repaints the 3D
/// view while CR is on. Leaves both models when destroyed. GUI thread only.
class EventHandlerVolumeToDiffCR : public ModelObserver<ModelVolume, ModelVolumeEvent>,
                                   public ModelObserver<ModelCRUIState, ModelCRUIStateEvent>
{
public:
    EventHandlerVolumeToDiffCR() = default;
    EventHandlerVolumeToDiffCR(const EventHandlerVolumeToDiffCR&) = delete;
    EventHandlerVolumeToDiffCR& operator=(const EventHandlerVolumeToDiffCR&) = delete;

    void setModelVolume(ModelVolume* model);
    void setModelCRUIState(ModelCRUIState* state);
    void setRenderingSurfaceSet(RenderingSurfaceSet* set) { m_Surfaces = set; }
    void setRaycastingWithCroppingShader(BaseRaycastingShader* caster) { m_Caster = caster; }

    void update(ModelVolume* model, ModelVolumeEvent event) override;
    void update(ModelCRUIState* state, ModelCRUIStateEvent event) override;

private:
    void sendThreshold();

    ModelWatch<ModelVolume, ModelVolumeEvent> m_Volume;
    ModelWatch<ModelCRUIState, ModelCRUIStateEvent> m_UIState;
    RenderingSurfaceSet* m_Surfaces = nullptr;
    BaseRaycastingShader* m_Caster = nullptr;
};
