#pragma once

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSliceUIState.h"
#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

class CommonObjects2DSlice;
class RenderingSurfaceSet;

/// The 2D slice panel's controller of one tab: sets the three slices, resets
/// them to the middle, switches 2D slicing and the slice synchroniser. While
/// a panel shows it, it refreshes the panel on every change of the slices
/// (made elsewhere), of "2D_SLICE" and of the synchroniser. Nothing is owned.
class Controller2DSliceToolTab : public ModelObserver<Model2DSlice, Model2DSliceEvent>,
                                 public ModelObserver<Model2DSliceUIState, Model2DSliceUIStateEvent>,
                                 public ModelObserver<SliceSynchronizer, SliceSynchronizerEvent>,
                                 public ControllerTool
{
public:
    /// Takes the bundle's slice model, 2D-slice state, synchroniser (may be
    /// null) and views, and subscribes to them.
    explicit Controller2DSliceToolTab(CommonObjects2DSlice* objects);

    Controller2DSliceToolTab(const Controller2DSliceToolTab&) = delete;
    Controller2DSliceToolTab& operator=(const Controller2DSliceToolTab&) = delete;

    void resetSlices();
    /// Focus the view, select its pairing while synchronising, set the slice
    /// (every slice observer but this controller is told).
    void setAxialSlice(int slice);
    void setCoronalSlice(int slice);
    void setSagittalSlice(int slice);
    void setSliceSyncronizationActivated(bool activated);

    void getSlicingIntervals(int& axialMin, int& axialMax, int& coronalMin, int& coronalMax, int& sagittalMin,
                             int& sagittalMax) const;
    void getSlicingData(int& axial, int& coronal, int& sagittal, bool& synchronised) const;
    bool is2DSliceActivated() const;
    void set2DSliceActivated(bool activated);
    bool isSliceSyncronizationEnabled() const;

    void update(Model2DSlice* model, Model2DSliceEvent event) override;
    void update(Model2DSliceUIState* state, Model2DSliceUIStateEvent event) override;
    void update(SliceSynchronizer* synchronizer, SliceSynchronizerEvent event) override;

private:
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_Model2DSlice;
    ModelWatch<Model2DSliceUIState, Model2DSliceUIStateEvent> m_Model2DSliceUIState;
    ModelWatch<SliceSynchronizer, SliceSynchronizerEvent> m_SliceSynchronizer;
    RenderingSurfaceSet* m_RenderingSurfaceSet;
};
