#pragma once

#include "modules/visualization/submodules/slicing/tools/Controller2D3DSlicingTool.h"
#include "shell/framework/Tool.h"

/// The "Anatomy Slicing" panel's logic ("Tool2D3DSlicing"): one panel on the
/// "Exploration" tab, showing the controller of the current tab.
class Tool2D3DSlicing : public Tool<Controller2D3DSlicingTool>
{
public:
    Tool2D3DSlicing();
    ~Tool2D3DSlicing() override;

    /// The enabled state, then, while clipping or 2D slicing is on, the
    /// ranges and the values.
    void updateComponents() override;
    void updateController(Controller2D3DSlicingTool* controller) override { m_Controller = controller; }
    Controller2D3DSlicingTool* getController() const { return m_Controller; }

    virtual void updateComponentsEnabled() = 0;
    virtual void updateIntervals() = 0;
    virtual void updateClipping() = 0;

private:
    Controller2D3DSlicingTool* m_Controller = nullptr;
};
