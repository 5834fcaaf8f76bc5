/*
 * Keeps track of which ticked tab is the reference and which are floating for the register tool.
 * Each controller holds its own copy of the selection, read at construction, updated by the
 * window's check box handler and rebuilt by resynchroniseSelection() when it has drifted. The
 * controller whose own tab is the reference registers itself with the tool as the fixed one.
 * Changes end in setters that store a flag and refresh the panel.
 */
#include "modules/visualization/submodules/register/ControllerBaseRegisterCreationTool.h"

#include "modules/visualization/submodules/register/ToolRegisterCreation.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"

#include <algorithm>
#include <filesystem>

ControllerBaseRegisterCreationTool::ControllerBaseRegisterCreationTool(MainWindow* window, VisualizationTab* tab)
    : ControllerTool("ToolRegisterCreation"), mainWindow(window), ownTab(tab)
{
    registry().push_back(this);
    // Picks up tabs ticked before this controller existed, for which the handler below gets no
    // call.
    readSelection();
    if (mainWindow != nullptr)
    {
        tool = mainWindow->getTool("ToolRegisterCreation", "Exploration");
        // The handler captures this, so the destructor has to remove it by its id.
        m_tabCheckHandlerId = mainWindow->addTabCheckBoxToggledHandler(
            [this](unsigned short index, bool checked) { handleTabCheckBoxToggled(index, checked); });
    }
}

