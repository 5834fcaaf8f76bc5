// The DTI sub-module inside a diffusion module driven through a window
// without Qt widgets: what the menu tools get, what the observers hand to the
// volume model and the DTI passes, and which view's context is current when.

#include "tests/dti/DTITestSupport.h"
#include "tests/dti/DiffusionTabSupport.h"
#include "tests/modules/framework/FakeWindow.h"

#include "acquisitions/filemanager/FileManagerModule.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTIToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ToolDTI.h"
#include "modules/visualization/submodules/dti/controllers/ToolTractography.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTIStatisticsToolTab.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/renderer/Renderer2DDTIData.h"
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/RenderingSurfaceSet.h"
#include "renderer/felnAbstractRender.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include <algorithm>

using feln_test::FakeWindow;
using namespace dtitest;

namespace
{
class RecordingToolDTI : public ToolDTI
{
public:
    void updateDTI() override { ++refreshes; }
    void updateDTIEnabled() override {}
    int refreshes = 0;
};

// Counterpart for the tractography tool. It holds two controllers, one for tractography and one
// for statistics, and both are compared with those of the sub-module.
class RecordingToolTractography : public ToolTractography
{
public:
    void updateComponents() override {}
    void updateTractography() override {}
    void updateTractographyEnabled() override {}
};

// Fixture with a fresh window for each test. The acquisition set is declared after the window, so
// the fixture drops its reference to the set before the window is destroyed.
struct DiffusionTab : ::testing::Test
{
    void SetUp() override
    {
        // The plugins have to be registered before init(), because the file manager module is
        // looked up in the initialised window. The list is static state of ModuleManager and would
        // outlive this window, so it is emptied again once init() has run.
        registerStartupPlugins();
        window = std::make_unique<FakeWindow>();
        // The makers are keyed by the tool names that the sub-module asks for. They must be in
        // place before a diffusion module is opened, since that is when the tools are requested.
        window->toolMakers["ToolDTI"] = [] { return new RecordingToolDTI(); };
        window->toolMakers["ToolTractography"] = [] { return new RecordingToolTractography(); };
        {
            Quiet quiet;
            window->init();
        }
        ModuleManager::setStartupPlugins({});
        auto fileManager = std::dynamic_pointer_cast<FileManagerModule>(
            window->getModuleManager()->getModule(std::string("FileManagerModule")));
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can use the
        // set without checking it.
        ASSERT_TRUE(fileManager);
        set = fileManager->getModelAcquisitionSet();
    }

    /// Opens a diffusion module on a copy of the series.
    std::shared_ptr<DiffusionAcquisitionModule> open(const tensortest::SyntheticSeries& series)
    {
        // release() gives up ownership of the new acquisition, so it must be passed on exactly
        // once. The series itself may be a temporary: several tests pass smallSeries() directly
        // and it is gone when this call returns.
        return dtitest::openDiffusionModule(*window, *set, series.acquisition().release());
    }

    // Yields null both when the module has no sub-module of that name and when it has another
    // type.
    static VisSubModuleDTIBase* dtiOf(VisualizationModule& module)
    {
        return dynamic_cast<VisSubModuleDTIBase*>(module.getVisSubModule("VisSubModuleDTI"));
    }

    static ModelVolume* volumeOf(VisualizationModule& module)
    {
        auto* renderer =
            dynamic_cast<VisSubModuleBaseVolumeRenderer*>(module.getVisSubModule("VisSubModuleBaseVolumeRenderer"));
        return renderer != nullptr ? renderer->getModelVolume() : nullptr;
    }

    // Lists the views whose context was made current from log entry `first` on, in order. Callers
    // store log.size() just before the action they examine. An entry "context:3D view" passes the
    // prefix test, and dropping its first 8 characters leaves "3D view"; other log entries are
    // skipped.
    std::vector<std::string> contextsSince(size_t first) const
    {
        std::vector<std::string> contexts;
        for (size_t i = first; i < window->log.size(); ++i)
            if (window->log[i].rfind("context:", 0) == 0)
                contexts.push_back(window->log[i].substr(8));
        return contexts;
    }

    std::unique_ptr<FakeWindow> window;
    std::shared_ptr<ModelAcquisitionSet> set;
};
} // namespace

