// The start-up plug-ins, the acquisition observers, the sub-module order of
// both acquisition modules and the misc controller, through a window without Qt.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeWindow.h"
#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "acquisitions/filemanager/ToolFileReader.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"
#include "shell/modules/misc/ControllerMiscToolTab.h"
#include "shell/modules/misc/VisSubModuleMisc.h"
#include "shell/modules/plugins/StartupPluginClasses.h"
#include "shell/modules/visualization/VisualizationSubModule.h"

using feln_test::FakeWindow;

namespace {

// Expected order for a structural module, compared element by element with what the module
// reports. Positions matter as well as names: VisSubModuleCR is looked up at index 5, and the last
// of the nine entries must be the register, which reports a count of 9. A change to the module's
// order has to be repeated here.
const std::vector<std::string> kStructuralOrder = {
    "VisSubModuleBaseVolumeRenderer", "VisSubModuleTransformation", "VisSubModule2D3DSlicing",
    "VisSubModuleMPR",                "VisSubModuleCursor",         "VisSubModuleCR",
    "VisSubModuleMisc",               "VisSubModuleTextRenderer",   "VisSubModuleCommonAcquisitionRegister",
};

// Differs from the structural list in more than its extra entries: there is no VisSubModuleCR, and
// VisSubModuleTextRenderer comes after the register instead of before it.
const std::vector<std::string> kDiffusionOrder = {
    "VisSubModuleBaseVolumeRenderer", "VisSubModuleTransformation", "VisSubModule2D3DSlicing",
    "VisSubModuleMPR",                "VisSubModuleCursor",         "VisSubModuleMisc",
    "VisSubModuleEpiCorrection",      "VisSubModuleDTI",            "VisSubModuleHARDI",
    "VisSubModuleROI",                "VisSubModuleDiffusionAcquisitionRegister", "VisSubModuleTextRenderer",
};

/// A 2 x 2 x 2 16-bit volume, so that the volume display has something to show.
felnAcquisition* smallVolume()
{
    auto* volume = new felnAcquisition();
    for (uint16_t i = 0; i < 3; ++i) {
        volume->setDimensions(i, 2);
        volume->setPixelSpacing(i, 1.0);
        // Only the diagonal entries are written, giving axis-aligned directions; the others keep
        // what the constructor gave them.
        volume->setDirCos(i, i, 1.0);
    }
    volume->setBitsAllocated(16);
    volume->setBitsStored(16);
    volume->setHighBit(15);
    volume->setSamplesPerPixel(1);
    // 2 x 2 x 2 voxels of two bytes each make 16 bytes, which must agree with the length set
    // below. The array is handed over as a raw pointer and nothing in this helper frees it.
    auto* voxels = new unsigned char[16];
    // Even bytes hold v * 10 and odd bytes stay zero. Read as little-endian 16-bit values, bytes 0
    // and 1 give 0, bytes 2 and 3 give 20, and bytes 14 and 15 give 140, which is why the raw
    // range below is 0 to 140.
    for (int v = 0; v < 16; ++v)
        voxels[v] = static_cast<unsigned char>(v % 2 == 0 ? v * 10 : 0);
    volume->setImageBuffer(voxels);
    volume->setImageBufferLength(16);
    volume->setRawUmin(0);
    volume->setRawUmax(140);
    return volume;
}

// Sub-module without any display work: on init it appends its own name and the module's current
// sub-module count to a shared list, so a test can read back both the init order and what was
// already attached at each step.
class NamedSubModule : public VisualizationSubModule
{
public:
    NamedSubModule(std::string name, std::vector<std::string>* seenAtInit)
        : VisualizationSubModule(std::move(name)), m_seen(seenAtInit)
    {
    }
    void init(VisualizationModule* module) override
    {
        // What this sub-module can find of its siblings when it initialises.
        m_seen->push_back(getVisSubModuleName() + ":" + std::to_string(module->getVisSubModules().size()));
    }

private:
    // Not owned. The list must exist for as long as init can run; later destruction of the
    // sub-module does not touch it.
    std::vector<std::string>* m_seen;
};

// Keeps the module's own list order, so that the result can be compared directly with the expected
// orders above.
std::vector<std::string> namesOf(const VisualizationModule& module)
{
    std::vector<std::string> names;
    for (VisualizationSubModule* subModule : module.getVisSubModules())
        names.push_back(subModule->getVisSubModuleName());
    return names;
}

/// Registers a test sub-module under every listed name but the misc one, in
/// reverse order, and puts the factories found before back at the end of the test.
template <class Module>
struct RegisteredTestSubModules
{
    RegisteredTestSubModules(const std::vector<std::string>& order, std::vector<std::string>* seen)
    {
        // Going backwards makes the registration order the opposite of the expected one, so a
        // module that simply followed registration would fail the order checks.
        for (auto name = order.rbegin(); name != order.rend(); ++name) {
            // The misc entry keeps the factory it already had, so it joins the module but writes
            // nothing to the seen list. That list therefore ends up one shorter than the order.
            if (*name == "VisSubModuleMisc")
                continue;
            // The factory runs long after this loop step, so it captures its own string and not
            // the iterator.
            const std::string copy = *name;
            // The old factory has to be read before the next line replaces it, or there would be
            // nothing to restore.
            previous.emplace_back(copy, Module::subModules().get(copy));
            Module::subModules().set(copy, [copy, seen](Module*) -> VisualizationSubModule* { return new NamedSubModule(copy, seen); });
        }
    }
    // The factory lists are reached through a static call and outlive the test. Without this,
    // later tests would create sub-modules that write to a list that no longer exists.
    ~RegisteredTestSubModules()
    {
        for (auto& entry : previous)
            Module::subModules().set(entry.first, entry.second);
    }
    std::vector<std::pair<std::string, typename SubModuleList<Module>::Factory>> previous;
};

// Takes the place of the file panel and only counts how often it is asked to refresh its
// components.
class FakeFileTool : public ToolFileReader
{
public:
    void updateComponentsEnabled() override { ++refreshes; }
    int refreshes = 0;
};

struct StartedWindow : ::testing::Test
{
    // The plug-ins and the tool maker must be in place before the window's init, which starts the
    // modules and creates the file panel.
    void SetUp() override
    {
        registerStartupPlugins();
        window = std::make_unique<FakeWindow>();
        window->toolMakers["ToolFileReader"] = [] { return new FakeFileTool(); };
        window->init();
        // The plug-in list belongs to the ModuleManager class and not to this window, so it is
        // emptied once used and does not carry over to other tests.
        ModuleManager::setStartupPlugins({});
        auto fileManager =
            std::dynamic_pointer_cast<FileManagerModule>(window->getModuleManager()->getModule(std::string("FileManagerModule")));
        // A fatal failure here keeps the test body from running, so the tests can use the set
        // without checking it.
        ASSERT_TRUE(fileManager);
        set = fileManager->getModelAcquisitionSet();
    }

