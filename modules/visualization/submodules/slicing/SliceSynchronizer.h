#pragma once

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "shell/core/FeatureState.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelSubject.h"
#include "shell/core/ModelWatch.h"
#include "shell/core/StateManager.h"

#include <cstdint>
#include <string>

class Model3DClipping;

enum class SliceSynchronizerEvent
{
    NONE = 0,
    STATE_CHANGED = 1,  ///< activated or enabled changed
    PAIRING_CHANGED = 2 ///< the selected slice / clipping pairing changed
};

/// While on, copies the slice of one selected 2D view into the matching
/// clipping positions of the 3D view: axial to back/front, coronal to
/// bottom/top, sagittal to right/left. Switched through the feature
/// "SLICE_SYNCRONIZER". GUI thread only.
class SliceSynchronizer : public ModelSubject<SliceSynchronizer, SliceSynchronizerEvent>,
                          public ModelObserver<Model2DSlice, Model2DSliceEvent>
{
public:
    static constexpr const char* FEATURE = "SLICE_SYNCRONIZER";

    SliceSynchronizer() = default;

    SliceSynchronizer(const SliceSynchronizer&) = delete;
    SliceSynchronizer& operator=(const SliceSynchronizer&) = delete;

    void setModel2DSlice(Model2DSlice* model) { m_Model2DSlice = model; }
    void setModel3DClipping(Model3DClipping* model) { m_Model3DClipping = model; }
    /// Registers "SLICE_SYNCRONIZER" in `manager` (not owned, not null).
    void setStateManager(StateManager* manager);

    /// 1 when the state changed, 0 when it was already the asked one.
    SliceSynchronizerEvent setSynchronizationActivated(bool activated);
    bool isSynchronizationActivated() const { return m_Activated; }
    bool isEnabled() const { return m_Enabled; }

    /// Select one pairing (the clipping box is reset first); 2 when the
    /// selection changed, 0 when that pairing was selected already.
    SliceSynchronizerEvent enableSyncOnlyAxialAndBackFront(bool syncNow);
    SliceSynchronizerEvent enableSyncOnlyCoronalAndBottomTop(bool syncNow);
    SliceSynchronizerEvent enableSyncOnlySagittalAndRightLeft(bool syncNow);
    bool isSyncAxialAndBackFrontEnabled() const { return m_AxialBackFront; }
    bool isSyncCoronalAndBottomTopEnabled() const { return m_CoronalBottomTop; }
    bool isSyncSagittalAndRightLeftEnabled() const { return m_SagittalRightLeft; }
    /// Clears the pairing; returns 2.
    SliceSynchronizerEvent stopSyncAllSlices();

    void sync3DClipping();
    void syncBackFrontClipping();
    void syncBottomTopClipping();
    void syncRightLeftClipping();

    void update(Model2DSlice* model, Model2DSliceEvent event) override;
    void handleSyncStateChanged(std::string name, FeatureState state);

    using ModelSubject<SliceSynchronizer, SliceSynchronizerEvent>::notify;

private:
    void resetClippingBox();

    Model3DClipping* m_Model3DClipping = nullptr;
    Model2DSlice* m_Model2DSlice = nullptr;
    /// The slice model while synchronization is on.
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_Watched2DSlice;
    std::uint16_t m_LastAxial = 0;
    std::uint16_t m_LastCoronal = 0;
    std::uint16_t m_LastSagittal = 0;
    StateManager* m_StateManager = nullptr;
    bool m_Activated = false;
    bool m_Enabled = true;
    StateManager::Subscription m_Subscription;
    bool m_AxialBackFront = false;
    bool m_CoronalBottomTop = false;
    bool m_SagittalRightLeft = false;
};
