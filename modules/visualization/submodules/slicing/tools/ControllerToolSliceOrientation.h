#pragma once

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSliceUIState.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

class CommonObjects2DSlice;

/// The slice orientation's controller of one tab: switches the 2D views
/// between radiological and neurological order, and shows an order set by
/// another writer in the panel; the panel's combo box follows "2D_SLICE"
/// (switched off while the oblique plane is on, for example) at once, not
/// only at the next tab change. Nothing is owned.
class ControllerToolSliceOrientation : public ModelObserver<Model2DSlice, Model2DSliceEvent>,
                                       public ModelObserver<Model2DSliceUIState, Model2DSliceUIStateEvent>,
                                       public ControllerTool
{
public:
    /// Subscribes to event 2 of the bundle's slice model and to event 1 of
    /// its 2D-slice feature state.
    explicit ControllerToolSliceOrientation(CommonObjects2DSlice* objects);

    ControllerToolSliceOrientation(const ControllerToolSliceOrientation&) = delete;
    ControllerToolSliceOrientation& operator=(const ControllerToolSliceOrientation&) = delete;

    /// Set the order and notify event 2 to every other observer (also when
    /// the order was already that one).
    void setRadiologicalMode();
    void setNeurologicalMode();
    bool isRadiological() const;
    bool isNeurological() const;
    bool is2DSliceActivated() const;
    bool isOrientationEnabled() const { return is2DSliceActivated(); }

    void update(Model2DSlice* model, Model2DSliceEvent event) override;
    /// Refreshes the panel that shows this controller, if any.
    void update(Model2DSliceUIState* state, Model2DSliceUIStateEvent event) override;

private:
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_Model2DSlice;
    ModelWatch<Model2DSliceUIState, Model2DSliceUIStateEvent> m_Model2DSliceUIState;
};
