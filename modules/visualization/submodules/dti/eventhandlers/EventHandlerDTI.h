#pragma once

#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/ModelUIStateDTI.h"
#include "shell/core/ModelWatch.h"

class ModelVolume;
class Renderer2DDTIData;
class RendererDTIData;
class RenderingSurfaceSet;

/// Carries the tensor field, the scalar map chosen and the glyph settings to
/// the volume model and the DTI passes of one diffusion module. A new field
/// (event 0) reaches every pass and switches fiber drawing on; while the
/// scalar-map volume is on, the chosen map (FA, colour-coded FA or normalised
/// MD) replaces what the volume renderers show, and a new field shows its own
/// map at once. GUI thread only.
class EventHandlerDTI : public ModelObserver<ModelDTI, ModelDTIEvent>,
                        public ModelObserver<ModelUIStateDTI, ModelUIStateDTIEvent>
{
public:
    EventHandlerDTI() = default;

    /// Subscribes to events 0, 2 and 1.
    void setModelDTI(ModelDTI* model);
    /// Subscribes to event 2.
    void setModelUIStateDTI(ModelUIStateDTI* state);
    void setModelVolume(ModelVolume* volume) { m_volume = volume; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_views = views; }
    void setRendererDTIData(RendererDTIData* pass) { m_pass3D = pass; }
    void setRenderer2DDTIDataAxial(Renderer2DDTIData* pass) { m_passAxial = pass; }
    void setRenderer2DDTIDataCoronal(Renderer2DDTIData* pass) { m_passCoronal = pass; }
    void setRenderer2DDTIDataSagittal(Renderer2DDTIData* pass) { m_passSagittal = pass; }

    void update(ModelDTI* model, ModelDTIEvent event) override;
    void update(ModelUIStateDTI* state, ModelUIStateDTIEvent event) override;
    void updateGlyphRendering();

private:
    /// Hands the chosen map to the volume model and repaints, when the
    /// scalar-map volume is on.
    void showScalarMap();

    RendererDTIData* m_pass3D = nullptr;
    Renderer2DDTIData* m_passAxial = nullptr;
    Renderer2DDTIData* m_passCoronal = nullptr;
    Renderer2DDTIData* m_passSagittal = nullptr;
    ModelWatch<ModelDTI, ModelDTIEvent> m_model;
    ModelWatch<ModelUIStateDTI, ModelUIStateDTIEvent> m_uiState;
    ModelVolume* m_volume = nullptr;
    RenderingSurfaceSet* m_views = nullptr;
};

/// Carries the fiber bundles and the fiber-drawing switch to the 3D DTI pass,
/// with the 3D view's context current (the pass may release bundles' buffers).
class EventHandlerDTIFiberTracking : public ModelObserver<ModelDTI, ModelDTIEvent>,
                                     public ModelObserver<ModelUIStateDTI, ModelUIStateDTIEvent>
{
public:
    EventHandlerDTIFiberTracking() = default;

    /// Subscribes to events 4, 6, 7 and 8.
    void setModelDTI(ModelDTI* model);
    /// Subscribes to event 1, then catches up.
    void setModelUIStateDTI(ModelUIStateDTI* state);
    void setRendererDTIData(RendererDTIData* pass);
    void setRenderingSurfaceSet(RenderingSurfaceSet* views);

    void update(ModelDTI* model, ModelDTIEvent event) override;
    void update(ModelUIStateDTI* state, ModelUIStateDTIEvent event) override;

private:
    void catchUp();
    void make3DContextCurrent();

    RendererDTIData* m_pass3D = nullptr;
    ModelWatch<ModelDTI, ModelDTIEvent> m_model;
    ModelWatch<ModelUIStateDTI, ModelUIStateDTIEvent> m_uiState;
    RenderingSurfaceSet* m_views = nullptr;
};
