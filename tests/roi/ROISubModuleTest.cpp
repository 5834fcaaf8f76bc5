// The ROI feature inside a diffusion module driven through a window without
// Qt widgets: the sub-module's wiring, the ROI controller of the
// tractography tab, right-button strokes on a view, the edition's effect on
// the tabs and the cursor, the regions handed to the DTI model, the bundle
// events and the files.

#include "tests/dti/DTITestSupport.h"
#include "tests/dti/DiffusionTabSupport.h"
#include "tests/modules/framework/FakeWindow.h"
#include "tests/roi/ROITestSupport.h"

#include "acquisitions/filemanager/FileManagerModule.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "modules/visualization/submodules/dti/controllers/ToolTractography.h"
#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "modules/visualization/submodules/roi/controllers/ControllerROIToolTab.h"
#include "modules/visualization/submodules/roi/controllers/EventHandlersROI.h"
#include "modules/visualization/submodules/roi/drawing/Controller2DViewROI.h"
#include "modules/visualization/submodules/roi/drawing/ROIRenderer2D.h"
#include "modules/visualization/submodules/roi/submodule/VisSubModuleROI.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/tractography/FiberCluster.h"
#include "modules/visualization/submodules/tractography/FiberClusterSet.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "renderer/MouseEvent.h"
#include "renderer/RenderingSurfaceSet.h"
#include "renderer/felnAbstractRender.h"
#include "shell/core/StateManager.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using feln_test::FakeWindow;
using namespace dtitest;

namespace
{
// Takes the place of the tab's tool so that it can be linked to the ROI controller without
// widgets. Only updateTractography() is counted, and tests compare the count before and after an
// action instead of expecting an exact number.
class RecordingToolTractography : public ToolTractography
{
public:
    void updateComponents() override {}
    void updateTractography() override { ++refreshes; }
    void updateTractographyEnabled() override {}
    int refreshes = 0;
};

/// Records the tab blocking and answers the question boxes as told.
class ROIWindow : public FakeWindow
{
public:
    // Only the title is kept, not the text. The default answer, false, stands for No, so a test
    // that wants a question accepted has to set it first.
    bool showQuestionMessageBox(std::string title, std::string) override
    {
        questions.push_back(title);
        return answer;
    }
    // Both calls write to one list, so a test sees their order as well as their number; "on" means
    // blocked.
    void blockToolTabs(bool block) override { blocks.push_back(block ? "tools on" : "tools off"); }
    void blockVisualizationTabs(bool block) override { blocks.push_back(block ? "tabs on" : "tabs off"); }
    bool answer = false;
    std::vector<std::string> questions;
    std::vector<std::string> blocks;
};

// Compares addresses only and does not look into the controller, so the question can still be
// asked with a pointer kept from before the module was closed.
bool attached(RenderingSurface* surface, ControllerRenderingSurface* controller)
{
    const auto list = surface->getControllers();
    return std::find(list.begin(), list.end(), controller) != list.end();
}

// Opens one diffusion module per test in a window of its own and keeps direct pointers to what the
// tests drive: the ROI model and controller, the DTI model and the views. Tests act through these
// or through mouse events, and read the results from the models, the window's lists and
// trackerLog.
struct ROITab : ::testing::Test
{
    void SetUp() override
    {
        // The start-up plugins are a process-wide list: they are registered before init() and the
        // list is emptied afterwards, so that it does not carry over into other tests.
        registerStartupPlugins();
        window = std::make_unique<ROIWindow>();
        // Replaces the real tool under its own name; findTool() later returns this recording one.
        window->toolMakers["ToolTractography"] = [] { return new RecordingToolTractography(); };
        {
            Quiet quiet;
            window->init();
        }
        ModuleManager::setStartupPlugins({});
        auto fileManager = std::dynamic_pointer_cast<FileManagerModule>(
            window->getModuleManager()->getModule(std::string("FileManagerModule")));
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use these
        // pointers without checking them again.
        ASSERT_TRUE(fileManager);
        set = fileManager->getModelAcquisitionSet();
        module = open(series);
        ASSERT_TRUE(module);
        roi = dynamic_cast<VisSubModuleROIBase*>(module->getVisSubModule("VisSubModuleROI"));
        ASSERT_NE(roi, nullptr);
        auto* dti = dynamic_cast<VisSubModuleDTIBase*>(module->getVisSubModule("VisSubModuleDTI"));
        ASSERT_NE(dti, nullptr);
        modelDTI = dti->getModelDTI();
        // The fake trackers are put in place before a test adds a bundle, so what would be tracked
        // is recorded in trackerLog.
        modelDTI->setTrackerFactory(fakeTrackers(trackerLog));
        model = roi->getModelROI();
        controller = roi->getControllerROIToolTab();
        views = module->getRenderingSurfaceSet();
    }

