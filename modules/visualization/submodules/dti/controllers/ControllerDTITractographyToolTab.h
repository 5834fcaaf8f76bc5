#pragma once

#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

#include <cstdint>
#include <string>

class ModelUIStateDTI;
class RenderingSurfaceSet;

/// The tractography tab's logic for one diffusion tab ("ToolTractography"):
/// tracking parameters, the bundle list and the two tracking commands.
/// Operations that may track (the commands and every parameter setter, since
/// the model re-tracks on its own) and the deletion of a bundle (which
/// releases its GPU buffers) run with the 3D view's context current.
/// GUI thread only.
class ControllerDTITractographyToolTab : public ModelObserver<ModelDTI, ModelDTIEvent>, public ControllerTool
{
public:
    static constexpr const char* TOOL_CLASS_NAME = "ToolTractography";

    ControllerDTITractographyToolTab();

    /// Subscribes to events 0, 5, 4, 10 and 6; tractography is enabled at once
    /// when the model's field exists.
    void setModelDTI(ModelDTI* model);
    void setModelUIStateDTI(ModelUIStateDTI* state) { m_uiState = state; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_views = views; }

    void update(ModelDTI* model, ModelDTIEvent event) override;
    bool isTractographyEnabled() const { return m_tractographyEnabled; }

    void computeGlobalTractography();
    void computeTractographyFromROIs();
    void setFiberLengthMin(uint32_t steps);
    void setFiberLengthMax(uint32_t steps);
    void setStoppingCriteriaAngle(uint16_t degrees);
    void setStoppingCriteriaFA(float fa);
    void setSeedCreationParameters(float fa);
    void setWpunctParameter(float wpunct);
    void setROIPlaneAngle(float degrees);
    void setActivatedROIPlaneFilter(bool on);

    void addFiberBundle(bool visible, std::string name, bool makeCurrent);
    void setCurrentFiberBundleEditinIndex(int16_t position);
    void setFiberBundleVisible(int16_t position, bool visible);
    void deleteFiberBundle(uint16_t position);
    void setFiberBundleName(int16_t position, std::string name);

    void getTrackingParameters(uint32_t& minLength, uint32_t& maxLength, uint16_t& angle, float& stoppingFA,
                               float& seedFA, float& wpunct) const;
    void getROIPlaneFilterParameters(bool& on, int& angle) const;
    int16_t getCurrentFiberBundleEditinIndex() const;
    bool isFiberBundleVisible(int16_t position) const;
    bool isFiberBundleReconstructed(int16_t position) const;
    uint16_t getFiberBundlesCount() const;
    std::string getFiberBundleName(int16_t position) const;
    int16_t getFiberBundleID(int16_t position) const;
    void getFiberBundleTrackingParameters(int16_t position, uint32_t& minLength, uint32_t& maxLength,
                                          uint16_t& angle, float& stoppingFA, float& seedFA, float& wpunct) const;
    bool isFiberBundleUpdated(uint16_t position) const;
    void enableROIBasedFiberTracking(bool on);
    void setAutomaticROIFiberTrackingEnabled(bool on);
    bool isAutomaticROIFiberTrackingEnabled() const;
    /// Why the last tracking run gave no fibers ("" when it ran).
    std::string getLastTrackingError() const;
    /// Which rules removed the fibers of a run that kept none ("" otherwise).
    std::string getLastTrackingNote() const;

private:
    /// Makes the 3D view's context current, runs `operation` on the model and
    /// notifies the model's observers but this one.
    template <class Operation>
    void inContext(Operation operation);

    ModelWatch<ModelDTI, ModelDTIEvent> m_model;
    ModelUIStateDTI* m_uiState = nullptr;
    RenderingSurfaceSet* m_views = nullptr;
    bool m_tractographyEnabled = false;
};
