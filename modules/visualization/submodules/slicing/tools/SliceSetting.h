#pragma once

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "shell/core/ModelObserver.h"

class RenderingSurfaceSet;
class SliceSynchronizer;

/// The one way the slice tools move a view's slice: the view gets the focus
/// border; while a synchroniser is given and on, the view's slice/clipping
/// pairing is selected first (which resets the clipping box when the pairing
/// changes); then the slice is set (clamped by the model) and its event
/// notified, skipping `except`.
namespace SliceSetting
{
enum View
{
    AXIAL = 0,
    CORONAL = 1,
    SAGITTAL = 2
};

void setSlice(View view, int slice, Model2DSlice& model, RenderingSurfaceSet* views, SliceSynchronizer* synchronizer,
              ModelObserver<Model2DSlice, Model2DSliceEvent>* except);

/// The view's slice in view order and its interval.
void getSlice(View view, const Model2DSlice& model, int& slice, int& min, int& max);
} // namespace SliceSetting
