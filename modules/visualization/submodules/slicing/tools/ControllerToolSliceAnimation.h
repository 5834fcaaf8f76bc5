#pragma once

#include "modules/visualization/submodules/slicing/Model2DSliceUIState.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

class CommonObjects2DSlice;
class Model2DSlice;
class RenderingSurfaceSet;
class SliceSynchronizer;

/// The slice animation's controller of one tab: pages the slices of the
/// focused 2D view (first, last, one back, one on, wrapping at the ends).
/// Observes the 2D-slice feature state, so that the panel's buttons follow
/// "2D_SLICE" at once, not only at the next tab change; nothing is owned.
class ControllerToolSliceAnimation : public ModelObserver<Model2DSliceUIState, Model2DSliceUIStateEvent>,
                                     public ControllerTool
{
public:
    /// Subscribes to event 1 of the bundle's 2D-slice feature state.
    explicit ControllerToolSliceAnimation(CommonObjects2DSlice* objects);

    ControllerToolSliceAnimation(const ControllerToolSliceAnimation&) = delete;
    ControllerToolSliceAnimation& operator=(const ControllerToolSliceAnimation&) = delete;

    /// Refreshes the panel that shows this controller, if any.
    void update(Model2DSliceUIState* state, Model2DSliceUIStateEvent event) override;

    bool is2DSliceActivated() const;

    /// Focus the view, select its pairing while synchronising, set the slice.
    void setAxialSlice(int slice);
    void setCoronalSlice(int slice);
    void setSagittalSlice(int slice);

    /// Act on the focused 2D view; nothing while the 3D view or no view has the focus.
    void setFirstSlice();
    void setLastSlice();
    void setPreviousSlice();
    void setNextSlice();

private:
    enum class Step
    {
        FIRST,
        LAST,
        PREVIOUS,
        NEXT
    };
    void page(Step step);

    Model2DSlice* m_Model2DSlice;
    ModelWatch<Model2DSliceUIState, Model2DSliceUIStateEvent> m_Model2DSliceUIState;
    RenderingSurfaceSet* m_RenderingSurfaceSet;
    SliceSynchronizer* m_SliceSynchronizer;
};
