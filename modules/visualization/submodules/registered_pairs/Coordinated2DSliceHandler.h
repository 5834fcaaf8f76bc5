#pragma once

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

#include <glm/mat4x4.hpp>

#include <cstdint>

class RegisterCoordinationData;

/// Keeps the slice indices, the voxel order and the slice-to-clipping
/// synchroniser of a registered pair's tab and of its reference tab equal in
/// both directions, and draws the floating tab's 2D views on the reference's
/// planes: their texture corners are the reference plane's corners carried
/// into the floating volume by the 2D register matrix (reference texture ->
/// floating texture). Observes the register and reference slices and
/// synchronisers; writes the floating rendering (and the floating slice's
/// order once, at start). Owns no model; leaves the models it observes when
/// destroyed.
class Coordinated2DSliceHandler : public ModelObserver<Model2DSlice, Model2DSliceEvent>,
                                  public ModelObserver<SliceSynchronizer, SliceSynchronizerEvent>
{
public:
    using SliceObserver = ModelObserver<Model2DSlice, Model2DSliceEvent>;
    using SyncObserver = ModelObserver<SliceSynchronizer, SliceSynchronizerEvent>;

    Coordinated2DSliceHandler() = default;
    Coordinated2DSliceHandler(const Coordinated2DSliceHandler&) = delete;
    Coordinated2DSliceHandler& operator=(const Coordinated2DSliceHandler&) = delete;

    void setRegisterCoordinationData(RegisterCoordinationData* data) { m_Coordination = data; }
    void setInvRegistrationMatrix2D(const glm::mat4& matrix) { m_InvRegistration2D = matrix; }

    void setModel2DRenderingReference(Model2DRendering* model) { m_ReferenceRendering = model; }
    void setModel2DRenderingFloating(Model2DRendering* model) { m_FloatingRendering = model; }
    void setModel2DRenderingRegister(Model2DRendering* model) { m_RegisterRendering = model; }

    void setModel2DSliceRegister(Model2DSlice* model);
    void setModel2DSliceReference(Model2DSlice* model);
    void setModel2DSliceFloating(Model2DSlice* model) { m_FloatingSlice = model; }

    void setSliceSyncRegister(SliceSynchronizer* model);
    void setSliceSyncReference(SliceSynchronizer* model);
    void setSliceSyncFloating(SliceSynchronizer* model) { m_FloatingSync = model; }

    void update(Model2DSlice* model, Model2DSliceEvent event) override;
    void update(SliceSynchronizer* model, SliceSynchronizerEvent event) override;

    /// The first copies; nothing when a model is missing or a copy runs. The
    /// floating slice takes the order only, never the indices.
    void coordinateSliceData(Model2DSlice* source, Model2DSlice* target, bool toFloating);
    void coordinateSynchronizer(SliceSynchronizer* source, SliceSynchronizer* target, bool toFloating);
    /// What one event changed.
    void coordinateSliceData(Model2DSlice* source, Model2DSlice* target, Model2DSliceEvent event);
    void coordinateSynchronizer(SliceSynchronizer* source, SliceSynchronizer* target, SliceSynchronizerEvent event,
                                bool toFloating);
    /// The floating views' plane corners (the reference's aspect) and their
    /// texture corners mapped from the reference's slices (from the
    /// reference rendering's planes when there is no reference slice model).
    void coordinateVolumeData(Model2DRendering* reference, Model2DRendering* floating);

private:
    void copyPairing(SliceSynchronizer* source, SliceSynchronizer* target);
    void mapPlane(int view, Model2DSlice* source);

    std::uint16_t m_LastIndex[3] = {0, 0, 0}; ///< axial, coronal, sagittal
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_RegisterSlice;
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_ReferenceSlice;
    Model2DSlice* m_FloatingSlice = nullptr;
    ModelWatch<SliceSynchronizer, SliceSynchronizerEvent> m_RegisterSync;
    ModelWatch<SliceSynchronizer, SliceSynchronizerEvent> m_ReferenceSync;
    SliceSynchronizer* m_FloatingSync = nullptr;
    Model2DRendering* m_RegisterRendering = nullptr;
    Model2DRendering* m_ReferenceRendering = nullptr;
    Model2DRendering* m_FloatingRendering = nullptr;
    RegisterCoordinationData* m_Coordination = nullptr;
    glm::mat4 m_InvRegistration2D{1.0f};
};
