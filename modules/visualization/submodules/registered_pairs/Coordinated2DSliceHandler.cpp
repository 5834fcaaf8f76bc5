/*
 * Carries slice and synchroniser changes between the register and reference sides of a pair and
 * re-places the floating views. An event enters through update(), which finds the opposite model,
 * claims it in a CoordinationChain, marks the direction, copies what the event names and sets the
 * direction back to NONE. The overloads without an event make the first copy under the same
 * guards. That first copy also fills m_LastIndex, against which later slice events are compared,
 * and the 2D matrix has to be set before any plane is mapped.
 */
#include "modules/visualization/submodules/registered_pairs/Coordinated2DSliceHandler.h"

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "shell/core/ModelWatch.h"

#include <glm/vec4.hpp>

namespace
{
// These are the two events that the event overload of coordinateSliceData() handles; a further one
// needs an entry here and a branch there.
constexpr Model2DSliceEvent SLICE_EVENTS[] = {Model2DSliceEvent::SLICE_CHANGED,
                                              Model2DSliceEvent::VOXEL_ORDER_CHANGED};
constexpr SliceSynchronizerEvent SYNC_EVENTS[] = {SliceSynchronizerEvent::STATE_CHANGED,
                                                  SliceSynchronizerEvent::PAIRING_CHANGED};

// The values index m_LastIndex, so they must stay 0 to 2 and in the order of that array.
enum View
{
    AXIAL = 0,
    CORONAL = 1,
    SAGITTAL = 2
};

// Treats t as a point (w = 1), so the matrix's translation counts, and divides by the resulting w.
// A pure shift of 0.1 in x takes (0.5, 0.5, 0) to (0.6, 0.5, 0) with w still 1.
glm::vec3 mapTexCoord(const glm::mat4& m, const glm::vec3& t)
{
    const glm::vec4 r = m * glm::vec4(t, 1.0f);
    return glm::vec3(r) / r.w;
}

Model2DRendering::SliceData& sliceData(Model2DRendering& rendering, int view)
{
    switch (view)
    {
    case AXIAL:
        return rendering.getAxialData();
    case CORONAL:
        return rendering.getCoronalData();
    default:
        return rendering.getSagittalData();
    }
}

// Runs just one of the two setters and sends out the event that setter returns.
void copyOrder(Model2DSlice* source, Model2DSlice* target, Coordinated2DSliceHandler::SliceObserver* except)
{
    target->notify(source->isRadiological() ? target->setRadiological() : target->setNeurological(), except);
}
} // namespace

void Coordinated2DSliceHandler::setModel2DSliceRegister(Model2DSlice* model)
{
    // The watch also serves as the pointer that update() compares the sender with, so both change
    // together when the model is replaced.
    watchModel(this, m_RegisterSlice, model, SLICE_EVENTS);
}

void Coordinated2DSliceHandler::setModel2DSliceReference(Model2DSlice* model)
{
    watchModel(this, m_ReferenceSlice, model, SLICE_EVENTS);
}

void Coordinated2DSliceHandler::setSliceSyncRegister(SliceSynchronizer* model)
{
    watchModel(this, m_RegisterSync, model, SYNC_EVENTS);
}

void Coordinated2DSliceHandler::setSliceSyncReference(SliceSynchronizer* model)
{
    watchModel(this, m_ReferenceSync, model, SYNC_EVENTS);
}

void Coordinated2DSliceHandler::update(Model2DSlice* model, Model2DSliceEvent event)
{
    // Copies notify their target, which this handler may be watching too; an event arriving during
    // a copy is dropped here, or the two sides would keep answering each other.
    if (isCoordinating(m_Coordination) || model == nullptr)
        return;
    if (model != m_RegisterSlice && model != m_ReferenceSlice)
        return;
    CoordinationChain chain(model);
    const bool fromRegister = model == m_RegisterSlice;
    Model2DSlice* target = fromRegister ? m_ReferenceSlice : m_RegisterSlice;
    // The claim comes before the direction is set, so a refused claim can return without leaving
    // the handler marked as coordinating.
    if (!chain.claim(target))
        return;
    setCoordinationDirection(m_Coordination, fromRegister ? RegisterCoordinationData::FROM_REGISTER
                                                          : RegisterCoordinationData::FROM_REFERENCE);
    coordinateSliceData(model, target, event);
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}

void Coordinated2DSliceHandler::update(SliceSynchronizer* model, SliceSynchronizerEvent event)
{
    if (isCoordinating(m_Coordination) || model == nullptr)
        return;
    if (model != m_RegisterSync && model != m_ReferenceSync)
        return;
    CoordinationChain chain(model);
    const bool fromRegister = model == m_RegisterSync;
    SliceSynchronizer* target = fromRegister ? m_ReferenceSync : m_RegisterSync;
    if (!chain.claim(target))
        return;
    setCoordinationDirection(m_Coordination, fromRegister ? RegisterCoordinationData::FROM_REGISTER
                                                          : RegisterCoordinationData::FROM_REFERENCE);
    // The last argument is false because this copy goes to the other watched synchroniser, not to
    // the floating one.
    coordinateSynchronizer(model, target, event, false);
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}

