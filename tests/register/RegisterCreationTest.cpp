/*
 * Exercises how ticked tabs, the register panel and the modules' controllers turn a register file
 * into a registered pair, without a real window. The fixture puts a fake window, a recording tool
 * and recording pair makers in place; a test then opens modules, ticks tabs and calls a
 * controller. The first ticked tab gives the reference and the second the floating volume, so the
 * order of the ticks matters as much as their number. Results are read back from the tool's button
 * string, the window's message boxes and the pairs the makers recorded. The pair makers are shared
 * by the whole process and are put back after each test.
 */
#include "modules/visualization/submodules/register/ControllerRegisterCreationToolTab.h"

#include "../modules/framework/FakeWindow.h"
#include "FakePairModule.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/register/ModelRigidRegister.h"
#include "modules/visualization/submodules/register/RegisterFile.h"
#include "modules/visualization/submodules/register/RegisteredPairFactory.h"
#include "modules/visualization/submodules/register/ToolRegisterCreation.h"
#include "modules/visualization/submodules/register/VisSubModuleAcquisitionRegister.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using feln_test::FakeWindow;

/// Tab check boxes as the window keeps them: at most two, in ticking order,
/// each change reported to the handlers.
class TickingWindow : public FakeWindow
{
public:
    // Asking for the state a tab already has returns early, so handlers hear of real changes only.
    // With ticked = {1}, tick(1, true) does nothing, while tick(0, true) gives {1, 0} and one
    // report.
    void tick(unsigned short index, bool on)
    {
        auto found = std::find(ticked.begin(), ticked.end(), index);
        if (on == (found != ticked.end()))
            return;
        if (on)
            ticked.push_back(index);
        else
            ticked.erase(found);
        // Reported after the list has changed, so that a handler asking the window for the
        // selected tabs gets the new selection.
        notifyTabCheckBoxTooggled(index, on);
    }
    int getNumSelectedTabs() override { return static_cast<int>(ticked.size()); }
    std::vector<unsigned short> getIndexSelectedTabs() override { return ticked; }
    void uncheckAllVisualizationTab() override
    {
        // The loop runs over a copy because tick() erases from `ticked`, which would invalidate an
        // iterator over it. Sorting makes the reports come in tab order: {2, 0} is reported as 0
        // off, then 2 off.
        std::vector<unsigned short> inTabOrder = ticked;
        std::sort(inTabOrder.begin(), inTabOrder.end());
        for (unsigned short index : inTabOrder)
            tick(index, false);
    }
    std::vector<unsigned short> ticked;
};

/// The register panel's logic with the states it was last refreshed with.
class RecordingRegisterTool : public ToolRegisterCreation
{
public:
    void updateUI() override
    {
        ++refreshes;
        ControllerBaseRegisterCreationTool* c = getController();
        // Five fixed places, a letter when enabled and a dot when not: Register, Load, Save, pick
        // reference landmark, pick floating landmark. "RL.r." is thus everything but Save and
        // floating picking. The leading empty string makes each + append a character; without it
        // the characters would be added up as integers.
        buttons = c == nullptr ? std::string("-----")
                               : std::string() + (c->isRegisterUIEnabled() ? 'R' : '.') +
                                     (c->isLoadRegisterUIEnabled() ? 'L' : '.') +
                                     (c->isSaveRegisterUIEnabled() ? 'S' : '.') +
                                     (c->isReferenceLandmarkPickingEnabled() ? 'r' : '.') +
                                     (c->isFloatingLandmarkPickingEnabled() ? 'f' : '.');
    }
    int refreshes = 0;
    std::string buttons;
};

using feln_test::FakePairModule;

// A cube of n voxels a side, 1.0 apart, with ones on the diagonal of its direction cosines. The
// caller gets a raw pointer; open() takes it over for deletion in TearDown().
felnAcquisition* volumeOf(const char* modality, std::uint16_t n)
{
    auto* volume = new felnAcquisition();
    volume->m_modality = modality;
    for (std::uint16_t i = 0; i < 3; ++i)
    {
        volume->setDimensions(i, n);
        volume->setPixelSpacing(i, 1.0);
        volume->setDirCos(i, i, 1.0);
    }
    // Two bytes per voxel: n = 4 gives 2 * 64 = 128 bytes. The trailing () of the new expression
    // below zeroes them.
    const std::size_t bytes = 2u * n * n * n;
    volume->setImageBuffer(new unsigned char[bytes]());
    volume->setImageBufferLength(static_cast<std::uint32_t>(bytes));
    return volume;
}

