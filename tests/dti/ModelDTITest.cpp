/*
 * Checks the diffusion tensor model and the display state of its tool by calling their setters and
 * comparing the events raised, the values reported and the text printed. Most model cases start
 * from Fixture, which joins a synthetic series, the model and a log that the fake trackers fill,
 * so runs can be counted and their inputs read back. Model setters leave their events pending:
 * notify(nullptr) delivers them, and take() hands over the codes gathered since the last take. The
 * display state works differently, as its setters return the event and the caller passes it to
 * notify.
 */
#include "tests/dti/DTITestSupport.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"

#include <cmath>
#include <cstdio>
#include <limits>

using namespace dtitest;

namespace
{
/// A model over a small acquisition with fake trackers, its field fitted
/// (LLS) when `fitted`.
struct Fixture
{
    // With fitted false the model has an acquisition and a tracker factory but no field, which is
    // the start the refusal tests need.
    explicit Fixture(bool fitted = true) : series(smallSeries()), acquisition(series.acquisition())
    {
        model.setAcquisition(acquisition.get());
        model.setTrackerFactory(fakeTrackers(log));
        if (fitted)
        {
            Quiet quiet;
            EXPECT_TRUE(model.computeDTI(TensorFitter::LLS));
            // Delivers the event of this first fit now, so that a DTIEvents attached later by a
            // test does not receive it.
            model.notify(nullptr);
        }
    }
    // The order of these members matters. The acquisition is built from the series, and the model,
    // declared last, is destroyed first, while the acquisition it holds by raw pointer and the log
    // still exist.
    tensortest::SyntheticSeries series;
    std::unique_ptr<felnDiffAcquisition> acquisition;
    TrackerLog log;
    ModelDTI model;
};

// Runs the action and returns what it wrote to stderr. Stdout is captured too, but only to keep it
// out of the test output. GoogleTest allows one capture per stream at a time, so the action must
// not start one itself.
std::string stderrOf(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    action();
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
}
} // namespace

TEST(ModelDTI, FreshModelHoldsTheDefaults)
{
    // A bare model without acquisition or tracker factory, so the values checked come from its
    // construction alone. An index or ID of -1 means there is none.
    ModelDTI model;
    uint32_t minLength = 0, maxLength = 0;
    uint16_t angle = 0;
    float stoppingFA = 0, seedFA = 0, wpunct = 0;
    model.getCurrentTrackingParameters(minLength, maxLength, angle, stoppingFA, seedFA, wpunct);
    EXPECT_EQ(minLength, 40u);
    EXPECT_EQ(maxLength, 1000u);
    EXPECT_EQ(angle, 11);
    EXPECT_FLOAT_EQ(stoppingFA, 0.15f);
    EXPECT_FLOAT_EQ(seedFA, 0.6f);
    EXPECT_FLOAT_EQ(wpunct, 0.5f);
    // Starts as the opposite of the expected value, so a getter that wrote nothing would fail the
    // test.
    bool on = false;
    int planeAngle = 0;
    model.getROIPlaneFilterParameters(on, planeAngle);
    EXPECT_TRUE(on);
    EXPECT_EQ(planeAngle, 40);
    EXPECT_EQ(model.getCurrentFiberBundleEditionIndex(), -1);
    EXPECT_EQ(model.getFiberBundleCount(), 0);
    EXPECT_EQ(model.getDeletedFiberBundleID(), -1);
    EXPECT_FALSE(model.isDTIComputed());
    EXPECT_EQ(model.getDTI(), nullptr);
    EXPECT_FALSE(model.isScalarIndexRenderingActivated());
    EXPECT_EQ(model.getCurrentScalarIndexMode(), ModelDTI::NONE);
    EXPECT_TRUE(model.isAutomaticFiberTrackingEnabled());
    EXPECT_TRUE(model.isROIBasedFiberTrackingEnabled());
}

TEST(ModelDTI, ComputesOncePerCodeAndAnnouncesEachNewField)
{
    Fixture f(false);
    DTIEvents events(f.model, allDTIEvents());
    Quiet quiet;
    // NONE is refused like a failed fit: false is returned, no event is raised and no field
    // appears.
    EXPECT_FALSE(f.model.computeDTI(TensorFitter::NONE));
    f.model.notify(nullptr);
    EXPECT_TRUE(events.take().empty());
    EXPECT_FALSE(f.model.isDTIComputed());

    // Two requests for the same estimator before one notify both succeed, yet only one 0, the code
    // of a new field, arrives.
    EXPECT_TRUE(f.model.computeDTI(TensorFitter::WLLS));
    EXPECT_TRUE(f.model.computeDTI(TensorFitter::WLLS));
    f.model.notify(nullptr);
    EXPECT_EQ(events.take(), std::vector<int>{0});
    ASSERT_TRUE(f.model.isDTIComputed());
    DTI* field = f.model.getDTI();
    EXPECT_EQ(field->getCurrentTensorEstimationAlgorithm(), TensorFitter::WLLS);

    // Another estimator refits the existing DTI object, so a pointer taken from getDTI() earlier
    // stays valid and shows the new estimate.
    EXPECT_TRUE(f.model.computeDTI(TensorFitter::LLS));
    f.model.notify(nullptr);
    EXPECT_EQ(events.take(), std::vector<int>{0});
    EXPECT_EQ(f.model.getDTI(), field) << "recomputed in place";
    EXPECT_EQ(field->getCurrentTensorEstimationAlgorithm(), TensorFitter::LLS);
}

