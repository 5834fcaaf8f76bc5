/*
 * Couples one 2D slice view with one side of the 3D clipping box, so that moving the slice moves
 * the cut. Slice events reach update, which runs the three sync methods; the pairing flags, of
 * which at most one is set, let a single one through. Switching comes either from a direct call or
 * from the StateManager through handleSyncStateChanged. Methods that return an event leave its
 * delivery to the caller, while changes to the clipping box are notified here at once. Both models
 * should be set before synchronization is turned on.
 */
#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"

#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "shell/core/ModelWatch.h"
#include "shell/core/StateManager.h"

void SliceSynchronizer::setStateManager(StateManager* manager)
{
    if (manager == nullptr || manager == m_StateManager)
        return;
    if (m_StateManager != nullptr)
    {
        m_Subscription.reset();
        m_StateManager->removeFeature(FEATURE);
    }
    m_StateManager = manager;
    // One empty name: a restricted feature that conflicts with nothing itself.
    if (manager->addStateWithRestrictions(FEATURE, {std::string()}))
        m_Subscription = StateManager::Subscription(*manager, FEATURE, [this](std::string name, FeatureState state) {
            handleSyncStateChanged(std::move(name), state);
        });
}

SliceSynchronizerEvent SliceSynchronizer::setSynchronizationActivated(bool activated)
{
    if (activated == m_Activated)
        return SliceSynchronizerEvent::NONE;
    // Set first, so that a callback from the manager during the calls below finds the new state
    // and does not enter again.
    m_Activated = activated;
    if (activated)
    {
        if (m_StateManager != nullptr && !m_StateManager->isActivated(FEATURE))
            m_StateManager->activateFeature(FEATURE, m_Subscription.id());
        // The watch is bound to the model known at this moment; a later setModel2DSlice does not
        // move it. Nothing is copied yet: that waits for a slice event or a pairing selected with
        // syncNow.
        watchModel(this, m_Watched2DSlice, m_Model2DSlice,
                   {Model2DSliceEvent::SLICE_CHANGED, Model2DSliceEvent::VOXEL_ORDER_CHANGED});
    }
    else
    {
        if (m_StateManager != nullptr && m_StateManager->isActivated(FEATURE))
            m_StateManager->deactivateFeature(FEATURE, m_Subscription.id(), true);
        // Clearing the pairing as well means that a later activation copies nothing until a
        // pairing is selected again.
        m_Watched2DSlice.reset();
        m_AxialBackFront = m_CoronalBottomTop = m_SagittalRightLeft = false;
    }
    return SliceSynchronizerEvent::STATE_CHANGED;
}

void SliceSynchronizer::handleSyncStateChanged(std::string, FeatureState state)
{
    switch (state)
    {
    case FeatureState::ACTIVATED:
        if (!m_Activated)
        {
            setSynchronizationActivated(true);
            notify(SliceSynchronizerEvent::STATE_CHANGED, nullptr);
        }
        break;
    case FeatureState::DEACTIVATED:
        if (m_Activated)
        {
            setSynchronizationActivated(false);
            notify(SliceSynchronizerEvent::STATE_CHANGED, nullptr);
        }
        break;
    case FeatureState::ENABLED:
        if (!m_Enabled)
        {
            m_Enabled = true;
            notify(SliceSynchronizerEvent::STATE_CHANGED, nullptr);
        }
        break;
    case FeatureState::DISABLED:
        if (m_Enabled)
        {
            // Synchronization that is on stays on, and the pairing is kept.
            m_Enabled = false;
            notify(SliceSynchronizerEvent::STATE_CHANGED, nullptr);
        }
        break;
    }
}

void SliceSynchronizer::resetClippingBox()
{
    if (m_Model3DClipping == nullptr)
        return;
    m_Model3DClipping->resetClipping();
    m_Model3DClipping->notify(nullptr);
}

// The flags are switched first because the sync methods test them. The reset removes the cut left
// by an earlier pairing on another axis; without syncNow the box stays whole until the next slice
// event.
SliceSynchronizerEvent SliceSynchronizer::enableSyncOnlyAxialAndBackFront(bool syncNow)
{
    if (m_AxialBackFront)
        return SliceSynchronizerEvent::NONE;
    m_AxialBackFront = true;
    m_CoronalBottomTop = m_SagittalRightLeft = false;
    resetClippingBox();
    if (syncNow)
        sync3DClipping();
    return SliceSynchronizerEvent::PAIRING_CHANGED;
}

