#pragma once

#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/ModelTransferFunction.h"
#include "shell/core/FeatureState.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/core/StateManager.h"
#include "shell/framework/ControllerTool.h"

#include <memory>
#include <string>
#include <vector>

class ControllerMouseHandlerRendering;
class RenderingSurfaceSet;

/// The transfer-function tool's logic for one visualization module: it keeps
/// what the shared panel shows for this module (grayscale mode, whether the
/// editor is open, windowing on or off, the windowing sensibility), carries
/// the editor's tables and control points into the module's ModelVolume,
/// owns the module's window/level mouse handler and the feature
/// "WINDOWING_TF" of the module's StateManager, and passes the
/// transfer-function model's events to the panel while it is shown.
/// GUI thread only.
class ControllerTransferFunctionTool : public ModelObserver<ModelTransferFunction, ModelTransferFunctionEvent>,
                                       public ControllerTool
{
public:
    static constexpr const char* WINDOWING_FEATURE = "WINDOWING_TF";
    static constexpr const char* TOOL_CLASS = "ToolTransferFunction";

    ControllerTransferFunctionTool();
    /// Stops observing the transfer-function model and leaves the state
    /// manager (the feature goes with it); the handler leaves the views.
    ~ControllerTransferFunctionTool() override;

    ControllerTransferFunctionTool(const ControllerTransferFunctionTool&) = delete;
    ControllerTransferFunctionTool& operator=(const ControllerTransferFunctionTool&) = delete;

    // Wiring, in this order.
    void setModelVolume(ModelVolume* model);
    /// Subscribes to events 0, 1, 2 and 3.
    void setModelTransferFunction(ModelTransferFunction* model);
    void setRenderingSurfaceSet(RenderingSurfaceSet* views);
    /// Registers "WINDOWING_TF" (conflicting with "2D_TRANSFORMATION",
    /// "MULTIPLANAR", "ROI" and "MOVABLE_CURSOR") unless the manager knows it,
    /// and follows its state; a previous manager loses the feature.
    void setStateManager(StateManager* manager);

    ModelVolume* getModelVolume() const { return m_ModelVolume; }
    ModelTransferFunction* getModelTransferFunction() const { return m_ModelTransferFunction; }
    RenderingSurfaceSet* getRenderingSurfaceSet() const { return m_Views; }
    StateManager* getStateManager() const { return m_StateManager; }
    ControllerMouseHandlerRendering* getWindowLevelHandler() const { return m_Handler.get(); }
    int getSubscriptionId() const { return m_Subscription.id(); }

    void update(ModelTransferFunction* model, ModelTransferFunctionEvent event) override;

    /// Wraps the table in a new transfer-function buffer, stores it in the
    /// volume model and notifies every observer.
    void updateTransferFunctionTexture(std::unique_ptr<unsigned char[]> table, unsigned int entries);
    void updateTransferFunctionPoints(std::vector<float> red, std::vector<float> green, std::vector<float> blue,
                                      std::vector<float> alpha);
    void getTransferFunctionPoints(std::vector<float>& red, std::vector<float>& green, std::vector<float>& blue,
                                   std::vector<float>& alpha) const;
    std::vector<float> getDefaultTransferFunctionPoints() const;

    void getWindowingDelta(int& dx, int& dy) const;
    void getAcquisitionMinMax(int& minimum, int& maximum) const;
    void getWindowingSteps(int& centreStep, int& widthStep) const;
    void getWindowingFunction(int& centre, int& width) const;
    void updateWindowingFunction(int centre, int width);

    bool getGrayScale() const { return m_GrayScale; }
    void setGrayScale(bool on) { m_GrayScale = on; }
    bool getViewGradientFunctionEditor() const { return m_EditorVisible; }
    void setViewGradientFunctionEditor(bool visible) { m_EditorVisible = visible; }
    bool getWindowingState() const { return m_Windowing; }
    int getSensibilityStepForWindowing() const { return m_SensibilityStep; }
    void setSensibilityStepForWindowing(int step) { m_SensibilityStep = step; }

    /// Switches the window/level handler and the feature "WINDOWING_TF".
    /// Windowing cannot be switched on for an acquisition whose maximum is 0
    /// or less (the ramp would have no scale).
    void setWindowingState(bool on);
    void handleWindowingTFStateChanged(std::string feature, FeatureState state);
    /// Whether the acquisition's range lets the window/level ramp be drawn.
    bool isWindowingPossible() const;

    bool isTransferFunctionEnabled() const { return true; }

    /// Show the volume through the plain or the histogram-equalised intensity
    /// map; the volume model's observers are told when the map changes.
    void useNormalizedVolume();
    void useEqualizedVolume();
    bool equalizated() const;
    /// Notifies every observer, this controller included, when the flag changes.
    void setEqualizated(bool equalized);

    /// UTF-8 path of the file the editor read last; no event.
    void setFilePathLoaded(std::string path);

private:
    void subscribeToFeature();
    /// Switches the volume to the plain or the equalised intensity map and
    /// notifies the change, if any.
    void useIntensityMap(ModelVolumeEvent (ModelVolume::*use)());

    RenderingSurfaceSet* m_Views = nullptr;
    std::unique_ptr<ControllerMouseHandlerRendering> m_Handler;
    ModelWatch<ModelTransferFunction, ModelTransferFunctionEvent> m_ModelTransferFunction;
    ModelVolume* m_ModelVolume = nullptr;
    StateManager* m_StateManager = nullptr;
    bool m_GrayScale = false;
    bool m_EditorVisible = false;
    bool m_Windowing = false;
    StateManager::Subscription m_Subscription;
    int m_SensibilityStep = 100;
};
