/*
 * Exercises the DTI and tractography tab controllers without a window: most tests build one bench,
 * call a controller as a panel would, then check the model, the delivered event numbers or
 * counters. Both controllers share the bench's model, UI state and surface set, so a tensor field
 * estimated through one changes what the other reports. Tracking goes to fake trackers that write
 * to a log, and the 3D surface counts context requests. The tractography tests estimate a field
 * first, and a counting tool is detached before it goes out of scope.
 */
#include "tests/dti/DTITestSupport.h"

#include "modules/visualization/submodules/dti/controllers/ControllerDTIToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ToolDTI.h"
#include "modules/visualization/submodules/dti/controllers/ToolTractography.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"

using namespace dtitest;

namespace
{
// Stands in for the panel and counts the refreshes its controller asks for. A count that stays at
// 0 after a controller call shows that the change was not echoed back to the tool.
class CountingToolDTI : public ToolDTI
{
public:
    void updateComponents() override { ++components; }
    void updateDTI() override { ++dti; }
    void updateDTIEnabled() override {}
    int components = 0, dti = 0;
};

class CountingToolTractography : public ToolTractography
{
public:
    void updateComponents() override { ++components; }
    void updateTractography() override { ++tractography; }
    void updateTractographyEnabled() override {}
    int components = 0, tractography = 0;
};

// Member order matters: the series is built before the acquisition made from it, and the log
// before the model whose tracker factory uses it. Destruction runs in reverse, so the controllers
// go before the views, state and model they were given.
struct Bench
{
    Bench() : series(smallSeries()), acquisition(series.acquisition())
    {
        model.setAcquisition(acquisition.get());
        model.setTrackerFactory(fakeTrackers(log));
        views.setRenderingSurface3D(&surface3D);
        dti.setModelDTI(&model);
        dti.setModelUIStateDTI(&state);
        dti.setRenderingSurfaceSet(&views);
        tracts.setModelDTI(&model);
        tracts.setModelUIStateDTI(&state);
        tracts.setRenderingSurfaceSet(&views);
    }
    // Runs before any member is destroyed, so both controllers let go of the model while it still
    // exists.
    ~Bench()
    {
        dti.setModelDTI(nullptr);
        tracts.setModelDTI(nullptr);
    }
    tensortest::SyntheticSeries series;
    std::unique_ptr<felnDiffAcquisition> acquisition;
    TrackerLog log;
    ModelDTI model;
    ModelUIStateDTI state;
    ContextCountingSurface surface3D;
    RenderingSurfaceSet views;
    ControllerDTIToolTab dti;
    ControllerDTITractographyToolTab tracts;
};
} // namespace

TEST(ControllerDTIToolTab, ListsTheEstimatorsAndScalarMaps)
{
    ControllerDTIToolTab controller;
    EXPECT_EQ(controller.getToolClassName(), "ToolDTI");
    // The position in this list is the entry number passed to computeTensor: "LLS" is 1 and "CNLS"
    // is 7, while "----" at 0 stands for no estimator.
    EXPECT_EQ(controller.getTensorEstimationAlgorithmNames(),
              (std::vector<std::string>{"----", "LLS", "WLLS", "IWLLS", "NLS", "CLLS", "CWLLS", "CNLS", "CRESTORE"}));
    EXPECT_EQ(controller.getScalarIndicesNames(), (std::vector<std::string>{"----", "FA", "Color-coded FA", "MD"}));
    EXPECT_TRUE(controller.isDTIEnabled());
    EXPECT_FALSE(controller.isDTIComputed());
    EXPECT_EQ(controller.getCurrentTensorEstimationAlgortithm(), 0);
}

// Each list entry computes with its own estimator code and is reported back
// as the current entry; codes outside the list report entry 0.
TEST(ControllerDTIToolTab, EntriesComputeTheirEstimator)
{
    const struct
    {
        uint16_t entry;
        TensorFitter::ALGORITHM code;
    } cases[] = {{1, TensorFitter::LLS},   {2, TensorFitter::WLLS},  {3, TensorFitter::IWLLS},
                 {4, TensorFitter::NLS},   {5, TensorFitter::CLLS},  {6, TensorFitter::CWLLS},
                 {7, TensorFitter::CNLS}};
    Bench b;
    DTIEvents events(b.model, allDTIEvents());
    {
        Quiet quiet;
        // Entry 0 must leave the model without a computed field and send no event.
        b.dti.computeTensor(0);
    }
    EXPECT_TRUE(events.take().empty());
    EXPECT_EQ(b.model.getDTI() == nullptr || !b.model.isDTIComputed(), true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.entry));
        {
            Quiet quiet;
            b.dti.computeTensor(c.entry);
        }
        // One estimation delivers exactly one event 0. Each take also has to empty the recorder,
        // or the second pass would see two entries.
        EXPECT_EQ(events.take(), std::vector<int>{0});
        ASSERT_TRUE(b.dti.isDTIComputed());
        EXPECT_EQ(b.model.getDTI()->getCurrentTensorEstimationAlgorithm(), c.code);
        EXPECT_EQ(b.dti.getCurrentTensorEstimationAlgortithm(), c.entry);
    }
    {
        Quiet quiet;
        // Goes straight to the model, because the controller's list offers no entry for this code.
        ASSERT_TRUE(b.model.computeDTI(TensorFitter::BARM));
    }
    EXPECT_EQ(b.dti.getCurrentTensorEstimationAlgortithm(), 0) << "BARM is not in the list";
}