    std::shared_ptr<DiffusionAcquisitionModule> open(const tensortest::SyntheticSeries& s)
    {
        // release() ends the unique pointer's ownership, and the raw pointer is handed on to
        // openDiffusionModule(). The patient id has to be set before that call, since the ROI
        // model takes it over with the acquisition.
        felnDiffAcquisition* acquisition = s.acquisition().release();
        acquisition->setPatientID("ROI-PATIENT");
        return dtitest::openDiffusionModule(*window, *set, acquisition);
    }

    /// A bundle to edit, as the tract table adds it.
    void editBundle(const std::string& name)
    {
        // A new bundle goes to index 0 and pushes the earlier ones back, which is why tests read
        // the id of the latest one with getFiberBundleID(0). notify() then passes the change to
        // the observers; without it the ROI side would not learn which bundle is edited.
        modelDTI->addFiberBundle(true, name, true);
        modelDTI->notify(nullptr);
    }

    /// A right-button stroke on the axial view with `moves` moves.
    void stroke(int moves)
    {
        // Only the moves add points, and the release adds the closing one: stroke(5) leaves 6.
        // Each move has a new x, so neighbouring positions differ. The events go straight to the
        // axial controller, so a stroke reaches it even when it is not attached to the surface.
        Controller2DViewROI* axial = roi->getController2DViewROIAxial();
        RenderingSurface* surface = views->getRenderingSurfaceAxial();
        MouseEvent press(10, 10, MouseEvent::RIGHT_BUTTON, MouseEvent::DEFAULT_TYPE);
        axial->mousePressEvent(press, surface);
        for (int i = 0; i < moves; ++i)
        {
            MouseEvent move(10 + i, 12, MouseEvent::RIGHT_BUTTON, MouseEvent::DEFAULT_TYPE);
            axial->mouseMoveEvent(move, surface);
        }
        MouseEvent release(10, 10, MouseEvent::RIGHT_BUTTON, MouseEvent::DEFAULT_TYPE);
        axial->mouseReleaseEvent(release, surface);
    }

    // The argument is a position in the window's log, taken by the caller before the action of
    // interest. rfind() from position 0 tests for the prefix "context:", whose 8 characters are
    // cut off, so "context:3D view" becomes "3D view".
    std::vector<std::string> contextsSince(size_t first) const
    {
        std::vector<std::string> contexts;
        for (size_t i = first; i < window->log.size(); ++i)
            if (window->log[i].rfind("context:", 0) == 0)
                contexts.push_back(window->log[i].substr(8));
        return contexts;
    }

    // The voxel positions and the volume lines used in the tests have to fit these 8 x 6 x 4
    // voxels.
    const tensortest::SyntheticSeries series = smallSeries(8, 6, 4);
    std::unique_ptr<ROIWindow> window;
    std::shared_ptr<ModelAcquisitionSet> set;
    std::shared_ptr<DiffusionAcquisitionModule> module;
    // This and the plain pointers below come from the opened module and are not owned by the
    // fixture; they must not be used once the module is closed.
    VisSubModuleROIBase* roi = nullptr;
    ModelDTI* modelDTI = nullptr;
    ModelROI* model = nullptr;
    ControllerROIToolTab* controller = nullptr;
    RenderingSurfaceSet* views = nullptr;
    TrackerLog trackerLog;
};
} // namespace

