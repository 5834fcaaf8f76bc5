/*
 * Holds the cursor as one point in the volume's box and keeps it in step with the three shown
 * slices. A pick is unprojected with its view's matrices, stored as the point, and pushed to the
 * slice model by update2DSlices(); a slice changed elsewhere comes back through update() and moves
 * the point along that axis. The setters return an event and leave notifying the cursor's
 * observers to the caller, while update() and handleCursorStateChanged() notify by themselves.
 * Visibility and mode are shared with other users of the StateManager through two features, one
 * per mode.
 */
#include "modules/visualization/submodules/cursor/ModelCursor.h"

#include "modules/visualization/submodules/slicing/SliceCoordinates.h"
#include "renderer/felnGeneralFunctions.h"
#include "shell/core/ModelWatch.h"
#include "shell/core/StateManager.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <iostream>

namespace
{
using SliceObserver = ModelObserver<Model2DSlice, Model2DSliceEvent>;
} // namespace

ModelCursor::ModelCursor()
    : m_DrawTypeNames{{CROSS, "Cross"}, {RADIUS, "Radius"}, {LINE, "Line"}, {INVISIBLE, "Invisible"}}
{
}

// Only prints a message: the setter that called it carries on and changes the state even during a
// notification.
void ModelCursor::warnIfNotifying(const char* operation) const
{
    if (m_Notifying)
        std::cerr << "ModelCursor::" << operation << " -->> A notification is in progress!" << std::endl;
}

// --- conversions -----------------------------------------------------------

float ModelCursor::axialPosition(std::uint16_t k) const
{
    return SliceCoordinates::alongAxis(k, m_PhyScale[2], m_ScaleFactors[2]);
}

// Coronal slices count against y, so index and coordinate run in opposite directions here, unlike
// on the axial axis. coronalIndex() has to use the same direction, or a pick and the slice it
// selects would drift apart.
float ModelCursor::coronalPosition(std::uint16_t k) const
{
    return SliceCoordinates::againstAxis(k, m_PhyScale[1], m_ScaleFactors[1]);
}

float ModelCursor::sagittalPosition(std::uint16_t k, float current) const
{
    // The sagittal direction depends on the voxel order: 1 counts along x, 0 against it. With
    // another value x stays where it is, which is why the caller passes the current one.
    if (m_VoxelOrder == 1)
        return SliceCoordinates::alongAxis(k, m_PhyScale[0], m_ScaleFactors[0]);
    if (m_VoxelOrder == 0)
        return SliceCoordinates::againstAxis(k, m_PhyScale[0], m_ScaleFactors[0]);
    return current;
}

// Adding the factor turns a coordinate centred on the box into a distance from its lower face.
// With a factor of 1, z = -0.5 gives 0.5 here, while y = -0.5 in coronalIndex() gives 1.5,
// measured from the upper face.
std::uint16_t ModelCursor::axialIndex(float z) const
{
    return SliceCoordinates::indexOf(z + m_ScaleFactors[2], m_PhyScale[2]);
}

std::uint16_t ModelCursor::coronalIndex(float y) const
{
    return SliceCoordinates::indexOf(m_ScaleFactors[1] - y, m_PhyScale[1]);
}

std::uint16_t ModelCursor::sagittalIndex(float x) const
{
    if (m_VoxelOrder == 0)
        return SliceCoordinates::indexOf(m_ScaleFactors[0] - x, m_PhyScale[0]);
    return SliceCoordinates::indexOf(x + m_ScaleFactors[0], m_PhyScale[0]);
}

// --- wiring ----------------------------------------------------------------

void ModelCursor::setPhyScale(const float* scale)
{
    for (int i = 0; i < 3; ++i)
        m_PhyScale[i] = scale[i];
}

// The array passed in must hold four values, although the conversions here read just the first
// three.
void ModelCursor::setScaleFactors(const float* factors)
{
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = factors[i];
}

// Stores the slices as axial, coronal, sagittal. update() compares with these values to find out
// which axis another writer has moved.
void ModelCursor::rememberSlices()
{
    if (m_Model2DSlice == nullptr)
        return;
    m_RememberedSlices[0] = m_Model2DSlice->getAxialSlice(Model2DSlice::VIEW_ORDER);
    m_RememberedSlices[1] = m_Model2DSlice->getCoronalSlice(Model2DSlice::VIEW_ORDER);
    m_RememberedSlices[2] = m_Model2DSlice->getSagittalSlice(Model2DSlice::VIEW_ORDER);
}