TEST(ControllerDTIToolTab, RefusedEstimationIsShownAndKeepsTheField)
{
    Bench b;
    {
        Quiet quiet;
        b.dti.computeTensor(1);
    }
    DTI* field = b.model.getDTI();
    // With the acquisition gone the WLLS request cannot run, so the field pointer and the reported
    // entry must both stay those of the first LLS fit. The recorder is created afterwards and sees
    // only the refused request.
    b.model.setAcquisition(nullptr);
    DTIEvents events(b.model, allDTIEvents());
    {
        Quiet quiet;
        b.dti.computeTensor(2);
    }
    EXPECT_TRUE(events.take().empty());
    EXPECT_EQ(b.model.getDTI(), field);
    EXPECT_EQ(b.dti.getCurrentTensorEstimationAlgortithm(), 1) << "still the LLS field";
}

TEST(ControllerDTIToolTab, ScalarMapsAndVolumeSwitchSkipTheController)
{
    Bench b;
    CountingToolDTI tool;
    b.dti.setTool(&tool);
    DTIEvents events(b.model, allDTIEvents());
    b.dti.computeScalarIndex(0);
    EXPECT_TRUE(events.take().empty());
    {
        Quiet quiet;
        b.dti.computeTensor(1);
    }
    // Drops what the estimation delivered, so the next check sees the volume switch alone.
    events.take();
    b.dti.setScalarIndexVolumeRenderingActivated(true);
    EXPECT_EQ(events.take(), std::vector<int>{2});
    EXPECT_TRUE(b.dti.isScalarIndexVolumeRenderingActivated());
    b.dti.computeScalarIndex(2);
    EXPECT_EQ(events.take(), std::vector<int>{1});
    EXPECT_EQ(b.model.getCurrentScalarIndexMode(), ModelDTI::COLOR_CODED_FA);
    EXPECT_EQ(b.dti.getCurrentScalarIndexMode(), 2);
    EXPECT_EQ(tool.dti, 0) << "the controller skips itself";

    // Changes made elsewhere reach the tool.
    b.model.setCurrentScalarIndexMode(ModelDTI::MD);
    // A null sender matches no controller, so this one is not skipped and its tool is refreshed
    // once.
    b.model.notify(nullptr);
    EXPECT_EQ(tool.dti, 1);
    // The tool is declared after the bench and dies first; detaching it keeps the controller from
    // holding a dangling pointer during the bench's teardown.
    b.dti.setTool(nullptr);
}

TEST(ControllerDTIToolTab, GlyphSettersDeliverTheirEventEvenWhenNothingChanged)
{
    Bench b;
    UIStateEvents events(b.state, {0, 1, 2});
    b.dti.setGlyphFilterFA(0.4f);
    EXPECT_EQ(events.take(), std::vector<int>{0}) << "refused: event 0 is still delivered";
    b.state.setIsDTIComputed(true);
    b.dti.setGlyphsRenderingActivated(true);
    b.dti.setGlyphsRenderingActivated(true);
    EXPECT_EQ(events.take(), (std::vector<int>{0, 2}));
    b.dti.setLineRenderingActivated(true);
    b.dti.setSuperquadricRenderingActivated(false);
    b.dti.setGlyphBledingActivated(true);
    b.dti.setGlyphFilterFA(0.4f);
    EXPECT_EQ(events.take(), (std::vector<int>{2, 2, 2, 2}));
    // Each variable starts at the opposite of the expected result, or at 0 for the threshold, so a
    // value the getter failed to write would fail the checks below.
    bool glyphs = false, superquadrics = true, lines = false, blending = false;
    float fa = 0;
    b.dti.getGlyphData(glyphs, superquadrics, lines, blending, fa);
    EXPECT_TRUE(glyphs);
    EXPECT_FALSE(superquadrics);
    EXPECT_TRUE(lines);
    EXPECT_TRUE(blending);
    EXPECT_FLOAT_EQ(fa, 0.4f);
}

