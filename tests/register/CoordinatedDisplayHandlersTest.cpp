// The handlers that keep a registered pair's volume-rendering settings, raw
// diffusion display, DTI state and regions of interest in step with its
// reference tab, over real models without views: what each event copies and
// how the other tab is told, the first copies made when the pair opens, no
// echo back into the tab that changed, the floating tab never written, the
// guard idle afterwards and every model left by a destroyed handler.
#include "modules/visualization/submodules/registered_pairs/CoordinatedDTIHandler.h"
#include "modules/visualization/submodules/registered_pairs/CoordinatedDiffusionHandler.h"
#include "modules/visualization/submodules/registered_pairs/CoordinatedROIHandler.h"
#include "modules/visualization/submodules/registered_pairs/CoordinatedRenderingHandler.h"
#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "tests/dti/DTITestSupport.h"
#include "tests/register/CoordinationGuardSupport.h"

#include "utilities/DataBuffer.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace dtitest;

namespace
{
using feln_test::expectIdle;

/// Records the direction of the guard whenever its model notifies.
template <class M, class E>
struct DirectionProbe : ModelObserver<M, E>
{
    // Subscribes at once and keeps references to the model and the guard, so both have to outlive
    // the probe. The guard is idle again when a copy returns, so its direction can only be
    // observed from inside a notification.
    DirectionProbe(M& model, E event, const RegisterCoordinationData& guard) : m_Model(model), m_Event(event), m_Guard(guard)
    {
        model.subscribe(this, event);
    }
    ~DirectionProbe() override { m_Model.unsubscribe(this, m_Event); }
    void update(M*, E) override { directions.push_back(m_Guard.getCoordinationDirection()); }
    // One entry for each delivery, which also makes the length of the list a count of
    // notifications.
    std::vector<RegisterCoordinationData::Direction> directions;
    M& m_Model;
    E m_Event;
    const RegisterCoordinationData& m_Guard;
};

// ---------------------------------------------------------------- rendering

constexpr std::uint16_t DIMS[3] = {4, 3, 2};
// Together with the 4 x 3 x 2 grid above, which gives the 24 voxels each VolumeTab allocates.
constexpr double SPACING[3] = {1.0, 1.0, 2.0};

/// One tab's volume model over its own 16-bit voxels.
struct VolumeTab
{
    // Fills the voxels with a ramp below maxValue: for 1000 the steps are 0, 41, 83 and so on up
    // to 23 * 1000 / 24 = 958. The different ranges and bit depths of the tabs are what make a
    // shared intensity map recognisable.
    explicit VolumeTab(std::uint16_t maxValue, std::uint16_t bits) : model(DIMS, SPACING), voxels(24)
    {
        for (std::size_t i = 0; i < voxels.size(); ++i)
            voxels[i] = static_cast<std::uint16_t>(i * maxValue / voxels.size());
        model.setGrayscaleVolumeData(voxels.data(), bits, maxValue);
    }
    ModelVolume model;
    // Kept as a member because the model is given a bare pointer to these voxels.
    std::vector<std::uint16_t> voxels;
};

using VolumeEvents = EventRecorder<ModelVolume, ModelVolumeEvent>;

// The register, reference and floating tabs of one pair, wired to one handler, with 10, 12 and 8
// bits so that the source of a copied setting can be told from its value.
struct RenderingPair
{
    RenderingPair() : reg(1000, 10), reference(4000, 12), floating(255, 8)
    {
        handler.setRegisterCoordinationData(&guard);
        handler.setModelVolumeRegister(&reg.model);
        handler.setModelVolumeReference(&reference.model);
        handler.setModelVolumeFloating(&floating.model);
    }
    VolumeTab reg, reference, floating;
    RegisterCoordinationData guard;
    // Declared last and therefore destroyed first, while the guard and the models it is connected
    // to still exist.
    CoordinatedRenderingHandler handler;
};
} // namespace

