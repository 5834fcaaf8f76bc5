#pragma once

#include "modules/visualization/submodules/register/ControllerBaseRegisterCreationTool.h"
#include "modules/visualization/submodules/register/LandmarkCursor.h"
#include "modules/visualization/submodules/register/LandmarkPickingHandler.h"

#include <memory>
#include <string>
#include <vector>

class AcquisitionModule;
class BaseModule;
class DiffusionAcquisitionModule;
class ModelRigidRegister;
class RenderingSurfaceSet;
class felnAcquisition;

/// Register creation for the acquisition module that owns it: keeps the tab
/// selection, checks a request, has the module's register model compute or
/// read the register and opens the registered pair, which then offers Save
/// on its own tab. ReferenceModule is AcquisitionModule (structural pairs) or
/// DiffusionAcquisitionModule (a diffusion reference, whose volume 0 stands
/// for it in the register); the floating module is always structural.
template <class ReferenceModule>
class RegisterCreationController : public ControllerBaseRegisterCreationTool
{
public:
    using Landmarks = LandmarkPickingHandler<ReferenceModule, AcquisitionModule, LandmarkCursor>;

    RegisterCreationController(MainWindow* mainWindow, VisualizationTab* ownTab);
    ~RegisterCreationController() override;

    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { renderingSurfaceSet = views; }
    void setModelRigidRegister(std::shared_ptr<ModelRigidRegister> model) { rigidRegister = std::move(model); }

    void createNewRegister() override;
    void loadRegister(std::string path) override;
    void SaveRegister(std::string path) override;
    void pickReferenceLandmark() override;
    void pickFloatingLandmark() override;
    bool isReferenceLandmarkPickingFinished() override { return landmarkHandler->isReferenceFinished(); }
    bool isFloatingLandmarkPickingFinished() override { return landmarkHandler->isFloatingFinished(); }
    void handleTabCheckBoxToggled(unsigned short tabIndex, bool checked) override;
    void handleCurrentVisualizationTabChanged(unsigned short tabIndex);
    /// The tab is about to close: a pick on its module ends, the module is let go.
    void visualizationTabClosing(VisualizationTab* tab) override;

    bool retrieveRefereceModule();
    bool retrieveFloatingModule();

    Landmarks* getLandmarkHandler() const { return landmarkHandler.get(); }
    short getCurrentPair() const { return currentPair; }
    /// Register ids of the pairs this controller opened, in creation order.
    std::vector<unsigned short> getPairIds() const;

protected:
    void selectionRebuilt() override;

private:
    struct register_data
    {
        std::weak_ptr<BaseModule> module;
        VisualizationTab* tab = nullptr;
        unsigned short id = 0;
    };

    void createNewRegisterFromSelection();
    /// The structural acquisition that stands for the reference in the register.
    felnAcquisition* referenceAcquisition();
    void clearLandmarks(bool reference, bool floating);
    /// Ends a pick and lets both modules go; optionally clears the landmark
    /// flags and enables Register and Load.
    void dropSelection(bool clearFlags, bool enableButtons);
    void showMessage(const std::string& text);

    bool loadFromFile = false;
    std::string registerFilePath;
    RenderingSurfaceSet* renderingSurfaceSet = nullptr;
    std::shared_ptr<ModelRigidRegister> rigidRegister;
    std::shared_ptr<ReferenceModule> referenceModule;
    std::shared_ptr<AcquisitionModule> floatingModule;
    std::unique_ptr<Landmarks> landmarkHandler;
    std::vector<register_data> pairs;
    short currentPair = -1;
    int m_currentTabHandlerId = 0;
    // The cursors of the running picks.
    std::shared_ptr<LandmarkCursor> m_referenceCursor;
    std::shared_ptr<LandmarkCursor> m_floatingCursor;
    // Volume-0 acquisitions made for diffusion registers; pairs read them for the run.
    std::vector<std::unique_ptr<felnAcquisition>> m_standIns;
};

/// Register creation of a structural module.
class ControllerRegisterCreationToolTab : public RegisterCreationController<AcquisitionModule>
{
public:
    using RegisterCreationController<AcquisitionModule>::RegisterCreationController;
};

/// Register creation of a diffusion module (reference diffusion, floating structural).
class ControllerDiffusionRegisterCreationToolTab : public RegisterCreationController<DiffusionAcquisitionModule>
{
public:
    using RegisterCreationController<DiffusionAcquisitionModule>::RegisterCreationController;
};