ControllerBaseRegisterCreationTool::~ControllerBaseRegisterCreationTool()
{
    // Removed first, so no toggle can reach a controller that is being destroyed. releaseFixed()
    // then takes this pointer out of the tool if it was the fixed one.
    if (mainWindow != nullptr && m_tabCheckHandlerId != 0)
        mainWindow->removeTabCheckBoxToggledHandler(m_tabCheckHandlerId);
    releaseFixed();
    auto& live = registry();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

std::vector<ControllerBaseRegisterCreationTool*>& ControllerBaseRegisterCreationTool::registry()
{
    // A function-local static is built on first use, so it exists before the first controller adds
    // itself.
    static std::vector<ControllerBaseRegisterCreationTool*> live;
    return live;
}

const std::vector<ControllerBaseRegisterCreationTool*>& ControllerBaseRegisterCreationTool::liveControllers()
{
    return registry();
}

void ControllerBaseRegisterCreationTool::readSelection()
{
    // The first index listed becomes the reference and the others follow in order: 2, 0, 3 gives
    // reference 2 and others 0, 3. A reference of -1 means that no tab is ticked.
    referenceTab = -1;
    otherTabs.clear();
    if (mainWindow == nullptr)
        return;
    for (unsigned short index : mainWindow->getIndexSelectedTabs())
    {
        if (referenceTab == -1)
            referenceTab = static_cast<short>(index);
        else
            otherTabs.push_back(static_cast<short>(index));
    }
}

bool ControllerBaseRegisterCreationTool::resynchroniseSelection()
{
    if (mainWindow == nullptr)
        return false;
    // Puts the stored selection back into one list, reference first, to compare it with the
    // window's. Order counts: 2, 0 and 0, 2 differ, because they name different references.
    std::vector<short> stored;
    if (referenceTab != -1)
        stored.push_back(referenceTab);
    stored.insert(stored.end(), otherTabs.begin(), otherTabs.end());
    std::vector<short> ticked;
    for (unsigned short index : mainWindow->getIndexSelectedTabs())
        ticked.push_back(static_cast<short>(index));
    if (stored == ticked)
        return false;
    // Has to run before the selection is read again, so the old role is given up before a new one
    // is taken.
    releaseFixed();
    readSelection();
    const short own = mainWindow->getVisualizationTabIndexOf(ownTab);
    if (referenceTab != -1 && referenceTab == own)
        becomeFixed();
    setReferenceLandmarkPickingEnabled(referenceTab != -1);
    setFloatingLandmarkPickingEnabled(!otherTabs.empty());
    // Reached only when the selection really changed, after roles and flags are up to date.
    selectionRebuilt();
    return true;
}

void ControllerBaseRegisterCreationTool::handleTabCheckBoxToggled(unsigned short tabIndex, bool checked)
{
    const short index = static_cast<short>(tabIndex);
    const short own = mainWindow != nullptr ? mainWindow->getVisualizationTabIndexOf(ownTab) : short(-1);
    // With no reference yet, the first tab ticked takes that role and isn't added to otherTabs.
    if (referenceTab == -1 && checked)
    {
        referenceTab = index;
        if (index == own)
            becomeFixed();
        setReferenceLandmarkPickingEnabled(true);
        return;
    }
    // A repeated tick of the reference changes nothing; without this return it would also be added
    // as a floating tab.
    if (index == referenceTab && checked)
        return;
    if (index == referenceTab && !checked)
    {
        referenceTab = -1;
        if (index == own)
            releaseFixed();
        // The longest-ticked other tab moves up: with reference 2 and others 0, 3, unticking 2
        // leaves reference 0 and others 3. If that is this controller's tab, it becomes the fixed
        // one.
        if (!otherTabs.empty())
        {
            referenceTab = otherTabs.front();
            otherTabs.erase(otherTabs.begin());
            if (referenceTab == own)
                becomeFixed();
        }
        setReferenceLandmarkPickingEnabled(referenceTab != -1);
        setFloatingLandmarkPickingEnabled(!otherTabs.empty());
        return;
    }
    if (checked)
        otherTabs.push_back(index);
    else
        otherTabs.erase(std::remove(otherTabs.begin(), otherTabs.end(), index), otherTabs.end());
    setFloatingLandmarkPickingEnabled(!otherTabs.empty());
}

void ControllerBaseRegisterCreationTool::becomeFixed()
{
    // Does nothing when there is no tool or it is of another type, as the cast then gives null.
    if (auto* registerTool = dynamic_cast<ToolRegisterCreation*>(tool))
        registerTool->setFixedController(this);
}

void ControllerBaseRegisterCreationTool::releaseFixed()
{
    // Without this check, a controller that isn't fixed would clear the one registered in the
    // tool.
    if (!isFixed())
        return;
    if (auto* registerTool = dynamic_cast<ToolRegisterCreation*>(tool))
        registerTool->setFixedController(nullptr);
    setIsFixed(false);
}

void ControllerBaseRegisterCreationTool::refreshPanel()
{
    if (ToolBase* shown = getTool())
        shown->updateComponents();
}

void ControllerBaseRegisterCreationTool::setEnabledRegisterUI(bool enabled)
{
    // The flag is stored before the refresh, so the panel is updated with the new value; the other
    // setters keep the same order.
    registerEnabled = enabled;
    refreshPanel();
}

void ControllerBaseRegisterCreationTool::setEnabledLoadRegisterUI(bool enabled)
{
    loadEnabled = enabled;
    refreshPanel();
}

void ControllerBaseRegisterCreationTool::setEnabledSaveRegisterUI(bool enabled)
{
    saveEnabled = enabled;
    refreshPanel();
}

void ControllerBaseRegisterCreationTool::setReferenceLandmarkPickingEnabled(bool enabled)
{
    referenceLandmarkEnabled = enabled;
    refreshPanel();
}

void ControllerBaseRegisterCreationTool::setFloatingLandmarkPickingEnabled(bool enabled)
{
    floatingLandmarkEnabled = enabled;
    refreshPanel();
}

namespace
{
// "tab N, file" for a ticked tab (N counted from 1), "tab N" without a file.
std::string tabOf(MainWindow* window, short index)
{
    // Tab indices count from 0, so index 0 reads as "tab 1".
    std::string text = "tab " + std::to_string(index + 1);
    // The range is checked before the cast below, which would turn -1 into 65535.
    if (window == nullptr || index < 0 || index >= window->getNumVisualizationTab())
        return text;
    const std::shared_ptr<BaseModule> module = window->getModuleWithVisualizationTab(static_cast<unsigned short>(index));
    std::string path;
    // The two module types are tried in turn. Another module type, or one without an acquisition,
    // leaves the path empty, and then only the tab number is returned.
    if (auto* structural = dynamic_cast<AcquisitionModule*>(module.get()))
        path = structural->getAcquisition() != nullptr ? structural->getAcquisition()->m_path : std::string();
    else if (auto* diffusion = dynamic_cast<DiffusionAcquisitionModule*>(module.get()))
        path = diffusion->getAcquisition() != nullptr ? diffusion->getAcquisition()->m_path : std::string();
    const std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? text : text + ", " + name;
}
} // namespace

std::string ControllerBaseRegisterCreationTool::describeReference() const
{
    return referenceTab == -1 ? std::string("Reference: the first tab ticked")
                              : "Reference: " + tabOf(mainWindow, referenceTab);
}

std::string ControllerBaseRegisterCreationTool::describeFloating() const
{
    // Only the first floating tab is named, even when more are ticked.
    return otherTabs.empty() ? std::string("Floating: the second tab ticked")
                             : "Floating: " + tabOf(mainWindow, otherTabs.front());
}
