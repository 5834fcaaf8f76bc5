#pragma once

#include "modules/visualization/submodules/dti/controllers/ControllerDTIStatisticsToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "modules/visualization/submodules/roi/controllers/ControllerROIToolTab.h"
#include "shell/framework/Tool.h"

/// The tractography tab's logic ("ToolTractography"): one tab for the
/// application, showing the tractography, statistics and ROI controllers of
/// the current diffusion tab. The panel derives from it.
class ToolTractography
    : public Tool<ControllerDTITractographyToolTab, ControllerDTIStatisticsToolTab, ControllerROIToolTab>
{
public:
    ToolTractography()
        : Tool<ControllerDTITractographyToolTab, ControllerDTIStatisticsToolTab, ControllerROIToolTab>(
              ControllerDTITractographyToolTab::TOOL_CLASS_NAME)
    {
    }

    /// The enabled state first, then the contents while tractography is enabled.
    void updateComponents() override
    {
        updateTractographyEnabled();
        if (m_controller != nullptr && m_controller->isTractographyEnabled())
            updateTractography();
    }
    void updateController(ControllerDTITractographyToolTab* controller) override { m_controller = controller; }
    void updateController(ControllerDTIStatisticsToolTab* controller) override { m_statistics = controller; }
    void updateController(ControllerROIToolTab* controller) override { m_roiController = controller; }
    ControllerDTITractographyToolTab* getTractographyController() const { return m_controller; }
    ControllerDTIStatisticsToolTab* getStatisticsController() const { return m_statistics; }
    ControllerROIToolTab* getROIController() const { return m_roiController; }

    /// The bundle list, the edited bundle, the regions or a statistics setting changed.
    virtual void updateTractography() = 0;
    virtual void updateTractographyEnabled() = 0;

private:
    ControllerDTITractographyToolTab* m_controller = nullptr;
    ControllerDTIStatisticsToolTab* m_statistics = nullptr;
    ControllerROIToolTab* m_roiController = nullptr;
};