// A cancelled estimation and a refused one keep the previous field, raise
// nothing, and say why (nothing for a cancel).
TEST(ModelDTI, CancelledOrRefusedEstimationKeepsThePreviousField)
{
    // The fixture is fitted with LLS, so the WLLS asked for below is a different estimator and
    // really has to run.
    Fixture f;
    ScriptedProgressDialog dialog;
    f.model.setProgressBar(&dialog);
    DTI* field = f.model.getDTI();
    // Kept to be compared exactly later: after a cancel the value must be the untouched old one,
    // not a recomputed one that is merely close.
    const float fa = field->getFractionalAnisotropy(0);
    DTIEvents events(f.model, allDTIEvents());

    // A value of 2 makes the run end in a cancel; 0, set further down, lets it finish.
    dialog.cancelAtUpdate = 2;
    {
        Quiet quiet;
        EXPECT_FALSE(f.model.computeDTI(TensorFitter::WLLS));
    }
    f.model.notify(nullptr);
    EXPECT_TRUE(events.take().empty());
    EXPECT_TRUE(f.model.wasLastComputationCancelled());
    // An empty error together with the cancelled flag is how a caller tells a cancel from a
    // refusal, which leaves a text here instead.
    EXPECT_EQ(f.model.getLastComputationError(), "");
    EXPECT_EQ(dialog.starts, 1);
    EXPECT_EQ(dialog.finishes, 1) << "the dialog closes after a cancel";
    EXPECT_EQ(field->getCurrentTensorEstimationAlgorithm(), TensorFitter::LLS);
    EXPECT_EQ(field->getFractionalAnisotropy(0), fa);
    EXPECT_TRUE(f.model.isDTIComputed());

    // The same estimator runs when asked again.
    dialog.cancelAtUpdate = 0;
    {
        Quiet quiet;
        // The cancelled attempt left the field marked as LLS, so this request is not mistaken for
        // one already done. Its success also clears the cancelled flag.
        EXPECT_TRUE(f.model.computeDTI(TensorFitter::WLLS));
    }
    f.model.notify(nullptr);
    EXPECT_EQ(events.take(), std::vector<int>{0});
    EXPECT_FALSE(f.model.wasLastComputationCancelled());

    // Without an acquisition the estimation is refused with its reason.
    f.model.setAcquisition(nullptr);
    {
        Quiet quiet;
        // The field now holds WLLS, so LLS asks for a different estimator and cannot count as
        // already in place.
        EXPECT_FALSE(f.model.computeDTI(TensorFitter::LLS));
    }
    f.model.notify(nullptr);
    EXPECT_TRUE(events.take().empty());
    EXPECT_EQ(f.model.getLastComputationError(), "No diffusion acquisition!");
    EXPECT_EQ(field->getCurrentTensorEstimationAlgorithm(), TensorFitter::WLLS);
}

TEST(ModelDTI, FirstRefusedEstimationLeavesNoField)
{
    // No acquisition is ever set here, and there is no earlier field to fall back on, unlike in
    // the test above.
    ModelDTI model;
    Quiet quiet;
    EXPECT_FALSE(model.computeDTI(TensorFitter::LLS));
    model.notify(nullptr);
    EXPECT_FALSE(model.isDTIComputed());
}

TEST(ModelDTI, ScalarIndexEventsNeedTheFieldAndTheVolumeOn)
{
    Fixture none(false);
    DTIEvents early(none.model, allDTIEvents());
    // Without a field the switch stays off, so the mode set next finds the volume off as well and
    // raises nothing.
    none.model.setScalarIndexRenderingActivated(true);
    none.model.setCurrentScalarIndexMode(ModelDTI::FA);
    none.model.notify(nullptr);
    EXPECT_TRUE(early.take().empty());
    EXPECT_FALSE(none.model.isScalarIndexRenderingActivated()) << "refused without a field";

    Fixture f;
    DTIEvents events(f.model, allDTIEvents());
    // The mode is stored while the volume is off, but silently. Turning the volume on raises 2,
    // and only with it on does setting a mode raise 1.
    f.model.setCurrentScalarIndexMode(ModelDTI::MD);
    f.model.notify(nullptr);
    EXPECT_TRUE(events.take().empty()) << "the volume is off";
    EXPECT_EQ(f.model.getCurrentScalarIndexMode(), ModelDTI::MD);

    f.model.setScalarIndexRenderingActivated(true);
    f.model.setScalarIndexRenderingActivated(true);
    f.model.notify(nullptr);
    EXPECT_EQ(events.take(), std::vector<int>{2});
    f.model.setCurrentScalarIndexMode(ModelDTI::MD);
    f.model.notify(nullptr);
    EXPECT_EQ(events.take(), std::vector<int>{1}) << "raised also for the same mode";
}

TEST(ModelDTI, NewBundlesComeFirstHiddenAndEdited)
{
    Fixture f;
    DTIEvents events(f.model, allDTIEvents());
    // The first argument asks for visibility, the last makes the bundle the edited one. In the
    // event lists 5 goes with a change of the edited bundle, 6 with an added one and 8 with
    // visibility.
    f.model.addFiberBundle(false, "new tract 0", true);
    f.model.notify(nullptr);
    EXPECT_EQ(events.take(), (std::vector<int>{5, 6}));
    f.model.addFiberBundle(true, "new tract 1", true);
    f.model.notify(nullptr);
    EXPECT_EQ(events.take(), (std::vector<int>{5, 6, 8})) << "8: the new bundle was asked visible";

    ASSERT_EQ(f.model.getFiberBundleCount(), 2);
    // An ID counts creations from 0 while an index is a position, and each new bundle goes to
    // position 0. After two additions index 0 holds ID 1 and index 1 holds ID 0, so an index kept
    // across an addition is off by one.
    EXPECT_EQ(f.model.getFiberBundleID(0), 1);
    EXPECT_EQ(f.model.getFiberBundleName(0), "new tract 1");
    EXPECT_EQ(f.model.getFiberBundleID(1), 0);
    EXPECT_EQ(f.model.getCurrentFiberBundleEditionIndex(), 0);
    // Hidden although the bundle was added with true: the request raises 8, but a bundle without
    // fibers is not stored as visible.
    EXPECT_FALSE(f.model.isFiberBundleVisible(0));
    EXPECT_FALSE(f.model.isFiberBundleVisible(1));
    EXPECT_FALSE(f.model.isFiberBundleReconstructed(0));
    // A bundle that was never tracked still counts as up to date, because nothing has made an
    // earlier result obsolete.
    EXPECT_TRUE(f.model.isFiberBundleUpdated(0));

    // Adding without making it current keeps the same bundle edited.
    f.model.addFiberBundle(false, "third", false);
    // The third bundle takes index 0 and pushes the edited one from 0 to 1. The edited index
    // follows the bundle, whose ID is still 1.
    EXPECT_EQ(f.model.getCurrentFiberBundleEditionIndex(), 1);
    EXPECT_EQ(f.model.getFiberBundleID(1), 1);
}