TEST_F(DiffusionTab, SubModuleBuildsTheFeatureAfterTheVolumeRenderer)
{
    const tensortest::SyntheticSeries series = smallSeries();
    auto module = open(series);
    ASSERT_TRUE(module);
    VisSubModuleDTIBase* dti = dtiOf(*module);
    ASSERT_NE(dti, nullptr);
    const auto& subModules = module->getVisSubModules();
    // Position of a sub-module in the module's list. A name that is not found gives the list's
    // size, so a missing volume renderer or slicing fails the comparisons below instead of passing
    // as "earlier". The DTI sub-module was already checked for null.
    const auto at = [&](const char* name) {
        return std::find(subModules.begin(), subModules.end(), module->getVisSubModule(name)) - subModules.begin();
    };
    EXPECT_LT(at("VisSubModuleBaseVolumeRenderer"), at("VisSubModuleDTI"));
    EXPECT_LT(at("VisSubModule2D3DSlicing"), at("VisSubModuleDTI"));

    ModelDTI* model = dti->getModelDTI();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getAcquisition(), module->getAcquisition());
    EXPECT_NE(dti->getModelUIStateDTI(), nullptr);
    ASSERT_NE(dti->getRendererDTIData(), nullptr);
    EXPECT_EQ(dti->getRenderer2DDTIDataAxial()->getView(), Renderer2DDTIData::AXIAL);
    EXPECT_EQ(dti->getRenderer2DDTIDataCoronal()->getView(), Renderer2DDTIData::CORONAL);
    EXPECT_EQ(dti->getRenderer2DDTIDataSagittal()->getView(), Renderer2DDTIData::SAGITTAL);
    // Creating a pass is not enough: it also has to be in the sub-renderer list of its view. The
    // 3D and axial views are checked for this.
    const auto& passes3D = module->getRenderer3D()->getSubRenderers();
    EXPECT_NE(std::find(passes3D.begin(), passes3D.end(), dti->getRendererDTIData()), passes3D.end());
    const auto& passesAxial = module->getRendererAxial()->getSubRenderers();
    EXPECT_NE(std::find(passesAxial.begin(), passesAxial.end(), dti->getRenderer2DDTIDataAxial()), passesAxial.end());

    auto* toolDTI = window->findTool<RecordingToolDTI>();
    auto* toolTracts = window->findTool<RecordingToolTractography>();
    ASSERT_NE(toolDTI, nullptr);
    ASSERT_NE(toolTracts, nullptr);
    // The tools are shared by the tabs and serve the current one, so the tab is selected before
    // their controllers are compared.
    window->setCurrentVisualizationTab(0);
    EXPECT_EQ(toolDTI->getController(), dti->getControllerDTIToolTab());
    EXPECT_EQ(toolTracts->getTractographyController(), dti->getControllerDTITractographyToolTab());
    ASSERT_NE(dti->getControllerDTIStatisticsToolTab(), nullptr);
    EXPECT_EQ(toolTracts->getStatisticsController(), dti->getControllerDTIStatisticsToolTab());
    // The link has to hold in both directions: the tool knows the statistics controller, and the
    // controller knows the tool.
    EXPECT_EQ(dti->getControllerDTIStatisticsToolTab()->getTool(), toolTracts);

    // A second diffusion module reuses both tools.
    auto second = open(smallSeries(3, 3, 2));
    ASSERT_TRUE(second);
    EXPECT_EQ(window->tools.size(), 3u) << "work session, DTI and tractography tools only";
}

