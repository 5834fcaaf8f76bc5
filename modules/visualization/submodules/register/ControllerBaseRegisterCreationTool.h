#pragma once

#include "shell/framework/ControllerTool.h"

#include <string>
#include <vector>

class MainWindow;
class ToolBase;
class VisualizationTab;

/// The register-creation controller of one acquisition module, as the
/// register tool ("ToolRegisterCreation") sees it: the five button states,
/// the operations behind the buttons, and the selection of the two ticked
/// visualization tabs (the first ticked is the reference, the next the
/// floating candidate). While the reference tab is this controller's own tab,
/// it is the tool's fixed controller, shown whatever tab is current.
///
/// The constructor registers the tab-check handler with the window; the
/// destructor withdraws it and gives the fixed place back. GUI thread only.
class ControllerBaseRegisterCreationTool : public ControllerTool
{
public:
    ControllerBaseRegisterCreationTool(MainWindow* mainWindow, VisualizationTab* ownTab);
    ~ControllerBaseRegisterCreationTool() override;

    virtual void createNewRegister() = 0;
    virtual void loadRegister(std::string path) = 0;
    virtual void SaveRegister(std::string path) = 0;
    virtual void pickReferenceLandmark() = 0;
    virtual void pickFloatingLandmark() = 0;
    virtual bool isReferenceLandmarkPickingFinished() = 0;
    virtual bool isFloatingLandmarkPickingFinished() = 0;
    /// The selection rules (see the source); the derived controllers add theirs around it.
    virtual void handleTabCheckBoxToggled(unsigned short tabIndex, bool checked);

    bool isRegisterUIEnabled() const { return registerEnabled; }
    bool isLoadRegisterUIEnabled() const { return loadEnabled; }
    bool isSaveRegisterUIEnabled() const { return saveEnabled; }
    bool isReferenceLandmarkPickingEnabled() const { return referenceLandmarkEnabled; }
    bool isFloatingLandmarkPickingEnabled() const { return floatingLandmarkEnabled; }

    /// Store the flag and, when a tool shows this controller, refresh its panel.
    void setEnabledRegisterUI(bool enabled);
    void setEnabledLoadRegisterUI(bool enabled);
    void setEnabledSaveRegisterUI(bool enabled);
    void setReferenceLandmarkPickingEnabled(bool enabled);
    void setFloatingLandmarkPickingEnabled(bool enabled);

    /// The window is about to close `tab` (called for every live controller).
    virtual void visualizationTabClosing(VisualizationTab* tab) {}
    /// Every controller alive, in construction order.
    static const std::vector<ControllerBaseRegisterCreationTool*>& liveControllers();

    /// The register tool found at construction, or null.
    ToolBase* getRegisterToolForBinding() const { return tool; }
    short getReferenceTab() const { return referenceTab; }
    /// The floating candidate: the first of the other ticked tabs, -1 when none.
    short getFloatingTab() const { return otherTabs.empty() ? short(-1) : otherTabs.front(); }
    /// "Reference: tab 1, name.nii" and "Floating: tab 2, other.nii" (the
    /// tabs' acquisition files), or what to tick while a tab is missing.
    std::string describeReference() const;
    std::string describeFloating() const;
    const std::vector<short>& getOtherTabs() const { return otherTabs; }
    VisualizationTab* getOwnTab() const { return ownTab; }

protected:
    /// The tool's panel, refreshed (updateComponents) when it shows this controller.
    void refreshPanel();
    /// Makes this controller the register tool's fixed controller.
    void becomeFixed();
    /// Gives the fixed place back when this controller holds it.
    void releaseFixed();
    /// Re-reads the ticked tabs when the window's list no longer matches the
    /// stored selection (a ticked tab was closed: indices moved). True when
    /// the selection was rebuilt.
    bool resynchroniseSelection();
    /// Called when resynchroniseSelection rebuilt the selection.
    virtual void selectionRebuilt() {}

    bool registerEnabled = true;
    bool loadEnabled = true;
    bool saveEnabled = true;
    bool referenceLandmarkEnabled = false;
    bool floatingLandmarkEnabled = false;
    MainWindow* mainWindow;
    VisualizationTab* ownTab;
    short referenceTab = -1;
    std::vector<short> otherTabs;
    ToolBase* tool = nullptr;

private:
    static std::vector<ControllerBaseRegisterCreationTool*>& registry();
    void readSelection();
    int m_tabCheckHandlerId = 0;
};