TEST_F(ROITab, SubModuleComesAfterTheDTIFeatureAndTakesTheAcquisition)
{
    const auto& subModules = module->getVisSubModules();
    // Gives a sub-module's position in the module's list, found by address. The ROI controller
    // works on the DTI feature's model, so that feature has to come first.
    const auto at = [&](const char* name) {
        return std::find(subModules.begin(), subModules.end(), module->getVisSubModule(name)) - subModules.begin();
    };
    EXPECT_LT(at("VisSubModuleDTI"), at("VisSubModuleROI"));
    EXPECT_EQ(model->getDimensions()[0], 8u);
    EXPECT_EQ(model->getDimensions()[1], 6u);
    EXPECT_EQ(model->getDimensions()[2], 4u);
    EXPECT_EQ(model->getPatientID(), "ROI-PATIENT");
    EXPECT_EQ(controller->getModelDTI(), modelDTI);
    StateManager* features = module->getStateManager();
    EXPECT_TRUE(features->isAdded("ROI"));
    EXPECT_FALSE(features->isActivated("ROI"));
    // One pass per 2D view, in the view's renderer; controllers not attached.
    const std::pair<felnAbstractRender*, ROIRenderer2D*> passes[] = {
        {module->getRendererAxial(), roi->getROIRenderer2DAxial()},
        {module->getRendererCoronal(), roi->getROIRenderer2DCoronal()},
        {module->getRendererSagittal(), roi->getROIRenderer2DSagittal()}};
    for (const auto& [renderer, pass] : passes)
    {
        ASSERT_NE(pass, nullptr);
        const auto list = renderer->getSubRenderers();
        EXPECT_NE(std::find(list.begin(), list.end(), pass), list.end());
        // -1 stands for no edited bundle: none has been added at this point.
        EXPECT_EQ(pass->getCurrentTractID(), -1);
    }
    EXPECT_FALSE(attached(views->getRenderingSurfaceAxial(), roi->getController2DViewROIAxial()));
    auto* tool = window->findTool<RecordingToolTractography>();
    ASSERT_NE(tool, nullptr);
    // The link is checked from both ends, because the tool and the controller each hold a pointer
    // to the other.
    EXPECT_EQ(tool->getROIController(), controller);
    EXPECT_EQ(controller->getTool(), tool);
}

TEST_F(ROITab, DrawingModeAttachesTheViewControllersAndGivesWayToMultiplanar)
{
    Controller2DViewROI* controllers[] = {roi->getController2DViewROIAxial(), roi->getController2DViewROICoronal(),
                                          roi->getController2DViewROISagittal()};
    RenderingSurface* surfaces[] = {views->getRenderingSurfaceAxial(), views->getRenderingSurfaceCoronal(),
                                    views->getRenderingSurfaceSagittal()};
    controller->setFreeDrawROI(true);
    EXPECT_TRUE(controller->getFreeDrawControllerState());
    EXPECT_TRUE(module->getStateManager()->isActivated("ROI"));
    EXPECT_TRUE(roi->getEventHandlerROI()->isActivationFreeDrawROI());
    for (int v = 0; v < 3; ++v)
    {
        EXPECT_TRUE(attached(surfaces[v], controllers[v])) << v;
        EXPECT_TRUE(controllers[v]->isDrawingActive()) << v;
        // The index takes the next surface in the ring axial, coronal, sagittal: a controller must
        // sit on its own view and not on its neighbour's.
        EXPECT_FALSE(attached(surfaces[(v + 1) % 3], controllers[v])) << v;
    }
    auto* tool = window->findTool<RecordingToolTractography>();
    const int refreshes = tool->refreshes;
    // Switching the conflicting feature on elsewhere ends ROI drawing.
    module->getStateManager()->activateFeature("MULTIPLANAR", -1);
    EXPECT_FALSE(controller->getFreeDrawControllerState());
    // The tool did not cause this change, so it has to be refreshed for its display to follow the
    // model.
    EXPECT_GT(tool->refreshes, refreshes);
    for (int v = 0; v < 3; ++v)
    {
        EXPECT_FALSE(attached(surfaces[v], controllers[v])) << v;
        EXPECT_FALSE(controllers[v]->isDrawingActive()) << v;
    }
    controller->setFreeDrawROI(true);
    // The exclusion works both ways: switching drawing on again takes MULTIPLANAR away, as
    // MULTIPLANAR took drawing away before.
    EXPECT_FALSE(module->getStateManager()->isActivated("MULTIPLANAR"));
    controller->setFreeDrawROI(false);
    EXPECT_FALSE(attached(surfaces[0], controllers[0]));
    EXPECT_FALSE(module->getStateManager()->isActivated("ROI"));
}