// FA, colour-coded FA and MD replace the shown volume while the scalar-map
// volume is on; a new estimation shows the new field's map at once.
TEST_F(DiffusionTab, ScalarMapsReachTheVolumeModel)
{
    const tensortest::SyntheticSeries series = smallSeries();
    auto module = open(series);
    ASSERT_TRUE(module);
    VisSubModuleDTIBase* dti = dtiOf(*module);
    ModelVolume* volume = volumeOf(*module);
    ASSERT_NE(volume, nullptr);
    ControllerDTIToolTab* controller = dti->getControllerDTIToolTab();
    // Remembered so that the checks below can show that neither the estimation alone nor the
    // volume switch alone replaces the displayed volume.
    const auto shownBefore = volume->getVolumeType();

    {
        // The braces matter: Quiet ends its capture at the closing one. Without them the messages
        // of failing checks would be swallowed, and the next Quiet would start a second capture
        // while the first is still open, which GoogleTest does not allow.
        Quiet quiet;
        controller->computeTensor(1);
    }
    // This pointer is used to the end of the test, also after the second estimation, so it relies
    // on the model refitting the same DTI object instead of replacing it.
    const DTI* field = dti->getModelDTI()->getDTI();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(dti->getRendererDTIData()->getDTI(), field);
    EXPECT_EQ(dti->getRenderer2DDTIDataAxial()->getDTI(), field);
    EXPECT_EQ(dti->getRenderer2DDTIDataSagittal()->getDTI(), field);
    EXPECT_TRUE(dti->getModelUIStateDTI()->isFiberRenderingActivated()) << "a new field switches fiber drawing on";
    EXPECT_TRUE(dti->getRendererDTIData()->isTractographyRenderingEnabled());
    EXPECT_EQ(volume->getVolumeType(), shownBefore) << "no map before the volume is switched on";

    controller->setScalarIndexVolumeRenderingActivated(true);
    EXPECT_EQ(volume->getVolumeType(), shownBefore) << "mode 0 shows nothing";

    // Entries are 1 for FA, 2 for colour-coded FA and 3 for MD. The order makes each step change
    // something different: 3 to 1 only the interpolation, 1 to 2 only the volume type, 2 to 3
    // both. Ending on 3 also leaves MD shown for the check after the loop.
    const struct
    {
        uint16_t entry;
        int type;
        ModelVolume::SampleInterpolation interpolation;
    } maps[] = {{3, ModelVolume::GRAYSCALE_FLOAT, ModelVolume::LINEAR},
                {1, ModelVolume::GRAYSCALE_FLOAT, ModelVolume::NEAREST},
                {2, ModelVolume::RGB_FLOAT, ModelVolume::NEAREST},
                {3, ModelVolume::GRAYSCALE_FLOAT, ModelVolume::LINEAR}};
    for (const auto& map : maps)
    {
        SCOPED_TRACE(int(map.entry));
        controller->computeScalarIndex(map.entry);
        EXPECT_EQ(volume->getVolumeType(), map.type);
        EXPECT_EQ(volume->getSampleInterpolation(), map.interpolation);
    }
    // MD divided by its largest value.
    auto md = volume->getGrayscaleVolumeDataFloat();
    ASSERT_TRUE(md);
    // The expected scale is computed from the field itself. Both halves of the series have the
    // eigenvalues 1.7e-3, 0.3e-3 and 0.3e-3, merely rotated, so the mean is about 0.77e-3
    // throughout and the normalised value comes out close to 1.
    float largest = 0.0f;
    for (uint32_t i = 0; i < field->getVoxelCount(); ++i)
        largest = std::max(largest, field->getMeanDiffusivity(i));
    EXPECT_NEAR(*md->at(0), field->getMeanDiffusivity(0) / largest, 1e-6f);

    controller->computeScalarIndex(1);
    auto fa = volume->getGrayscaleVolumeDataFloat();
    ASSERT_TRUE(fa);
    // Compares pointers, not values: the volume model has to show the field's own FA map, not a
    // copy. The loop below then checks the contents voxel by voxel and stops at the first
    // mismatch.
    EXPECT_EQ(fa, field->getFractionalAnisotropy());
    for (uint32_t i = 0; i < field->getVoxelCount(); ++i)
        ASSERT_FLOAT_EQ(*fa->at(i), field->getFractionalAnisotropy(i)) << i;

    // Another estimator: its own FA is shown without touching the map choice.
    {
        Quiet quiet;
        // Algorithm 3 is IWLLS, while 1 above was LLS. No computeScalarIndex() call follows, so a
        // changed map can only come from the estimation itself.
        controller->computeTensor(3);
    }
    EXPECT_EQ(controller->getCurrentTensorEstimationAlgortithm(), 3);
    auto refreshed = volume->getGrayscaleVolumeDataFloat();
    // Again a comparison of pointers, so it does not depend on the two estimators giving different
    // numbers for this simple series.
    EXPECT_NE(refreshed, fa) << "the map was pushed again";
    EXPECT_EQ(refreshed, field->getFractionalAnisotropy());

    // A refused estimation keeps the shown map and tells the user.
    dti->getModelDTI()->setAcquisition(nullptr);
    {
        Quiet quiet;
        controller->computeTensor(1);
    }
    EXPECT_EQ(volume->getGrayscaleVolumeDataFloat(), refreshed);
    // Fatal because back() on an empty vector is undefined. Each entry is a pair of title and
    // text, and the text is only searched for the reason, so other wording around it does not
    // matter.
    ASSERT_FALSE(window->messageBoxes.empty());
    EXPECT_EQ(window->messageBoxes.back().first, "Alert");
    EXPECT_NE(window->messageBoxes.back().second.find("No diffusion acquisition!"), std::string::npos);
}