// Takes the four corners of the source's current slice in one view, maps each through the 2D
// matrix and gives them to the floating rendering. Without a floating rendering it does nothing,
// and the slice indices are still copied by the caller.
void Coordinated2DSliceHandler::mapPlane(int view, Model2DSlice* source)
{
    if (m_FloatingRendering == nullptr)
        return;
    glm::vec3 c[4];
    if (view == AXIAL)
        source->getAxialTexCoord(c[0], c[1], c[2], c[3]);
    else if (view == CORONAL)
        source->getCoronalTexCoord(c[0], c[1], c[2], c[3]);
    else
        source->getSagittalTexCoord(c[0], c[1], c[2], c[3]);
    const Model2DRenderingEvent changed = sliceData(*m_FloatingRendering, view).setPlaneTexCoord(
        mapTexCoord(m_InvRegistration2D, c[0]), mapTexCoord(m_InvRegistration2D, c[1]),
        mapTexCoord(m_InvRegistration2D, c[2]), mapTexCoord(m_InvRegistration2D, c[3]));
    m_FloatingRendering->notify(changed, nullptr);
}

// Expects the caller to have claimed the target and set the direction. It does not test
// isCoordinating() as the first-copy overload does, since that test would stop it during update().
void Coordinated2DSliceHandler::coordinateSliceData(Model2DSlice* source, Model2DSlice* target,
                                                    Model2DSliceEvent event)
{
    if (source == nullptr || target == nullptr)
        return;
    SliceObserver* self = this;
    if (event == Model2DSliceEvent::SLICE_CHANGED)
    {
        for (int view : {AXIAL, CORONAL, SAGITTAL})
        {
            const std::uint16_t index = view == AXIAL     ? source->getAxialSlice(Model2DSlice::VIEW_ORDER)
                                        : view == CORONAL ? source->getCoronalSlice(Model2DSlice::VIEW_ORDER)
                                                          : source->getSagittalSlice(Model2DSlice::VIEW_ORDER);
            // Skips views that did not move. With {40, 60, 80} remembered and the source at 41,
            // 60, 80, the axial view alone is set and remapped. The array serves both directions,
            // so a move made on either side becomes the value that the next event is compared
            // with.
            if (index == m_LastIndex[view])
                continue;
            m_LastIndex[view] = index;
            if (view == AXIAL)
                target->setAxialSlice(index);
            else if (view == CORONAL)
                target->setCoronalSlice(index);
            else
                target->setSagittalSlice(index);
            mapPlane(view, source);
        }
        // Sent once after the loop, so several moved views give the target's observers a single
        // event.
        target->notify(Model2DSliceEvent::SLICE_CHANGED, self);
    }
    else if (event == Model2DSliceEvent::VOXEL_ORDER_CHANGED)
        copyOrder(source, target, self);
}

// Copies the first pairing found enabled, tested in the order axial, coronal, sagittal. With none
// enabled it returns before notify(), and the target keeps the pairing it had.
void Coordinated2DSliceHandler::copyPairing(SliceSynchronizer* source, SliceSynchronizer* target)
{
    SliceSynchronizerEvent changed = SliceSynchronizerEvent::NONE;
    if (source->isSyncAxialAndBackFrontEnabled())
        changed = target->enableSyncOnlyAxialAndBackFront(true);
    else if (source->isSyncCoronalAndBottomTopEnabled())
        changed = target->enableSyncOnlyCoronalAndBottomTop(true);
    else if (source->isSyncSagittalAndRightLeftEnabled())
        changed = target->enableSyncOnlySagittalAndRightLeft(true);
    else
        return;
    // This handler is not named in the call, unlike for the activation; should the event come back
    // here, update() drops it because both callers hold the direction set.
    target->notify(changed, nullptr);
}

// Does nothing when toFloating is set, so the floating synchroniser is never written through here.
// Like the slice version, it relies on the caller's claim and direction.
void Coordinated2DSliceHandler::coordinateSynchronizer(SliceSynchronizer* source, SliceSynchronizer* target,
                                                       SliceSynchronizerEvent event, bool toFloating)
{
    if (source == nullptr || target == nullptr || toFloating)
        return;
    SyncObserver* self = this;
    if (event == SliceSynchronizerEvent::STATE_CHANGED)
    {
        target->notify(target->setSynchronizationActivated(source->isSynchronizationActivated()), self);
        // A state change brings the pairing along, so the target does not become active on a
        // different pairing from the source.
        copyPairing(source, target);
    }
    else if (event == SliceSynchronizerEvent::PAIRING_CHANGED)
        copyPairing(source, target);
}

