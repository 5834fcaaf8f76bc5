#pragma once

#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "shell/framework/Tool.h"

/// The tractography tab's logic ("ToolTractography"): one tab for the
/// application, showing the tractography controller of the current diffusion
/// tab. The statistics and ROI controllers of the tab join this tool's
/// controller list when they exist. The panel derives from it.
class ToolTractography : public Tool<ControllerDTITractographyToolTab>
{
public:
    ToolTractography() : Tool<ControllerDTITractographyToolTab>(ControllerDTITractographyToolTab::TOOL_CLASS_NAME) {}

    void updateController(ControllerDTITractographyToolTab* controller) override { m_controller = controller; }
    ControllerDTITractographyToolTab* getTractographyController() const { return m_controller; }

    /// The bundle list or the edited bundle changed in the model.
    virtual void updateTractography() = 0;

private:
    ControllerDTITractographyToolTab* m_controller = nullptr;
};