class RegisterCreation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run side by side from sharing files.
        folder = fs::temp_directory_path() /
                 ("feln_register_creation_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        window = std::make_unique<TickingWindow>();
        // Set before init() and before any module is opened, because tool() finds the panel by its
        // recording type and would miss one built by another maker.
        window->toolMakers["ToolRegisterCreation"] = [] { return new RecordingRegisterTool(); };
        window->init();
        // The factory's slots outlive the fixture, so what was installed is kept here and put back
        // in TearDown().
        previousStructural = RegisteredPairFactory::structural();
        previousDiffusion = RegisteredPairFactory::diffusion();
        // The lambda captures the fixture, so it must not stay installed beyond the test. It
        // records the same pair it returns, which lets a test look at the modules, the register
        // model and the id it was made with.
        RegisteredPairFactory::structural() = [this](std::shared_ptr<AcquisitionModule> r,
                                                     std::shared_ptr<AcquisitionModule> f,
                                                     std::shared_ptr<ModelRigidRegister> m, unsigned short id) {
            auto pair = std::make_shared<FakePairModule>(r, f, m, id);
            madePairs.push_back(pair);
            return pair;
        };
        RegisteredPairFactory::diffusion() = [this](std::shared_ptr<DiffusionAcquisitionModule> r,
                                                    std::shared_ptr<AcquisitionModule> f,
                                                    std::shared_ptr<ModelRigidRegister> m, unsigned short id) {
            auto pair = std::make_shared<FakePairModule>(r, f, m, id);
            madePairs.push_back(pair);
            return pair;
        };
    }
    void TearDown() override
    {
        // The order matters: modules were built on raw acquisition pointers, so the recorded pairs
        // and the window go before the acquisitions are deleted. The test body's own module
        // pointers are already gone when this runs.
        madePairs.clear();
        window.reset();
        for (felnAcquisitionAbstract* a : acquisitions)
            delete a;
        RegisteredPairFactory::structural() = previousStructural;
        RegisteredPairFactory::diffusion() = previousDiffusion;
        // With an error code, remove_all() does not throw, so a failed clean-up cannot fail the
        // test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Puts a module for the acquisition into the window and notes the acquisition for deletion in
    // TearDown(); callers must not delete it. Modules take tabs in the order of opening, which is
    // why tests tick the first one as 0. What adding prints is swallowed.
    template <class Module>
    std::shared_ptr<Module> open(felnAcquisitionAbstract* acquisition)
    {
        acquisitions.push_back(acquisition);
        auto module = std::make_shared<Module>(acquisition);
        ::testing::internal::CaptureStdout();
        window->getModuleManager()->addModule(module);
        ::testing::internal::GetCapturedStdout();
        return module;
    }
    std::shared_ptr<AcquisitionModule> openStructural(const char* modality = "MR")
    {
        return open<AcquisitionModule>(volumeOf(modality, 4));
    }
    /// A series of two 4^3 volumes with voxels, so that its tab has a volume model.
    std::shared_ptr<DiffusionAcquisitionModule> openDiffusion()
    {
        auto* series = new felnDiffAcquisition();
        series->m_modality = "MRI-DIFFUSION";
        for (std::uint16_t axis = 0; axis < 3; ++axis)
        {
            series->setDimensions(axis, 4);
            series->setPixelSpacing(axis, 2.0);
        }
        // Dimension 3 counts the volumes of the series; 0 to 2 are the grid axes.
        series->setDimensions(3, 2);
        for (std::uint16_t v = 0; v < 2; ++v)
        {
            auto* buffer = new unsigned char[128];
            // Only even bytes are set. Read as 16-bit little-endian voxels, volume 0 holds 50
            // throughout and volume 1 holds 100, which fits the range 0 to 100 set below.
            for (int i = 0; i < 128; ++i)
                buffer[i] = static_cast<unsigned char>(i % 2 == 0 ? 50 * (v + 1) : 0);
            series->setImageBuffer(v, buffer);
        }
        // The length of one volume's buffer (2 * 4 * 4 * 4), not of the series.
        series->setImageBufferLength(128);
        series->setUmin(0);
        series->setUmax(100);
        return open<DiffusionAcquisitionModule>(series);
    }

    // Chooses the sub-module's type and name from the module's type at compile time; anything but
    // AcquisitionModule is looked up as diffusion. Returns null when the module lacks that
    // sub-module.
    template <class Module>
    static auto* controllerOf(const std::shared_ptr<Module>& module)
    {
        using SubModule = std::conditional_t<std::is_same<Module, AcquisitionModule>::value,
                                             VisSubModuleCommonAcquisitionRegister,
                                             VisSubModuleDiffusionAcquisitionRegister>;
        auto* sub = dynamic_cast<SubModule*>(module->getVisSubModule(
            std::is_same<Module, AcquisitionModule>::value ? "VisSubModuleCommonAcquisitionRegister"
                                                           : "VisSubModuleDiffusionAcquisitionRegister"));
        return sub != nullptr ? sub->getController() : nullptr;
    }

    RecordingRegisterTool* tool() { return window->findTool<RecordingRegisterTool>(); }
    // The texts of the boxes shown so far, without the first part of each entry. back() on the
    // result needs at least one box.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& box : window->messageBoxes)
            out.push_back(box.second);
        return out;
    }
    /// A translation by `tx` voxels along x, between grids whose voxels are
    /// `scale` reference voxels large (1: grids of one voxel size).
    std::string writeRegister(const std::string& name, float tx, float scale = 1.0f)
    {
        RegisterMatrices m;
        for (int a = 0; a < 3; ++a)
        {
            // Index 5 * a hits 0, 5 and 10, the diagonal of the first three rows of a row-wise 4x4
            // matrix. The other elements keep the values RegisterMatrices starts with.
            m.matrix[5 * a] = scale;
            m.inverse[5 * a] = 1.0f / scale;
        }
        m.matrix[3] = tx;
        // Solving x' = scale * x + tx for x gives x = x' / scale - tx / scale. For tx = 2 and
        // scale = 0.5 the inverse has 2 on the diagonal and -4 here: voxel 6 goes to 5, and 2 * 5
        // - 4 is 6 again.
        m.inverse[3] = -tx / scale;
        std::string error;
        const std::string path = (folder / name).string();
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(RegisterFile::write(path, m, error)) << error;
        return path;
    }
    // Loads the file as the panel would and returns what was printed meanwhile. The two tabs must
    // be ticked beforehand.
    std::string loadInto(ControllerBaseRegisterCreationTool* controller, const std::string& path)
    {
        ::testing::internal::CaptureStdout();
        controller->loadRegister(path);
        return ::testing::internal::GetCapturedStdout();
    }

    fs::path folder;
    std::unique_ptr<TickingWindow> window;
    // Owned here as raw pointers and deleted in TearDown() once the window is gone.
    std::vector<felnAcquisitionAbstract*> acquisitions;
    std::vector<std::shared_ptr<FakePairModule>> madePairs;
    RegisteredPairFactory::StructuralMaker previousStructural;
    RegisteredPairFactory::DiffusionMaker previousDiffusion;
};
} // namespace