// The new model's slices are remembered at once, so its first SLICE_CHANGED moves only the axes
// that differ from them. The cursor's point itself is not changed here. The cast names the
// observer base that update2DSlices() also hands to notify().
void ModelCursor::setModel2DSlice(Model2DSlice* model)
{
    if (!watchModel(static_cast<SliceObserver*>(this), m_Model2DSlice, model,
                    {Model2DSliceEvent::VOXEL_ORDER_CHANGED, Model2DSliceEvent::SLICE_CHANGED}) ||
        model == nullptr)
        return;
    rememberSlices();
}

// Each subscription is dropped before its feature is removed. With removeFeatures false the
// features stay in the manager for its other users.
void ModelCursor::leaveStateManager(bool removeFeatures)
{
    if (m_StateManager == nullptr)
        return;
    m_MovableSubscription.reset();
    if (removeFeatures)
        m_StateManager->removeFeature(MOVABLE_FEATURE);
    m_LockedSubscription.reset();
    if (removeFeatures)
        m_StateManager->removeFeature(LOCKED_FEATURE);
    m_StateManager = nullptr;
}

void ModelCursor::setStateManager(StateManager* manager)
{
    if (manager == m_StateManager)
        return;
    leaveStateManager(true);
    m_StateManager = manager;
    if (manager == nullptr)
        return;
    // The handler captures this, so the subscriptions holding it must not outlive the cursor
    // model.
    auto handler = [this](std::string feature, FeatureState state) {
        handleCursorStateChanged(std::move(feature), state);
    };
    // A feature that is already there belongs to a shared state, so its activation is taken over
    // and not set anew.
    if (manager->isAdded(MOVABLE_FEATURE))
    {
        m_MovableSubscription = StateManager::Subscription(*manager, MOVABLE_FEATURE, handler);
        m_Activated = manager->isActivated(MOVABLE_FEATURE);
    }
    else
    {
        // The subscription comes before the activation so that the handler is in place when the
        // feature becomes active. The activation passes -1 and not the subscription's id, which
        // setActivated() and setCursorMode() use.
        manager->addDefaultFeature(MOVABLE_FEATURE);
        m_MovableSubscription = StateManager::Subscription(*manager, MOVABLE_FEATURE, handler);
        manager->activateFeature(MOVABLE_FEATURE, -1);
    }
    if (manager->isAdded(LOCKED_FEATURE))
    {
        m_LockedSubscription = StateManager::Subscription(*manager, LOCKED_FEATURE, handler);
        m_Activated = manager->isActivated(LOCKED_FEATURE);
    }
    else
    {
        manager->addStateWithRestrictions(LOCKED_FEATURE, {});
        m_LockedSubscription = StateManager::Subscription(*manager, LOCKED_FEATURE, handler);
    }
}

// Lets go of the manager without removing the features. From then on isNavigable() answers from
// m_Enabled alone.
void ModelCursor::release()
{
    leaveStateManager(false);
}

// --- placing ---------------------------------------------------------------

