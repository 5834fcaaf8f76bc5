#pragma once

#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

/// The noise-threshold tool's logic for one visualization module: it reads
/// and sets the 3D view's background-noise threshold (stored intensity units)
/// and its on/off state in the module's ModelVolume, and refreshes the panel
/// when someone else changes them (event 5). GUI thread only.
class ControllerThresholdTool : public ModelObserver<ModelVolume, ModelVolumeEvent>, public ControllerTool
{
public:
    static constexpr const char* TOOL_CLASS = "ToolNoiseThreshold3D";

    ControllerThresholdTool();
    /// Stops observing the volume model, which outlives the controller.
    ~ControllerThresholdTool() override;

    ControllerThresholdTool(const ControllerThresholdTool&) = delete;
    ControllerThresholdTool& operator=(const ControllerThresholdTool&) = delete;

    /// Subscribes to event 5.
    void setModelVolume(ModelVolume* model);
    ModelVolume* getModelVolume() const { return m_ModelVolume; }

    void update(ModelVolume* model, ModelVolumeEvent event) override;

    /// The interval, the threshold and its state; zeros and off without a model.
    void getThresholdData(int& minimum, int& maximum, int& value, bool& on) const;
    /// Both notify every observer of the volume model but this controller.
    void setThreshold(int value);
    void setThresholdState(bool on);
    bool isNoiseThreshold3DEnabled() const { return true; }

private:
    ModelWatch<ModelVolume, ModelVolumeEvent> m_ModelVolume;
};