TEST_F(DiffusionTab, GlyphSettingsAndFibersReachThePassesInTheirContexts)
{
    auto module = open(smallSeries());
    ASSERT_TRUE(module);
    VisSubModuleDTIBase* dti = dtiOf(*module);
    ControllerDTIToolTab* controller = dti->getControllerDTIToolTab();
    {
        Quiet quiet;
        controller->computeTensor(1);
    }
    // Taken after the estimation, so that contexts made current by the fit are not counted.
    size_t first = window->log.size();
    controller->setGlyphsRenderingActivated(true);
    // The whole list is compared, so each view's context must become current exactly once and in
    // this order, 3D first.
    EXPECT_EQ(contextsSince(first), (std::vector<std::string>{"3D view", "Axial view", "Coronal view", "Sagittal view"}));
    EXPECT_TRUE(dti->getRendererDTIData()->isSuperquadricRenderingEnabled());
    // Glyphs and lines are separate switches: turning glyphs on must leave the lines off.
    EXPECT_FALSE(dti->getRenderer2DDTIDataCoronal()->isLineRenderingEnabled());
    controller->setLineRenderingActivated(true);
    controller->setGlyphFilterFA(0.35f);
    controller->setGlyphBledingActivated(true);
    // The settings are checked together after the last one, which also shows that a later setting
    // does not undo an earlier one in any of the three slice passes.
    for (Renderer2DDTIData* pass : {dti->getRenderer2DDTIDataAxial(), dti->getRenderer2DDTIDataCoronal(),
                                    dti->getRenderer2DDTIDataSagittal()})
    {
        EXPECT_TRUE(pass->isLineRenderingEnabled());
        EXPECT_TRUE(pass->isSuperquadricRenderingEnabled());
        EXPECT_TRUE(pass->isBlendingEnabled());
        EXPECT_FLOAT_EQ(pass->getFaThreshold(), 0.35f);
    }
    controller->setGlyphsRenderingActivated(false);
    EXPECT_FALSE(dti->getRendererDTIData()->isSuperquadricRenderingEnabled());
    // Line drawing was switched on above and not switched off again, yet the 3D pass must report
    // it off once glyphs are off.
    EXPECT_FALSE(dti->getRendererDTIData()->isLineRenderingEnabled());

    // Bundles: the visible ones reach the 3D pass with the 3D context current.
    TrackerLog log;
    // The factory keeps a reference to the log, and the trackers write to it when made and when
    // run, so the log has to exist for as long as tracking can happen.
    dti->getModelDTI()->setTrackerFactory(fakeTrackers(log));
    ControllerDTITractographyToolTab* tracts = dti->getControllerDTITractographyToolTab();
    tracts->addFiberBundle(false, "new tract 0", true);
    // Reset after the bundle was added, so only the tracking is measured. With fibersPerRun at 0
    // the fake tracker returns a set without clusters, which still has to be handed to the pass.
    first = window->log.size();
    {
        Quiet quiet;
        tracts->computeTractographyFromROIs();
    }
    EXPECT_EQ(contextsSince(first), (std::vector<std::string>{"3D view", "3D view"}))
        << "the controller, then the fiber handler";
    // Fatal because the next line indexes element 0. That line compares pointers: the pass must
    // hold the very set that the model owns.
    ASSERT_EQ(dti->getRendererDTIData()->getFiberClusters().size(), 1u);
    EXPECT_EQ(dti->getRendererDTIData()->getFiberClusters()[0], dti->getModelDTI()->getFiberBundleSet(0));
    first = window->log.size();
    tracts->deleteFiberBundle(0);
    // Deleting switches contexts just as tracking does, since the 3D pass has to let go of the
    // bundle with its own context current.
    EXPECT_EQ(contextsSince(first), (std::vector<std::string>{"3D view", "3D view"}));
    EXPECT_TRUE(dti->getRendererDTIData()->getFiberClusters().empty());
}