    /// Appends the acquisition and notifies as the file controller does.
    void announce(felnAcquisitionAbstract* acquisition, const char* modality)
    {
        // Set before the notification, because the observers use this text as the title of the new
        // tab.
        acquisition->m_modality = modality;
        // The argument is evaluated first, so the acquisition is already in the set when observers
        // hear of it. They receive the value that addAcquisition returned.
        set->notify(set->addAcquisition(acquisition), nullptr);
    }

    std::unique_ptr<FakeWindow> window;
    std::shared_ptr<ModelAcquisitionSet> set;
};

} // namespace

TEST_F(StartedWindow, FileManagerIsTheOnlyModuleAfterStartUp)
{
    ModuleManager* manager = window->getModuleManager();
    ASSERT_EQ(manager->getSize(), 1);
    EXPECT_EQ(manager->getModule(static_cast<unsigned short>(0))->getModuleClassName(), "FileManagerModule");
    // Shortened names find nothing: the text lookup needs the full class name.
    EXPECT_FALSE(manager->getModule(std::string("Acquisition")));
    EXPECT_FALSE(manager->getModule(std::string("FileManager")));

    // The file panel is on "File" with the module's one controller fixed on it.
    auto* tool = dynamic_cast<FakeFileTool*>(window->getTool("ToolFileReader", "File"));
    ASSERT_NE(tool, nullptr);
    auto fileManager = std::dynamic_pointer_cast<FileManagerModule>(manager->getModule(static_cast<unsigned short>(0)));
    EXPECT_EQ(tool->getController(), fileManager->getController().get());
    EXPECT_TRUE(tool->getController()->isFixed());
    EXPECT_GE(tool->refreshes, 1);
    ::testing::internal::CaptureStdout();
    announce(smallVolume(), "---");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(tool->getController(), fileManager->getController().get()) << "a new current tab keeps the file controller";
}

