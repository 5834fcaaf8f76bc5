/*
 * Connects a 2D slice panel to the slice model, its on/off state and the slice synchroniser, which
 * the constructor takes from one bundle. Panel input goes through SliceSetting or straight to a
 * model, and model events come back through the update() overloads, which refresh the bound panel.
 * Slice moves carry the synchroniser and this controller along, so both are known to the code that
 * applies them. Without a bundle nothing is wired: setters do nothing and getters give zero or
 * false.
 */
#include "modules/visualization/submodules/slicing/tools/Controller2DSliceToolTab.h"

#include "modules/visualization/submodules/slicing/CommonObjects2DSlice.h"
#include "modules/visualization/submodules/slicing/tools/SliceSetting.h"
#include "modules/visualization/submodules/slicing/tools/Tool2DSlice.h"
#include "shell/core/ModelWatch.h"

// The view set is read in the initialiser list, before the null check in the body, so it needs a
// null test of its own.
Controller2DSliceToolTab::Controller2DSliceToolTab(CommonObjects2DSlice* objects)
    : ControllerTool("Tool2DSlice")
    , m_RenderingSurfaceSet(objects != nullptr ? objects->getRenderingSurfaceSet() : nullptr)
{
    if (objects == nullptr)
        return;
    watchModel(this, m_Model2DSlice, objects->getModel2DSlice(),
               {Model2DSliceEvent::SLICE_CHANGED, Model2DSliceEvent::VOXEL_ORDER_CHANGED});
    watchModel(this, m_Model2DSliceUIState, objects->getModel2DSliceUIState(),
               {Model2DSliceUIStateEvent::STATE_CHANGED});
    watchModel(this, m_SliceSynchronizer, objects->getSliceSynchronizer(), {SliceSynchronizerEvent::STATE_CHANGED});
}

// resetSlices() runs first and its result is the event that is sent. Null is passed as the second
// argument here, not this controller as in setSliceSyncronizationActivated.
void Controller2DSliceToolTab::resetSlices()
{
    if (m_Model2DSlice != nullptr)
        m_Model2DSlice->notify(m_Model2DSlice->resetSlices(), nullptr);
}

void Controller2DSliceToolTab::setAxialSlice(int slice)
{
    if (m_Model2DSlice != nullptr)
        SliceSetting::setSlice(SliceSetting::AXIAL, slice, *m_Model2DSlice, m_RenderingSurfaceSet,
                               m_SliceSynchronizer, this);
}

void Controller2DSliceToolTab::setCoronalSlice(int slice)
{
    if (m_Model2DSlice != nullptr)
        SliceSetting::setSlice(SliceSetting::CORONAL, slice, *m_Model2DSlice, m_RenderingSurfaceSet,
                               m_SliceSynchronizer, this);
}

void Controller2DSliceToolTab::setSagittalSlice(int slice)
{
    if (m_Model2DSlice != nullptr)
        SliceSetting::setSlice(SliceSetting::SAGITTAL, slice, *m_Model2DSlice, m_RenderingSurfaceSet,
                               m_SliceSynchronizer, this);
}

// The setter's return value is the event to announce, so the state has changed by the time
// observers are called.
void Controller2DSliceToolTab::setSliceSyncronizationActivated(bool activated)
{
    if (m_SliceSynchronizer != nullptr)
        m_SliceSynchronizer->notify(m_SliceSynchronizer->setSynchronizationActivated(activated), this);
}

void Controller2DSliceToolTab::getSlicingIntervals(int& axialMin, int& axialMax, int& coronalMin, int& coronalMax,
                                                   int& sagittalMin, int& sagittalMax) const
{
    axialMin = axialMax = coronalMin = coronalMax = sagittalMin = sagittalMax = 0;
    if (m_Model2DSlice == nullptr)
        return;
    // Takes the current slice that getSlice also returns; it is overwritten by the next call and
    // not used, since just the limits are wanted.
    int slice = 0;
    SliceSetting::getSlice(SliceSetting::AXIAL, *m_Model2DSlice, slice, axialMin, axialMax);
    SliceSetting::getSlice(SliceSetting::CORONAL, *m_Model2DSlice, slice, coronalMin, coronalMax);
    SliceSetting::getSlice(SliceSetting::SAGITTAL, *m_Model2DSlice, slice, sagittalMin, sagittalMax);
}

// Slices are read in view order. The two models are checked separately, so the synchronisation
// flag is still right when there is no slice model.
void Controller2DSliceToolTab::getSlicingData(int& axial, int& coronal, int& sagittal, bool& synchronised) const
{
    axial = coronal = sagittal = 0;
    if (m_Model2DSlice != nullptr)
    {
        axial = m_Model2DSlice->getAxialSlice(Model2DSlice::VIEW_ORDER);
        coronal = m_Model2DSlice->getCoronalSlice(Model2DSlice::VIEW_ORDER);
        sagittal = m_Model2DSlice->getSagittalSlice(Model2DSlice::VIEW_ORDER);
    }
    synchronised = m_SliceSynchronizer != nullptr && m_SliceSynchronizer->isSynchronizationActivated();
}

bool Controller2DSliceToolTab::is2DSliceActivated() const
{
    return m_Model2DSliceUIState != nullptr && m_Model2DSliceUIState->isActivated();
}

void Controller2DSliceToolTab::set2DSliceActivated(bool activated)
{
    if (m_Model2DSliceUIState != nullptr)
        m_Model2DSliceUIState->setActivated(activated);
}

// Tells whether synchronisation is available, which is separate from whether it is switched on;
// getSlicingData reports the latter.
bool Controller2DSliceToolTab::isSliceSyncronizationEnabled() const
{
    return m_SliceSynchronizer != nullptr && m_SliceSynchronizer->isEnabled();
}

// Slice moves reach the panel just while 2D slicing is on. With no state model
// is2DSliceActivated() is false, so they are ignored then too.
void Controller2DSliceToolTab::update(Model2DSlice*, Model2DSliceEvent event)
{
    auto* tool = dynamic_cast<Tool2DSlice*>(getTool());
    if (tool != nullptr && event == Model2DSliceEvent::SLICE_CHANGED && is2DSliceActivated())
        tool->updateSlice();
}

// The event needs no test because STATE_CHANGED is the one kind subscribed to in the constructor;
// subscribing to more would make them refresh the panel as well.
void Controller2DSliceToolTab::update(Model2DSliceUIState*, Model2DSliceUIStateEvent)
{
    if (auto* tool = dynamic_cast<Tool2DSlice*>(getTool()))
        tool->updateComponents();
}

// A synchroniser change refreshes the components, not the slice values; as above, a single event
// kind is subscribed to.
void Controller2DSliceToolTab::update(SliceSynchronizer*, SliceSynchronizerEvent)
{
    if (auto* tool = dynamic_cast<Tool2DSlice*>(getTool()))
        tool->updateComponents();
}
