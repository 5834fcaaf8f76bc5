/*
 * Turns the panel's slider moves, switches and resets into writes on the slice, clipping and
 * rendering models, and turns the events of those models back into panel refreshes. Back and front
 * go with the axial slice, bottom and top with the coronal one, left and right with the sagittal
 * one. The six clipping setters share setClipping, which moves the slice first and then decides
 * whether the box may change. Events end in one of two refreshes: refreshClipping for values,
 * refreshEnabled for switches and voxel order. A model that has not been set makes the calls that
 * need it do nothing, or answer zero or false.
 */
#include "modules/visualization/submodules/slicing/tools/Controller2D3DSlicingTool.h"

#include "modules/visualization/submodules/slicing/tools/SliceSetting.h"
#include "modules/visualization/submodules/slicing/tools/Tool2D3DSlicing.h"
#include "shell/core/ModelWatch.h"

namespace
{
using Stored = Model3DClipping;
} // namespace

Controller2D3DSlicingTool::Controller2D3DSlicingTool() : ControllerTool("Tool2D3DSlicing") {}

// Both events are needed: POSITIONS leads to refreshClipping and ACTIVATION to refreshEnabled in
// the matching update().
void Controller2D3DSlicingTool::setModel3DClipping(Model3DClipping* model)
{
    watchModel(this, m_Model3DClipping, model, {Model3DClippingEvent::POSITIONS, Model3DClippingEvent::ACTIVATION});
}

void Controller2D3DSlicingTool::setModel2DSlice(Model2DSlice* model)
{
    watchModel(this, m_Model2DSlice, model, {Model2DSliceEvent::SLICE_CHANGED, Model2DSliceEvent::VOXEL_ORDER_CHANGED});
}

void Controller2D3DSlicingTool::setModel2DSliceUIState(Model2DSliceUIState* state)
{
    watchModel(this, m_Model2DSliceUIState, state, {Model2DSliceUIStateEvent::STATE_CHANGED});
}

// The synchroniser is watched just to refresh the panel. The slice setters below pass null in its
// place to SliceSetting, so they do not hand it their moves.
void Controller2D3DSlicingTool::setSliceSynchronizer(SliceSynchronizer* synchronizer)
{
    watchModel(this, m_SliceSynchronizer, synchronizer, {SliceSynchronizerEvent::STATE_CHANGED});
}

void Controller2D3DSlicingTool::setModel3DRendering(Model3DRendering* rendering)
{
    watchModel(this, m_Model3DRendering, rendering, {Model3DRenderingEvent::HIGHLIGHT_SWITCHED});
}

// The value goes on unchecked as an int; without a slice model the call has no effect.
void Controller2D3DSlicingTool::setAxialSlice(int slice)
{
    if (m_Model2DSlice != nullptr)
        SliceSetting::setSlice(SliceSetting::AXIAL, slice, *m_Model2DSlice, m_RenderingSurfaceSet, nullptr, nullptr);
}

void Controller2D3DSlicingTool::setCoronalSlice(int slice)
{
    if (m_Model2DSlice != nullptr)
        SliceSetting::setSlice(SliceSetting::CORONAL, slice, *m_Model2DSlice, m_RenderingSurfaceSet, nullptr,
                               nullptr);
}

void Controller2D3DSlicingTool::setSagittalSlice(int slice)
{
    if (m_Model2DSlice != nullptr)
        SliceSetting::setSlice(SliceSetting::SAGITTAL, slice, *m_Model2DSlice, m_RenderingSurfaceSet, nullptr,
                               nullptr);
}