TEST_F(StartedWindow, EachNewAcquisitionOpensOneModuleOfItsKindAndFailuresNone)
{
    ModuleManager* manager = window->getModuleManager();
    // A failed load goes through the same notification as a new acquisition but must not add a
    // module.
    set->notify(ACQUISITION_LOAD_FAILED, nullptr);
    EXPECT_EQ(manager->getSize(), 1);

    ::testing::internal::CaptureStdout();
    announce(smallVolume(), "---");
    announce(new felnDiffAcquisition(), "MRI-DIFFUSION");
    announce(smallVolume(), "CT");
    ::testing::internal::GetCapturedStdout();

    // The file manager plus one module for each of the three announcements.
    ASSERT_EQ(manager->getSize(), 4);
    EXPECT_EQ(manager->getModule(static_cast<unsigned short>(1))->getModuleClassName(), "AcquisitionModule");
    EXPECT_EQ(manager->getModule(static_cast<unsigned short>(2))->getModuleClassName(), "DiffusionAcquisitionModule");
    // Places 1 and 3 are both structural, and the lookup by class name returns the first match.
    EXPECT_EQ(manager->getModule(std::string("AcquisitionModule")), manager->getModule(static_cast<unsigned short>(1)))
        << "the earlier of two structural modules";

    // Tabs titled with the modality text, each with a check box.
    ASSERT_EQ(window->tabRequests.size(), 3u);
    EXPECT_EQ(window->tabRequests[0], std::make_tuple(std::string("---"), true));
    EXPECT_EQ(window->tabRequests[1], std::make_tuple(std::string("MRI-DIFFUSION"), true));
    EXPECT_EQ(window->tabRequests[2], std::make_tuple(std::string("CT"), true));

    auto structural = std::dynamic_pointer_cast<AcquisitionModule>(manager->getModule(static_cast<unsigned short>(1)));
    auto diffusion =
        std::dynamic_pointer_cast<DiffusionAcquisitionModule>(manager->getModule(static_cast<unsigned short>(2)));
    ASSERT_TRUE(structural && diffusion);
    // Acquisition indices are one below module places, because the file manager occupies place 0.
    EXPECT_EQ(structural->getAcquisition(), set->getAcquisitions()[0]);
    EXPECT_EQ(diffusion->getAcquisition(), set->getAcquisitions()[1]);
}

TEST_F(StartedWindow, AcquisitionPluginWithoutFileManagerStaysWithoutObserver)
{
    // This window is never initialised, so it has no file manager to observe; the plug-ins must
    // accept that and leave their observer null.
    FakeWindow bare;
    PluginAcquisitionVisualization structural;
    PluginDiffusionAcquisitionVisualization diffusion;
    structural.init(&bare);
    diffusion.init(&bare);
    EXPECT_EQ(structural.getObserver(), nullptr);
    EXPECT_EQ(diffusion.getObserver(), nullptr);
    EXPECT_EQ(structural.getPluginName(), "PluginAcquisitionVisualization");
}

TEST_F(StartedWindow, StructuralSubModulesJoinInTheirFixedOrderWhateverTheRegistrationOrder)
{
    // Declared before the registration object so that it is destroyed after the factories pointing
    // to it have been replaced.
    std::vector<std::string> seen;
    RegisteredTestSubModules<AcquisitionModule> registered(kStructuralOrder, &seen);
    ::testing::internal::CaptureStdout();
    announce(smallVolume(), "---");
    ::testing::internal::GetCapturedStdout();

    auto module = std::dynamic_pointer_cast<AcquisitionModule>(window->getModuleManager()->getModule(std::string("AcquisitionModule")));
    ASSERT_TRUE(module);
    EXPECT_EQ(namesOf(*module), kStructuralOrder);
    // Sub-module i finds exactly the i siblings before it.
    ASSERT_EQ(seen.size(), kStructuralOrder.size() - 1);
    // The count includes the sub-module itself, since it is attached before its init: the first
    // reports 1. The ninth reports 9 although only eight entries were written, as the misc one
    // still counts as a sibling.
    EXPECT_EQ(seen.front(), "VisSubModuleBaseVolumeRenderer:1");
    EXPECT_EQ(seen.back(), "VisSubModuleCommonAcquisitionRegister:9");
    EXPECT_EQ(module->getVisSubModule("VisSubModuleCR"), module->getVisSubModules()[5]);
    EXPECT_EQ(module->getVisSubModule("VisSubModuleBaseVolumeRenderer"), module->getVisSubModules()[0]);
}

TEST_F(StartedWindow, DiffusionSubModulesJoinInTheirFixedOrderAndHaveNoCR)
{
    std::vector<std::string> seen;
    RegisteredTestSubModules<DiffusionAcquisitionModule> registered(kDiffusionOrder, &seen);
    ::testing::internal::CaptureStdout();
    announce(new felnDiffAcquisition(), "MRI-DIFFUSION");
    ::testing::internal::GetCapturedStdout();

    auto module = std::dynamic_pointer_cast<DiffusionAcquisitionModule>(
        window->getModuleManager()->getModule(std::string("DiffusionAcquisitionModule")));
    ASSERT_TRUE(module);
    EXPECT_EQ(namesOf(*module), kDiffusionOrder);
    EXPECT_EQ(module->getVisSubModule("VisSubModuleCR"), nullptr);
    // The name is valid for diffusion modules, so the refusal shows that each module class keeps
    // its own set of names.
    EXPECT_FALSE(AcquisitionModule::subModules().set("VisSubModuleEpiCorrection", [](AcquisitionModule*) {
        return static_cast<VisualizationSubModule*>(nullptr);
    })) << "a name outside the structural list is refused";
}

