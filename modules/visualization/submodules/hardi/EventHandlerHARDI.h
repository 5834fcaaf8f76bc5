#pragma once

#include "modules/visualization/submodules/hardi/ModelHARDI.h"
#include "modules/visualization/submodules/hardi/ModelUIStateHARDI.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

#include <cstdint>
#include <memory>

class GrayscaleImage3DFloat;
class Renderer3DHARDIData;
class RenderingSurfaceSet;

/// Carries the HARDI models' events into the module's volume model and views:
/// the GFA or colour-coded GFA replaces the diffusion volume (nearest
/// sampling) while the scalar map is shown, and switching the map off brings
/// back the volume and the interpolation that were shown before. A computed
/// ODF set and the glyph switch go to the ODF glyph pass of the 3D view.
class EventHandlerHARDI : public ModelObserver<ModelHARDI, ModelHARDIEvent>,
                          public ModelObserver<ModelUIStateHARDI, ModelUIStateHARDIEvent>
{
public:
    EventHandlerHARDI();
    ~EventHandlerHARDI() override;

    EventHandlerHARDI(const EventHandlerHARDI&) = delete;
    EventHandlerHARDI& operator=(const EventHandlerHARDI&) = delete;

    /// Stores and subscribes to events 0, 1 and 2.
    void setModelHARDI(ModelHARDI* model);
    /// Stores and subscribes to event 1.
    void setModelUIStateHARDI(ModelUIStateHARDI* state);
    void setModelVolume(ModelVolume* volume) { m_modelVolume = volume; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* set) { m_renderingSurfaceSet = set; }
    void setRenderer3DHARDIData(Renderer3DHARDIData* pass) { m_renderer3DHARDIData = pass; }
    /// The glyph switch of the UI state to the pass, with the 3D view's context current.
    void updateGlyphRendering();

    void update(ModelHARDI* model, ModelHARDIEvent event) override;
    void update(ModelUIStateHARDI* state, ModelUIStateHARDIEvent event) override;

private:
    /// What the volume model showed before the first scalar map replaced it.
    struct ShownVolume
    {
        bool saved = false;
        int type = ModelVolume::NO_DATA;
        const std::uint16_t* ushortData = nullptr;
        std::uint16_t bitsAllocated = 0;
        int maxValue = 0;
        std::shared_ptr<GrayscaleImage3DFloat> floatData;
        ModelVolume::SampleInterpolation interpolation = ModelVolume::LINEAR;
    };

    void showScalarMap(ModelHARDI* model);
    void restoreVolume();
    void repaint();

    Renderer3DHARDIData* m_renderer3DHARDIData = nullptr;
    ModelWatch<ModelHARDI, ModelHARDIEvent> m_modelHARDI;
    ModelWatch<ModelUIStateHARDI, ModelUIStateHARDIEvent> m_modelUIStateHARDI;
    ModelVolume* m_modelVolume = nullptr;
    RenderingSurfaceSet* m_renderingSurfaceSet = nullptr;
    ShownVolume m_shown;
};