// Common path of the six clipping setters. The slice moves whatever the clipping state is; the box
// then has three cases: clipping off opens it again, clipping on with highlighted planes off
// writes the position, and clipping on with the planes on leaves the positions alone.
void Controller2D3DSlicingTool::setClipping(Position position, int value)
{
    // Two opposite faces drive the same slice, so moving FRONT to 30 after BACK to 10 leaves the
    // axial slice set from 30.
    switch (position)
    {
    case Position::BACK:
    case Position::FRONT:
        setAxialSlice(value);
        break;
    case Position::BOTTOM:
    case Position::TOP:
        setCoronalSlice(value);
        break;
    case Position::LEFT:
    case Position::RIGHT:
        setSagittalSlice(value);
        break;
    }
    // The slice has already moved here, so a missing clipping model costs just the box part.
    if (m_Model3DClipping == nullptr)
        return;
    Model3DClipping& clipping = *m_Model3DClipping;
    // Without clipping the box stays whole: the move is only the slice's. A
    // position written then would cut the 3D view although clipping is off
    // (with the highlighted planes off, as curvilinear reformatting leaves
    // them, every slice move did).
    if (!clipping.isActivated())
        clipping.resetClipping();
    else if (!is3DSliceActivated())
    {
        // Positions are 16-bit, so the value is limited before the cast, which would otherwise
        // wrap: 70000 becomes 65535 instead of 4464, and -3 becomes 0 instead of 65533. This keeps
        // to the range of the type, not to the size of the volume.
        const auto v = static_cast<std::uint16_t>(value < 0 ? 0 : (value > 65535 ? 65535 : value));
        switch (position)
        {
        case Position::BACK:
            clipping.setBackClipping(v);
            break;
        case Position::FRONT:
            clipping.setFrontClipping(v);
            break;
        case Position::BOTTOM:
            clipping.setBottomClipping(v);
            break;
        case Position::TOP:
            clipping.setTopClipping(v);
            break;
        case Position::LEFT:
            clipping.setLeftClipping(v);
            break;
        case Position::RIGHT:
            clipping.setRightClipping(v);
            break;
        }
    }
    // Reached in the three cases, so observers are told even when the highlighted planes kept the
    // positions as they were.
    clipping.notify(nullptr);
}

void Controller2D3DSlicingTool::setBackClipping(int value)
{
    setClipping(Position::BACK, value);
}

void Controller2D3DSlicingTool::setFrontClipping(int value)
{
    setClipping(Position::FRONT, value);
}

void Controller2D3DSlicingTool::setBottomClipping(int value)
{
    setClipping(Position::BOTTOM, value);
}

void Controller2D3DSlicingTool::setTopClipping(int value)
{
    setClipping(Position::TOP, value);
}

void Controller2D3DSlicingTool::setLeftClipping(int value)
{
    setClipping(Position::LEFT, value);
}

void Controller2D3DSlicingTool::setRightClipping(int value)
{
    setClipping(Position::RIGHT, value);
}

// Puts the slices on the faces they are paired with: top, back, and right or left by voxel order.
// It calls the slice setters rather than setClipping, so the positions are not written a second
// time.
void Controller2D3DSlicingTool::resetToEdge()
{
    if (m_Model3DClipping == nullptr || m_Model2DSlice == nullptr)
        return;
    Model3DClipping& clipping = *m_Model3DClipping;
    // The box must be opened before the positions are read below; otherwise the slices would land
    // on the current cut instead of the edge.
    if (clipping.isActivated())
    {
        clipping.resetClipping();
        clipping.notify(nullptr);
    }
    if (m_Model2DSlice->isNeurological())
        setSagittalSlice(clipping.getRightClipping(Stored::STORED));
    else if (m_Model2DSlice->isRadiological())
        setSagittalSlice(clipping.getLeftClipping(Stored::STORED));
    setCoronalSlice(clipping.getTopClipping(Stored::STORED));
    setAxialSlice(clipping.getBackClipping(Stored::STORED));
}