TEST_F(RegisterCreation, OneToolOnExplorationAndOneControllerPerModule)
{
    auto a = openStructural();
    auto b = openStructural();
    auto d = openDiffusion();
    ASSERT_NE(tool(), nullptr);
    EXPECT_EQ(window->tools.size(), 2u) << "the work-session tool and the one register tool";
    ASSERT_NE(controllerOf(a), nullptr);
    ASSERT_NE(controllerOf(b), nullptr);
    ASSERT_NE(controllerOf(d), nullptr);
    EXPECT_NE(dynamic_cast<ControllerDiffusionRegisterCreationToolTab*>(controllerOf(d)), nullptr);
    // The last tab opened is current: its controller is shown, Save off.
    EXPECT_EQ(tool()->getController(), controllerOf(d));
    EXPECT_EQ(tool()->buttons, "RL...");
    window->setCurrentVisualizationTab(0);
    EXPECT_EQ(tool()->getController(), controllerOf(a));
}

// The reference is the earliest tick still standing, not the lowest tab. Ticking 1 and then 0
// keeps 1 as the reference; unticking 1 moves 0 up. Floating picking is on only while two tabs are
// ticked, and with no tick left the tool falls back to the current tab's controller.
TEST_F(RegisterCreation, TicksSelectTheReferenceAndItsControllerIsShownOnEveryTab)
{
    auto a = openStructural();
    auto b = openStructural();
    auto c = openStructural();
    struct Step
    {
        unsigned short tab;
        bool on;
        int reference;            // index of the tab whose module is the reference, -1 none
        ControllerBaseRegisterCreationTool* shown; // controller the tool shows afterwards
        const char* buttons;      // of the shown controller
    };
    // Tab 2 (c) is current throughout.
    const Step steps[] = {
        {1, true, 1, controllerOf(b), "RL.r."},
        {0, true, 1, controllerOf(b), "RL.rf"},
        {1, false, 0, controllerOf(a), "RL.r."},
        {2, true, 0, controllerOf(a), "RL.rf"},
        {0, false, 2, controllerOf(c), "RL.r."},
        {2, false, -1, controllerOf(c), "RL..."},
    };
    for (const Step& step : steps)
    {
        window->tick(step.tab, step.on);
        const std::string at = "after ticking " + std::to_string(step.tab) + (step.on ? " on" : " off");
        EXPECT_EQ(controllerOf(a)->getReferenceTab(), step.reference) << at;
        EXPECT_EQ(tool()->getController(), step.shown) << at;
        EXPECT_EQ(tool()->buttons, step.buttons) << at;
        // Only the controller whose own tab is the reference may be fixed. After the last step the
        // reference is -1, which matches no open tab, so none may be.
        for (auto* controller : {controllerOf(a), controllerOf(b), controllerOf(c)})
        {
            const short own = window->getVisualizationTabIndexOf(controller->getOwnTab());
            EXPECT_EQ(controller->isFixed(), step.reference == own) << at;
        }
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(RegisterCreation, RequestsThatCannotBeServedSayWhyAndChangeNothing)
{
    auto a = openStructural();
    auto b = openStructural();
    window->tick(0, true);
    controllerOf(a)->createNewRegister();
    EXPECT_EQ(messages().back(), "You have to check on 2 tabs to start the Registry.");
    window->tick(1, true);
    loadInto(controllerOf(a), (folder / "missing.reg").string());
    EXPECT_NE(messages().back().find("missing.reg can not be opened"), std::string::npos) << messages().back();
    // Only two rows follow the heading, so the file opens but cannot be parsed, unlike the missing
    // one above.
    std::ofstream(folder / "bad.reg") << "matrix \n1 0 0 0 \n0 1 0 0 \n";
    loadInto(controllerOf(a), (folder / "bad.reg").string());
    EXPECT_NE(messages().back().find("is not a valid register file"), std::string::npos) << messages().back();
    EXPECT_TRUE(madePairs.empty());
    EXPECT_TRUE(controllerOf(a)->getPairIds().empty());
    EXPECT_EQ(window->ticked, (std::vector<unsigned short>{0, 1})) << "the selection stays";
    // A failed load does not leave the next Register reading a file.
    for (int i = 0; i < 4; ++i)
        openStructural();
    // Tabs 0 and 1 are still ticked and six tabs are now open, so the request gets past the tick
    // check and stops at the tab limit. Had the failed load left its file pending, the last
    // message would concern the file instead.
    controllerOf(a)->createNewRegister();
    EXPECT_EQ(messages().back(), "Max number of visualization tabs was reached: at most 6 tabs can be registered; "
                                 "tabs cannot be closed, so no further pair can be opened in this session.");
    EXPECT_EQ(window->getModuleManager()->getSize(), 6) << "no pair was added";
    (void)b;
}

TEST_F(RegisterCreation, ALoadedRegisterOpensThePairWhichOffersSaveOnItsTab)
{
    auto a = openStructural();
    auto b = openStructural();
    window->tick(0, true);
    window->tick(1, true);
    auto* controller = controllerOf(a);
    loadInto(controller, writeRegister("in.reg", 7.5f));
    ASSERT_EQ(madePairs.size(), 1u);
    const auto& pair = madePairs[0];
    EXPECT_EQ(pair->reference, a) << "the first ticked tab is the reference";
    EXPECT_EQ(pair->floating, b);
    // Row 0, column 3 is the translation along x, the 7.5 written to the file.
    EXPECT_EQ(pair->registers->getRegistrationMatrix(pair->id)[0][3], 7.5f);
    EXPECT_EQ(pair->registers->getRegisters()[0].reference, a->getAcquisition());
    EXPECT_EQ(pair->registers->getRegisters()[0].floating, b->getAcquisition());
    // Everything unticked, no landmark marked, the fixed place given back;
    // the pair's tab is current and offers Save only.
    EXPECT_TRUE(window->ticked.empty());
    EXPECT_FALSE(controller->isFixed());
    EXPECT_FALSE(controller->isReferenceLandmarkPickingFinished());
    EXPECT_EQ(window->getCurrentVisualizationTab(), pair->getVisualizationTab());
    EXPECT_EQ(tool()->getController(), controller);
    EXPECT_EQ(tool()->buttons, "..S..");
    // Saving goes by the current tab: here that is the pair's, so its register is written although
    // the controller belongs to the reference module.
    controller->SaveRegister((folder / "out.reg").string());
    RegisterMatrices saved;
    std::string error;
    ASSERT_TRUE(RegisterFile::read((folder / "out.reg").string(), saved, error)) << error;
    EXPECT_EQ(saved.matrix[3], 7.5f);
    // Save off again on the module's own tab; a save there does nothing.
    window->setCurrentVisualizationTab(0);
    EXPECT_EQ(tool()->buttons, "RL...");
    controller->SaveRegister((folder / "never.reg").string());
    EXPECT_FALSE(fs::exists(folder / "never.reg"));
    // A second pair of the same modules gets the next id; both are kept.
    window->tick(0, true);
    window->tick(1, true);
    loadInto(controller, writeRegister("again.reg", -1.0f));
    ASSERT_EQ(madePairs.size(), 2u);
    EXPECT_EQ(controller->getPairIds(), (std::vector<unsigned short>{0, 1}));
    EXPECT_EQ(madePairs[0]->registers->getRegistrationMatrix(0)[0][3], 7.5f);
    EXPECT_EQ(madePairs[1]->registers->getRegistrationMatrix(1)[0][3], -1.0f);
    // A save that cannot be written says so.
    controller->SaveRegister((folder / "none" / "x.reg").string());
    EXPECT_NE(messages().back().find("can not be written"), std::string::npos);
}

TEST_F(RegisterCreation, ADiffusionFloatingCandidateIsRefusedAtOnce)
{
    auto a = openStructural("CT");
    auto d = openDiffusion();
    window->tick(0, true);
    window->tick(1, true);
    // Comparing the whole list also checks that the refusal is shown once and not repeated.
    // Ticking alone raises it, with no button pressed.
    EXPECT_EQ(messages(),
              std::vector<std::string>{"This modality can not be used as the floating one when CT is the reference one!"});
    EXPECT_FALSE(controllerOf(a)->isRegisterUIEnabled());
    EXPECT_FALSE(controllerOf(a)->isLoadRegisterUIEnabled());
    EXPECT_FALSE(controllerOf(a)->isFloatingLandmarkPickingEnabled());
    // Picking on the reference stays on, as only the floating candidate is at fault.
    EXPECT_EQ(tool()->buttons, "...r.");
    // Unticking the candidate gives the buttons back.
    window->tick(1, false);
    EXPECT_EQ(tool()->buttons, "RL.r.");
    (void)d;
}

TEST_F(RegisterCreation, ADiffusionReferenceRegistersVolumeZeroAgainstAStructuralVolume)
{
    auto d = openDiffusion();
    auto b = openStructural();
    auto* series = d->getAcquisition();
    window->tick(0, true);
    window->tick(1, true);
    EXPECT_TRUE(messages().empty());
    auto* controller = controllerOf(d);
    EXPECT_TRUE(controller->isFixed());
    // The structural 1 mm voxels are half a voxel of the series' 2 mm.
    loadInto(controller, writeRegister("in.reg", 2.0f, 0.5f));
    ASSERT_EQ(madePairs.size(), 1u);
    EXPECT_EQ(madePairs[0]->reference, d);
    const auto& record = madePairs[0]->registers->getRegisters()[0];
    ASSERT_NE(record.reference, nullptr);
    // The record must hold a single three-dimensional acquisition and not the series itself. Both
    // pointers are cast to their common base so that they can be compared; the size and spacing
    // below must match the series' grid.
    EXPECT_NE(static_cast<felnAcquisitionAbstract*>(record.reference), static_cast<felnAcquisitionAbstract*>(series));
    EXPECT_EQ(record.reference->getDimensions(0), 4);
    EXPECT_EQ(record.reference->getPixelSpacing(2), 2.0);
    EXPECT_EQ(record.floating, b->getAcquisition());
}

TEST_F(RegisterCreation, WithoutPairModulesTheRegisterIsKeptAndTheUserIsTold)
{
    // Empties the slot as if no pair module were installed; TearDown() puts the earlier maker
    // back. The load still counts as done, so the ticks are cleared even though no tab is added.
    RegisteredPairFactory::structural() = nullptr;
    auto a = openStructural();
    openStructural();
    window->tick(0, true);
    window->tick(1, true);
    loadInto(controllerOf(a), writeRegister("in.reg", 1.0f));
    EXPECT_EQ(messages().back(), "The register was made, but registered pairs can not be shown in this version.");
    EXPECT_TRUE(window->ticked.empty());
    EXPECT_EQ(window->getModuleManager()->getSize(), 2) << "no pair was added";
}

TEST_F(RegisterCreation, AClosedTickedTabLeavesNoStaleSelection)
{
    auto a = openStructural();
    auto b = openStructural();
    auto c = openStructural();
    window->tick(1, true);
    window->tick(2, true);
    // Tab 1 goes while ticked; the window drops its tick without a report
    // and tab 2 becomes tab 1.
    window->ticked = {1};
    window->visualizationTabClosed(1);
    // Drops the test's own hold on the closed module, so the test does not keep it alive for the
    // steps that follow.
    b.reset();
    // The list becomes {1, 0}: c was ticked first and is the reference, a the floating one. A
    // selection still kept from before the closing would name b or the old tab 2.
    window->tick(0, true);
    // Reference c (now tab 1), floating a (tab 0).
    loadInto(controllerOf(c), writeRegister("in.reg", 3.0f));
    ASSERT_EQ(madePairs.size(), 1u);
    EXPECT_EQ(madePairs[0]->reference, c);
    EXPECT_EQ(madePairs[0]->floating, a);
}

TEST_F(RegisterCreation, ADiffusionReferenceShowingAColourMapSaysWhyRegisterCannotRun)
{
    auto d = openDiffusion();
    openStructural();
    window->tick(0, true);
    window->tick(1, true);
    auto* renderer =
        dynamic_cast<VisSubModuleBaseVolumeRenderer*>(d->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(renderer->getModelVolume(), nullptr);
    // Three colour values for each of the 4 * 4 * 4 = 64 voxels. The array form of shared_ptr
    // frees them with delete[].
    std::shared_ptr<float[]> rgb(new float[3 * 64]);
    std::fill(rgb.get(), rgb.get() + 3 * 64, 0.5f);
    renderer->getModelVolume()->setRGBVolumeData(rgb);
    ::testing::internal::CaptureStdout();
    controllerOf(d)->createNewRegister();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("There is a bug mixing the interpretation of raw and rendered data"), std::string::npos);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(messages().empty());
    EXPECT_NE(messages().back().find("colour map"), std::string::npos) << messages().back();
    EXPECT_TRUE(madePairs.empty());
    EXPECT_EQ(window->ticked.size(), 2u);
}

TEST_F(RegisterCreation, WithoutACursorTheLandmarkButtonsSayWhy)
{
    auto a = openStructural();
    openStructural();
    // The finder is shared by the process and TearDown() does not restore it. It is put back
    // before the checks, and no fatal assertion stands in between that could leave it empty for
    // later tests.
    const LandmarkCursor::Finder previous = LandmarkCursor::finder();
    LandmarkCursor::finder() = nullptr;
    window->tick(0, true);
    window->tick(1, true);
    // The reference is tab 0, so starting on tab 1 would reveal a switch made for the reference
    // pick.
    window->setCurrentVisualizationTab(1);
    controllerOf(a)->pickReferenceLandmark();
    controllerOf(a)->pickFloatingLandmark();
    LandmarkCursor::finder() = previous;
    // One identical message for each of the two pick requests.
    EXPECT_EQ(messages(), std::vector<std::string>(2, "Landmark picking needs the cursor of the tab, which this version "
                                                      "does not have."));
    EXPECT_FALSE(controllerOf(a)->getLandmarkHandler()->isPickingReference());
    EXPECT_FALSE(controllerOf(a)->getLandmarkHandler()->isPickingFloating());
    EXPECT_EQ(window->getCurrentVisualizationTab(), window->tab(1)) << "no tab change for a pick that cannot start";
}
