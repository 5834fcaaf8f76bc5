/*
 * Moves or reads one view's slice on behalf of the slice tools. Setting runs in a fixed order of
 * focus, optional pairing, model change and a single notification at the end, while reading widens
 * the model's 16-bit values to int for the widgets.
 */
#include "modules/visualization/submodules/slicing/tools/SliceSetting.h"

#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"
#include "renderer/RenderingSurfaceSet.h"

#include <algorithm>
#include <cstdint>

namespace SliceSetting
{
// The slice arrives as a plain int: -5 becomes 0 and 70000 becomes 65535, where a bare cast would
// wrap it to 4464.
void setSlice(View view, int slice, Model2DSlice& model, RenderingSurfaceSet* views, SliceSynchronizer* synchronizer,
              ModelObserver<Model2DSlice, Model2DSliceEvent>* except)
{
    const bool pair = synchronizer != nullptr && synchronizer->isSynchronizationActivated();
    // The model clamps into the interval; keep the value inside 16 bits first.
    const auto value = static_cast<std::uint16_t>(std::clamp(slice, 0, 65535));
    // NONE is what gets notified if the view matches no case.
    Model2DSliceEvent event = Model2DSliceEvent::NONE;
    switch (view)
    {
    case AXIAL:
        if (views != nullptr)
            views->setFocusAxial();
        if (pair)
            synchronizer->notify(synchronizer->enableSyncOnlyAxialAndBackFront(true), nullptr);
        event = model.setAxialSlice(value);
        break;
    case CORONAL:
        if (views != nullptr)
            views->setFocusCoronal();
        if (pair)
            synchronizer->notify(synchronizer->enableSyncOnlyCoronalAndBottomTop(true), nullptr);
        event = model.setCoronalSlice(value);
        break;
    case SAGITTAL:
        if (views != nullptr)
            views->setFocusSagittal();
        if (pair)
            synchronizer->notify(synchronizer->enableSyncOnlySagittalAndRightLeft(true), nullptr);
        event = model.setSagittalSlice(value);
        break;
    }
    model.notify(event, except);
}

// The interval is read into 16-bit locals because the model fills references of that type. A view
// matching no case leaves slice untouched and yields 0 for both limits.
void getSlice(View view, const Model2DSlice& model, int& slice, int& min, int& max)
{
    std::uint16_t lo = 0, hi = 0;
    switch (view)
    {
    case AXIAL:
        model.getAxialInterval(lo, hi);
        slice = model.getAxialSlice(Model2DSlice::VIEW_ORDER);
        break;
    case CORONAL:
        model.getCoronalInterval(lo, hi);
        slice = model.getCoronalSlice(Model2DSlice::VIEW_ORDER);
        break;
    case SAGITTAL:
        model.getSagittalInterval(lo, hi);
        slice = model.getSagittalSlice(Model2DSlice::VIEW_ORDER);
        break;
    }
    min = lo;
    max = hi;
}
} // namespace SliceSetting