// Resets the slices first, since the clipping positions are then taken from them.
void Controller2D3DSlicingTool::resetToMiddle()
{
    if (m_Model2DSlice == nullptr)
        return;
    Model2DSlice& slice = *m_Model2DSlice;
    // resetSlices() returns the event that notify() sends on, so the reset is done before
    // observers hear of it.
    slice.notify(slice.resetSlices(), nullptr);
    if (m_Model3DClipping == nullptr || !m_Model3DClipping->isActivated())
        return;
    Model3DClipping& clipping = *m_Model3DClipping;
    // Opening the box first frees the faces that are not set below: front, bottom and the unpaired
    // side. A cut left there earlier would otherwise survive the reset.
    clipping.resetClipping();
    clipping.setBackClipping(slice.getAxialSlice(Model2DSlice::VIEW_ORDER));
    clipping.setTopClipping(slice.getCoronalSlice(Model2DSlice::VIEW_ORDER));
    if (slice.isRadiological())
        clipping.setLeftClipping(slice.getSagittalSlice(Model2DSlice::VIEW_ORDER));
    if (slice.isNeurological())
        clipping.setRightClipping(slice.getSagittalSlice(Model2DSlice::VIEW_ORDER));
    clipping.notify(nullptr);
}

// The outputs are zeroed first, so a caller gets defined values even without a clipping model.
void Controller2D3DSlicingTool::getClippingIntervals(int& leftRightMin, int& leftRightMax, int& bottomTopMin,
                                                     int& bottomTopMax, int& backFrontMin, int& backFrontMax) const
{
    leftRightMin = leftRightMax = bottomTopMin = bottomTopMax = backFrontMin = backFrontMax = 0;
    if (m_Model3DClipping == nullptr)
        return;
    std::uint16_t lo = 0, hi = 0;
    m_Model3DClipping->getLeftRightInterval(lo, hi);
    leftRightMin = lo;
    leftRightMax = hi;
    m_Model3DClipping->getBottomTopInterval(lo, hi);
    bottomTopMin = lo;
    bottomTopMax = hi;
    m_Model3DClipping->getBackFrontInterval(lo, hi);
    backFrontMin = lo;
    backFrontMax = hi;
}

// Needs both models, even while clipping is on; with either one missing the six values are zero.
void Controller2D3DSlicingTool::getClippingData(int& left, int& right, int& bottom, int& top, int& back,
                                                int& front) const
{
    left = right = bottom = top = back = front = 0;
    if (m_Model3DClipping == nullptr || m_Model2DSlice == nullptr)
        return;
    const Model3DClipping& clipping = *m_Model3DClipping;
    const Model2DSlice& slice = *m_Model2DSlice;
    left = clipping.getLeftClipping(Stored::STORED);
    right = clipping.getRightClipping(Stored::STORED);
    bottom = clipping.getBottomClipping(Stored::STORED);
    top = clipping.getTopClipping(Stored::STORED);
    back = clipping.getBackClipping(Stored::STORED);
    front = clipping.getFrontClipping(Stored::STORED);
    // With clipping off, radiological order and slices at sagittal 40, coronal 55 and axial 12,
    // the result is left 40, top 55 and back 12, while right, bottom and front keep their stored
    // positions.
    if (clipping.isActivated())
        return;
    // Without clipping the moving pairs show the slices.
    if (slice.isRadiological())
        left = slice.getSagittalSlice(Model2DSlice::VIEW_ORDER);
    else
        right = slice.getSagittalSlice(Model2DSlice::VIEW_ORDER);
    top = slice.getCoronalSlice(Model2DSlice::VIEW_ORDER);
    back = slice.getAxialSlice(Model2DSlice::VIEW_ORDER);
}

bool Controller2D3DSlicingTool::is3DClippingActivated() const
{
    return m_Model3DClipping != nullptr && m_Model3DClipping->isActivated();
}