TEST_F(ROITab, AStrokeOfTooFewMovesLeavesNoRegionAndEndsTheEdition)
{
    editBundle("bundle");
    controller->setFreeDrawROI(true);
    StateManager* features = module->getStateManager();
    ASSERT_TRUE(features->isActivated("MOVABLE_CURSOR"));
    // Creating a region starts an edition: the tabs are blocked, LOCKED_CURSOR is switched on and
    // the view controllers report that they are editing. The end of the edition has to undo all of
    // this, even when the region is thrown away, or the user would be left with blocked tabs.
    const int id = controller->createNewROI(ModelROI::TYPE_SEED, "bundle", modelDTI->getFiberBundleID(0));
    EXPECT_EQ(controller->getROIActivityInformation(), std::vector<bool>{true});
    EXPECT_EQ(window->blocks, (std::vector<std::string>{"tools on", "tabs on"}));
    EXPECT_TRUE(features->isActivated("LOCKED_CURSOR"));
    EXPECT_TRUE(roi->getController2DViewROIAxial()->isEditing());

    // Two moves are too few for an outline, so the release removes the region instead of closing
    // it, and its id is kept as the last removed one.
    stroke(2);
    EXPECT_EQ(model->getNumberOfROIs(), 0u);
    EXPECT_EQ(model->getLastRemovedROIid(), static_cast<std::uint32_t>(id));
    // The list grows over the whole test: the first two entries come from the start of the
    // edition, the last two from its end.
    EXPECT_EQ(window->blocks, (std::vector<std::string>{"tools on", "tabs on", "tools off", "tabs off"}));
    EXPECT_FALSE(features->isActivated("LOCKED_CURSOR"));
    EXPECT_TRUE(features->isActivated("MOVABLE_CURSOR"));
    for (Controller2DViewROI* c : {roi->getController2DViewROIAxial(), roi->getController2DViewROICoronal(),
                                   roi->getController2DViewROISagittal()})
        EXPECT_FALSE(c->isEditing());

    // The next stroke without a new region adds to nothing.
    controller->createNewROI(ModelROI::TYPE_NOT, "bundle", modelDTI->getFiberBundleID(0));
    // The region just created is the active one, so its id can be read from the model instead of
    // from the return value.
    const std::uint32_t other = model->getCurrentActiveROIid();
    stroke(5);
    const std::vector<glm::vec3> kept = model->getROIpoints(other);
    EXPECT_EQ(kept.size(), 6u) << "5 moves and the closing point";
    // The release of the previous stroke closed the outline and ended the edition. This stroke
    // alone would have made 8 points, so any it added would show in the size.
    stroke(7);
    EXPECT_EQ(model->getROIpoints(other).size(), kept.size()) << "a closed outline takes no more points";
}

