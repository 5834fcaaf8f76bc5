#pragma once

#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

#include <functional>
#include <string>

class MainWindow;
class ModelVolume;

/// The CR panel's controller of one visualization tab: turns the panel's
/// actions into changes of the tab's ModelCR and ModelCRUIState, notifies
/// them, and tells the panel ("ToolCR") when changes made elsewhere must be
/// shown. It keeps the tab's path choice (semi-automatic or temporal), so
/// "Crop" runs the path chosen on this tab.
///
/// The three computations (scalp surface, covered and temporal stacks) run
/// as the task of the main window's progress dialog, off the GUI thread;
/// the model takes their result over on the GUI thread only when they
/// succeed. A failure is shown in a message box; a cancel leaves everything
/// as it was and says nothing. Without a main window they run at once and
/// a failure goes to standard error. Nothing is owned.
class ControllerCRTab : public ControllerTool,
                        public ModelObserver<ModelCR, ModelCREvent>,
                        public ModelObserver<ModelCRUIState, ModelCRUIStateEvent>
{
public:
    /// Reads the cursor: voxel indices (sagittal x, coronal y, axial z) and
    /// the position in view coordinates; false when there is no cursor.
    using CursorReader = std::function<bool(unsigned short indices[3], float position[3])>;

    ControllerCRTab();
    ControllerCRTab(const ControllerCRTab&) = delete;
    ControllerCRTab& operator=(const ControllerCRTab&) = delete;

    /// Subscribes to events 3 and 5.
    void setModelCR(ModelCR* model);
    void setModelVolume(ModelVolume* model) { m_volume = model; }
    /// Subscribes to event 3.
    void setModelCRUIState(ModelCRUIState* state);
    void setCursorReader(CursorReader reader) { m_cursor = std::move(reader); }
    void setMainWindow(MainWindow* window) { m_window = window; }
    ModelVolume* Model3DT() const { return m_volume; }
    ModelCR* getModelCR() const { return m_model; }
    ModelCRUIState* getModelCRUIState() const { return m_uiState; }

    void update(ModelCR* model, ModelCREvent event) override;
    void update(ModelCRUIState* state, ModelCRUIStateEvent event) override;

    // Modes and features.
    void setCRActivated(bool activated);
    void setSliceSelectionActivated(bool activated);
    void setTemporalPointPickingActivated(bool activated);
    void activatePainting();
    void activateManualCR();
    void activateSemiCR();
    void activateTemporalCR();
    void setCheckBoxDrawLine(bool checked);
    void setCheckSingleLayer(bool checked);

    /// The path "Crop" follows on this tab: temporal after "Temporal",
    /// semi-automatic after "Automatic" (and before either).
    void setTemporalPathChosen(bool temporal) { m_temporalPath = temporal; }
    bool isTemporalPathChosen() const { return m_temporalPath; }

    // Dividing slice and scalp surface.
    int getSlice() const;
    void setSlice(int slice);
    void getSliceIntervals(int& minimum, int& maximum) const;
    /// Slice selection off, then the surface at the volume's noise threshold;
    /// false (slice selection back on) when it failed or was cancelled.
    bool createSemiCRMesh();
    void resetSemiCRMesh();
    void resetManualMesh();
    /// False when the layers could not be computed or the user cancelled.
    bool cropSemiAutomaticCovered(int thickness);
    bool cropTemporalUncovered(int thickness);
    /// The crop of the path chosen on this tab.
    bool cropChosenPath(int thickness);

    // Peeling depth.
    int getSlideDepth() const;
    void setSlideDepth(int layer);
    /// The last layer the depth slider may reach: layers - 1 (-1 before a crop).
    int getMaxSliceDepth() const;
    float getDepthStep() const;
    float getCropDistance() const;
    void setCropDistance(float distance);

    void resetAll();

    // Temporal points.
    void pickCurrentCursorPositionAsRightPoint();
    void pickCurrentCursorPositionAsLeftPoint();
    bool isRightTemporalPointPicked() const { return m_rightPicked; }
    bool isLeftTemporalPointPicked() const { return m_leftPicked; }
    void getRightTemporalPoint(unsigned short indices[3]) const;
    void getLeftTemporalPoint(unsigned short indices[3]) const;
    void resetTemporalPoints();

    // Queries.
    bool isCRActivated() const;
    bool isCREnabled() const;
    bool isPaintingActivated() const;
    bool isManualCRActivated() const;
    bool isSemiCRActivated() const;
    bool isTemporalCRActivated() const;
    bool isDrawLineEnabled() const;
    bool isSingleLayerEnabled() const;
    bool isMeshCreated() const;
    bool isCropComputed() const;

    // Settings file.
    void setSkip(bool skip);
    /// The four lines: slice, mode, skip-measuring flag, layer; false when the
    /// file cannot be written, and then `error`, when given, says why.
    bool save(const std::string& path, std::string* error = nullptr) const;

private:
    ModelObserver<ModelCR, ModelCREvent>* crObserver() { return this; }
    ModelObserver<ModelCRUIState, ModelCRUIStateEvent>* uiObserver() { return this; }
    /// Runs one computation behind the progress dialog; true when it succeeded.
    bool runComputation(const std::string& label, const std::function<void(CoreCR::Progress)>& work);
    bool crop(bool temporal, int thickness);
    /// True when the temporal crop may run: the picked eye corners lie above
    /// the dividing plane, or the user answers that it runs all the same.
    bool temporalCropMayRun();
    void pick(bool right);
    class ToolCR* panel() const;

    ModelWatch<ModelCR, ModelCREvent> m_model;
    ModelVolume* m_volume = nullptr;
    ModelWatch<ModelCRUIState, ModelCRUIStateEvent> m_uiState;
    CursorReader m_cursor;
    MainWindow* m_window = nullptr;
    bool m_rightPicked = false;
    bool m_leftPicked = false;
    bool m_temporalPath = false;
};