TEST_F(StartedWindow, TodaysModulesRunWithTheSubModulesThatExist)
{
    ::testing::internal::CaptureStdout();
    announce(smallVolume(), "---");
    announce(new felnDiffAcquisition(), "MRI-DIFFUSION");
    ::testing::internal::GetCapturedStdout();
    // Place 0 is the file manager, so the two acquisition modules are at 1 and 2. The cast to the
    // common base lets one loop check both kinds.
    for (unsigned short i = 1; i <= 2; ++i) {
        auto module = std::dynamic_pointer_cast<VisualizationModule>(window->getModuleManager()->getModule(i));
        ASSERT_TRUE(module);
        EXPECT_NE(module->getVisSubModule("VisSubModuleMisc"), nullptr);
    }
}

TEST_F(StartedWindow, MiscPageShowsTheControllerOfTheCurrentTabAndForgetsAGoneModule)
{
    ::testing::internal::CaptureStdout();
    announce(smallVolume(), "---");
    announce(smallVolume(), "---");
    ::testing::internal::GetCapturedStdout();
    feln_test::FakeMiscPage* page = window->miscPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(window->toolTabs.size(), 1u) << "one page for every module";

    auto first = std::dynamic_pointer_cast<VisualizationModule>(window->getModuleManager()->getModule(static_cast<unsigned short>(1)));
    auto second = std::dynamic_pointer_cast<VisualizationModule>(window->getModuleManager()->getModule(static_cast<unsigned short>(2)));
    ASSERT_NE(page->shown, nullptr);
    ASSERT_EQ(page->shown->getToolTab(), page);

    // The page shows the controller of the current (second) module.
    using StructuralMisc = VisSubModuleMisc<AcquisitionModule, felnAbstractRender, felnAbstractRender>;
    // The cast succeeds only for this exact template instance, which both modules share because
    // both are structural.
    auto* secondMisc = dynamic_cast<StructuralMisc*>(second->getVisSubModule("VisSubModuleMisc"));
    auto* firstMisc = dynamic_cast<StructuralMisc*>(first->getVisSubModule("VisSubModuleMisc"));
    ASSERT_TRUE(secondMisc && firstMisc);
    EXPECT_EQ(page->shown, secondMisc->getController());

    // Tab indices leave out the file manager, so tab 0 belongs to the module at place 1.
    window->currentVisualizationTabChanged(0);
    IToolTabMiscController* firstController = page->shown;
    ASSERT_EQ(firstController, firstMisc->getController());
    firstController->saveImage();
    ASSERT_EQ(window->messageBoxes.size(), 1u);
    EXPECT_EQ(window->messageBoxes[0].first, "Save image");
    EXPECT_EQ(window->messageBoxes[0].second, "Click on a view to save the image.");

    // A module that goes takes its controller off the page.
    window->getModuleManager()->removeModule(first);
    // Drops this test's own reference after the manager's, so that nothing here keeps the module
    // alive. The pointers taken from it above must not be used from here on.
    first.reset();
    ::testing::internal::CaptureStdout();
    window->visualizationTabClosed(0);
    ::testing::internal::GetCapturedStdout();
    // The page ends up empty even though the second module still exists.
    EXPECT_EQ(page->shown, nullptr);
}

TEST(MiscController, FocusedViewSavesWithoutMessageAndNoFocusAsksForAClick)
{
    FakeWindow window;
    RenderingSurfaceSet set;
    feln_test::RecordingSurface axial(nullptr, nullptr, nullptr, "Axial view");
    set.setRenderingSurfaceAxial(&axial);

    // Receives raw pointers to the window and the surface set, so it is declared last and
    // destroyed first.
    ControllerMiscToolTab controller;
    EXPECT_EQ(controller.getToolTabClassName(), "QTabMisc");
    controller.setRenderingSurfaceSet(&set);
    controller.setMainWindow(&window);

    controller.saveImage();
    ASSERT_EQ(window.messageBoxes.size(), 1u);
    EXPECT_EQ(axial.savedImages, 0);

    // With a focused view the same call saves once on that surface, and the message count stays at
    // the 1 left by the first attempt.
    set.setFocusAxial();
    controller.saveImage();
    EXPECT_EQ(axial.savedImages, 1);
    EXPECT_EQ(window.messageBoxes.size(), 1u);
}