// Runs one event per row through a fresh pair and checks source, target and floating tab after it.
// Data events must share the intensity map and bits silently, a threshold event must copy value
// and switch and be announced, and the other two events must change nothing in the target.
TEST(CoordinatedRendering, EachEventCopiesItsSettingsOneWayAndNeverTheFloatingTab)
{
    struct Case
    {
        const char* name;
        bool fromRegister;
        ModelVolumeEvent event;
        bool mapShared;   // the target holds the source's intensity map and bits afterwards
        bool threshold;   // the target's threshold and switch are the source's, event 5 told once
    };
    const Case cases[] = {
        {"16-bit data in the register tab", true, ModelVolumeEvent::USHORT_DATA, true, false},
        {"float data in the reference tab", false, ModelVolumeEvent::FLOAT_DATA, true, false},
        {"RGB data in the register tab", true, ModelVolumeEvent::RGB_DATA, true, false},
        {"threshold in the register tab", true, ModelVolumeEvent::THRESHOLD, false, true},
        {"threshold in the reference tab", false, ModelVolumeEvent::THRESHOLD, false, true},
        {"transfer function", true, ModelVolumeEvent::TRANSFER_FUNCTION, false, false},
        {"sampling mode", false, ModelVolumeEvent::SAMPLE_INTERPOLATION, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new pair for each row, so that a map or threshold copied by one case cannot satisfy
        // the next.
        RenderingPair pair;
        ModelVolume& source = c.fromRegister ? pair.reg.model : pair.reference.model;
        ModelVolume& target = c.fromRegister ? pair.reference.model : pair.reg.model;
        // The target's state before the event is kept for the rows in which it must stay as it
        // was.
        const std::shared_ptr<DataBuffer> targetMap = target.getIntensityMap();
        const std::uint16_t targetBits = target.getBitsAllocated();
        const std::shared_ptr<DataBuffer> floatingMap = pair.floating.model.getIntensityMap();
        // Set without a notification in every row, so the source always has something to give
        // away. In the rows that are not about the threshold the target must still show 0 and an
        // inactive switch.
        source.setThreshold(321);
        source.setThresholdState(true);
        VolumeEvents sourceView(source, {1, 2, 3, 4, 5, 6});
        VolumeEvents targetView(target, {1, 2, 3, 4, 5, 6});
        VolumeEvents floatingView(pair.floating.model, {1, 2, 3, 4, 5, 6});

        // The event is raised by hand, whatever data the model holds: the float and RGB rows still
        // run on 16-bit voxels. What is tested is the handler's reaction to the event, not the
        // loading of such data.
        source.notify(c.event, nullptr);

        // A handler that copied back would make the source notify a second time, and the list
        // would have more than this one entry.
        EXPECT_EQ(sourceView.take(), std::vector<int>{static_cast<int>(c.event)}) << "no echo";
        if (c.mapShared)
        {
            EXPECT_EQ(target.getIntensityMap(), source.getIntensityMap());
            EXPECT_EQ(target.getBitsAllocated(), source.getBitsAllocated());
        }
        else
        {
            EXPECT_EQ(target.getIntensityMap(), targetMap);
            EXPECT_EQ(target.getBitsAllocated(), targetBits);
        }
        // 321 is the source's value; 0 is the value the target started with.
        EXPECT_EQ(target.getThreshold(), c.threshold ? 321 : 0);
        EXPECT_EQ(target.getThresholdState(), c.threshold);
        EXPECT_EQ(targetView.take(), c.threshold ? std::vector<int>{5} : std::vector<int>{})
            << "only a threshold is announced to the other tab";
        EXPECT_EQ(pair.floating.model.getThreshold(), 0);
        EXPECT_FALSE(pair.floating.model.getThresholdState());
        // The floating tab keeps its own map object even when the other two tabs come to share
        // one.
        EXPECT_EQ(pair.floating.model.getIntensityMap(), floatingMap);
        EXPECT_TRUE(floatingView.take().empty());
        expectIdle(pair.guard);
    }
}

TEST(CoordinatedRendering, TheFirstCopyTakesTheReferenceSettingsUnderTheGuard)
{
    RenderingPair pair;
    pair.reference.model.setThreshold(700);
    pair.reference.model.setThresholdState(true);
    // The texture flags start out opposite in the two models, so the later check shows that the
    // reference's value was written over the register's.
    pair.reference.model.setIsVolumeLoadedAsTexture(false);
    pair.reg.model.setIsVolumeLoadedAsTexture(true);
    VolumeEvents registerView(pair.reg.model, {1, 2, 3, 4, 5, 6});
    VolumeEvents referenceView(pair.reference.model, {1, 2, 3, 4, 5, 6});
    // Listens for the threshold event only, which the first copy raises once; this is why a single
    // direction is expected further down.
    DirectionProbe<ModelVolume, ModelVolumeEvent> probe(pair.reg.model, ModelVolumeEvent::THRESHOLD, pair.guard);

    // Toward the floating tab nothing is copied.
    pair.handler.coordinateData(&pair.reference.model, &pair.floating.model, true);
    EXPECT_EQ(pair.floating.model.getThreshold(), 0);

    pair.handler.coordinateData(&pair.reference.model, &pair.reg.model, false);
    EXPECT_EQ(pair.reg.model.getIntensityMap(), pair.reference.model.getIntensityMap());
    // The register tab began with 10 bits and now has the 12 of the reference, which belong with
    // the shared intensity map.
    EXPECT_EQ(pair.reg.model.getBitsAllocated(), 12);
    EXPECT_EQ(pair.reg.model.getThreshold(), 700);
    EXPECT_TRUE(pair.reg.model.getThresholdState());
    EXPECT_FALSE(pair.reg.model.isVolumeLoadedAsTexture());
    // The threshold, then the (shared-map) 16-bit data to reload.
    EXPECT_EQ(registerView.seen, (std::vector<int>{5, 3}));
    EXPECT_EQ(probe.directions, std::vector<RegisterCoordinationData::Direction>{RegisterCoordinationData::FROM_REFERENCE});
    // The copy runs one way: the guard stops the register's notifications from travelling back to
    // the reference.
    EXPECT_TRUE(referenceView.seen.empty());
    expectIdle(pair.guard);

    // While another copy runs, the first copy does nothing.
    pair.reference.model.setThreshold(9);
    // Setting the direction by hand imitates a copy in progress. The new reference threshold 9
    // must then not arrive, and the register keeps 700.
    pair.guard.setCoordinationDirection(RegisterCoordinationData::FROM_REGISTER);
    pair.handler.coordinateData(&pair.reference.model, &pair.reg.model, false);
    EXPECT_EQ(pair.reg.model.getThreshold(), 700);
}

TEST(CoordinatedRendering, AFirstCopyFromAnotherKindOfDataAsksNoReloadOfIt)
{
    RenderingPair pair;
    // The trailing parentheses set the 24 floats (4 x 3 x 2) to zero. This call turns the
    // reference into a float volume while the register tab keeps its 16-bit voxels.
    pair.reference.model.setGrayscaleVolumeData(std::make_shared<GrayscaleImage3DFloat>(std::unique_ptr<float[]>(new float[24]()), 4, 3, 2));
    // Only the three data events are recorded, so the threshold that the first copy may announce
    // does not disturb the check.
    VolumeEvents registerView(pair.reg.model, {1, 2, 3});
    pair.handler.coordinateData(&pair.reference.model, &pair.reg.model, false);
    EXPECT_TRUE(registerView.seen.empty()) << "the register tab holds no float data to load";
    // The first copy takes over settings, not voxels, so the register's volume type stays what it
    // was.
    EXPECT_EQ(pair.reg.model.getVolumeType(), ModelVolume::GRAYSCALE_USHORT);
}

TEST(CoordinatedRendering, TwoPairsOnOneReferenceBothFollowIt)
{
    // Each pair has its own guard: the copy into one pair does not block the other.
    VolumeTab reference(4000, 12), first(1000, 10), second(1000, 10);
    RegisterCoordinationData guards[2];
    CoordinatedRenderingHandler handlers[2];
    VolumeTab* registers[2] = {&first, &second};
    for (int i = 0; i < 2; ++i)
    {
        handlers[i].setRegisterCoordinationData(&guards[i]);
        handlers[i].setModelVolumeRegister(&registers[i]->model);
        // Both handlers subscribe to the same reference model, and no floating model is set for
        // either of them.
        handlers[i].setModelVolumeReference(&reference.model);
    }
    reference.model.notify(reference.model.setThreshold(66), nullptr);
    EXPECT_EQ(first.model.getThreshold(), 66);
    EXPECT_EQ(second.model.getThreshold(), 66);
    // A change in the first pair reaches the reference, and through it the second pair.
    first.model.notify(first.model.setThreshold(12), nullptr);
    // The change travels in two steps. The first handler writes 12 to the reference under its own
    // guard and notifies it; the second handler hears that with its guard idle and passes 12 on.
    // The first handler hears it too, but its busy guard stops the echo. A single guard for both
    // pairs would block the second step.
    EXPECT_EQ(reference.model.getThreshold(), 12);
    EXPECT_EQ(second.model.getThreshold(), 12);
    expectIdle(guards[0]);
    expectIdle(guards[1]);
}

// The models outlive the handler here, so destroying it has to end its subscriptions; a
// notification delivered to a destroyed handler would be undefined behaviour.
TEST(CoordinatedRendering, ADestroyedHandlerCopiesNothing)
{
    VolumeTab reg(1000, 10), reference(4000, 12);
    RegisterCoordinationData guard;
    {
        CoordinatedRenderingHandler handler;
        handler.setRegisterCoordinationData(&guard);
        handler.setModelVolumeRegister(&reg.model);
        handler.setModelVolumeReference(&reference.model);
    }
    // Sent after the block has ended. The register must keep its initial threshold of 0.
    reference.model.notify(reference.model.setThreshold(55), nullptr);
    EXPECT_EQ(reg.model.getThreshold(), 0);
}

// ---------------------------------------------------------------- diffusion display

namespace
{
using DisplayEvents = EventRecorder<ModelDiffusionUI, ModelDiffusionUIEvent>;

// Two display models over one synthetic diffusion series. The members are initialised in the order
// of declaration, so the acquisition must stay above the two models that are given its pointer,
// and the handler stays last so that it goes first.
struct DisplayPair
{
    DisplayPair()
        : series(smallSeries()), acquisition(series.acquisition()), reg(acquisition.get()),
          reference(acquisition.get())
    {
        handler.setRegisterCoordinationData(&guard);
        handler.setModelDiffusionUIRegister(&reg);
        handler.setModelDiffusionUIReference(&reference);
    }
    tensortest::SyntheticSeries series;
    std::unique_ptr<felnDiffAcquisition> acquisition;
    ModelDiffusionUI reg, reference;
    RegisterCoordinationData guard;
    CoordinatedDiffusionHandler handler;
};
} // namespace

TEST(CoordinatedDiffusion, TheShownVolumeAndTheDisplaySwitchFollowBothWays)
{
    struct Case
    {
        const char* name;
        bool fromRegister;
        bool index; // else the switch
    };
    const Case cases[] = {{"volume chosen in the register tab", true, true},
                          {"volume chosen in the reference tab", false, true},
                          {"display switched off in the register tab", true, false},
                          {"display switched off in the reference tab", false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DisplayPair pair;
        // Index 5 is used below and is valid only if the series has at least six volumes.
        ASSERT_GT(pair.reg.getNumberOfDwiVolumes(), 5);
        ModelDiffusionUI& source = c.fromRegister ? pair.reg : pair.reference;
        ModelDiffusionUI& target = c.fromRegister ? pair.reference : pair.reg;
        // Event 0 reports the shown volume and event 1 the display switch, as the expectations
        // below pair them.
        DisplayEvents sourceView(source, {0, 1});
        DisplayEvents targetView(target, {0, 1});
        if (c.index)
            source.setCurrentDWIIndex(5);
        else
            source.setDWIRenderingActivated(false);
        // Delivers what the setter left pending, which is one event per case because only one
        // setting was changed.
        source.notify(nullptr);
        EXPECT_EQ(target.getCurrentDWIIndex(), c.index ? 5 : 0);
        // The case flag doubles as the expected value: when the index is changed the switch stays
        // on, and otherwise it has just been switched off.
        EXPECT_EQ(target.isDWIRenderingActivated(), c.index) << "on unless switched off";
        EXPECT_EQ(targetView.take(), std::vector<int>{c.index ? 0 : 1});
        EXPECT_EQ(sourceView.take(), std::vector<int>{c.index ? 0 : 1}) << "no echo";
        expectIdle(pair.guard);
    }
}

TEST(CoordinatedDiffusion, TheFirstCopyTakesTheReferenceDisplayWithOneNotification)
{
    DisplayPair pair;
    // The reference tab as the pair opens (its own views already told).
    pair.reference.setCurrentDWIIndex(4);
    // Neither change is notified, so the register cannot learn of them through an event; the
    // explicit copy below has to read the values from the model.
    pair.reference.setDWIRenderingActivated(false);
    DisplayEvents registerView(pair.reg, {0, 1});
    DisplayEvents referenceView(pair.reference, {0, 1});
    pair.handler.coordinateData(&pair.reference, &pair.reg);
    EXPECT_EQ(pair.reg.getCurrentDWIIndex(), 4);
    EXPECT_FALSE(pair.reg.isDWIRenderingActivated());
    EXPECT_EQ(registerView.take(), (std::vector<int>{0, 1})) << "one delivery of both events";
    EXPECT_TRUE(referenceView.take().empty());
    expectIdle(pair.guard);

    // Not while another copy of the pair runs.
    pair.reference.setCurrentDWIIndex(2);
    // With the guard taken, the index 2 just set must not be copied, and the register stays at 4.
    pair.guard.setCoordinationDirection(RegisterCoordinationData::FROM_REGISTER);
    pair.handler.coordinateData(&pair.reference, &pair.reg);
    EXPECT_EQ(pair.reg.getCurrentDWIIndex(), 4);
}

// ---------------------------------------------------------------- DTI

namespace
{
/// One diffusion tab's DTI model (fake trackers) and display state.
struct DTITab
{
    // The model gets the shared acquisition and a factory of fake trackers, so tracking runs are
    // recorded in the log and can be counted.
    explicit DTITab(felnDiffAcquisition* acquisition)
    {
        model.setAcquisition(acquisition);
        model.setTrackerFactory(fakeTrackers(log));
    }
    // Declared before the model, so it still exists while the model, whose tracker factory was
    // made from it, is destroyed.
    TrackerLog log;
    ModelDTI model;
    ModelUIStateDTI ui;
};

/// Hands the handler the guard, then the register's and the reference's models.
void wire(CoordinatedDTIHandler& handler, RegisterCoordinationData& guard, DTITab& reg, DTITab& reference)
{
    handler.setRegisterCoordinationData(&guard);
    handler.setModelDTIRegister(&reg.model);
    handler.setModelUIStateDTIRegister(&reg.ui);
    handler.setModelDTIReference(&reference.model);
    handler.setModelUIStateDTIReference(&reference.ui);
}

// Two DTI tabs over one acquisition with their handler. By default the reference already has a
// fitted field that the register received through the handler; with false both tabs start without
// one.
struct DTIPair
{
    explicit DTIPair(bool fitted = true) : series(smallSeries()), acquisition(series.acquisition()),
        reg(acquisition.get()), reference(acquisition.get())
    {
        // Wired before the fit, so the field reaches the register through a notification, as it
        // would after a fit in an open pair.
        wire(handler, guard, reg, reference);
        if (fitted)
        {
            Quiet quiet;
            // EXPECT and not ASSERT, because a constructor cannot use the return statement inside
            // the ASSERT macros.
            EXPECT_TRUE(reference.model.computeDTI(TensorFitter::LLS));
            // The fit alone tells nobody; this call delivers its event, and the handler passes the
            // field to the register.
            reference.model.notify(nullptr);
            // The display states keep a flag of their own for a computed field, so it is set by
            // hand in both tabs.
            reg.ui.setIsDTIComputed(true);
            reference.ui.setIsDTIComputed(true);
        }
    }
    tensortest::SyntheticSeries series;
    std::unique_ptr<felnDiffAcquisition> acquisition;
    DTITab reg, reference;
    RegisterCoordinationData guard;
    CoordinatedDTIHandler handler;
};

// Collects the ids in list order, front first, so one comparison covers both the content and the
// order of two lists.
std::vector<int16_t> bundleIds(const ModelDTI& model)
{
    std::vector<int16_t> ids;
    for (uint16_t i = 0; i < model.getFiberBundleCount(); ++i)
        ids.push_back(model.getFiberBundleID(static_cast<int16_t>(i)));
    return ids;
}
} // namespace

TEST(CoordinatedDTI, AComputedFieldIsSharedAndTheScalarMapFollows)
{
    DTIPair pair;
    EXPECT_EQ(pair.reg.model.getSharedDTI(), pair.reference.model.getSharedDTI()) << "the same field, not a copy";
    EXPECT_TRUE(pair.reg.model.isDTIComputed());
    expectIdle(pair.guard);

    DTIEvents registerView(pair.reg.model, allDTIEvents());
    DTIEvents referenceView(pair.reference.model, allDTIEvents());
    pair.reference.model.setScalarIndexRenderingActivated(true);
    pair.reference.model.setCurrentScalarIndexMode(ModelDTI::COLOR_CODED_FA);
    pair.reference.model.notify(nullptr);
    EXPECT_TRUE(pair.reg.model.isScalarIndexRenderingActivated());
    EXPECT_EQ(pair.reg.model.getCurrentScalarIndexMode(), ModelDTI::COLOR_CODED_FA);
    // One notify() delivers both changes. Event 2 belongs to the map switch, as the switch-off
    // below shows on its own, and event 1 to the choice of map.
    EXPECT_EQ(registerView.take(), (std::vector<int>{1, 2}));
    EXPECT_EQ(referenceView.take(), (std::vector<int>{1, 2})) << "no echo";

    // And back: the map switched off in the register tab.
    pair.reg.model.setScalarIndexRenderingActivated(false);
    pair.reg.model.notify(nullptr);
    EXPECT_FALSE(pair.reference.model.isScalarIndexRenderingActivated());
    EXPECT_EQ(referenceView.take(), std::vector<int>{2});
    expectIdle(pair.guard);
}

TEST(CoordinatedDTI, BundlesAddedTrackedShownAndDeletedInEitherTabFollowInTheOther)
{
    DTIPair pair;
    // A bundle tracked in the reference tab: the register tab gets it at the
    // front, edited, with the same fibers.
    pair.reference.model.addFiberBundle(false, "first", true);
    // Announced before tracking, so the register already has the bundle when the fibers arrive and
    // only has to take over the set.
    pair.reference.model.notify(nullptr);
    pair.reference.model.computeTractography();
    pair.reference.model.notify(nullptr);
    ASSERT_EQ(pair.reg.model.getFiberBundleCount(), 1);
    EXPECT_EQ(pair.reg.model.getFiberBundleID(0), pair.reference.model.getFiberBundleID(0));
    EXPECT_EQ(pair.reg.model.getCurrentFiberBundleEditionIndex(), 0);
    EXPECT_EQ(pair.reg.model.getFiberBundleSet(0), pair.reference.model.getFiberBundleSet(0));
    EXPECT_NE(pair.reg.model.getFiberBundleSet(0), nullptr);
    // The count is read from the register's own fake trackers: sharing the set must not start a
    // tracking run there.
    EXPECT_EQ(pair.reg.log.runs, 0) << "the register tab shows the reference's fibers, it tracks nothing";

    // A second bundle from the register tab goes to the front of the reference's list.
    pair.reg.model.addFiberBundle(false, "second", true);
    pair.reg.model.notify(nullptr);
    EXPECT_EQ(bundleIds(pair.reference.model), bundleIds(pair.reg.model));
    // New bundles go to the front, so "second" has index 0 and "first" has moved to index 1 in
    // both tabs.
    EXPECT_EQ(pair.reference.model.getFiberBundleName(0), "second");
    EXPECT_EQ(pair.reference.model.getCurrentFiberBundleEditionIndex(), 0);

    // Visibility, then deletion of the older bundle in the register tab.
    pair.reference.model.setFiberBundleVisible(1, true);
    pair.reference.model.notify(nullptr);
    // Index 1 is the older bundle. An index means the same bundle in both tabs only as long as the
    // two lists have the same order.
    EXPECT_TRUE(pair.reg.model.isFiberBundleVisible(1));
    EXPECT_EQ(pair.reg.model.getCurrentFiberBundleEditionIndex(), pair.reference.model.getCurrentFiberBundleEditionIndex());

    // The id is saved before the deletion, because the indices change with it and the id does not.
    const int16_t older = pair.reg.model.getFiberBundleID(1);
    DTIEvents referenceView(pair.reference.model, allDTIEvents());
    pair.reg.model.deleteFiberBundleByID(older);
    pair.reg.model.notify(nullptr);
    EXPECT_EQ(bundleIds(pair.reference.model), std::vector<int16_t>{bundleIds(pair.reg.model)});
    ASSERT_EQ(pair.reference.model.getFiberBundleCount(), 1);
    EXPECT_NE(pair.reference.model.getFiberBundleID(0), older);
    // The deletion reaches the reference as one event, with no further bundle events around it.
    EXPECT_EQ(referenceView.take(), std::vector<int>{7});
    expectIdle(pair.guard);
}

TEST(CoordinatedDTI, BundleNamesAndTrackingParametersAreNotFollowed)
{
    DTIPair pair;
    // The bundle is announced first so that both tabs have it; the recorder is attached afterwards
    // and hears only what the renaming and the new parameter cause.
    pair.reference.model.addFiberBundle(false, "bundle", false);
    pair.reference.model.notify(nullptr);
    DTIEvents registerView(pair.reg.model, allDTIEvents());
    pair.reference.model.setFiberBundleName(0, "renamed");
    pair.reference.model.setStoppingCriterionFA(0.4f);
    pair.reference.model.notify(nullptr);
    EXPECT_EQ(pair.reg.model.getFiberBundleName(0), "bundle");
    uint32_t mn, mx;
    uint16_t angle;
    float fa, seed, w;
    pair.reg.model.getCurrentTrackingParameters(mn, mx, angle, fa, seed, w);
    // 0.15 is the value the register had before, not the 0.4 set in the reference. The other
    // parameters are read only because the getter returns them together.
    EXPECT_FLOAT_EQ(fa, 0.15f);
    EXPECT_TRUE(registerView.take().empty());
}

TEST(CoordinatedDTI, TheDisplayStateFollowsAndTheOtherTabIsToldEachChange)
{
    DTIPair pair;
    UIStateEvents referenceView(pair.reference.ui, {1, 2});
    UIStateEvents registerView(pair.reg.ui, {1, 2});
    // Glyphs on in the register tab, with blending and a filter.
    pair.reg.ui.notify(pair.reg.ui.setGlyphRenderingActivated(true), nullptr);
    EXPECT_TRUE(pair.reference.ui.isGlyphRenderingActivated());
    EXPECT_FALSE(referenceView.take().empty());
    pair.reg.ui.setGlyphBlendingActivated(true);
    pair.reg.ui.setGlyphFilterFA(0.3f);
    // Blending and filter were set above without a notification. The single event for line drawing
    // must bring them along, so the handler has to copy the whole group of glyph settings and not
    // just the one that changed.
    pair.reg.ui.notify(pair.reg.ui.setLineRenderingActivated(true), nullptr);
    EXPECT_TRUE(pair.reference.ui.isGlyphBlendingActivated());
    EXPECT_FLOAT_EQ(pair.reference.ui.getGlyphFilterFA(), 0.3f);
    EXPECT_TRUE(pair.reference.ui.isLineRenderingActivated());
    const std::vector<int> heard = referenceView.take();
    // front() and back() need a list that is not empty, so the test stops here if nothing was
    // heard.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), 2);
    EXPECT_EQ(heard.back(), 2) << "glyph settings are event 2";

    // The two entries are the glyph switch and the line switch; the blending and filter calls were
    // never notified.
    EXPECT_EQ(registerView.take(), (std::vector<int>{2, 2})) << "its own two changes, nothing echoed";

    // Fiber drawing from the reference tab.
    pair.reference.ui.notify(pair.reference.ui.setFiberRenderingActivated(true), nullptr);
    EXPECT_TRUE(pair.reg.ui.isFiberRenderingActivated());
    // Fiber drawing is reported as event 1, apart from the glyph settings.
    EXPECT_EQ(registerView.take(), std::vector<int>{1});
    EXPECT_EQ(referenceView.take(), std::vector<int>{1}) << "its own change only";
    expectIdle(pair.guard);
}

TEST(CoordinatedDTI, TheFirstCopyGivesTheReferenceBundlesInOrderWithTheEditedOneAndTheParameters)
{
    // The reference tab before the pair opens: three bundles, the middle one
    // edited, parameters changed since.
    tensortest::SyntheticSeries series = smallSeries();
    std::unique_ptr<felnDiffAcquisition> acquisition = series.acquisition();
    DTITab reference(acquisition.get()), reg(acquisition.get());
    {
        Quiet quiet;
        ASSERT_TRUE(reference.model.computeDTI(TensorFitter::LLS));
    }
    reference.model.setScalarIndexRenderingActivated(true);
    reference.model.setCurrentScalarIndexMode(ModelDTI::MD);
    // Each bundle is put at the front, so adding C, B, A gives the list A, B, C.
    for (const char* name : {"C", "B", "A"})
        reference.model.addFiberBundle(false, name, false);
    // Index 1 is therefore B. Neither the first nor the last bundle is edited, so a copy that
    // simply left the edited index at an end of the list would be noticed.
    reference.model.setCurrentFiberBundleEditionIndex(1);
    // Automatic tracking is switched off before the parameters change, and it stays off in the
    // reference. The register is expected to have it on after the copy.
    reference.model.setAutomaticFiberTrackingEnabled(false);
    reference.model.setFiberLengthMin(12);
    reference.model.setFiberLengthMax(345);
    reference.model.setStoppingCriterionAngle(33);
    reference.model.setStoppingCriterionFA(0.21f);
    reference.model.setSeedCreationFA(0.52f);
    reference.model.setWpunct(0.7f);
    reference.model.setROIPlaneAngle(27.0f);
    // A filter value of 0 means the plane filter is off, which the register's getter later reports
    // as false, while the angle 27 is still copied.
    reference.model.setActivatedROIPlaneFilter(0.0f);
    // Delivered before any handler or recorder is attached, so the pending changes are used up and
    // cannot reach the register later as events.
    reference.model.notify(nullptr);
    reference.ui.setIsDTIComputed(true);
    reg.ui.setIsDTIComputed(true);
    reference.ui.setGlyphRenderingActivated(true);
    reference.ui.setGlyphFilterFA(0.25f);
    reference.ui.setGlyphBlendingActivated(true);
    reference.ui.setSuperquadricRenderingActivated(false);
    reference.ui.setFiberRenderingActivated(true);

    RegisterCoordinationData guard;
    CoordinatedDTIHandler handler;
    // The handler is connected only now and so has heard none of the changes above. What the
    // register ends up with has to come from the explicit copies below.
    wire(handler, guard, reg, reference);
    DTIEvents registerView(reg.model, allDTIEvents());
    DTIEvents referenceView(reference.model, allDTIEvents());
    UIStateEvents registerUIView(reg.ui, {1, 2});
    // Taken before the copy so that the check afterwards concerns the copy alone.
    const int runsBefore = reg.log.runs;

    // The DTI models and the display states are copied by two separate calls; the second does not
    // follow from the first.
    handler.coordinateData(&reference.model, &reg.model);
    handler.coordinateData(&reference.ui, &reg.ui);

    EXPECT_EQ(reg.model.getSharedDTI(), reference.model.getSharedDTI());
    EXPECT_TRUE(reg.model.isScalarIndexRenderingActivated());
    EXPECT_EQ(reg.model.getCurrentScalarIndexMode(), ModelDTI::MD);
    EXPECT_EQ(bundleIds(reg.model), bundleIds(reference.model));
    // The names come over with the first copy, although a later renaming is not followed.
    EXPECT_EQ(reg.model.getFiberBundleName(0), "A");
    // Index 1 is B again. Copying bundles one by one to the front moves the edited index, so it
    // has to be right after the last of them.
    EXPECT_EQ(reg.model.getCurrentFiberBundleEditionIndex(), 1);
    uint32_t mn, mx;
    uint16_t angle;
    float fa, seed, w;
    reg.model.getCurrentTrackingParameters(mn, mx, angle, fa, seed, w);
    EXPECT_EQ(mn, 12u);
    EXPECT_EQ(mx, 345u);
    EXPECT_EQ(angle, 33);
    EXPECT_FLOAT_EQ(fa, 0.21f);
    EXPECT_FLOAT_EQ(seed, 0.52f);
    EXPECT_FLOAT_EQ(w, 0.7f);
    bool planeOn = true;
    int planeAngle = 0;
    reg.model.getROIPlaneFilterParameters(planeOn, planeAngle);
    EXPECT_FALSE(planeOn);
    EXPECT_EQ(planeAngle, 27);
    EXPECT_EQ(reg.log.runs, runsBefore) << "the copied bundles are not tracked again";
    EXPECT_TRUE(reg.model.isAutomaticFiberTrackingEnabled()) << "re-tracking is on again afterwards";
    // Several events are expected together; the loop asks only that each listed one was heard, not
    // in which order or how often.
    const std::vector<int> heard = registerView.take();
    for (int e : {0, 1, 2, 5, 6, 9})
        EXPECT_NE(std::find(heard.begin(), heard.end(), e), heard.end()) << e;
    EXPECT_TRUE(referenceView.take().empty());

    // Display: FA filter, blending and shape follow only while glyphs are
    // drawn in the register tab (they are not: glyph drawing is not copied);
    // fiber drawing does.
    EXPECT_FALSE(reg.ui.isGlyphRenderingActivated());
    EXPECT_TRUE(reg.ui.isSuperquadricRenderingActivated());
    EXPECT_TRUE(reg.ui.isFiberRenderingActivated());
    // Only fiber drawing changed in the register, so event 1 is the single one announced.
    EXPECT_EQ(registerUIView.take(), std::vector<int>{1});

    // With glyphs drawn in the register tab the settings do follow.
    reg.ui.setGlyphRenderingActivated(true);
    // The same call as before with unchanged reference settings; the only difference is that the
    // register now draws glyphs.
    handler.coordinateData(&reference.ui, &reg.ui);
    EXPECT_FLOAT_EQ(reg.ui.getGlyphFilterFA(), 0.25f);
    EXPECT_TRUE(reg.ui.isGlyphBlendingActivated());
    EXPECT_FALSE(reg.ui.isSuperquadricRenderingActivated());
    expectIdle(guard);
}

TEST(CoordinatedDTI, NoFieldMeansNoSharedFieldAndADestroyedHandlerCopiesNothing)
{
    // With false neither tab has a field, so the first copy must cope with a reference that has
    // nothing to share.
    DTIPair pair(false);
    pair.handler.coordinateData(&pair.reference.model, &pair.reg.model);
    EXPECT_FALSE(pair.reg.model.isDTIComputed()) << "nothing to take over";

    tensortest::SyntheticSeries series = smallSeries();
    std::unique_ptr<felnDiffAcquisition> acquisition = series.acquisition();
    DTITab reference(acquisition.get()), reg(acquisition.get());
    RegisterCoordinationData guard;
    {
        CoordinatedDTIHandler handler;
        // Subscribes the handler to all four models; the end of this block destroys it while they
        // live on.
        wire(handler, guard, reg, reference);
    }
    {
        Quiet quiet;
        ASSERT_TRUE(reference.model.computeDTI(TensorFitter::LLS));
    }
    // The field and then the fiber switch are announced to whoever still listens. The register
    // must take over neither.
    reference.model.notify(nullptr);
    reference.ui.setIsDTIComputed(true);
    reference.ui.notify(reference.ui.setFiberRenderingActivated(true), nullptr);
    EXPECT_FALSE(reg.model.isDTIComputed());
    EXPECT_FALSE(reg.ui.isFiberRenderingActivated());
}

// ---------------------------------------------------------------- ROI

namespace
{
using ROIEvents = EventRecorder<ModelROI, ModelROISetEvent>;

// All seventeen event numbers from 1 to 17, so that an unexpected event is recorded too.
std::vector<int> allROIEvents()
{
    std::vector<int> all;
    for (int e = 1; e <= 17; ++e)
        all.push_back(e);
    return all;
}

// Gives a model its grid of 16 x 16 x 8 voxels with spacings 1, 1 and 2. Both tabs get the same
// one, because regions are compared by voxel index and an index has a meaning only within its
// grid.
void prepare(ModelROI& model)
{
    model.setDataAcquisition(16, 16, 8, 1.0, 1.0, 2.0, "PATIENT");
}

/// Draws a closed triangle on the axial view and announces its closure, as
/// the drawing controller does; returns its id.
std::uint32_t drawClosed(ModelROI& model, ModelROI::roi_type type, float offset)
{
    model.notify(model.newROI(type, "bundle", 0), nullptr);
    // A new region becomes the active one, and this is where its id is obtained for the calls that
    // follow.
    const std::uint32_t id = model.getCurrentActiveROIid();
    for (const glm::vec3& p : {glm::vec3(offset, 0.1f, 0.0f), glm::vec3(offset + 0.2f, 0.1f, 0.0f),
                               glm::vec3(offset + 0.1f, 0.3f, 0.0f)})
        model.addPoint(id, p);
    // Closing completes the record. An offset of -0.5, for example, gives a triangle from x = -0.5
    // to -0.3 and y = 0.1 to 0.3.
    model.notify(model.endROI(id), nullptr);
    return id;
}

// Both models have their grid before the handler is connected, so the first region copied finds a
// prepared target.
struct ROIPair
{
    ROIPair()
    {
        prepare(reg);
        prepare(reference);
        handler.setRegisterCoordinationData(&guard);
        handler.setModelROIRegister(&reg);
        handler.setModelROIReference(&reference);
    }
    ModelROI reg, reference;
    RegisterCoordinationData guard;
    CoordinatedROIHandler handler;
};

// Compares the identity, the position and the content of two records. The voxel list is included
// because a copy with the right points but other voxels would select other fibers.
void expectSameRecord(const ModelROI::roi& a, const ModelROI::roi& b)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.plane, b.plane);
    EXPECT_EQ(a.slice, b.slice);
    EXPECT_EQ(a.tractId, b.tractId);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.voxelIndices, b.voxelIndices);
}