TEST(ModelDTI, ShowingAnotherBundleEndsTheEdition)
{
    Fixture f;
    // B is added first and ends at index 1; A, added last, is at index 0 and is the edited bundle.
    f.model.addFiberBundle(false, "B", true);
    f.model.addFiberBundle(false, "A", true);
    // Pending events are delivered before DTIEvents attaches, so the list below holds only what
    // the test itself causes.
    f.model.notify(nullptr);
    DTIEvents events(f.model, allDTIEvents());
    f.model.setFiberBundleVisible(1, true);
    f.model.notify(nullptr);
    EXPECT_EQ(events.take(), (std::vector<int>{5, 8}));
    EXPECT_EQ(f.model.getCurrentFiberBundleEditionIndex(), -1);
    EXPECT_TRUE(f.model.isFiberBundleVisible(1));

    // Bundle 1 is already shown and bundle 0 is still hidden, so both calls set a flag to the
    // value it has.
    f.model.setFiberBundleVisible(1, true);
    f.model.setFiberBundleVisible(0, false);
    f.model.notify(nullptr);
    EXPECT_TRUE(events.take().empty()) << "unchanged flags raise nothing";
}

TEST(ModelDTI, EndingTheEditionHidesAllAndKeepsTheParameters)
{
    Fixture f;
    f.model.addFiberBundle(false, "B", true);
    f.model.addFiberBundle(false, "A", true);
    // Re-tracking is off so that changing the length starts no run by itself; the single explicit
    // run below copies the 77 into the record of bundle A.
    f.model.setAutomaticFiberTrackingEnabled(false);
    f.model.setFiberLengthMin(77);
    {
        Quiet quiet;
        f.model.computeTractography();
    }
    f.model.notify(nullptr);
    // The checks on hiding mean something only if the run has made the bundle visible first.
    ASSERT_TRUE(f.model.isFiberBundleVisible(0));
    DTIEvents events(f.model, allDTIEvents());

    // Passing -1 is the regular way to end the edition and not an error. It raises 5 for the
    // edited bundle, 8 for the hidden fibers and 9 for the parameters.
    f.model.setCurrentFiberBundleEditionIndex(-1);
    f.model.notify(nullptr);
    EXPECT_EQ(events.take(), (std::vector<int>{5, 8, 9}));
    EXPECT_EQ(f.model.getCurrentFiberBundleEditionIndex(), -1);
    EXPECT_FALSE(f.model.isFiberBundleVisible(0));
    uint32_t minLength = 0, maxLength = 0;
    uint16_t angle = 0;
    float a = 0, b = 0, c = 0;
    f.model.getCurrentTrackingParameters(minLength, maxLength, angle, a, b, c);
    // The current parameters stay at the 77 last set; they do not return to the default of 40.
    EXPECT_EQ(minLength, 77u);

    f.model.setCurrentFiberBundleEditionIndex(-1);
    f.model.notify(nullptr);
    EXPECT_TRUE(events.take().empty()) << "no bundle edited: nothing happens";

    // Editing a bundle again shows it when it has fibers and takes its parameters.
    f.model.setFiberLengthMin(12);
    // With no bundle edited, the 12 set above reached only the current parameters. Selecting
    // bundle A replaces it with the 77 from its record.
    f.model.setCurrentFiberBundleEditionIndex(0);
    f.model.notify(nullptr);
    EXPECT_TRUE(f.model.isFiberBundleVisible(0));
    EXPECT_FALSE(f.model.isFiberBundleVisible(1)) << "never tracked";
    f.model.getCurrentTrackingParameters(minLength, maxLength, angle, a, b, c);
    EXPECT_EQ(minLength, 77u) << "the record's parameters";

    // Two bundles exist, so -1, 0 and 1 are accepted. The 2 is reported, and it also ends the
    // edition of bundle 0 that was under way.
    const std::string err = stderrOf([&] { f.model.setCurrentFiberBundleEditionIndex(2); });
    EXPECT_NE(err.find("ModelDTI::setCurrentFiberBundleEditionIndex -->> Index out of range!"), std::string::npos);
    EXPECT_EQ(f.model.getCurrentFiberBundleEditionIndex(), -1);
}

