#pragma once

#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class RegisterCoordinationData;

/// Keeps the volume-rendering settings of a registered pair's tab and its
/// reference tab in step: the noise threshold and its switch, and, when the
/// voxels change, the intensity map and bits allocated (the two models then
/// hold the same map buffer). The transfer function and the sampling mode
/// stay each tab's own. The floating tab's volume model is held but never
/// written: the floating view keeps its own settings. Observes the register
/// and reference models; owns none; leaves both when destroyed.
class CoordinatedRenderingHandler : public ModelObserver<ModelVolume, ModelVolumeEvent>
{
public:
    CoordinatedRenderingHandler() = default;
    CoordinatedRenderingHandler(const CoordinatedRenderingHandler&) = delete;
    CoordinatedRenderingHandler& operator=(const CoordinatedRenderingHandler&) = delete;

    void setRegisterCoordinationData(RegisterCoordinationData* data) { m_Coordination = data; }
    void setModelVolumeRegister(ModelVolume* model);
    void setModelVolumeReference(ModelVolume* model);
    /// Stored only: no copy ever reaches it.
    void setModelVolumeFloating(ModelVolume* model) { m_Floating = model; }

    void update(ModelVolume* model, ModelVolumeEvent event) override;
    /// Nothing when a model is missing or `toFloating` is true.
    void coordinateData(ModelVolume* source, ModelVolume* target, ModelVolumeEvent event, bool toFloating);
    /// The first copy; nothing when a model is missing, `toFloating` is true
    /// or a copy runs.
    void coordinateData(ModelVolume* source, ModelVolume* target, bool toFloating);

    ModelVolume* getModelVolumeRegister() const { return m_Register; }
    ModelVolume* getModelVolumeReference() const { return m_Reference; }
    ModelVolume* getModelVolumeFloating() const { return m_Floating; }

private:
    ModelWatch<ModelVolume, ModelVolumeEvent> m_Register;
    ModelWatch<ModelVolume, ModelVolumeEvent> m_Reference;
    ModelVolume* m_Floating = nullptr;
    RegisterCoordinationData* m_Coordination = nullptr;
};
