#pragma once

#include "modules/visualization/submodules/volume_renderer/diffusion/ModelDiffusionUI.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class ModelVolume;
class RenderingSurfaceSet;

/// Loads the chosen diffusion-weighted volume into the module's volume model
/// while the DWI display is on, then repaints the views. Owns nothing.
class EventHandlerDiffusion : public ModelObserver<ModelDiffusionUI, ModelDiffusionUIEvent>
{
public:
    EventHandlerDiffusion();
    /// Stops observing the model, which outlives the handler.
    ~EventHandlerDiffusion() override;

    void setModelVolume(ModelVolume* model) { m_ModelVolume = model; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* set) { m_Surfaces = set; }
    /// Subscribes to events 1 and 0.
    void setModelDiffusion(ModelDiffusionUI* model);

    void update(ModelDiffusionUI* model, ModelDiffusionUIEvent event) override;

private:
    ModelWatch<ModelDiffusionUI, ModelDiffusionUIEvent> m_ModelDiffusion;
    ModelVolume* m_ModelVolume = nullptr;
    RenderingSurfaceSet* m_Surfaces = nullptr;
};
