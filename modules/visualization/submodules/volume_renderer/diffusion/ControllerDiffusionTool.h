#pragma once

#include "modules/visualization/submodules/volume_renderer/diffusion/ModelDiffusionUI.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

#include <cstdint>

/// Controller of the DWI panel for one diffusion module: volume numbers are
/// 1-based here, indices 0-based in the model.
class ControllerDiffusionTool : public ControllerTool, public ModelObserver<ModelDiffusionUI, ModelDiffusionUIEvent>
{
public:
    ControllerDiffusionTool();
    /// Stops observing the model, which outlives the controller.
    ~ControllerDiffusionTool() override;

    /// Subscribes to events 0 and 1.
    void setModelDiffusionUI(ModelDiffusionUI* model);
    ModelDiffusionUI* getModelDiffusionUI() const { return m_Model; }

    /// Sets index n - 1 (16-bit arithmetic) and delivers to every observer,
    /// this controller included, which refreshes the panel.
    void setDWIVolumeNumber(std::uint16_t n);
    std::uint16_t getDWIVolumeNumber() const;
    std::uint16_t getDWIVolumeNumberMax() const;
    /// Delivers to every observer but this controller.
    void setDWIRenderingActivated(bool on);
    bool isDWIRenderingActivated() const;
    bool isDiffusionEnabled() const { return true; }

    void update(ModelDiffusionUI* model, ModelDiffusionUIEvent event) override;

private:
    ModelWatch<ModelDiffusionUI, ModelDiffusionUIEvent> m_Model;
};
