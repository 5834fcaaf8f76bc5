#pragma once

#include "modules/visualization/submodules/slicing/tools/Controller2DSliceToolTab.h"
#include "shell/framework/Tool.h"

/// The 2D slice panel's logic ("Tool2DSlice").
class Tool2DSlice : public Tool<Controller2DSliceToolTab>
{
public:
    Tool2DSlice();
    ~Tool2DSlice() override;

    /// The enabled state, then, while "2D_SLICE" is on, the ranges and the values.
    void updateComponents() override;
    void updateController(Controller2DSliceToolTab* controller) override { m_Controller = controller; }
    Controller2DSliceToolTab* getController() const { return m_Controller; }

    virtual void updateComponentsEnabled() = 0;
    virtual void updateIntervals() = 0;
    virtual void updateSlice() = 0;

private:
    Controller2DSliceToolTab* m_Controller = nullptr;
};