// Switching on cuts the box at the current slices; switching off opens it again. Observers get one
// notify at the end, once the state and the positions agree.
void Controller2D3DSlicingTool::set3DClippingActivated(bool activated)
{
    if (m_Model3DClipping == nullptr)
        return;
    Model3DClipping& clipping = *m_Model3DClipping;
    if (activated)
    {
        clipping.setActivated(true);
        // Without a slice model clipping still goes on, with the positions as they stand.
        if (m_Model2DSlice != nullptr)
        {
            const Model2DSlice& slice = *m_Model2DSlice;
            clipping.setTopClipping(slice.getCoronalSlice(Model2DSlice::VIEW_ORDER));
            clipping.setBackClipping(slice.getAxialSlice(Model2DSlice::VIEW_ORDER));
            if (slice.isNeurological())
                clipping.setRightClipping(slice.getSagittalSlice(Model2DSlice::VIEW_ORDER));
            else
                clipping.setLeftClipping(slice.getSagittalSlice(Model2DSlice::VIEW_ORDER));
        }
    }
    else
    {
        // Leaves a whole box behind, the state setClipping also restores on a move while clipping
        // is off.
        clipping.resetClipping();
        clipping.setActivated(false);
    }
    clipping.notify(nullptr);
}

bool Controller2D3DSlicingTool::is3DSliceActivated() const
{
    return m_Model3DRendering != nullptr && m_Model3DRendering->isHighlightedPlanesActivated();
}

// Does not refresh the panel itself; that follows when the rendering model reports
// HIGHLIGHT_SWITCHED. The switch also decides whether setClipping may write positions.
void Controller2D3DSlicingTool::set3DSliceActivated(bool activated)
{
    if (m_Model3DRendering != nullptr)
        m_Model3DRendering->setHighlightedPlanesActivated(activated);
}

bool Controller2D3DSlicingTool::is2DSliceActivated() const
{
    return m_Model2DSliceUIState != nullptr && m_Model2DSliceUIState->isActivated();
}

void Controller2D3DSlicingTool::set2DSliceActivated(bool activated)
{
    if (m_Model2DSliceUIState != nullptr)
        m_Model2DSliceUIState->setActivated(activated);
}

bool Controller2D3DSlicingTool::isRadiological() const
{
    return m_Model2DSlice != nullptr && m_Model2DSlice->isRadiological();
}

// The cast gives null when no panel is bound or it is of another type, and the event is then
// dropped.
void Controller2D3DSlicingTool::refreshClipping()
{
    if (auto* tool = dynamic_cast<Tool2D3DSlicing*>(getTool()))
        tool->updateClipping();
}

void Controller2D3DSlicingTool::refreshEnabled()
{
    if (auto* tool = dynamic_cast<Tool2D3DSlicing*>(getTool()))
        tool->updateComponentsEnabled();
}

void Controller2D3DSlicingTool::update(Model3DClipping*, Model3DClippingEvent event)
{
    if (event == Model3DClippingEvent::POSITIONS)
        refreshClipping();
    else if (event == Model3DClippingEvent::ACTIVATION)
        refreshEnabled();
}

void Controller2D3DSlicingTool::update(Model3DRendering*, Model3DRenderingEvent event)
{
    if (event == Model3DRenderingEvent::HIGHLIGHT_SWITCHED)
        refreshEnabled();
}

// A change of voxel order goes to refreshEnabled because the order decides whether left or right
// follows the sagittal slice.
void Controller2D3DSlicingTool::update(Model2DSlice*, Model2DSliceEvent event)
{
    if (event == Model2DSliceEvent::SLICE_CHANGED)
        refreshClipping();
    else if (event == Model2DSliceEvent::VOXEL_ORDER_CHANGED)
        refreshEnabled();
}

void Controller2D3DSlicingTool::update(Model2DSliceUIState*, Model2DSliceUIStateEvent event)
{
    if (event == Model2DSliceUIStateEvent::STATE_CHANGED)
        refreshEnabled();
}

void Controller2D3DSlicingTool::update(SliceSynchronizer*, SliceSynchronizerEvent event)
{
    if (event == SliceSynchronizerEvent::STATE_CHANGED)
        refreshClipping();
}
