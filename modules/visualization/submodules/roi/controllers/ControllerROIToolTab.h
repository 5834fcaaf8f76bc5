#pragma once

#include "modules/visualization/submodules/roi/model/ModelROI.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/ControllerTool.h"

#include <string>
#include <vector>

class Controller2DViewROI;
class EventHandlerROI;
class MainWindow;
class ModelDTI;
class RenderingSurfaceSet;

/// The 3D-view slot of the ROI controller: one flag, and nothing drawn.
class Controller3DViewROI
{
public:
    void setActivationFreeDraw3D(bool on) { m_Active = on; }
    bool isActivationFreeDraw3D() const { return m_Active; }

private:
    bool m_Active = false;
};

/// The ROI side of the tractography tab ("ToolTractography") for one
/// diffusion tab: creates, names, removes and (de)activates regions, switches
/// ROI drawing on the 2D views, saves and loads ".roi" files with the fibers
/// of their bundle, and hands the voxels of the edited bundle's active
/// regions to the DTI model whenever the regions change. The panel works
/// only through it. GUI thread only.
class ControllerROIToolTab : public ControllerTool, public ModelObserver<ModelROI, ModelROISetEvent>
{
public:
    static constexpr const char* TOOL_CLASS_NAME = "ToolTractography";

    ControllerROIToolTab();
    ControllerROIToolTab(const ControllerROIToolTab&) = delete;
    ControllerROIToolTab& operator=(const ControllerROIToolTab&) = delete;

    // Wiring.
    /// Subscribes to the events 13, 1, 14, 9, 10, 16.
    void setModelROI(ModelROI* model);
    void setModelDTI(ModelDTI* model) { m_ModelDTI = model; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* set) { m_Surfaces = set; }
    void set2DViewControllerROIAxial(Controller2DViewROI* c) { m_Axial = c; }
    void set2DViewControllerROICoronal(Controller2DViewROI* c) { m_Coronal = c; }
    void set2DViewControllerROISagittal(Controller2DViewROI* c) { m_Sagittal = c; }
    void set3DViewControllerROI(Controller3DViewROI* c) { m_3D = c; }
    void setEventHandlerROI(EventHandlerROI* handler) { m_EventHandler = handler; }
    /// Where a refused file or a failed save is reported (may stay null).
    void setMainWindow(MainWindow* window) { m_MainWindow = window; }
    ModelROI* getModelROI() const { return m_ModelROI; }
    ModelDTI* getModelDTI() const { return m_ModelDTI; }

    // Regions.
    bool getFreeDrawControllerState() const;
    /// A new active region of the bundle, ready to be drawn; returns its id.
    int createNewROI(ModelROI::roi_type type, std::string tractName, int tractId);
    void setNameROI(int id, std::string name);
    void removeROI(int id, bool quiet);
    void setROIactivity(int id, bool active);
    /// Starts the voxelisation of the edited bundle's active regions.
    void setChangeROI(bool changed);
    void setCurrentActiveROI_id(unsigned id);
    int getCurrentActiveROI_id() const;
    std::vector<int> getActiveROIs(short tractId) const;
    std::vector<std::string> getROInameInformation() const;
    std::vector<int> getROIidInformation() const;
    std::vector<int> getROItractInformation() const;
    std::vector<bool> getROIActivityInformation() const;
    std::vector<int> getROITypeInformation() const;

    // Drawing.
    void setFreeDrawROI(bool on);
    void controllerROIchangePertinence(bool on);
    void setRenderingController(bool on);

    // Files.
    /// Writes the bundle's regions to `path` (".roi" appended when missing)
    /// and its fibers next to it; false when the ROI file was not written.
    bool saveROI(int tractId, std::string tractName, std::string path);
    /// Loads a ".roi" file's lines into the edited bundle; false when the
    /// file was refused (getLastError() tells why; nothing changed).
    bool loadROI(std::vector<std::string> lines);
    /// The reason of the last refused load or failed save ("" after success).
    const std::string& getLastError() const { return m_LastError; }

    /// Voxelises the regions and hands the tracking lists to the DTI model.
    void getPoints(std::vector<int> roiIds);

    void update(ModelROI* model, ModelROISetEvent event) override;

private:
    void refreshTool();

    RenderingSurfaceSet* m_Surfaces = nullptr;
    ModelWatch<ModelROI, ModelROISetEvent> m_ModelROI;
    ModelDTI* m_ModelDTI = nullptr;
    Controller2DViewROI* m_Axial = nullptr;
    Controller2DViewROI* m_Coronal = nullptr;
    Controller2DViewROI* m_Sagittal = nullptr;
    EventHandlerROI* m_EventHandler = nullptr;
    Controller3DViewROI* m_3D = nullptr;
    MainWindow* m_MainWindow = nullptr;
    std::string m_LastError;
};
