#pragma once

#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/ModelUIStateDTI.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class RegisterCoordinationData;

/// Keeps the DTI state of a diffusion pair's tab and its reference tab in
/// step: the tensor field (shared, not copied), the scalar map and its
/// switch, the fiber bundles (added, tracked, edited, deleted, shown) and
/// the DTI display (fiber drawing, glyph settings). Bundle names, tracking
/// parameters and region seeds follow only at start-up. Observes the DTI and
/// display models of both tabs; owns none; leaves all when destroyed.
class CoordinatedDTIHandler : public ModelObserver<ModelDTI, ModelDTIEvent>,
                              public ModelObserver<ModelUIStateDTI, ModelUIStateDTIEvent>
{
public:
    using DTIObserver = ModelObserver<ModelDTI, ModelDTIEvent>;
    using UIStateObserver = ModelObserver<ModelUIStateDTI, ModelUIStateDTIEvent>;

    CoordinatedDTIHandler() = default;
    CoordinatedDTIHandler(const CoordinatedDTIHandler&) = delete;
    CoordinatedDTIHandler& operator=(const CoordinatedDTIHandler&) = delete;

    void setRegisterCoordinationData(RegisterCoordinationData* data) { m_Coordination = data; }
    void setModelDTIRegister(ModelDTI* model);
    void setModelDTIReference(ModelDTI* model);
    void setModelUIStateDTIRegister(ModelUIStateDTI* model);
    void setModelUIStateDTIReference(ModelUIStateDTI* model);

    void update(ModelDTI* model, ModelDTIEvent event) override;
    void update(ModelUIStateDTI* model, ModelUIStateDTIEvent event) override;

    void coordinateData(ModelDTI* source, ModelDTI* target, ModelDTIEvent event);
    void coordinateData(ModelUIStateDTI* source, ModelUIStateDTI* target, ModelUIStateDTIEvent event);
    /// The first copies; nothing when a model is missing or a copy runs.
    void coordinateData(ModelDTI* source, ModelDTI* target);
    void coordinateData(ModelUIStateDTI* source, ModelUIStateDTI* target);

private:
    void notifyUIState(ModelUIStateDTI* target, ModelUIStateDTIEvent event);

    ModelWatch<ModelDTI, ModelDTIEvent> m_Register;
    ModelWatch<ModelDTI, ModelDTIEvent> m_Reference;
    ModelWatch<ModelUIStateDTI, ModelUIStateDTIEvent> m_RegisterUI;
    ModelWatch<ModelUIStateDTI, ModelUIStateDTIEvent> m_ReferenceUI;
    RegisterCoordinationData* m_Coordination = nullptr;
};
