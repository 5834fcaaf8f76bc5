/*
 * Pages the slices of the focused 2D view and sets single slices for the animation panel. The four
 * paging methods differ only in the step they hand to page(), which finds the view from the focus,
 * reads its slice and range, and passes the new slice to SliceSetting::setSlice, as the direct
 * setters do. A change of the 2D-slice state goes the other way, through update(), to the panel
 * bound to this controller.
 */
#include "modules/visualization/submodules/slicing/tools/ControllerToolSliceAnimation.h"

#include "modules/visualization/submodules/slicing/CommonObjects2DSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSliceUIState.h"
#include "modules/visualization/submodules/slicing/tools/SliceSetting.h"
#include "modules/visualization/submodules/slicing/tools/ToolSliceAnimation.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

// A null bundle is accepted: the models and views stay null, nothing is observed, and the setters
// and paging do nothing.
ControllerToolSliceAnimation::ControllerToolSliceAnimation(CommonObjects2DSlice* objects)
    : ControllerTool("ToolSliceAnimation")
    , m_Model2DSlice(objects != nullptr ? objects->getModel2DSlice() : nullptr)
    , m_RenderingSurfaceSet(objects != nullptr ? objects->getRenderingSurfaceSet() : nullptr)
    , m_SliceSynchronizer(objects != nullptr ? objects->getSliceSynchronizer() : nullptr)
{
    if (objects != nullptr)
        watchModel(this, m_Model2DSliceUIState, objects->getModel2DSliceUIState(),
                   {Model2DSliceUIStateEvent::STATE_CHANGED});
}

void ControllerToolSliceAnimation::update(Model2DSliceUIState*, Model2DSliceUIStateEvent event)
{
    if (event != Model2DSliceUIStateEvent::STATE_CHANGED)
        return;
    // The cast gives null when no tool is bound or when it is of another type; the event is then
    // dropped.
    if (auto* tool = dynamic_cast<ToolSliceAnimation*>(getTool()))
        tool->updateComponents();
}

bool ControllerToolSliceAnimation::is2DSliceActivated() const
{
    return m_Model2DSliceUIState != nullptr && m_Model2DSliceUIState->isActivated();
}

void ControllerToolSliceAnimation::setAxialSlice(int slice)
{
    // Only the slice model is required here; the surface set and the synchroniser are handed on
    // even when they are null.
    if (m_Model2DSlice != nullptr)
        SliceSetting::setSlice(SliceSetting::AXIAL, slice, *m_Model2DSlice, m_RenderingSurfaceSet,
                               m_SliceSynchronizer, nullptr);
}

void ControllerToolSliceAnimation::setCoronalSlice(int slice)
{
    if (m_Model2DSlice != nullptr)
        SliceSetting::setSlice(SliceSetting::CORONAL, slice, *m_Model2DSlice, m_RenderingSurfaceSet,
                               m_SliceSynchronizer, nullptr);
}

void ControllerToolSliceAnimation::setSagittalSlice(int slice)
{
    if (m_Model2DSlice != nullptr)
        SliceSetting::setSlice(SliceSetting::SAGITTAL, slice, *m_Model2DSlice, m_RenderingSurfaceSet,
                               m_SliceSynchronizer, nullptr);
}

void ControllerToolSliceAnimation::setFirstSlice()
{
    page(Step::FIRST);
}

void ControllerToolSliceAnimation::setLastSlice()
{
    page(Step::LAST);
}

void ControllerToolSliceAnimation::setPreviousSlice()
{
    page(Step::PREVIOUS);
}

void ControllerToolSliceAnimation::setNextSlice()
{
    page(Step::NEXT);
}

void ControllerToolSliceAnimation::page(Step step)
{
    if (m_Model2DSlice == nullptr || m_RenderingSurfaceSet == nullptr)
        return;
    // Left without a value on purpose of the switch: each case that goes on assigns it, and the
    // default returns before it is read.
    SliceSetting::View view;
    switch (m_RenderingSurfaceSet->getFocus())
    {
    case RenderingSurfaceSet::FOCUS_AXIAL:
        view = SliceSetting::AXIAL;
        break;
    case RenderingSurfaceSet::FOCUS_CORONAL:
        view = SliceSetting::CORONAL;
        break;
    case RenderingSurfaceSet::FOCUS_SAGITTAL:
        view = SliceSetting::SAGITTAL;
        break;
    default:
        return; // the 3D view or none
    }
    int current = 0, min = 0, max = 0;
    SliceSetting::getSlice(view, *m_Model2DSlice, current, min, max);
    int next = current;
    switch (step)
    {
    case Step::FIRST:
        next = min;
        break;
    case Step::LAST:
        next = max;
        break;
    case Step::PREVIOUS:
        // The ends wrap. With a range of 5 to 20, one back from 5 gives 20 and one on from 20
        // gives 5; when min equals max, both steps stay on that slice.
        next = current == min ? max : current - 1;
        break;
    case Step::NEXT:
        next = current == max ? min : current + 1;
        break;
    }
    SliceSetting::setSlice(view, next, *m_Model2DSlice, m_RenderingSurfaceSet, m_SliceSynchronizer, nullptr);
}
