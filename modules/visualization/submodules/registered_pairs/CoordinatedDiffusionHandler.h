#pragma once

#include "modules/visualization/submodules/volume_renderer/diffusion/ModelDiffusionUI.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class RegisterCoordinationData;

/// Keeps the raw diffusion-weighted display of a diffusion pair's tab and its
/// reference tab in step: which volume of the series is shown and whether the
/// display is on. The floating acquisition is structural and has no such
/// model. Observes both models; owns neither; leaves both when destroyed.
class CoordinatedDiffusionHandler : public ModelObserver<ModelDiffusionUI, ModelDiffusionUIEvent>
{
public:
    CoordinatedDiffusionHandler() = default;
    CoordinatedDiffusionHandler(const CoordinatedDiffusionHandler&) = delete;
    CoordinatedDiffusionHandler& operator=(const CoordinatedDiffusionHandler&) = delete;

    void setRegisterCoordinationData(RegisterCoordinationData* data) { m_Coordination = data; }
    void setModelDiffusionUIRegister(ModelDiffusionUI* model);
    void setModelDiffusionUIReference(ModelDiffusionUI* model);

    void update(ModelDiffusionUI* model, ModelDiffusionUIEvent event) override;
    void coordinateData(ModelDiffusionUI* source, ModelDiffusionUI* target, ModelDiffusionUIEvent event);
    /// The first copy; nothing when a model is missing or a copy runs.
    void coordinateData(ModelDiffusionUI* source, ModelDiffusionUI* target);

private:
    ModelWatch<ModelDiffusionUI, ModelDiffusionUIEvent> m_Register;
    ModelWatch<ModelDiffusionUI, ModelDiffusionUIEvent> m_Reference;
    RegisterCoordinationData* m_Coordination = nullptr;
};