TEST(ControllerDTITractographyToolTab, TractographyIsEnabledByTheFirstField)
{
    Bench b;
    CountingToolTractography tool;
    b.tracts.setTool(&tool);
    EXPECT_EQ(b.tracts.getToolClassName(), "ToolTractography");
    EXPECT_FALSE(b.tracts.isTractographyEnabled());
    {
        Quiet quiet;
        // The field is computed through the other controller; the tractography one learns of it
        // through the shared model and refreshes its tool's components once.
        b.dti.computeTensor(1);
    }
    EXPECT_TRUE(b.tracts.isTractographyEnabled());
    EXPECT_EQ(tool.components, 1);

    // A controller bound to a model that has its field is enabled at once.
    ControllerDTITractographyToolTab late;
    late.setModelDTI(&b.model);
    EXPECT_TRUE(late.isTractographyEnabled());
    // Unbinds by hand what the bench destructor does for its own controllers, while the model is
    // still alive.
    late.setModelDTI(nullptr);
    b.tracts.setTool(nullptr);
}

// Operations that may track make the 3D view's context current first; the
// bundle list operations do not, except deletion (it may release fibers).
TEST(ControllerDTITractographyToolTab, TrackingOperationsRunInThe3DContext)
{
    Bench b;
    {
        Quiet quiet;
        b.dti.computeTensor(1);
    }
    CountingToolTractography tool;
    b.tracts.setTool(&tool);
    b.tracts.addFiberBundle(false, "new tract 0", true);
    // Makes bundle 0 the edited one, which the parameter setters below need in order to track
    // again.
    b.tracts.setCurrentFiberBundleEditinIndex(0);
    b.tracts.setFiberBundleName(0, "named");
    EXPECT_EQ(b.surface3D.contexts, 0);
    EXPECT_EQ(tool.tractography, 2) << "the addition: events 5 and 6";

    // The entries run in order on one bench and their settings accumulate: the angle of 20 and the
    // filter switched on by the last two are read back after the loop.
    const struct
    {
        const char* name;
        std::function<void()> call;
    } operations[] = {
        {"global", [&] { b.tracts.computeGlobalTractography(); }},
        {"from ROIs", [&] { b.tracts.computeTractographyFromROIs(); }},
        {"min", [&] { b.tracts.setFiberLengthMin(50); }},
        {"max", [&] { b.tracts.setFiberLengthMax(500); }},
        {"angle", [&] { b.tracts.setStoppingCriteriaAngle(30); }},
        {"stopping FA", [&] { b.tracts.setStoppingCriteriaFA(0.3f); }},
        {"seed FA", [&] { b.tracts.setSeedCreationParameters(0.5f); }},
        {"w_punct", [&] { b.tracts.setWpunctParameter(0.2f); }},
        {"plane angle", [&] { b.tracts.setROIPlaneAngle(20.0f); }},
        {"plane filter", [&] { b.tracts.setActivatedROIPlaneFilter(true); }},
    };
    int contexts = 0;
    // Taken after the bundle setup, so only runs started by the operations count.
    int runs = b.log.runs;
    for (const auto& op : operations)
    {
        SCOPED_TRACE(op.name);
        {
            Quiet quiet;
            op.call();
        }
        // The expected totals grow by one per operation: contexts go from 0 to 1 after "global"
        // and reach 10 after "plane filter". An operation that requested the context twice, or not
        // at all, fails under its own name.
        EXPECT_EQ(b.surface3D.contexts, ++contexts);
        EXPECT_EQ(b.log.runs, ++runs) << "tracked (the bundle is edited, re-tracking is on)";
    }
    EXPECT_EQ(tool.tractography, 2) << "the controller skips itself";
    bool on = false;
    int angle = 0;
    b.tracts.getROIPlaneFilterParameters(on, angle);
    EXPECT_TRUE(on);
    EXPECT_EQ(angle, 20);
    EXPECT_TRUE(b.log.planeFilter);
    EXPECT_EQ(b.tracts.getFiberBundleName(0), "named");
    EXPECT_TRUE(b.tracts.isFiberBundleReconstructed(0));

    // Deletion asks for the context once more, making 11, and the edited index falls back to -1
    // because no bundle is left.
    b.tracts.deleteFiberBundle(0);
    EXPECT_EQ(b.surface3D.contexts, contexts + 1);
    EXPECT_EQ(b.tracts.getFiberBundlesCount(), 0);
    EXPECT_EQ(b.tracts.getCurrentFiberBundleEditinIndex(), -1);
    b.tracts.setTool(nullptr);
}