void Coordinated2DSliceHandler::coordinateSliceData(Model2DSlice* source, Model2DSlice* target, bool toFloating)
{
    if (source == nullptr || target == nullptr || isCoordinating(m_Coordination))
        return;
    CoordinationChain chain(source);
    if (!chain.claim(target))
        return;
    SliceObserver* self = this;
    // The direction is fixed here, not worked out from the source as in update(), so the source
    // should be the reference side.
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::FROM_REFERENCE);
    if (!toFloating)
    {
        // Fills the remembered indices, so the next slice event maps just the views that moved
        // since this copy. The floating planes are not touched here; coordinateVolumeData() places
        // them.
        m_LastIndex[AXIAL] = source->getAxialSlice(Model2DSlice::VIEW_ORDER);
        m_LastIndex[CORONAL] = source->getCoronalSlice(Model2DSlice::VIEW_ORDER);
        m_LastIndex[SAGITTAL] = source->getSagittalSlice(Model2DSlice::VIEW_ORDER);
        target->setAxialSlice(m_LastIndex[AXIAL]);
        target->setCoronalSlice(m_LastIndex[CORONAL]);
        target->setSagittalSlice(m_LastIndex[SAGITTAL]);
        target->notify(Model2DSliceEvent::SLICE_CHANGED, self);
    }
    // Runs for the floating slice as well, which is the one thing that slice receives.
    copyOrder(source, target, self);
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}

void Coordinated2DSliceHandler::coordinateSynchronizer(SliceSynchronizer* source, SliceSynchronizer* target,
                                                       bool toFloating)
{
    if (source == nullptr || target == nullptr || toFloating || isCoordinating(m_Coordination))
        return;
    CoordinationChain chain(source);
    if (!chain.claim(target))
        return;
    SyncObserver* self = this;
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::FROM_REFERENCE);
    target->notify(target->setSynchronizationActivated(source->isSynchronizationActivated()), self);
    copyPairing(source, target);
    setCoordinationDirection(m_Coordination, RegisterCoordinationData::NONE);
}

// Sets up all three floating views at once, without looking at m_LastIndex. No direction is set,
// because just the floating rendering is written and this handler observes slices and
// synchronisers, not renderings.
void Coordinated2DSliceHandler::coordinateVolumeData(Model2DRendering* reference, Model2DRendering* floating)
{
    if (reference == nullptr || floating == nullptr || isCoordinating(m_Coordination))
        return;
    CoordinationChain chain(reference);
    if (!chain.claim(floating))
        return;
    float s[4];
    reference->getScaleFactors(s);
    const float x = s[0], y = s[1], z = s[2];
    // The scale factors act as half extents of a quad centred on the origin. With factors 1, 0.8
    // and 0.5 the axial quad reaches ±1 by ±0.8, the coronal ±1 by ±0.5 and the sagittal ±0.8 by
    // ±0.5. The corners run from (+, +) through (-, +) and (-, -) to (+, -).
    floating->getSagittalData().setPlanePos({y, z, 0}, {-y, z, 0}, {-y, -z, 0}, {y, -z, 0});
    floating->getCoronalData().setPlanePos({x, z, 0}, {-x, z, 0}, {-x, -z, 0}, {x, -z, 0});
    floating->getAxialData().setPlanePos({x, y, 0}, {-x, y, 0}, {-x, -y, 0}, {x, -y, 0});
    floating->notify(Model2DRenderingEvent::PLANE_POSITIONS, nullptr);
    for (int view : {SAGITTAL, CORONAL, AXIAL})
    {
        // The reference's own slice: its rendering may hold a plane another
        // pair carried into it, when the reference tab floats in that pair,
        // and carrying that one again would move the floating views by the
        // register once more.
        glm::vec3 t[4];
        if (m_ReferenceSlice != nullptr && view == SAGITTAL)
            m_ReferenceSlice->getSagittalTexCoord(t[0], t[1], t[2], t[3]);
        else if (m_ReferenceSlice != nullptr && view == CORONAL)
            m_ReferenceSlice->getCoronalTexCoord(t[0], t[1], t[2], t[3]);
        else if (m_ReferenceSlice != nullptr)
            m_ReferenceSlice->getAxialTexCoord(t[0], t[1], t[2], t[3]);
        else
            sliceData(*reference, view).getPlaneTexCoord(t[0], t[1], t[2], t[3]);
        // Same mapping as in mapPlane(), but written to the rendering passed in, not to
        // m_FloatingRendering.
        const Model2DRenderingEvent changed = sliceData(*floating, view).setPlaneTexCoord(
            mapTexCoord(m_InvRegistration2D, t[0]), mapTexCoord(m_InvRegistration2D, t[1]),
            mapTexCoord(m_InvRegistration2D, t[2]), mapTexCoord(m_InvRegistration2D, t[3]));
        floating->notify(changed, nullptr);
    }
}