TEST_F(ROITab, LeftButtonAndStrokesWithoutAnEditionDoNothing)
{
    controller->setFreeDrawROI(true);
    // Drawing mode alone is not enough: without createNewROI() there is no region to draw into,
    // and a stroke must not create one.
    stroke(5);
    EXPECT_EQ(model->getNumberOfROIs(), 0u);
    controller->createNewROI(ModelROI::TYPE_SEED, "b", 0);
    Controller2DViewROI* axial = roi->getController2DViewROIAxial();
    for (int i = 0; i < 5; ++i)
    {
        MouseEvent move(10 + i, 12, MouseEvent::LEFT_BUTTON, MouseEvent::DEFAULT_TYPE);
        axial->mouseMoveEvent(move, views->getRenderingSurfaceAxial());
    }
    // Id 0 is that of the region created above, which confirms that the first stroke used up no
    // id. The plane is still PLANE_NONE, so not even the start of a stroke took place.
    EXPECT_TRUE(model->getROIpoints(0).empty());
    EXPECT_EQ(model->getPlane(0), ModelROI::PLANE_NONE);
}

TEST_F(ROITab, RegionsOfTheEditedBundleReachTheTrackerInTheirOrder)
{
    {
        Quiet quiet;
        // The last checks expect the tracker to have run, so the tensors are computed and
        // announced before a bundle is added.
        ASSERT_TRUE(modelDTI->computeDTI(TensorFitter::LLS));
        modelDTI->notify(nullptr);
    }
    editBundle("bundle");
    const int tract = modelDTI->getFiberBundleID(0);
    // Regions as strokes leave them, one after the other: plane, slice,
    // outline, closed, active.
    auto drawn = [&](ModelROI::roi_type type, std::vector<roitest::Voxel> vertices) {
        // Follows the order of a real stroke: create, set the plane, add the points, close.
        // endROI() returns the event and notify() passes it on; without notify() the model would
        // change but the controller would not hear of it.
        const int id = controller->createNewROI(type, "bundle", tract);
        const auto roiId = static_cast<std::uint32_t>(id);
        model->setPlane(roiId, ModelROI::PLANE_AXIAL);
        for (const auto& v : vertices)
            model->addPoint(roiId, roitest::pointAt(*model, v[0], v[1], v[2], ModelROI::PLANE_AXIAL));
        model->notify(model->endROI(roiId), nullptr);
        return id;
    };
    // 3 x 3 voxels on slice 2, 8 of them on the outline and 1 inside; with three indices each they
    // make the 27 values expected below.
    const int seed = drawn(ModelROI::TYPE_SEED, {{1, 1, 2}, {3, 1, 2}, {3, 3, 2}, {1, 3, 2}});
    const int no = drawn(ModelROI::TYPE_NOT, {{6, 0, 1}, {7, 0, 1}, {7, 1, 1}});
    // A region being drawn while the others change is not voxelised yet.
    const int both = controller->createNewROI(ModelROI::TYPE_AND, "bundle", tract);
    model->setPlane(static_cast<std::uint32_t>(both), ModelROI::PLANE_AXIAL);
    for (const roitest::Voxel& v : std::vector<roitest::Voxel>{{5, 4, 3}, {6, 4, 3}, {6, 5, 3}, {5, 5, 3}})
        model->addPoint(static_cast<std::uint32_t>(both), roitest::pointAt(*model, v[0], v[1], v[2], ModelROI::PLANE_AXIAL));
    // This voxelises the regions again while one is still open: it already has its 4 points, but
    // gets no voxels before endROI().
    controller->setChangeROI(true);
    EXPECT_TRUE(model->getROIbyID(static_cast<std::uint32_t>(both)).voxelIndices.empty());
    // Only the contexts made current after this point count, so those of the set-up and of the
    // first regions cannot satisfy the check at the end.
    const std::size_t logStart = window->log.size();
    model->notify(model->endROI(static_cast<std::uint32_t>(both)), nullptr);
    const int inactive = drawn(ModelROI::TYPE_AND, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    // The region stays in the model but out of the filters, so the tracker sees one AND region,
    // not two.
    controller->setROIactivity(inactive, false);
    // This one carries another tract id too, so it would not count for the bundle even with enough
    // points.
    const int other = controller->createNewROI(ModelROI::TYPE_NOT, "other", tract + 7);
    model->addPoint(static_cast<std::uint32_t>(other), glm::vec3(0.0f));
    model->notify(model->endROI(static_cast<std::uint32_t>(other)), nullptr); // one point: dropped
    controller->setChangeROI(true);

    const ModelDTI::_fiber_tracking_data bundle = modelDTI->getFiberBundleData(0);
    // The bundle's seed list opens with a -1, -1, -1 triple, and the voxels of the seed region
    // follow as x, y, z values.
    std::vector<int> seeds = {-1, -1, -1};
    const std::vector<int> seedVoxels = model->getROIbyID(static_cast<std::uint32_t>(seed)).voxelIndices;
    seeds.insert(seeds.end(), seedVoxels.begin(), seedVoxels.end());
    EXPECT_EQ(bundle.roiSeedVoxels, seeds);
    EXPECT_EQ(seedVoxels.size(), 27u);
    EXPECT_EQ(model->getIndexes_not_concatenation(), model->getROIbyID(static_cast<std::uint32_t>(no)).voxelIndices);
    // With one region of each kind, the entry is the region's voxel count less one: the 3 voxels
    // of the triangle give 2, and the 4 of the 2 x 2 AND square give 3, while trackerLog counts
    // all 4 triples.
    EXPECT_EQ(model->getNumberFilterNOT(), std::vector<int>{2}) << "a triangle of 3 voxels";
    EXPECT_EQ(model->getNumberFilterAND(), std::vector<int>{3});
    EXPECT_EQ(trackerLog.notRegions, 1u);
    EXPECT_EQ(trackerLog.andRegions, 1u);
    EXPECT_EQ(trackerLog.andTriples, 4u);
    EXPECT_GT(trackerLog.runs, 0);
    const std::vector<std::string> contexts = contextsSince(logStart);
    EXPECT_NE(std::find(contexts.begin(), contexts.end(), "3D view"), contexts.end())
        << "the seeds and filters are made with the 3D view's context current";
}

TEST_F(ROITab, BundleChangesReachThePassesAndDeletionRemovesTheBundlesRegionsQuietly)
{
    editBundle("first");
    editBundle("second");
    // The bundle added last stands at index 0 and is the one being edited, so "first" has moved to
    // index 1 and is selected by that index below.
    const int second = modelDTI->getFiberBundleID(0);
    const int first = modelDTI->getFiberBundleID(1);
    EXPECT_EQ(roi->getROIRenderer2DAxial()->getCurrentTractID(), second);
    EXPECT_EQ(roi->getROIRenderer2DSagittal()->getCurrentTractID(), second);
    EXPECT_EQ(model->getCurrentEditableTractID(), second);
    modelDTI->setCurrentFiberBundleEditionIndex(1);
    modelDTI->notify(nullptr);
    EXPECT_EQ(roi->getROIRenderer2DCoronal()->getCurrentTractID(), first);

    controller->createNewROI(ModelROI::TYPE_SEED, "first", first);
    // The region of "second" lies between the two of "first", so a removal that skipped an entry
    // after erasing one would leave a wrong region behind.
    controller->createNewROI(ModelROI::TYPE_AND, "second", second);
    controller->createNewROI(ModelROI::TYPE_NOT, "first", first);
    // The recorder and the run count are taken once the regions exist, so they show the effect of
    // the deletion alone.
    roitest::Recorder recorder(*model);
    const int runs = trackerLog.runs;
    modelDTI->deleteFiberBundleByID(static_cast<int16_t>(first));
    modelDTI->notify(nullptr);
    EXPECT_EQ(controller->getROItractInformation(), std::vector<int>{second});
    EXPECT_EQ(std::count(recorder.seen.begin(), recorder.seen.end(), 16), 0) << "no re-voxelisation";
    EXPECT_EQ(trackerLog.runs, runs);
}

TEST_F(ROITab, SavingCompletesTheExtension)
{
    const std::string base = (std::filesystem::temp_directory_path() / ("feln_roi_save_" + std::to_string(::getpid())))
                                 .string();
    controller->createNewROI(ModelROI::TYPE_SEED, "b", 2);
    struct Case
    {
        std::string given;
        std::string written;
    };
    // The extension is recognised in any mix of cases: ".ROI" and ".RoI" stay as given, and only a
    // name without one gets ".roi" added.
    for (const Case& c : std::vector<Case>{{base, base + ".roi"},
                                           {base + ".ROI", base + ".ROI"},
                                           {base + "_b.RoI", base + "_b.RoI"},
                                           {base + ".roi", base + ".roi"}})
    {
        // The first and the last case write the same file. Removing it before the call makes sure
        // that the header read back comes from this save.
        std::remove(c.written.c_str());
        EXPECT_TRUE(controller->saveROI(2, "b", c.given)) << c.given;
        std::ifstream in(c.written);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, "ROI FILE v2") << c.given;
        std::remove(c.written.c_str());
    }
    EXPECT_FALSE(controller->saveROI(2, "b", "/nonexistent-folder/x"));
    EXPECT_FALSE(controller->getLastError().empty());
}

