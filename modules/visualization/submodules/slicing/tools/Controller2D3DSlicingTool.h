#pragma once

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSliceUIState.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

class RenderingSurfaceSet;

/// The "Anatomy Slicing" panel's controller of one tab: moves the three 2D
/// slices and the six clipping positions together, switches 3D clipping, the
/// highlighted planes of the 3D view and 2D slicing, resets slices and
/// clipping to the edges or the middle, and refreshes the panel while it is
/// shown. Slices are read in view order, clipping positions as stored.
/// Nothing is owned; it unsubscribes from its models when destroyed.
class Controller2D3DSlicingTool : public ModelObserver<Model3DClipping, Model3DClippingEvent>,
                                  public ModelObserver<Model2DSlice, Model2DSliceEvent>,
                                  public ModelObserver<Model2DSliceUIState, Model2DSliceUIStateEvent>,
                                  public ModelObserver<SliceSynchronizer, SliceSynchronizerEvent>,
                                  public ModelObserver<Model3DRendering, Model3DRenderingEvent>,
                                  public ControllerTool
{
public:
    Controller2D3DSlicingTool();

    Controller2D3DSlicingTool(const Controller2D3DSlicingTool&) = delete;
    Controller2D3DSlicingTool& operator=(const Controller2D3DSlicingTool&) = delete;

    /// Wiring; each subscribes to the events it shows in the panel.
    void setModel3DClipping(Model3DClipping* model);
    void setModel2DSlice(Model2DSlice* model);
    void setModel2DSliceUIState(Model2DSliceUIState* state);
    void setSliceSynchronizer(SliceSynchronizer* synchronizer);
    void setModel3DRendering(Model3DRendering* rendering);
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_RenderingSurfaceSet = views; }

    /// Focus the view, set the slice, tell every slice observer.
    void setAxialSlice(int slice);
    void setCoronalSlice(int slice);
    void setSagittalSlice(int slice);

    /// Move the paired slice, then without clipping open the box (the box
    /// stays whole), or with clipping and without highlighted planes set the
    /// position.
    void setBackClipping(int value);
    void setFrontClipping(int value);
    void setBottomClipping(int value);
    void setTopClipping(int value);
    void setLeftClipping(int value);
    void setRightClipping(int value);

    void resetToEdge();
    void resetToMiddle();

    void getClippingIntervals(int& leftRightMin, int& leftRightMax, int& bottomTopMin, int& bottomTopMax,
                              int& backFrontMin, int& backFrontMax) const;
    /// The six values the panel shows: the positions while clipping, else the
    /// slices on the pairs that follow them.
    void getClippingData(int& left, int& right, int& bottom, int& top, int& back, int& front) const;

    bool is3DClippingActivated() const;
    void set3DClippingActivated(bool activated);
    bool is3DSliceActivated() const;
    void set3DSliceActivated(bool activated);
    bool is2DSliceActivated() const;
    void set2DSliceActivated(bool activated);
    bool isRadiological() const;

    void update(Model3DClipping* model, Model3DClippingEvent event) override;
    void update(Model3DRendering* model, Model3DRenderingEvent event) override;
    void update(Model2DSlice* model, Model2DSliceEvent event) override;
    void update(Model2DSliceUIState* state, Model2DSliceUIStateEvent event) override;
    void update(SliceSynchronizer* synchronizer, SliceSynchronizerEvent event) override;

private:
    enum class Position
    {
        BACK,
        FRONT,
        BOTTOM,
        TOP,
        LEFT,
        RIGHT
    };
    void setClipping(Position position, int value);
    void refreshClipping();
    void refreshEnabled();

    ModelWatch<Model3DClipping, Model3DClippingEvent> m_Model3DClipping;
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_Model2DSlice;
    ModelWatch<Model2DSliceUIState, Model2DSliceUIStateEvent> m_Model2DSliceUIState;
    ModelWatch<SliceSynchronizer, SliceSynchronizerEvent> m_SliceSynchronizer;
    RenderingSurfaceSet* m_RenderingSurfaceSet = nullptr;
    ModelWatch<Model3DRendering, Model3DRenderingEvent> m_Model3DRendering;
};
