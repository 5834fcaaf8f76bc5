/*
 * Turns the two ticked tabs into a register, computed from their volumes or read from a file, and
 * opens the result as a pair in a tab of its own. Ticking a tab fills two cached module pointers;
 * a Register or Load request checks them again, asks the register model for a result and hands
 * that to a factory. The cached modules must match the stored tab indices, so whatever changes the
 * selection drops them before they are looked up again. Changing the current tab decides which
 * buttons are enabled and which pair Save writes. Both kinds of reference share this template
 * code, which branches at compile time where their acquisitions differ.
 */
#include "modules/visualization/submodules/register/ControllerRegisterCreationToolTab.h"

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/register/ModelRigidRegister.h"
#include "modules/visualization/submodules/register/RegisteredPairFactory.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include "modules/visualization/submodules/register/ToolRegisterCreation.h"

#include <iostream>
#include <type_traits>

namespace
{
const char kNoCursor[] = "Landmark picking needs the cursor of the tab, which this version does not have.";
const char kDoubtfulTitle[] = "Registration may have failed";
const char kDoubtfulQuestion[] = "The registration may not have found the transform between the two volumes; "
                                 "picking a landmark in each of them and registering again can help. Open the "
                                 "pair anyway?";

// Being constexpr, this can steer `if constexpr`, so code that only compiles for one kind of
// reference module is not instantiated for the other.
template <class Module>
constexpr bool isDiffusion()
{
    return std::is_same<Module, DiffusionAcquisitionModule>::value;
}

// The string a module must return from getModuleClassName() to be accepted as this controller's
// reference.
template <class Module>
const char* moduleClassName()
{
    return isDiffusion<Module>() ? "DiffusionAcquisitionModule" : "AcquisitionModule";
}

// Null when there is no module, or when the submodule found under that name is not a single volume
// renderer; callers test for it.
VisSubModuleSingleVolumeRendererBase* volumeRendererOf(VisualizationModule* module)
{
    return module == nullptr ? nullptr
                             : dynamic_cast<VisSubModuleSingleVolumeRendererBase*>(
                                   module->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
}

// The finder is a std::function that stays empty until something installs one, and calling an
// empty one throws, so it is tested before the call.
std::shared_ptr<LandmarkCursor> cursorOf(VisualizationModule* module)
{
    return LandmarkCursor::finder() && module != nullptr ? LandmarkCursor::finder()(module) : nullptr;
}
} // namespace

template <class ReferenceModule>
RegisterCreationController<ReferenceModule>::RegisterCreationController(MainWindow* window, VisualizationTab* tab)
    : ControllerBaseRegisterCreationTool(window, tab)
{
    setEnabledLoadRegisterUI(true);
    setEnabledSaveRegisterUI(false);
    loadFromFile = false;
    currentPair = -1;
    // The finished callback refreshes the panel, so a completed or cleared landmark shows there
    // without the handler knowing about the tool.
    landmarkHandler = std::make_unique<Landmarks>(window);
    landmarkHandler->addFinishedCallback([this] { refreshPanel(); });
    // The id is kept for the destructor. It stays 0 without a window, which the destructor reads
    // as nothing to withdraw.
    if (mainWindow != nullptr)
        m_currentTabHandlerId = mainWindow->addCurrentVisualizationTabChangedHandler(
            [this](unsigned short index) { handleCurrentVisualizationTabChanged(index); });
}

template <class ReferenceModule>
RegisterCreationController<ReferenceModule>::~RegisterCreationController()
{
    // The handler captures `this`, so it has to be withdrawn before the object goes.
    if (mainWindow != nullptr && m_currentTabHandlerId != 0)
        mainWindow->removeCurrentVisualizationTabChangedHandler(m_currentTabHandlerId);
    landmarkHandler->cancelPicking();
    // The pairs' tabs stop showing this controller.
    if (auto* registerTool = dynamic_cast<ToolRegisterCreation*>(tool))
        for (const register_data& pair : pairs)
            if (!pair.module.expired())
                registerTool->removeController(pair.tab, this);
}

template <class ReferenceModule>
std::vector<unsigned short> RegisterCreationController<ReferenceModule>::getPairIds() const
{
    std::vector<unsigned short> ids;
    for (const register_data& pair : pairs)
        ids.push_back(pair.id);
    return ids;
}

// Both flags are set before the callbacks run, so the panel is refreshed once and with the final
// state, even when only one landmark is cleared.
template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::clearLandmarks(bool reference, bool floating)
{
    if (reference)
        landmarkHandler->setReferenceFinished(false);
    if (floating)
        landmarkHandler->setFloatingFinished(false);
    landmarkHandler->runFinishedCallbacks();
}

template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::dropSelection(bool clearFlags, bool enableButtons)
{
    // The pick ends first, while the modules it works on are still held here.
    landmarkHandler->cancelPicking();
    referenceModule.reset();
    floatingModule.reset();
    if (clearFlags)
        clearLandmarks(true, true);
    if (enableButtons)
    {
        setEnabledRegisterUI(true);
        setEnabledLoadRegisterUI(true);
    }
}

// After a rebuild the indices may name other tabs, while the retrieve methods return early on a
// cached module. Letting both go forces a fresh lookup.
template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::selectionRebuilt()
{
    dropSelection(true, true);
}

template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::visualizationTabClosing(VisualizationTab* tab)
{
    auto tabOf = [](const auto& module) { return module ? module->getVisualizationTab() : nullptr; };
    // The null test comes first because tabOf gives null for a module that is not held, and a null
    // `tab` would then count as a match.
    if (tab == nullptr || (tab != tabOf(referenceModule) && tab != tabOf(floatingModule)))
        return;
    // The views of that module go with its tab: no pick may stay on them.
    dropSelection(false, false);
}

// Works in two halves around the base call. Before it, the old selection tells which cached module
// the toggled tab concerns: with reference 0 and others {1, 2}, toggling 0 drops both modules,
// toggling 1 only the floating one, toggling 2 neither. After it, the updated selection is used to
// look up what is now missing. isFixed() is asked again because the base call can change the
// answer.
template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::handleTabCheckBoxToggled(unsigned short tabIndex, bool checked)
{
    if (isFixed())
    {
        if (static_cast<short>(tabIndex) == referenceTab)
        {
            dropSelection(true, false);
        }
        else if (!otherTabs.empty() && static_cast<short>(tabIndex) == otherTabs.front())
        {
            if (landmarkHandler->isPickingFloating())
                landmarkHandler->cancelPicking();
            floatingModule.reset();
            clearLandmarks(false, true);
            setEnabledRegisterUI(true);
            setEnabledLoadRegisterUI(true);
        }
    }
    ControllerBaseRegisterCreationTool::handleTabCheckBoxToggled(tabIndex, checked);
    if (isFixed())
    {
        // The reference goes first: a refused floating module names the reference's modality in
        // its message, and the refusal disables Register and Load, which a reference found
        // afterwards would enable again.
        retrieveRefereceModule();
        retrieveFloatingModule();
    }
    else if (referenceModule || floatingModule)
    {
        // Another controller took the fixed place first in this round of
        // handlers: this one's pair of modules is no longer the selection.
        dropSelection(true, true);
    }
}

// Returns the cached module at once if there is one, so a changed selection must reset it first.
// Otherwise it looks up the reference tab, and fails without a message when no tab is set, the
// index is past the last tab or the module is of another kind.
template <class ReferenceModule>
bool RegisterCreationController<ReferenceModule>::retrieveRefereceModule()
{
    if (referenceModule)
        return true;
    if (referenceTab == -1 || mainWindow == nullptr || referenceTab >= mainWindow->getNumVisualizationTab())
        return false;
    std::shared_ptr<BaseModule> module = mainWindow->getModuleWithVisualizationTab(static_cast<unsigned short>(referenceTab));
    if (!module || module->getModuleClassName() != moduleClassName<ReferenceModule>())
        return false;
    referenceModule = std::dynamic_pointer_cast<ReferenceModule>(module);
    if (!referenceModule)
        return false;
    setEnabledRegisterUI(true);
    setEnabledLoadRegisterUI(true);
    return true;
}

// Follows the same caching as the reference, but a ticked tab with an unsuitable module is
// reported to the user and disables Register, Load and floating picking. With no other tab ticked
// it returns false silently and leaves the buttons alone.
template <class ReferenceModule>
bool RegisterCreationController<ReferenceModule>::retrieveFloatingModule()
{
    if (floatingModule)
        return true;
    if (otherTabs.empty() || mainWindow == nullptr || otherTabs.front() >= mainWindow->getNumVisualizationTab())
        return false;
    std::shared_ptr<BaseModule> module = mainWindow->getModuleWithVisualizationTab(static_cast<unsigned short>(otherTabs.front()));
    if (module && module->getModuleClassName() == "AcquisitionModule")
        floatingModule = std::dynamic_pointer_cast<AcquisitionModule>(module);
    if (floatingModule)
    {
        setEnabledRegisterUI(true);
        setEnabledLoadRegisterUI(true);
        setFloatingLandmarkPickingEnabled(true);
        return true;
    }
    // The modality stays empty when no reference is held or it has no acquisition; the message
    // then states the general rule instead.
    std::string modality;
    if (referenceModule && referenceModule->getAcquisition() != nullptr)
        modality = referenceModule->getAcquisition()->m_modality;
    if (modality.empty())
        showMessage("This modality can not be used as the floating one: the floating volume must be a structural "
                    "acquisition.");
    else
        showMessage("This modality can not be used as the floating one when " + modality + " is the reference one!");
    setEnabledRegisterUI(false);
    setEnabledLoadRegisterUI(false);
    setFloatingLandmarkPickingEnabled(false);
    return false;
}

// The controller's own tab offers Register and Load, a pair's tab only Save. On other tabs the
// buttons keep their state, but currentPair is already back to -1, so SaveRegister does nothing
// there.
template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::handleCurrentVisualizationTabChanged(unsigned short tabIndex)
{
    currentPair = -1;
    if (mainWindow == nullptr)
        return;
    if (static_cast<short>(tabIndex) == mainWindow->getVisualizationTabIndexOf(ownTab))
    {
        setEnabledRegisterUI(true);
        setEnabledLoadRegisterUI(true);
        setEnabledSaveRegisterUI(false);
        return;
    }
    if (tabIndex >= mainWindow->getNumVisualizationTab())
        return;
    std::shared_ptr<BaseModule> module = mainWindow->getModuleWithVisualizationTab(tabIndex);
    for (std::size_t i = 0; i < pairs.size(); ++i)
    {
        // An expired entry locks to null, which would equal a null `module`; testing `module`
        // first prevents that false match.
        if (module && pairs[i].module.lock() == module)
        {
            currentPair = static_cast<short>(i);
            setEnabledRegisterUI(false);
            setEnabledLoadRegisterUI(false);
            setEnabledSaveRegisterUI(true);
            return;
        }
    }
}

template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::showMessage(const std::string& text)
{
    if (mainWindow != nullptr)
        mainWindow->showMessageBox("Alert", text);
}

// Needs referenceModule to be set. For a diffusion series, m_standIns takes ownership of the
// extracted acquisition, and the returned pointer stays valid when that vector grows, because only
// the unique_ptrs move. Can return null.
template <class ReferenceModule>
felnAcquisition* RegisterCreationController<ReferenceModule>::referenceAcquisition()
{
    if constexpr (isDiffusion<ReferenceModule>())
    {
        felnDiffAcquisition* series = referenceModule->getAcquisition();
        if (series == nullptr)
            return nullptr;
        m_standIns.emplace_back(series->getSingleAcquisition(0));
        return m_standIns.back().get();
    }
    else
    {
        return referenceModule->getAcquisition();
    }
}

// The inner method has many early returns; resetting the flag out here covers them all, so a
// Register press after a failed load computes instead of reading the file again.
template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::createNewRegister()
{
    createNewRegisterFromSelection();
    loadFromFile = false;
}

template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::createNewRegisterFromSelection()
{
    if (mainWindow == nullptr || !rigidRegister)
        return;
    // Five open tabs still pass and the pair becomes the sixth; with six the request stops here.
    if (mainWindow->getNumVisualizationTab() > 5)
    {
        // The tab widget offers no closing: the user is told the limit is final.
        showMessage("Max number of visualization tabs was reached: at most 6 tabs can be registered; "
                    "tabs cannot be closed, so no further pair can be opened in this session.");
        return;
    }
    if (mainWindow->getNumSelectedTabs() != 2)
    {
        showMessage("You have to check on 2 tabs to start the Registry.");
        return;
    }
    // Indices may have moved since the tabs were ticked, so the selection is brought up to date
    // before modules are looked up by index.
    resynchroniseSelection();
    if (!retrieveRefereceModule() || !retrieveFloatingModule())
        return;
    felnAcquisition* floating = floatingModule->getAcquisition();

    ModelRigidRegister::Result result;
    // Reading from a file needs only the two acquisitions; the drawn volumes, textures and
    // landmarks matter only when computing.
    if (loadFromFile)
    {
        felnAcquisition* reference = referenceAcquisition();
        if (reference == nullptr || floating == nullptr)
            return;
        result = rigidRegister->loadRegister(reference, floating, registerFilePath);
    }
    else
    {
        VisSubModuleSingleVolumeRendererBase* referenceRenderer = volumeRendererOf(referenceModule.get());
        VisSubModuleSingleVolumeRendererBase* floatingRenderer = volumeRendererOf(floatingModule.get());
        ModelVolume* referenceVolume = referenceRenderer != nullptr ? referenceRenderer->getModelVolume() : nullptr;
        ModelVolume* floatingVolume = floatingRenderer != nullptr ? floatingRenderer->getModelVolume() : nullptr;
        if (isDiffusion<ReferenceModule>() && referenceVolume != nullptr && referenceVolume->getVolumeType() == 1)
        {
            std::cout << "There is a bug mixing the interpretation of raw and rendered data" << std::endl;
            showMessage("Register works on the grey values of the diffusion volume: the tab shows a colour map. "
                        "Show a diffusion-weighted volume again, then press Register.");
            return;
        }
        // A volume is only non-null when its renderer is, so the first two tests protect the
        // renderer calls that follow.
        if (referenceVolume == nullptr || floatingVolume == nullptr ||
            !referenceRenderer->getOpenGLVolumeRenderingResource() ||
            !floatingRenderer->getOpenGLVolumeRenderingResource() || renderingSurfaceSet == nullptr)
        {
            showMessage("The volumes of the two tabs are not shown yet: wait until both tabs are drawn.");
            return;
        }
        felnAcquisition* reference = referenceAcquisition();
        if (reference == nullptr || floating == nullptr)
            return;
        // OpenGL texture names mean something only in a context that owns or shares them, so the
        // 3D surface's context is set before the run receives them.
        renderingSurfaceSet->getRenderingSurface3D()->setRenderingContext();
        const bool referencePicked = landmarkHandler->isReferenceFinished();
        const bool floatingPicked = landmarkHandler->isFloatingFinished();
        const bool useLandmarks = referencePicked && floatingPicked;
        if (useLandmarks)
            std::cout << "landmark register" << std::endl;
        else if (referencePicked || floatingPicked)
            // A landmark is a pair of points: one of them alone is not used.
            showMessage(std::string("Only the ") + (referencePicked ? "reference" : "floating") +
                        " landmark was picked, so the registration starts without landmarks. To start from "
                        "landmarks, pick one in each of the two tabs before pressing Register.");
        const unsigned int referenceTexture = referenceRenderer->getOpenGLVolumeRenderingResource()->getVolumeTextureID();
        const unsigned int floatingTexture = floatingRenderer->getOpenGLVolumeRenderingResource()->getVolumeTextureID();
        result = rigidRegister->addNewRegister(
            reference, floating, referenceVolume->getMappedThreshold(), floatingVolume->getMappedThreshold(),
            referenceTexture, floatingTexture, useLandmarks,
            useLandmarks ? landmarkHandler->getReferenceLandmark() : glm::vec3(0.0f),
            useLandmarks ? landmarkHandler->getFloatingLandmark() : glm::vec3(0.0f));
    }
    // A cancelled run ends silently; other failures show the model's message. The selection is
    // untouched either way.
    if (!result.added)
    {
        if (!result.cancelled)
            showMessage(result.message);
        return;
    }
    // A result under which the volumes agree too little is not opened unasked;
    // declined, the selection stays for landmarks and another run.
    if (!result.doubt.empty() &&
        !mainWindow->showQuestionMessageBox(kDoubtfulTitle, result.doubt + " " + kDoubtfulQuestion))
        return;

    std::shared_ptr<BaseModule> pair;
    // The two factories take different reference types, so only the matching call is compiled. An
    // empty factory leaves `pair` null.
    if constexpr (isDiffusion<ReferenceModule>())
    {
        if (RegisteredPairFactory::diffusion())
            pair = RegisteredPairFactory::diffusion()(referenceModule, floatingModule, rigidRegister, result.id);
    }
    else
    {
        if (RegisteredPairFactory::structural())
            pair = RegisteredPairFactory::structural()(referenceModule, floatingModule, rigidRegister, result.id);
    }
    if (!pair)
    {
        showMessage("The register was made, but registered pairs can not be shown in this version.");
        mainWindow->uncheckAllVisualizationTab();
        return;
    }
    // Listed before it opens: its tab becomes current while it is added.
    pairs.push_back({pair, nullptr, result.id});
    // The tab is known only after addModule, so the entry is completed through its index.
    // Meanwhile the tab-change handler can already find the pair, since it compares modules, not
    // tabs.
    const std::size_t entry = pairs.size() - 1;
    mainWindow->getModuleManager()->addModule(pair);
    auto* pairModule = dynamic_cast<VisualizationModule*>(pair.get());
    VisualizationTab* pairTab = pairModule != nullptr ? pairModule->getVisualizationTab() : nullptr;
    pairs[entry].tab = pairTab;
    mainWindow->uncheckAllVisualizationTab();
    // Lets the pair's tab show this controller and so offer Save; the destructor undoes it.
    if (auto* registerTool = dynamic_cast<ToolRegisterCreation*>(tool))
        if (pairTab != nullptr)
            registerTool->setController(pairTab, this);
    if (!result.message.empty())
        showMessage(result.message);
}

// The flag and path must be set before the call, which reads them to choose the file branch.
template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::loadRegister(std::string path)
{
    loadFromFile = true;
    registerFilePath = std::move(path);
    createNewRegister();
}

template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::SaveRegister(std::string path)
{
    if (currentPair == -1 || !rigidRegister)
        return;
    std::string error;
    // currentPair is a position in `pairs`, while the model knows registers by id, so the id is
    // looked up. Entries are only appended, which keeps positions valid.
    if (!rigidRegister->saveRegister(pairs[static_cast<std::size_t>(currentPair)].id, path, error))
        showMessage(error);
}

template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::pickReferenceLandmark()
{
    resynchroniseSelection();
    if (!retrieveRefereceModule())
        return;
    std::shared_ptr<LandmarkCursor> cursor = cursorOf(referenceModule.get());
    if (!cursor)
    {
        showMessage(kNoCursor);
        return;
    }
    // mainWindow needs no test here, because referenceModule can only have been filled through it.
    mainWindow->setCurrentVisualizationTab(referenceTab);
    // The handler gets a raw pointer; this member shares ownership, so the cursor outlives this
    // call.
    m_referenceCursor = cursor;
    landmarkHandler->initReferenceLandmarkPicking(cursor.get(), referenceModule);
}

template <class ReferenceModule>
void RegisterCreationController<ReferenceModule>::pickFloatingLandmark()
{
    resynchroniseSelection();
    if (!retrieveFloatingModule())
        return;
    std::shared_ptr<LandmarkCursor> cursor = cursorOf(floatingModule.get());
    if (!cursor)
    {
        showMessage(kNoCursor);
        return;
    }
    mainWindow->setCurrentVisualizationTab(otherTabs.front());
    m_floatingCursor = cursor;
    landmarkHandler->initFloatingLandmarkPicking(cursor.get(), floatingModule);
}

// The member definitions live in this source file, so both supported variants are instantiated
// here for other translation units to link against.
template class RegisterCreationController<AcquisitionModule>;
template class RegisterCreationController<DiffusionAcquisitionModule>;