SliceSynchronizerEvent SliceSynchronizer::enableSyncOnlyCoronalAndBottomTop(bool syncNow)
{
    if (m_CoronalBottomTop)
        return SliceSynchronizerEvent::NONE;
    m_CoronalBottomTop = true;
    m_AxialBackFront = m_SagittalRightLeft = false;
    resetClippingBox();
    if (syncNow)
        sync3DClipping();
    return SliceSynchronizerEvent::PAIRING_CHANGED;
}

SliceSynchronizerEvent SliceSynchronizer::enableSyncOnlySagittalAndRightLeft(bool syncNow)
{
    if (m_SagittalRightLeft)
        return SliceSynchronizerEvent::NONE;
    m_SagittalRightLeft = true;
    m_AxialBackFront = m_CoronalBottomTop = false;
    resetClippingBox();
    if (syncNow)
        sync3DClipping();
    return SliceSynchronizerEvent::PAIRING_CHANGED;
}

// Unlike selecting a pairing, this leaves the clipping box with its last cut.
SliceSynchronizerEvent SliceSynchronizer::stopSyncAllSlices()
{
    m_AxialBackFront = m_CoronalBottomTop = m_SagittalRightLeft = false;
    return SliceSynchronizerEvent::PAIRING_CHANGED;
}

void SliceSynchronizer::sync3DClipping()
{
    syncBackFrontClipping();
    syncBottomTopClipping();
    syncRightLeftClipping();
}

void SliceSynchronizer::syncBackFrontClipping()
{
    if (!m_Activated || !m_AxialBackFront || m_Model2DSlice == nullptr || m_Model3DClipping == nullptr)
        return;
    const std::uint16_t slice = m_Model2DSlice->getAxialSlice(Model2DSlice::VIEW_ORDER);
    m_LastAxial = slice;
    Model3DClipping& clipping = *m_Model3DClipping;
    // After a reset on 1 to 100, slice 30 leaves 30 to 100 in radiological order and 1 to 30
    // otherwise. The stored value is compared because that is what the setters write, and an equal
    // one needs no notification.
    if (m_Model2DSlice->isRadiological())
    {
        if (clipping.getBackClipping(Model3DClipping::STORED) == slice)
            return;
        clipping.setBackClipping(slice);
    }
    else
    {
        if (clipping.getFrontClipping(Model3DClipping::STORED) == slice)
            return;
        clipping.setFrontClipping(slice);
    }
    clipping.notify(nullptr);
}

void SliceSynchronizer::syncBottomTopClipping()
{
    if (!m_Activated || !m_CoronalBottomTop || m_Model2DSlice == nullptr || m_Model3DClipping == nullptr)
        return;
    const std::uint16_t slice = m_Model2DSlice->getCoronalSlice(Model2DSlice::VIEW_ORDER);
    m_LastCoronal = slice;
    Model3DClipping& clipping = *m_Model3DClipping;
    // The coronal slice drives the top position in both voxel orders.
    if (clipping.getTopClipping(Model3DClipping::STORED) == slice)
        return;
    // After a reset in the radiological frame top is 1 and bottom the maximum, so slice 30 of 100
    // leaves 30 to 100; in the volume frame top is the maximum and the same slice leaves 1 to 30.
    clipping.setTopClipping(slice);
    clipping.notify(nullptr);
}

void SliceSynchronizer::syncRightLeftClipping()
{
    if (!m_Activated || !m_SagittalRightLeft || m_Model2DSlice == nullptr || m_Model3DClipping == nullptr)
        return;
    const std::uint16_t slice = m_Model2DSlice->getSagittalSlice(Model2DSlice::VIEW_ORDER);
    m_LastSagittal = slice;
    Model3DClipping& clipping = *m_Model3DClipping;
    // After a reset in the radiological frame left is at 1, so slice 50 of 200 leaves 50 to 200.
    // In the neurological frame right is the side at 1, so moving it to 50 leaves 50 to 200 in
    // that frame's count.
    if (m_Model2DSlice->isRadiological())
    {
        if (clipping.getLeftClipping(Model3DClipping::STORED) == slice)
            return;
        clipping.setLeftClipping(slice);
    }
    else
    {
        if (clipping.getRightClipping(Model3DClipping::STORED) == slice)
            return;
        clipping.setRightClipping(slice);
    }
    clipping.notify(nullptr);
}

// A changed voxel order resets the box but keeps the pairing, so the next slice change cuts again.
void SliceSynchronizer::update(Model2DSlice*, Model2DSliceEvent event)
{
    if (event == Model2DSliceEvent::SLICE_CHANGED)
        sync3DClipping();
    else if (event == Model2DSliceEvent::VOXEL_ORDER_CHANGED)
        resetClippingBox();
}