glm::vec3 ModelCursor::unproject2D(int x, int y, const int* viewport, const int* size, const glm::mat4& modelView,
                                   const glm::mat4& projection) const
{
    // Mouse y counts from the top and window y from the bottom: in a view 600 high, y = 150
    // becomes 450. Depth 1 is the far plane; the callers use only x and y of the result and take
    // the third coordinate from the shown slice.
    const glm::vec3 window(static_cast<float>(x), static_cast<float>(size[1] - y), 1.0f);
    const glm::vec4 vp(static_cast<float>(viewport[0]), static_cast<float>(viewport[1]),
                       static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
    // The NO variant expects clip depth from -1 to 1, as OpenGL uses by default.
    return glm::unProjectNO(window, modelView, projection, vp);
}

// Undoes the mirroring of getCursorPositionAxial(). With voxel order 0, an unprojected (0.25, 0.5)
// is stored as x = -0.25, y = -0.5, and that getter turns it back into (0.25, 0.5). A click cannot
// tell the depth, so z comes from the axial slice on show.
ModelCursorEvent ModelCursor::setCursorPositionFromAxialView(int x, int y, const int* viewport, const int* size)
{
    warnIfNotifying("setCursorPositionFromAxialView");
    const glm::vec3 u = unproject2D(x, y, viewport, size, m_ModelViewAxial, m_ProjectionAxial);
    m_Position.x = m_VoxelOrder == 0 ? -u.x : u.x;
    m_Position.y = -u.y;
    if (m_Model2DSlice != nullptr)
        m_Position.z = axialPosition(m_Model2DSlice->getAxialSlice(Model2DSlice::VIEW_ORDER));
    update2DSlices();
    return ModelCursorEvent::POSITION;
}

// The vertical direction of this view is the volume's z, and y is the coordinate across the slice.
ModelCursorEvent ModelCursor::setCursorPositionFromCoronalView(int x, int y, const int* viewport, const int* size)
{
    warnIfNotifying("setCursorPositionFromCoronalView");
    const glm::vec3 u = unproject2D(x, y, viewport, size, m_ModelViewCoronal, m_ProjectionCoronal);
    m_Position.x = m_VoxelOrder == 0 ? -u.x : u.x;
    m_Position.z = u.y;
    if (m_Model2DSlice != nullptr)
        m_Position.y = coronalPosition(m_Model2DSlice->getCoronalSlice(Model2DSlice::VIEW_ORDER));
    update2DSlices();
    return ModelCursorEvent::POSITION;
}

// The horizontal direction of this view is the volume's y and the vertical one its z; x comes from
// the shown sagittal slice.
ModelCursorEvent ModelCursor::setCursorPositionFromSagittalView(int x, int y, const int* viewport, const int* size)
{
    warnIfNotifying("setCursorPositionFromSagittalView");
    const glm::vec3 u = unproject2D(x, y, viewport, size, m_ModelViewSagittal, m_ProjectionSagittal);
    m_Position.y = m_VoxelOrder == 0 ? -u.x : u.x;
    m_Position.z = u.y;
    if (m_Model2DSlice != nullptr)
        m_Position.x =
            sagittalPosition(m_Model2DSlice->getSagittalSlice(Model2DSlice::VIEW_ORDER), m_Position.x);
    update2DSlices();
    return ModelCursorEvent::POSITION;
}

// Every rejection comes before m_Position is written, so a failed pick leaves cursor and slices as
// they were. The negated depth comparison also catches NaN, which compares false with everything,
// and the finite check adds minus infinity.
ModelCursorEvent ModelCursor::setCursorPositionFrom3DView(glm::ivec2 mouse, glm::vec4 viewport, glm::ivec2 size,
                                                          float depth)
{
    warnIfNotifying("setCursorPositionFrom3DView");
    const glm::ivec2 w = felnGeneralFunctions::orientedMousePosition(mouse, size.y);
    if (!felnGeneralFunctions::validatePositionOnViewport(viewport, w.x, w.y))
        return ModelCursorEvent::NO_EVENT;
    // The ray caster writes depth 1 where a ray meets no volume: that is the
    // background, not a point to put the cursor on.
    if (!(depth < 1.0f) || !std::isfinite(depth))
        return ModelCursorEvent::NO_EVENT;
    const glm::vec3 window(static_cast<float>(w.x), static_cast<float>(w.y), depth);
    const glm::vec3 p = glm::unProjectNO(window, m_ModelView3D, m_Projection3D, viewport);
    // Matrices that cannot be inverted, or a division by zero in the unprojection, give infinite
    // or NaN coordinates, which must not reach the conversion to slice indices.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return ModelCursorEvent::NO_EVENT;
    m_Position = p;
    update2DSlices();
    return ModelCursorEvent::POSITION;
}

// Stores the point as given, without a range check, and unlike the picks does not move the slices.
ModelCursorEvent ModelCursor::setCursorPosition3D(glm::vec3 position)
{
    warnIfNotifying("setCursorPosition3D");
    m_Position = position;
    return ModelCursorEvent::POSITION;
}

void ModelCursor::update2DSlices()
{
    if (!m_Sync2DSlices || m_Model2DSlice == nullptr)
        return;
    // The three setters report separately but observers get one event: the last one that is not
    // NONE wins, sagittal before coronal before axial. If only the axial slice changed, its event
    // is kept.
    const Model2DSliceEvent a = m_Model2DSlice->setAxialSlice(axialIndex(m_Position.z));
    const Model2DSliceEvent c = m_Model2DSlice->setCoronalSlice(coronalIndex(m_Position.y));
    const Model2DSliceEvent g = m_Model2DSlice->setSagittalSlice(sagittalIndex(m_Position.x));
    Model2DSliceEvent e = a;
    if (c != Model2DSliceEvent::NONE)
        e = c;
    if (g != Model2DSliceEvent::NONE)
        e = g;
    // The slices now shown are the cursor's own: a later change by another
    // writer back to an earlier slice must move the cursor there.
    rememberSlices();
    // The slices must be remembered before this call. A SLICE_CHANGED reaching update() then finds
    // no difference, and the exact picked point is not replaced by the position of its slice.
    m_Model2DSlice->notify(e, static_cast<SliceObserver*>(this));
}

// --- reading ---------------------------------------------------------------

glm::vec3 ModelCursor::getCursorPositionAxial() const
{
    // The drawn point swaps and mirrors axes to suit the view, with the coordinate across the
    // slice last. For the point (0.2, 0.3, -0.4) and voxel order 0, the axial view gets (-0.2,
    // -0.3, -0.4), the coronal view (-0.2, -0.4, 0.3) and the sagittal view (-0.3, -0.4, 0.2).
    const float x = m_VoxelOrder == 0 ? -m_Position.x : m_Position.x;
    return glm::vec3(x, -m_Position.y, m_Position.z);
}

glm::vec3 ModelCursor::getCursorPositionCoronal() const
{
    const float x = m_VoxelOrder == 0 ? -m_Position.x : m_Position.x;
    return glm::vec3(x, m_Position.z, m_Position.y);
}

glm::vec3 ModelCursor::getCursorPositionSagittal() const
{
    const float y = m_VoxelOrder == 0 ? -m_Position.y : m_Position.y;
    return glm::vec3(y, m_Position.z, m_Position.x);
}

// Writes three values in x, y, z order, so the sagittal index comes first; m_RememberedSlices has
// the axial one first.
void ModelCursor::getCursorPosition3DAsSliceCoordinates(std::uint16_t* out) const
{
    out[0] = sagittalIndex(m_Position.x);
    out[1] = coronalIndex(m_Position.y);
    out[2] = axialIndex(m_Position.z);
}

// --- state, mode, shape ----------------------------------------------------

bool ModelCursor::isNavigable() const
{
    // With a manager both features have to be enabled, whichever mode is in use.
    if (m_StateManager == nullptr)
        return m_Enabled;
    return m_StateManager->isEnabled(MOVABLE_FEATURE) && m_StateManager->isEnabled(LOCKED_FEATURE);
}

ModelCursorEvent ModelCursor::setActivated(bool activated)
{
    warnIfNotifying("setActivated");
    if (activated == m_Activated)
        return ModelCursorEvent::NO_EVENT;
    // Set before the manager is called: if the change is reported back, handleCursorStateChanged()
    // finds the flag already matching and does not announce it a second time.
    m_Activated = activated;
    if (m_StateManager != nullptr)
    {
        const bool locked = m_Mode == LOCKED;
        const char* feature = locked ? LOCKED_FEATURE : MOVABLE_FEATURE;
        const int id = locked ? m_LockedSubscription.id() : m_MovableSubscription.id();
        if (activated)
            m_StateManager->activateFeature(feature, id);
        else
            // Bringing the default features back would activate
            // "MOVABLE_CURSOR" at once and show the locked cursor again.
            m_StateManager->deactivateFeature(feature, id, !locked);
    }
    return ModelCursorEvent::STATE;
}

ModelCursorEvent ModelCursor::setCursorMode(const Mode& mode)
{
    warnIfNotifying("setCursorMode");
    if (mode == m_Mode)
        return ModelCursorEvent::NO_EVENT;
    m_Mode = mode;
    // While the cursor is not active only the mode is stored. Choosing LOCKED then touches no
    // feature, and the next setActivated(true) activates LOCKED_FEATURE because it picks the
    // feature by mode.
    if (m_Activated && m_StateManager != nullptr)
    {
        if (mode == MOVABLE)
        {
            m_StateManager->deactivateFeature(LOCKED_FEATURE, m_LockedSubscription.id(), true);
            m_StateManager->activateFeature(MOVABLE_FEATURE, m_MovableSubscription.id());
        }
        else
        {
            m_StateManager->deactivateFeature(MOVABLE_FEATURE, m_MovableSubscription.id(), true);
            m_StateManager->activateFeature(LOCKED_FEATURE, m_LockedSubscription.id());
        }
    }
    return ModelCursorEvent::MODE;
}

// Returns DRAW_TYPE even when the type stays the same, unlike setActivated() and setCursorMode(),
// which answer NO_EVENT.
ModelCursorEvent ModelCursor::setDrawCursorType(DrawCursorType type)
{
    m_DrawType = type;
    return ModelCursorEvent::DRAW_TYPE;
}

// --- observers -------------------------------------------------------------

void ModelCursor::update(Model2DSlice* model, Model2DSliceEvent event)
{
    if (model == nullptr)
        return;
    switch (event)
    {
    case Model2DSliceEvent::SLICE_CHANGED: {
        const std::uint16_t axial = model->getAxialSlice(Model2DSlice::VIEW_ORDER);
        const std::uint16_t coronal = model->getCoronalSlice(Model2DSlice::VIEW_ORDER);
        const std::uint16_t sagittal = model->getSagittalSlice(Model2DSlice::VIEW_ORDER);
        // Each axis moves only if its own slice changed. With 10, 20, 30 remembered and 12, 20, 30
        // reported, only z is recomputed, and x and y keep their exact values within their slices.
        if (axial != m_RememberedSlices[0])
        {
            m_RememberedSlices[0] = axial;
            m_Position.z = axialPosition(axial);
        }
        if (coronal != m_RememberedSlices[1])
        {
            m_RememberedSlices[1] = coronal;
            m_Position.y = coronalPosition(coronal);
        }
        if (sagittal != m_RememberedSlices[2])
        {
            m_RememberedSlices[2] = sagittal;
            m_Position.x = sagittalPosition(sagittal, m_Position.x);
        }
        break;
    }
    case Model2DSliceEvent::VOXEL_ORDER_CHANGED:
        // The order must be stored before x is computed, because sagittalPosition() reads it to
        // choose the direction.
        m_VoxelOrder = model->isRadiological() ? 1 : 0;
        m_RememberedSlices[2] = model->getSagittalSlice(Model2DSlice::VIEW_ORDER);
        m_Position.x = sagittalPosition(m_RememberedSlices[2], m_Position.x);
        break;
    default:
        return;
    }
    // The point follows the slices even while the cursor is not active, so it is up to date when
    // shown again; only the notification is held back.
    if (m_Activated)
        notifyAll(ModelCursorEvent::POSITION, this, ModelCursorEvent::POSITION);
}

void ModelCursor::handleCursorStateChanged(std::string feature, FeatureState state)
{
    // The changes are collected first and announced after the switch, so observers see the final
    // state and mode, with STATE sent before MODE.
    bool stateChanged = false;
    bool modeChanged = false;
    switch (state)
    {
    case FeatureState::ACTIVATED:
        if (!m_Activated)
        {
            m_Activated = true;
            stateChanged = true;
        }
        // The mode follows the activated feature, so another user of the manager can switch this
        // cursor between movable and locked.
        if (feature == MOVABLE_FEATURE && m_Mode != MOVABLE)
        {
            m_Mode = MOVABLE;
            modeChanged = true;
        }
        else if (feature == LOCKED_FEATURE && m_Mode != LOCKED)
        {
            m_Mode = LOCKED;
            modeChanged = true;
        }
        break;
    case FeatureState::DEACTIVATED:
        if (!m_Activated)
            break;
        if (feature == LOCKED_FEATURE)
        {
            // Released: the cursor moves again and stays shown.
            m_Mode = MOVABLE;
            stateChanged = true;
            modeChanged = true;
        }
        else
        {
            m_Activated = false;
            stateChanged = true;
        }
        break;
    // Both features feed this one flag, so the last report wins; isNavigable() therefore asks the
    // manager when there is one.
    case FeatureState::ENABLED:
        if (!m_Enabled)
        {
            m_Enabled = true;
            stateChanged = true;
        }
        break;
    case FeatureState::DISABLED:
        if (m_Enabled)
        {
            m_Enabled = false;
            stateChanged = true;
        }
        break;
    }
    if (stateChanged)
        notifyAll(ModelCursorEvent::STATE, this, ModelCursorEvent::STATE);
    if (modeChanged)
        notifyAll(ModelCursorEvent::MODE, this, ModelCursorEvent::MODE);
}
