#pragma once

#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "shell/core/ModelObserver.h"

class RegisterCoordinationData;

/// Carries the curvilinear-reformatting state of a diffusion pair between the
/// pair's tab (the register side) and the tab of its structural floating
/// acquisition: both show CR on the same structural volume. It has no
/// reference side and watches no model: its sub-module copies the whole state
/// when the views are ready and whenever the user enters one of the two tabs.
/// Owns no model. GUI thread only.
class CoordinatedCRRegDiffHandler : public ModelObserver<ModelCR, ModelCREvent>,
                                    public ModelObserver<ModelCRUIState, ModelCRUIStateEvent>
{
public:
    CoordinatedCRRegDiffHandler() = default;
    CoordinatedCRRegDiffHandler(const CoordinatedCRRegDiffHandler&) = delete;
    CoordinatedCRRegDiffHandler& operator=(const CoordinatedCRRegDiffHandler&) = delete;

    // Each only stores.
    void setRegisterCoordinationData(RegisterCoordinationData* data) { m_Coordination = data; }
    void setModelCRRegister(ModelCR* model) { m_RegisterCR = model; }
    void setModelCRUIRegister(ModelCRUIState* state) { m_RegisterUI = state; }
    void setModelCRFloating(ModelCR* model) { m_FloatingCR = model; }
    void setModelCRUIFloating(ModelCRUIState* state) { m_FloatingUI = state; }

    ModelCR* getModelCRRegister() const { return m_RegisterCR; }
    ModelCR* getModelCRFloating() const { return m_FloatingCR; }
    ModelCRUIState* getModelCRUIRegister() const { return m_RegisterUI; }
    ModelCRUIState* getModelCRUIFloating() const { return m_FloatingUI; }

    /// Nothing is copied on events: the handler subscribes to no model.
    void update(ModelCR*, ModelCREvent) override {}
    void update(ModelCRUIState*, ModelCRUIStateEvent) override {}

    /// The slice, scalp mesh (shared), layers, depth step, layer count,
    /// thickness, crop flag and selected layer of `source` into `destination`,
    /// whose observers then hear events 1, 3, 4 and 2 in that order. Nothing
    /// when a model is missing or a copy of the pair runs. The flag is unused.
    void coordinateCRData(ModelCR* source, ModelCR* destination, bool toFloating);
    /// CR activation, slice selection, single layer and CR mode, each setter
    /// followed by the notification of the event it returned. Switching CR off
    /// switches the destination's slice selection off first, while CR is
    /// still on there (afterwards it would be refused and stay on). Nothing
    /// when a model is missing or a copy of the pair runs. The flag is unused.
    void coordinateCRData(ModelCRUIState* source, ModelCRUIState* destination, bool toFloating);

private:
    ModelObserver<ModelCR, ModelCREvent>* crObserver() { return this; }
    ModelObserver<ModelCRUIState, ModelCRUIStateEvent>* uiObserver() { return this; }

    ModelCR* m_RegisterCR = nullptr;
    ModelCR* m_FloatingCR = nullptr;
    ModelCRUIState* m_RegisterUI = nullptr;
    ModelCRUIState* m_FloatingUI = nullptr;
    RegisterCoordinationData* m_Coordination = nullptr;
};