TEST_F(DiffusionTab, PassesFollowTheVoxelOrder)
{
    auto module = open(smallSeries());
    ASSERT_TRUE(module);
    VisSubModuleDTIBase* dti = dtiOf(*module);
    auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(module->getVisSubModule("VisSubModule2D3DSlicing"));
    ASSERT_NE(slicing, nullptr);
    Model2DSlice* slices = slicing->getModel2DSlice();
    const bool radiological = slices->isRadiological();
    // Switches to whichever order is not in use, so the test does not depend on the default. The
    // setter's result has to go through notify(), which is how the observers, and through them the
    // passes, learn of the change.
    slices->notify(radiological ? slices->setNeurological() : slices->setRadiological(), nullptr);
    // Makes sure the model really switched; otherwise the loop below would be comparing the passes
    // with an order that was not set.
    ASSERT_NE(slices->isRadiological(), radiological);
    for (Renderer2DDTIData* pass : {dti->getRenderer2DDTIDataAxial(), dti->getRenderer2DDTIDataCoronal(),
                                    dti->getRenderer2DDTIDataSagittal()})
        EXPECT_EQ(pass->isRadiological(), !radiological);
}

TEST_F(DiffusionTab, ClosingTheTabUnbindsTheControllersAndReleasesTheFibersInThe3DContext)
{
    auto module = open(smallSeries());
    ASSERT_TRUE(module);
    window->setCurrentVisualizationTab(0);
    VisSubModuleDTIBase* dti = dtiOf(*module);
    auto* toolDTI = window->findTool<RecordingToolDTI>();
    ASSERT_NE(toolDTI, nullptr);
    // The controller must be bound beforehand, or finding null after the closing would prove
    // nothing.
    ASSERT_EQ(toolDTI->getController(), dti->getControllerDTIToolTab());
    {
        Quiet quiet;
        dti->getControllerDTIToolTab()->computeTensor(1);
    }
    TrackerLog log;
    dti->getModelDTI()->setTrackerFactory(fakeTrackers(log));
    dti->getControllerDTITractographyToolTab()->addFiberBundle(false, "t", true);
    {
        Quiet quiet;
        dti->getControllerDTITractographyToolTab()->computeGlobalTractography();
    }
    // A weak pointer watches the bundle without keeping it alive. The check that it has not
    // expired yet rules out a bundle that was missing from the start.
    std::weak_ptr<FiberClusterSet> fibers = dti->getModelDTI()->getFiberBundleSet(0);
    ASSERT_FALSE(fibers.expired());

    const size_t first = window->log.size();
    // The test's own reference has to go first, or the module and its fibers would survive the
    // closing of the tab. From the closing on, `dti` must not be used; toolDTI may, because the
    // tool belongs to the window and not to the tab.
    module.reset();
    {
        Quiet quiet;
        window->visualizationTabClosed(0);
    }
    EXPECT_TRUE(fibers.expired()) << "the bundle's buffers are released with the module";
    const std::vector<std::string> contexts = contextsSince(first);
    // Only searched for, not compared as a whole list, because closing may make other contexts
    // current as well.
    EXPECT_NE(std::find(contexts.begin(), contexts.end(), "3D view"), contexts.end());
    EXPECT_EQ(toolDTI->getController(), nullptr);
}

// A series without volumes has nothing to show or fit: no DTI models, passes
// or controllers, and the module's other passes stay as they are.
TEST_F(DiffusionTab, SeriesWithoutVolumesGetsNoDTIFeature)
{
    auto* empty = new felnDiffAcquisition();
    empty->m_modality = "MR";
    // Captured by hand because Quiet throws the text away, and here standard output is searched
    // for the message of the sub-module. Both captures end before the first check, so that
    // failures are still printed.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // addAcquisition() only returns the events; delivering them through notify() is what gets the
    // module opened.
    set->notify(set->addAcquisition(empty), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    auto module = std::dynamic_pointer_cast<DiffusionAcquisitionModule>(
        window->getModuleManager()->getModule(std::string("DiffusionAcquisitionModule")));
    ASSERT_TRUE(module);
    VisSubModuleDTIBase* dti = dtiOf(*module);
    // The sub-module itself still exists. Only its parts are missing, so code that uses its
    // getters must expect null for such a series.
    ASSERT_NE(dti, nullptr);
    EXPECT_NE(out.find("VisSubModuleDTI::init --> No diffusion volumes shown: no DTI feature for this series!"),
              std::string::npos);
    EXPECT_EQ(dti->getModelDTI(), nullptr);
    EXPECT_EQ(dti->getRendererDTIData(), nullptr);
    EXPECT_EQ(dti->getRenderer2DDTIDataAxial(), nullptr);
    EXPECT_EQ(dti->getControllerDTIToolTab(), nullptr);
    EXPECT_EQ(window->findTool<RecordingToolDTI>(), nullptr) << "no menu tool for it";
}
