#pragma once

#include "modules/visualization/submodules/roi/model/ModelROI.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class RegisterCoordinationData;

/// Keeps the regions of interest of a diffusion pair's tab and its reference
/// tab in step: a region closed, removed or loaded in one tab becomes (or
/// stops being) a record with the same id in the other, and ROI drawing is
/// switched in both. Records are copied unchanged (points, voxels, type,
/// plane, slice, bundle, id). Observes both models; owns neither; leaves
/// both when destroyed.
class CoordinatedROIHandler : public ModelObserver<ModelROI, ModelROISetEvent>
{
public:
    CoordinatedROIHandler() = default;
    CoordinatedROIHandler(const CoordinatedROIHandler&) = delete;
    CoordinatedROIHandler& operator=(const CoordinatedROIHandler&) = delete;

    void setRegisterCoordinationData(RegisterCoordinationData* data) { m_Coordination = data; }
    void setModelROIRegister(ModelROI* model);
    void setModelROIReference(ModelROI* model);

    void update(ModelROI* model, ModelROISetEvent event) override;
    void coordinateData(ModelROI* source, ModelROI* target, ModelROISetEvent event);
    /// The first copy; nothing when a model is missing or a copy runs.
    void coordinateData(ModelROI* source, ModelROI* target);

private:
    void notify(ModelROI* target, ModelROISetEvent event);

    ModelWatch<ModelROI, ModelROISetEvent> m_Register;
    ModelWatch<ModelROI, ModelROISetEvent> m_Reference;
    RegisterCoordinationData* m_Coordination = nullptr;
};