// Returns the ids in list order, so comparisons with it also check the order of the regions.
std::vector<std::uint32_t> idsOf(const ModelROI& model)
{
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < model.getNumberOfROIs(); ++i)
        ids.push_back(model.getROIbyIndex(static_cast<std::uint16_t>(i)).id);
    return ids;
}
} // namespace

TEST(CoordinatedROI, ClosedAndRemovedRegionsAndTheDrawingSwitchFollowBothWays)
{
    Quiet quiet;
    ROIPair pair;
    ROIEvents registerView(pair.reg, allROIEvents());
    ROIEvents referenceView(pair.reference, allROIEvents());

    // Drawing switched on in the register tab.
    pair.reg.notify(pair.reg.setEnabled(true), nullptr);
    EXPECT_TRUE(pair.reference.isEnabled());
    // Event 13 reports the drawing switch. take() also empties the recorder, so the later checks
    // start from here.
    EXPECT_EQ(referenceView.take(), std::vector<int>{13});

    // A region closed in the reference tab becomes the register's, same id.
    const std::uint32_t a = drawClosed(pair.reference, ModelROI::TYPE_SEED, -0.5f);
    // The record is looked up by id next, which needs the region to have arrived.
    ASSERT_EQ(pair.reg.getNumberOfROIs(), 1u);
    expectSameRecord(pair.reg.getROIbyID(a), pair.reference.getROIbyID(a));
    std::vector<int> heard = registerView.take();
    EXPECT_NE(std::find(heard.begin(), heard.end(), 1), heard.end()) << "the record is announced as added";

    // One closed in the register tab goes to the reference, again same id.
    const std::uint32_t b = drawClosed(pair.reg, ModelROI::TYPE_AND, 0.2f);
    // The register already held region a when it created its own, and the new id must not collide
    // with it, since both tabs use the ids to find the same region.
    EXPECT_NE(a, b);
    // The copied region is appended, so the order is that of drawing, whichever tab it was drawn
    // in.
    EXPECT_EQ(idsOf(pair.reference), (std::vector<std::uint32_t>{a, b}));
    expectSameRecord(pair.reference.getROIbyID(b), pair.reg.getROIbyID(b));
    heard = referenceView.take();
    // The recorder has been collecting since the switch, so it holds the reference's closure of a
    // and the arrival of b. The arrival must not come as a second closure, which would look like a
    // region drawn there.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 4), 1) << "the reference's own closure only: no echo";

    // Removal of one of two in the reference tab (event 9), then of the last
    // one in the register tab (event 10).
    pair.reference.notify(pair.reference.removeROI(a, false), nullptr);
    EXPECT_EQ(idsOf(pair.reg), std::vector<std::uint32_t>{b});
    // The removal of the last region has its own event, so the handler has to react to both kinds
    // or the other tab would keep a region.
    pair.reg.notify(pair.reg.removeROI(b, false), nullptr);
    EXPECT_EQ(pair.reference.getNumberOfROIs(), 0u);
    heard = referenceView.take();
    EXPECT_NE(std::find(heard.begin(), heard.end(), 10), heard.end());
    expectIdle(pair.guard);
}