// A bundle whose fibers cannot be exported keeps its regions from being
// saved; the reason the message box shows is in the user's words, and the
// export's line on standard output still names its class and operation.
TEST_F(ROITab, AnUnsavedBundleTellsTheUserWhyWithoutTheExportsClassName)
{
    auto cluster = std::make_shared<FiberCluster>();
    cluster->setNumFibers(2); // two halves, and no vertices behind them
    auto fibers = std::make_shared<FiberClusterSet>();
    fibers->add(cluster);
    ModelDTI::_fiber_tracking_data record;
    // The id ties this record to the region created below for tract 7. Saving that tract's regions
    // also exports its fibers, and that is the step that fails.
    record.ID = 7;
    record.name = "broken";
    record.fibers = fibers;
    modelDTI->addFiberBundleData(record);
    modelDTI->notify(nullptr);
    controller->createNewROI(ModelROI::TYPE_SEED, "broken", 7);

    const std::string base =
        (std::filesystem::temp_directory_path() / ("feln_roi_unsaved_" + std::to_string(::getpid()))).string();
    // Both streams are captured around this one call, so the texts compared are its own. The
    // export's line goes to standard output, the controller's line to standard error, and
    // getLastError() gives the reason without a class name.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(controller->saveROI(7, "broken", base));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(controller->getLastError(), "The ROI file " + base +
                                              ".roi was not saved: its fibers cannot be written (A cluster holds no "
                                              "vertices to export!). The files that were there are left as they were.");
    EXPECT_NE(out.find("FiberClusterSet::saveFibers -->> A cluster holds no vertices to export!\n"), std::string::npos)
        << out;
    EXPECT_NE(err.find("ControllerROIToolTab::saveROI -->> " + controller->getLastError() + "\n"), std::string::npos)
        << err;
    // When the fibers cannot be written, the region file must not be left on the disk without
    // them.
    EXPECT_FALSE(std::filesystem::exists(base + ".roi"));
}

