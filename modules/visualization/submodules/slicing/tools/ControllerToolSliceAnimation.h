#pragma once

#include "shell/framework/ControllerTool.h"

class CommonObjects2DSlice;
class Model2DSlice;
class Model2DSliceUIState;
class RenderingSurfaceSet;
class SliceSynchronizer;

/// The slice animation's controller of one tab: pages the slices of the
/// focused 2D view (first, last, one back, one on, wrapping at the ends).
/// Observes nothing; nothing is owned.
class ControllerToolSliceAnimation : public ControllerTool
{
public:
    explicit ControllerToolSliceAnimation(CommonObjects2DSlice* objects);
    ~ControllerToolSliceAnimation() override;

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
    Model2DSliceUIState* m_Model2DSliceUIState;
    RenderingSurfaceSet* m_RenderingSurfaceSet;
    SliceSynchronizer* m_SliceSynchronizer;
};