TEST(CoordinatedROI, AFileOfThreeRegionsLoadedInTheReferenceTabAddsThemInFileOrder)
{
    Quiet quiet;
    // The process id keeps test programs running side by side from using the same file.
    const std::string path = "/tmp/feln_coordinated_roi_" + std::to_string(getpid()) + ".roi";
    {
        // A model outside any pair, used only to produce the file; it is gone before the pair is
        // built.
        ModelROI drawn;
        prepare(drawn);
        drawClosed(drawn, ModelROI::TYPE_SEED, -0.6f);
        drawClosed(drawn, ModelROI::TYPE_NOT, -0.1f);
        drawClosed(drawn, ModelROI::TYPE_AND, 0.4f);
        ASSERT_TRUE(drawn.save_v2(0, "bundle", path));
    }
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    // Removed as soon as the lines are read, since the rest of the test works from memory and may
    // stop early at an ASSERT.
    std::remove(path.c_str());

    ROIPair pair;
    ROIEvents registerView(pair.reg, {1});
    // One notification stands for all three regions, so the handler has to go through the list of
    // loaded ids and not just the active region.
    pair.reference.notify(pair.reference.load(lines, "bundle", 0), nullptr);
    ASSERT_EQ(pair.reference.getLoadedROIs().size(), 3u);
    EXPECT_EQ(idsOf(pair.reg), pair.reference.getLoadedROIs());
    for (std::uint32_t id : pair.reference.getLoadedROIs())
        expectSameRecord(pair.reg.getROIbyID(id), pair.reference.getROIbyID(id));
    // The register hears one added event for each region, three in all.
    EXPECT_EQ(registerView.take(), (std::vector<int>{1, 1, 1}));
    expectIdle(pair.guard);
}