TEST_F(ROITab, LoadingFillsTheEditedBundleOrRefusesTheFileWithAMessage)
{
    editBundle("loaded");
    const int tract = modelDTI->getFiberBundleID(0);
    ModelROI source;
    // The same size as the fixture's series, so that the unchanged file loads without a question
    // about the volume.
    source.setDataAcquisition(8, 6, 4, 2.0, 2.0, 2.0, "X");
    ModelROI::roi record;
    record.name = "from a file";
    record.plane = ModelROI::PLANE_AXIAL;
    // Tract 5 exists in the file only; after the load the region has to carry the id of the edited
    // bundle instead.
    record.tractId = 5;
    for (const roitest::Voxel& v : std::vector<roitest::Voxel>{{1, 1, 1}, {4, 1, 1}, {4, 4, 1}})
        record.points.push_back(roitest::pointAt(source, v[0], v[1], v[2], ModelROI::PLANE_AXIAL));
    source.addROI(record);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("feln_roi_load_" + std::to_string(::getpid()) + ".roi")).string();
    ASSERT_TRUE(source.save_v2(5, "file bundle", path));
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    std::remove(path.c_str());

    auto* tool = window->findTool<RecordingToolTractography>();
    const int refreshes = tool->refreshes;
    std::vector<std::string> broken = lines;
    broken[2] = "VOLUME_DIMENSION 8 six 4";
    EXPECT_FALSE(controller->loadROI(broken));
    EXPECT_EQ(model->getNumberOfROIs(), 0u);
    ASSERT_FALSE(window->messageBoxes.empty());
    EXPECT_EQ(window->messageBoxes.back().first, "ROI File");
    EXPECT_NE(window->messageBoxes.back().second.find("line 3"), std::string::npos) << window->messageBoxes.back().second;

    // Another volume's file: the user is asked; No loads nothing.
    std::vector<std::string> elsewhere = lines;
    // Well formed, but one voxel wider than the open volume, so this text leads to the question
    // and not to the error message.
    elsewhere[2] = "VOLUME_DIMENSION 9 6 4";
    window->answer = false;
    EXPECT_FALSE(controller->loadROI(elsewhere));
    EXPECT_EQ(window->questions, std::vector<std::string>{"Wrong Volume Dimension"});
    EXPECT_EQ(model->getNumberOfROIs(), 0u);

    EXPECT_TRUE(controller->loadROI(lines));
    EXPECT_GT(tool->refreshes, refreshes);
    ASSERT_EQ(model->getNumberOfROIs(), 1u);
    const ModelROI::roi loaded = model->getROIbyIndex(0);
    EXPECT_EQ(loaded.name, "from a file");
    EXPECT_EQ(loaded.tractId, tract);
    // Regions from a version two file come in active, so they are voxelised at once and the bundle
    // gets its seeds without a further call.
    EXPECT_TRUE(loaded.active);
    EXPECT_EQ(loaded.slice, 2u);
    EXPECT_EQ(module->getVisSubModule("VisSubModule2D3DSlicing") != nullptr, true);
    // Loaded regions of the edited bundle are voxelised and reach the bundle.
    EXPECT_FALSE(modelDTI->getFiberBundleData(0).roiSeedVoxels.empty());
}

TEST_F(ROITab, ClosingTheTabDetachesTheViewControllersAndUnbindsTheTool)
{
    window->setCurrentVisualizationTab(0);
    controller->setFreeDrawROI(true);
    RenderingSurface* axial = views->getRenderingSurfaceAxial();
    ASSERT_EQ(axial->getControllers().size() > 0, true);
    auto* tool = window->findTool<RecordingToolTractography>();
    // Kept for a comparison after the module is gone; it is not dereferenced there.
    ControllerRenderingSurface* drawing = roi->getController2DViewROIAxial();
    ASSERT_TRUE(attached(axial, drawing));
    // Gives up the fixture's share, so that closing the tab can end the module. The pointers roi,
    // controller, model and modelDTI must not be used from here on.
    module.reset();
    {
        Quiet quiet;
        window->visualizationTabClosed(0);
    }
    // The views belong to the tab, which the fake window keeps.
    EXPECT_FALSE(attached(axial, drawing));
    // The tool outlives the module, so a controller left in it would be a pointer to a deleted
    // object.
    EXPECT_EQ(tool->getROIController(), nullptr);
}