// After a deletion the edited index still names the same bundle, or -1 when
// the edited bundle was the one deleted.
TEST(ModelDTI, DeletionKeepsTheEditedBundle)
{
    struct Case
    {
        int16_t edited;
        int16_t deleted;
        int16_t editedAfter;
    };
    // Each row gives the edited index, the deleted index and the edited index afterwards. With
    // three bundles, index 2 holds ID 0 and index 0 holds ID 2. In the first row ID 0 is edited at
    // 2; deleting index 0 moves it to 1. In the third row the deletion is behind the edited
    // bundle, which stays at 0.
    const Case cases[] = {{2, 0, 1}, {2, 2, -1}, {0, 2, 0}, {1, 0, 0}, {-1, 1, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("edited " + std::to_string(c.edited) + ", deleted " + std::to_string(c.deleted));
        Fixture f;
        for (int i = 0; i < 3; ++i)
            f.model.addFiberBundle(false, "b" + std::to_string(i), true);
        // Every addition above made its bundle current, so the edited index is 0 here until the
        // row's own value is set.
        f.model.setCurrentFiberBundleEditionIndex(c.edited);
        f.model.notify(nullptr);
        // The IDs are read before the deletion, since the indexes shift with it and only an ID
        // still names the same bundle.
        const int16_t editedID = c.edited >= 0 ? f.model.getFiberBundleID(c.edited) : -1;
        const int16_t deletedID = f.model.getFiberBundleID(c.deleted);
        DTIEvents events(f.model, allDTIEvents());
        f.model.deleteFiberBundleByIndex(c.deleted);
        f.model.notify(nullptr);
        // Only 7 is raised, even in the row where the edited bundle itself goes. An observer that
        // follows the edited bundle must therefore react to 7 as well as to 5.
        EXPECT_EQ(events.take(), std::vector<int>{7});
        EXPECT_EQ(f.model.getDeletedFiberBundleID(), deletedID);
        EXPECT_EQ(f.model.getFiberBundleCount(), 2);
        EXPECT_EQ(f.model.getCurrentFiberBundleEditionIndex(), c.editedAfter);
        if (c.editedAfter >= 0)
        {
            EXPECT_EQ(f.model.getFiberBundleID(c.editedAfter), editedID);
        }
    }
}

TEST(ModelDTI, DeletionByIDAndOutOfRangeLookups)
{
    Fixture f;
    f.model.addFiberBundle(false, "zero", true);
    f.model.addFiberBundle(false, "one", true);
    // The bundle named zero has ID 0 but index 1. Deleting by ID removes it and leaves the one at
    // index 0, which a deletion by index would have taken.
    f.model.deleteFiberBundleByID(0);
    EXPECT_EQ(f.model.getDeletedFiberBundleID(), 0);
    ASSERT_EQ(f.model.getFiberBundleCount(), 1);
    EXPECT_EQ(f.model.getFiberBundleName(0), "one");

    struct Lookup
    {
        std::function<void()> call;
        const char* message;
    };
    // One bundle is left, so 0 is the only valid index. Bad lookups print a message and return a
    // neutral value: nullptr, an empty name, ID -1 or false. isFiberBundleUpdated answers true
    // instead, so a bad index never looks outdated.
    const Lookup lookups[] = {
        {[&] { EXPECT_EQ(f.model.getFiberBundleSet(3), nullptr); },
         "ModelDTI::getFiberBundle -->> fiber_bundle_index out of index!"},
        {[&] { EXPECT_EQ(f.model.getFiberBundleName(-1), ""); },
         "ModelDTI::getFiberBundleName -->> fiber_bundle_index out of index!"},
        {[&] { EXPECT_EQ(f.model.getFiberBundleID(1), -1); },
         "ModelDTI::getFiberBundleID -->> fiber_bundle_index out of index!"},
        {[&] { EXPECT_FALSE(f.model.isFiberBundleVisible(1)); },
         "ModelDTI::isFiberBundleVisible -->> fiber_bundle_index out of index!"},
        {[&] { EXPECT_FALSE(f.model.isFiberBundleReconstructed(1)); },
         "ModelDTI::isFiberBundleReconstructed -->> fiber_bundle_index out of index!"},
        {[&] { EXPECT_TRUE(f.model.isFiberBundleUpdated(1)); }, "ModelDTI::isFiberBundleUpdated -->> Index out of range!"},
        {[&] { f.model.deleteFiberBundleByIndex(4); }, "ModelDTI::deleteFiberBundle -->> fiber_bundle_index out of index!"},
        {[&] { f.model.deleteFiberBundleByID(9); }, "ModelDTI::deleteFiberBundle -->> fiber_bundle_id not found!"},
        {[&] { EXPECT_EQ(f.model.getFiberBundleData(5).ID, -1); },
         "ModelDTI::getFiberBundleData -->> index out of range! fiber_bundle_index = 5"},
        {[&] { EXPECT_EQ(f.model.getFiberBundleDataByID(6).ID, -1); }, "ModelDTI::getFiberBundleDataByID -->> ID 6 not found!"},
        {[&] { f.model.setFiberBundleName(2, "x"); },
         "ModelDTI::setFiberBundleName -->> fiber_bundle_index out of index!"},
        {[&] {
             uint32_t a = 0, b = 0;
             uint16_t c = 0;
             float d = 0, e = 0, g = 0;
             // A bad index still fills the outputs, from the current parameters: the zero in a
             // becomes the default minimum of 40.
             f.model.getFiberBundleTrackingParameters(-2, a, b, c, d, e, g);
             EXPECT_EQ(a, 40u) << "the current parameters";
         },
         "ModelDTI::getFiberTrackingData -->> fiber_bundle_index out of index!"},
    };
    for (const Lookup& lookup : lookups)
    {
        SCOPED_TRACE(lookup.message);
        EXPECT_NE(stderrOf(lookup.call).find(lookup.message), std::string::npos);
    }
    EXPECT_EQ(f.model.getFiberBundleCount(), 1) << "nothing deleted";
    EXPECT_EQ(f.model.getFiberBundleName(0), "one");
}

// Automatic re-tracking runs only with an edited bundle; every run copies the
// current parameters into the record, shows it and raises 4.
TEST(ModelDTI, ParameterSettersRetrackOnlyAnEditedBundle)
{
    Fixture f;
    DTIEvents events(f.model, allDTIEvents());
    f.model.setFiberLengthMin(20);
    f.model.setStoppingCriterionFA(0.2f);
    f.model.notify(nullptr);
    // Two setters and one notify give a single 9, the code of changed parameters. The missing 4
    // and the run count of 0 show that no tracking took place.
    EXPECT_EQ(events.take(), std::vector<int>{9});
    EXPECT_EQ(f.log.runs, 0);

    f.model.addFiberBundle(false, "t", true);
    f.model.notify(nullptr);
    // Drops the events of the addition so that the first setter in the loop is compared with its
    // own events only.
    events.take();
    struct Setter
    {
        const char* name;
        std::function<void()> set;
    };
    // Each entry must cause exactly one run of its own. The values differ from the defaults, so
    // the checks after the loop can tell that each one arrived.
    const Setter setters[] = {
        {"min length", [&] { f.model.setFiberLengthMin(30); }},
        {"max length", [&] { f.model.setFiberLengthMax(300); }},
        {"angle", [&] { f.model.setStoppingCriterionAngle(25); }},
        {"stopping FA", [&] { f.model.setStoppingCriterionFA(0.25f); }},
        {"w_punct", [&] { f.model.setWpunct(0.3f); }},
        {"plane angle", [&] { f.model.setROIPlaneAngle(33.7f); }},
        {"plane filter", [&] { f.model.setActivatedROIPlaneFilter(0.0f); }},
        {"seed FA", [&] { f.model.setSeedCreationFA(0.45f); }},
    };
    int runs = f.log.runs;
    for (const Setter& setter : setters)
    {
        SCOPED_TRACE(setter.name);
        setter.set();
        f.model.notify(nullptr);
        EXPECT_EQ(events.take(), (std::vector<int>{4, 9}));
        // The expected count grows by one per setter, which catches a setter that tracks twice as
        // well as one that does not track.
        EXPECT_EQ(f.log.runs, ++runs);
    }
    EXPECT_EQ(f.log.made, 1) << "one tracker serves every run";
    EXPECT_EQ(f.log.minSteps, 30u);
    EXPECT_EQ(f.log.maxSteps, 300u);
    EXPECT_FLOAT_EQ(f.log.angle, 25.0f);
    EXPECT_FLOAT_EQ(f.log.stoppingFA, 0.25f);
    EXPECT_FLOAT_EQ(f.log.wpunct, 0.3f);
    // The tracker receives the angle with its fraction, although getROIPlaneFilterParameters
    // reports whole degrees.
    EXPECT_FLOAT_EQ(f.log.planeAngle, 33.7f);
    EXPECT_FALSE(f.log.planeFilter);
    uint32_t minLength = 0, maxLength = 0;
    uint16_t angle = 0;
    float stoppingFA = 0, seedFA = 0, wpunct = 0;
    // The record must hold the same values as the tracker log. The seed FA is checked only here.
    f.model.getFiberBundleTrackingParameters(0, minLength, maxLength, angle, stoppingFA, seedFA, wpunct);
    EXPECT_EQ(minLength, 30u);
    EXPECT_EQ(maxLength, 300u);
    EXPECT_EQ(angle, 25);
    EXPECT_FLOAT_EQ(seedFA, 0.45f);
    EXPECT_TRUE(f.model.isFiberBundleVisible(0));
    EXPECT_TRUE(f.model.isFiberBundleReconstructed(0));
    ASSERT_EQ(f.model.getVisibleFiberBundles().size(), 1u);
    EXPECT_EQ(f.model.getVisibleFiberBundles()[0]->getOutputFileOrientation(), FiberClusterSet::RAS);

    f.model.setAutomaticFiberTrackingEnabled(false);
    f.model.setWpunct(0.1f);
    // The variable runs still holds the count reached at the end of the loop, so equality means
    // that this setter started no run.
    EXPECT_EQ(f.log.runs, runs) << "automatic re-tracking off";
}

// A run that keeps no fiber draws nothing: the model tells which rules
// removed the fibers, how many each, the most frequent first, with the
// settings they applied (lengths in steps and in millimetres, counting each
// step once); a run that keeps fibers, or one that could not run, says
// nothing of it.
TEST(ModelDTI, RunWithoutFibersNamesTheRulesThatRemovedThem)
{
    using feln::tracking::SeedRecord;
    using feln::tracking::StopRule;
    // Builds the record of one half of a fiber. Two records in a row describe one seed point. The
    // length counts vertices including the seed, and the mask says by default that all regions
    // were met.
    auto half = [](int length, StopRule stop, int32_t mask = feln::tracking::kAllRegionsMet) {
        SeedRecord r{};
        r.length = length;
        r.mask = mask;
        r.stopRule = int32_t(stop);
        return r;
    };
    Fixture f;
    // Re-tracking stays off so that the setters between the runs cannot start one of their own and
    // replace the note under test.
    f.model.setAutomaticFiberTrackingEnabled(false);
    f.model.setFiberLengthMin(40);
    f.model.setFiberLengthMax(1000);
    f.model.addFiberBundle(false, "t", true);
    f.model.notify(nullptr);
    EXPECT_EQ(f.model.getLastTrackingNote(), "");

    // The log holds no records yet, so the run has no seed to account for and the note uses its
    // special wording.
    stderrOf([&] { f.model.computeGlobalTractography(); });
    EXPECT_EQ(f.model.getLastTrackingNote(), "No fiber met the criteria: there was no seed point.");

    // 39 steps (halves of 20 and 21 vertices sharing the seed) ended by FA,
    // two pairs stopped by the plane filter, one that met a NOT region.
    f.log.records = {half(20, StopRule::FA),          half(21, StopRule::Angle),
                     half(1, StopRule::PlaneFilter),  half(1, StopRule::PlaneFilter),
                     half(30, StopRule::NotRegion, 0), half(30, StopRule::FA),
                     half(1, StopRule::PlaneFilter),  half(1, StopRule::PlaneFilter)};
    // The note also goes to stdout. The capture is made directly because stderrOf would throw that
    // text away.
    testing::internal::CaptureStdout();
    f.model.computeGlobalTractography();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(f.model.getTracker(), nullptr);
    // The millimetres in the note depend on the tracker's step, so the expected text is computed
    // from it; a step of zero would make that comparison meaningless.
    const float step = f.model.getTracker()->getFiberStepMillimetres();
    ASSERT_GT(step, 0.0f);
    char text[400];
    // The first pair has (20 - 1) + (21 - 1) = 39 steps, one below the minimum of 40. Its halves
    // ended by different rules, and the note names FA, the rule of the shorter half, which is
    // listed first. The pair that met the NOT region has 58 steps, so its length is not the
    // reason.
    std::snprintf(text, sizeof text,
                  "No fiber met the criteria: of 4 seed points, 2 stopped at the seed by the ROI plane filter "
                  "(initial deviation above 40 degrees); 1 entered a NOT region; 1 shorter than the minimum of 40 steps "
                  "(%.1f mm), ended by FA below 0.15.",
                  40 * step);
    EXPECT_EQ(f.model.getLastTrackingNote(), text);
    EXPECT_NE(out.find(std::string("ModelDTI::computeTractography -->> ") + text + "\n"), std::string::npos) << out;
    // A run that keeps nothing is a completed run, so it leaves a note but no error.
    EXPECT_EQ(f.model.getLastTrackingError(), "");

    // Too long, ended at the faces, an AND region missed: the settings named.
    f.model.setFiberLengthMax(100);
    f.model.setStoppingCriterionAngle(25);
    // The pairs have 118, 12, 9 and 58 steps, against limits of 40 and 100. The first is too long,
    // the next two are too short, and the last fits but its mask shows an AND region not met.
    f.log.records = {half(60, StopRule::StepLimit), half(60, StopRule::StepLimit), half(5, StopRule::VolumeFace),
                     half(9, StopRule::VolumeFace), half(3, StopRule::Angle),      half(8, StopRule::FA),
                     half(30, StopRule::FA, feln::tracking::initialRegionMask(1)),
                     half(30, StopRule::FA, feln::tracking::initialRegionMask(1))};
    stderrOf([&] { f.model.computeTractographyFromROIs(); });
    // Every reason counts 1 here, so frequency cannot order them. The text does not follow the
    // records either: the pair that is too long comes first there but third here.
    std::snprintf(text, sizeof text,
                  "No fiber met the criteria: of 4 seed points, 1 shorter than the minimum of 40 steps (%.1f mm), ended "
                  "by a deflection above 25 degrees; 1 shorter than the minimum of 40 steps (%.1f mm), ended at the "
                  "volume's faces; 1 longer than the maximum of 100 steps (%.1f mm); 1 missed an AND region.",
                  40 * step, 40 * step, 100 * step);
    EXPECT_EQ(f.model.getLastTrackingNote(), text) << "ROI-based runs say it too";

    // One kept fiber is enough to silence the note, whatever the records say about rejected seeds.
    f.log.fibersPerRun = 3;
    f.model.computeGlobalTractography();
    EXPECT_EQ(f.model.getLastTrackingNote(), "") << "fibers were kept";

    // Without a field the run cannot start. The bundle is added so that a missing edited bundle is
    // not the cause.
    Fixture unfitted(false);
    unfitted.model.addFiberBundle(false, "t", true);
    stderrOf([&] { unfitted.model.computeGlobalTractography(); });
    EXPECT_NE(unfitted.model.getLastTrackingError(), "");
    EXPECT_EQ(unfitted.model.getLastTrackingNote(), "") << "a run that did not happen has its error instead";
}

TEST(ModelDTI, RegionsWithoutRetrackingMarkTheBundleOutdated)
{
    Fixture f;
    f.model.addFiberBundle(false, "t", true);
    f.model.setAutomaticFiberTrackingEnabled(false);
    f.model.notify(nullptr);
    DTIEvents events(f.model, allDTIEvents());
    // A seed region (axial marker) on the left half, one AND and one NOT region.
    const std::vector<int> seeds = {-1, -1, -1, 0, 0, 0, 1, 1, 0};
    // The regions arrive as flat coordinate triples: six numbers make the two AND voxels, three
    // make the one NOT voxel. The list after each has one entry per region.
    f.model.setROISeedAndFilters(seeds, {2, 2, 1, 3, 2, 1}, {1}, {0, 2, 1}, {0});
    f.model.notify(nullptr);
    EXPECT_EQ(events.take(), std::vector<int>{10});
    EXPECT_FALSE(f.model.isFiberBundleUpdated(0));
    EXPECT_EQ(f.log.runs, 0);
    // Kept so that the seed count handed to the tracker further down can be compared with the one
    // built from the regions.
    const ModelDTI::_fiber_tracking_data record = f.model.getFiberBundleData(0);
    EXPECT_EQ(record.roiSeedVoxels, seeds);
    EXPECT_GT(record.seeds->numSeeds, 0u);
    EXPECT_EQ(record.andFilter->numVoxels, 2u);
    EXPECT_EQ(record.notFilter->numVoxels, 1u);

    // Tracking from the regions hands them over and brings the bundle up to date.
    {
        Quiet quiet;
        f.model.computeTractography();
    }
    f.model.notify(nullptr);
    EXPECT_EQ(events.take(), std::vector<int>{4});
    EXPECT_TRUE(f.model.isFiberBundleUpdated(0));
    EXPECT_EQ(f.log.seedCount, record.seeds->numSeeds);
    EXPECT_EQ(f.log.andTriples, 2u);
    EXPECT_EQ(f.log.andRegions, 1u);
    EXPECT_EQ(f.log.notTriples, 1u);

    // Whole-brain seeds come from the field instead.
    f.model.enableROIBasedFiberTracking(false);
    // The threshold of 0.1 lets every voxel of this series give seeds, so the expected count is a
    // plain product with voxelCount(). At this point no run starts, as re-tracking is off.
    f.model.setSeedCreationFA(0.1f);
    {
        Quiet quiet;
        f.model.computeTractography();
    }
    EXPECT_EQ(f.log.seedCount, 2u * 27u * f.series.voxelCount()) << "27 seeds, twice, in every anisotropic voxel";

    // With no bundle edited there is no record to receive regions or fibers, so both calls refuse
    // with a message of their own. One capture collects the two texts.
    const std::string err = stderrOf([&] {
        f.model.setCurrentFiberBundleEditionIndex(-1);
        f.model.setROISeedAndFilters(seeds, {}, {}, {}, {});
        f.model.computeTractography();
    });
    EXPECT_NE(err.find("ModelDTI::setROISeedAndFilters -->> Attemp to edit an invalid fiber index = -1!"),
              std::string::npos);
    EXPECT_NE(err.find("ModelDTI::computeTractography -->> Fiber Bundle not selected for edition!"), std::string::npos);
}

TEST(ModelDTI, PlaneFilterSwitchFollowsAnyNonZeroValue)
{
    // The switch behaves as a comparison with zero: -0.0 equals 0 and turns it off, while NaN is
    // unequal to everything and turns it on.
    const struct
    {
        float value;
        bool on;
    } cases[] = {{0.5f, true}, {0.0f, false}, {-0.0f, false}, {-3.0f, true},
                 {std::numeric_limits<float>::quiet_NaN(), true}};
    for (const auto& c : cases)
    {
        ModelDTI model;
        model.setActivatedROIPlaneFilter(c.value);
        // Starts opposite to the expected value, so the getter has to write it for the row to
        // pass.
        bool on = !c.on;
        int angle = 0;
        model.getROIPlaneFilterParameters(on, angle);
        EXPECT_EQ(on, c.on) << c.value;
    }
    ModelDTI model;
    // With 33.9 truncation gives 33 and rounding would give 34, so the value tells the two apart.
    model.setROIPlaneAngle(33.9f);
    bool on = false;
    int angle = 0;
    model.getROIPlaneFilterParameters(on, angle);
    EXPECT_EQ(angle, 33) << "truncated to whole degrees";
}

TEST(ModelDTI, AddedRecordsMoveTheIDCounter)
{
    Fixture f;
    for (int i = 0; i < 3; ++i)
        f.model.addFiberBundle(false, "b", true);
    f.model.notify(nullptr);
    DTIEvents events(f.model, allDTIEvents());
    ModelDTI::_fiber_tracking_data record;
    // The three bundles above have IDs 0 to 2, so 7 leaves a gap. The counter has to jump past it,
    // and the next bundle gets 8.
    record.ID = 7;
    record.name = "copied";
    record.visible = true;
    f.model.addFiberBundleData(record);
    f.model.notify(nullptr);
    // The record keeps its visible flag, hence the 8. There is no 5, unlike when addFiberBundle
    // makes its bundle current.
    EXPECT_EQ(events.take(), (std::vector<int>{6, 8}));
    EXPECT_EQ(f.model.getFiberBundleID(0), 7);
    f.model.addFiberBundle(false, "next", true);
    EXPECT_EQ(f.model.getFiberBundleID(0), 8);

    // The counter stands at 9 after the bundle with ID 8. It only moves up, so adding ID 2 must
    // not make it hand out 3 next.
    record.ID = 2;
    record.visible = false;
    f.model.addFiberBundleData(record);
    f.model.notify(nullptr);
    events.take();
    f.model.addFiberBundle(false, "after", false);
    EXPECT_EQ(f.model.getFiberBundleID(0), 9) << "a lower ID leaves the counter";
}

TEST(ModelDTI, SharedFieldAndReplacedRecord)
{
    // Declared first and so destroyed last: the model named other shares this one's field and must
    // not outlive it.
    Fixture f;
    ModelDTI other;
    DTIEvents events(other, allDTIEvents());
    ModelDTI empty;
    // A source without a field gives nothing to share, so the call changes nothing and raises
    // nothing.
    other.setDTI(&empty);
    other.notify(nullptr);
    EXPECT_TRUE(events.take().empty());
    other.setDTI(&f.model);
    other.notify(nullptr);
    EXPECT_EQ(events.take(), std::vector<int>{0});
    // The field is shared, not copied, and it is announced with 0 just like a fit of the model's
    // own.
    EXPECT_EQ(other.getDTI(), f.model.getDTI());
    EXPECT_TRUE(other.isDTIComputed());

    f.model.addFiberBundle(false, "a", true);
    ModelDTI::_fiber_tracking_data record;
    record.ID = 42;
    record.name = "replaced";
    // Bundles count as up to date when new, so false proves that the flag comes from the replacing
    // record.
    record.upToDate = false;
    f.model.notify(nullptr);
    DTIEvents mine(f.model, allDTIEvents());
    f.model.setCurrentFiberBundleData(record);
    f.model.notify(nullptr);
    // Replacing the record raises 4, the same code as a tracking run, because the fibers of the
    // edited bundle may have changed.
    EXPECT_EQ(mine.take(), std::vector<int>{4});
    EXPECT_EQ(f.model.getFiberBundleID(0), 42);
    EXPECT_EQ(f.model.getFiberBundleDataByID(42).name, "replaced");
    EXPECT_FALSE(f.model.isFiberBundleUpdated(0));
    f.model.setFiberBundleName(0, "renamed");
    f.model.notify(nullptr);
    EXPECT_EQ(mine.take(), std::vector<int>{3});
}

// A tracker is made for the field it tracks: a new fit needs a new one (its
// tensor textures hold the old fit); a tracker that cannot start is reported.
TEST(ModelDTI, NewFitGetsANewTracker)
{
    Fixture f;
    f.model.addFiberBundle(false, "t", true);
    {
        Quiet quiet;
        f.model.computeTractography();
        f.model.computeTractography();
    }
    EXPECT_EQ(f.log.made, 1);
    {
        Quiet quiet;
        // The refit happens in the same DTI object, so an unchanged pointer does not mean that the
        // tracker still fits the field. The second tracker made below shows that the model
        // notices.
        ASSERT_TRUE(f.model.computeDTI(TensorFitter::WLLS));
        f.model.computeTractography();
    }
    EXPECT_EQ(f.log.made, 2);
    EXPECT_EQ(f.log.runs, 3);

    Fixture g;
    g.model.addFiberBundle(false, "t", true);
    // One failure only: the first run is reported and leaves the bundle without fibers, and the
    // following run succeeds.
    g.log.initializeFails = 1;
    const std::string err = stderrOf([&] { g.model.computeTractography(); });
    EXPECT_EQ(g.log.runs, 0);
    EXPECT_FALSE(g.model.isFiberBundleReconstructed(0));
    EXPECT_NE(err.find("ModelDTI::computeTractography -->> "), std::string::npos);
    {
        Quiet quiet;
        g.model.computeTractography();
    }
    EXPECT_EQ(g.log.runs, 1) << "the next run makes a new tracker";
    // A successful run clears the error that the failed start left behind.
    EXPECT_EQ(g.model.getLastTrackingError(), "");
}

namespace
{
/// Calls back into the model while it notifies.
class ReentrantObserver : public ModelObserver<ModelDTI, ModelDTIEvent>
{
public:
    void update(ModelDTI* model, ModelDTIEvent) override { model->setFiberBundleName(0, "inside"); }
};
} // namespace

TEST(ModelDTI, SetterInsideANotificationWarnsAndApplies)
{
    Fixture f;
    f.model.addFiberBundle(false, "outside", true);
    f.model.notify(nullptr);
    ReentrantObserver observer;
    // Only visibility is watched. The rename inside update raises another event, so it does not
    // call update again.
    f.model.subscribe(&observer, ModelDTIEvent::FIBER_BUNDLE_VISIBILITY);
    const std::string err = stderrOf([&] {
        f.model.setFiberBundleVisible(0, true);
        f.model.notify(nullptr);
    });
    // The observer is destroyed before the fixture, so the model must let go of its pointer first.
    f.model.unsubscribe(&observer, ModelDTIEvent::FIBER_BUNDLE_VISIBILITY);
    EXPECT_NE(err.find("ModelDTI::setFiberBundleName -->> A notification is in progress!"), std::string::npos);
    EXPECT_EQ(f.model.getFiberBundleName(0), "inside");
}

// ---- Display state of the DTI tool ----

TEST(ModelUIStateDTI, RefusesEverythingWithoutAField)
{
    // The display state does not look at a model itself. It knows of a field only through
    // setIsDTIComputed, which has not been called yet.
    ModelUIStateDTI state;
    EXPECT_EQ(state.setGlyphRenderingActivated(true), ModelUIStateDTIEvent::NOTHING_CHANGED);
    EXPECT_EQ(state.setFiberRenderingActivated(true), ModelUIStateDTIEvent::NOTHING_CHANGED);
    EXPECT_FALSE(state.isGlyphRenderingActivated());
    EXPECT_FALSE(state.isFiberRenderingActivated());
    // The superquadric shape is on from the start even though glyphs are off, so turning glyphs on
    // shows something without further settings.
    EXPECT_TRUE(state.isSuperquadricRenderingActivated());
    EXPECT_FALSE(state.isLineRenderingActivated());
    EXPECT_FALSE(state.isGlyphBlendingActivated());
    EXPECT_EQ(state.getGlyphFilterFA(), 0.0f);

    state.setIsDTIComputed(true);
    EXPECT_EQ(state.setFiberRenderingActivated(true), ModelUIStateDTIEvent::FIBER_RENDERING);
    EXPECT_EQ(state.setFiberRenderingActivated(true), ModelUIStateDTIEvent::NOTHING_CHANGED);
    EXPECT_TRUE(state.isFiberRenderingActivated());

    // A later report of no field freezes the flags.
    state.setIsDTIComputed(false);
    EXPECT_EQ(state.setFiberRenderingActivated(false), ModelUIStateDTIEvent::NOTHING_CHANGED);
    EXPECT_TRUE(state.isFiberRenderingActivated());
}

TEST(ModelUIStateDTI, GlyphSettingsNeedGlyphsOn)
{
    using E = ModelUIStateDTIEvent;
    ModelUIStateDTI state;
    state.setIsDTIComputed(true);
    // A field alone is not enough: while glyphs are off, their settings are refused and keep their
    // defaults, here 0 for the filter.
    EXPECT_EQ(state.setGlyphFilterFA(0.3f), E::NOTHING_CHANGED);
    EXPECT_EQ(state.setGlyphBlendingActivated(true), E::NOTHING_CHANGED);
    EXPECT_EQ(state.setLineRenderingActivated(true), E::NOTHING_CHANGED);
    EXPECT_EQ(state.setSuperquadricRenderingActivated(false), E::NOTHING_CHANGED);
    EXPECT_EQ(state.getGlyphFilterFA(), 0.0f);

    EXPECT_EQ(state.setGlyphRenderingActivated(true), E::GLYPH_RENDERING);
    EXPECT_EQ(state.setGlyphRenderingActivated(true), E::NOTHING_CHANGED);
    // The filter and blending setters report GLYPH_RENDERING on every call while glyphs are on.
    // The switches for glyphs, lines and superquadrics compare first and report only a real
    // change.
    EXPECT_EQ(state.setGlyphFilterFA(0.3f), E::GLYPH_RENDERING);
    EXPECT_EQ(state.setGlyphFilterFA(0.3f), E::GLYPH_RENDERING) << "also unchanged";
    EXPECT_EQ(state.setGlyphBlendingActivated(false), E::GLYPH_RENDERING) << "also unchanged";
    EXPECT_EQ(state.setLineRenderingActivated(true), E::GLYPH_RENDERING);
    EXPECT_EQ(state.setLineRenderingActivated(true), E::NOTHING_CHANGED);
    EXPECT_TRUE(state.isSuperquadricRenderingActivated()) << "the shapes are independent";
    EXPECT_EQ(state.setSuperquadricRenderingActivated(false), E::GLYPH_RENDERING);

    // Off and on again: the settings are kept.
    EXPECT_EQ(state.setGlyphRenderingActivated(false), E::GLYPH_RENDERING);
    // Refused because glyphs are off, so the 0.3 set earlier is still there when they come back
    // on.
    EXPECT_EQ(state.setGlyphFilterFA(0.9f), E::NOTHING_CHANGED);
    EXPECT_EQ(state.setGlyphRenderingActivated(true), E::GLYPH_RENDERING);
    EXPECT_FLOAT_EQ(state.getGlyphFilterFA(), 0.3f);
    EXPECT_TRUE(state.isLineRenderingActivated());
    EXPECT_FALSE(state.isSuperquadricRenderingActivated());
}

namespace
{
// Calls a setter from inside a notification and keeps the event it returns. It does not pass that
// event on to notify, so update is not entered a second time.
class ReentrantStateObserver : public ModelObserver<ModelUIStateDTI, ModelUIStateDTIEvent>
{
public:
    void update(ModelUIStateDTI* state, ModelUIStateDTIEvent) override { result = state->setGlyphFilterFA(0.7f); }
    // Starts at NOTHING_CHANGED, so the check after the notification also fails if update was
    // never called.
    ModelUIStateDTIEvent result = ModelUIStateDTIEvent::NOTHING_CHANGED;
};
} // namespace

TEST(ModelUIStateDTI, SetterInsideANotificationWarnsAndApplies)
{
    ModelUIStateDTI state;
    state.setIsDTIComputed(true);
    state.setGlyphRenderingActivated(true);
    ReentrantStateObserver observer;
    state.subscribe(&observer, ModelUIStateDTIEvent::GLYPH_RENDERING);
    // The state queues nothing by itself, so the event to deliver is named here.
    const std::string err = stderrOf([&] { state.notify(ModelUIStateDTIEvent::GLYPH_RENDERING, nullptr); });
    state.unsubscribe(&observer, ModelUIStateDTIEvent::GLYPH_RENDERING);
    EXPECT_NE(err.find("ModelDTI::setSuperquadricFilterFA -->> A notification is in progress!"), std::string::npos);
    EXPECT_EQ(observer.result, ModelUIStateDTIEvent::GLYPH_RENDERING);
    EXPECT_FLOAT_EQ(state.getGlyphFilterFA(), 0.7f);
}