TEST(CoordinatedROI, TheFirstCopyGivesTheReferenceRegionsAndSwitchAndADestroyedHandlerCopiesNothing)
{
    Quiet quiet;
    ModelROI reference, reg;
    prepare(reference);
    prepare(reg);
    reference.setEnabled(true);
    const std::uint32_t a = drawClosed(reference, ModelROI::TYPE_SEED, -0.5f);
    const std::uint32_t b = drawClosed(reference, ModelROI::TYPE_NOT, 0.1f);
    RegisterCoordinationData guard;
    // Attached after the reference regions are drawn and limited to the added event and the
    // switch, the two things the first copy is expected to announce.
    ROIEvents registerView(reg, {1, 13});
    {
        CoordinatedROIHandler handler;
        handler.setRegisterCoordinationData(&guard);
        handler.setModelROIRegister(&reg);
        handler.setModelROIReference(&reference);
        // Set by hand to imitate a running copy; the first call must then leave the register
        // empty.
        guard.setCoordinationDirection(RegisterCoordinationData::FROM_REGISTER);
        handler.coordinateData(&reference, &reg);
        EXPECT_EQ(reg.getNumberOfROIs(), 0u) << "not while another copy runs";
        // Since the direction was set by hand, it also has to be cleared by hand before the second
        // call can copy.
        guard.setCoordinationDirection(RegisterCoordinationData::NONE);
        handler.coordinateData(&reference, &reg);
    }
    EXPECT_TRUE(reg.isEnabled());
    EXPECT_EQ(idsOf(reg), (std::vector<std::uint32_t>{a, b}));
    expectSameRecord(reg.getROIbyID(b), reference.getROIbyID(b));
    // Both regions are added first and the drawing switch follows, each with its own event.
    EXPECT_EQ(registerView.take(), (std::vector<int>{1, 1, 13}));
    expectIdle(guard);

    // The reference now has three regions, and the register must stay at the two from the first
    // copy.
    drawClosed(reference, ModelROI::TYPE_AND, 0.5f);
    EXPECT_EQ(reg.getNumberOfROIs(), 2u) << "the handler is gone";
}
