// The slice model: clamping to the intervals, the middle slices, the two
// voxel orders and the texture coordinates of the three planes; the
// "2D_SLICE" state.
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSliceUIState.h"
#include "shell/core/StateManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Event = Model2DSliceEvent;

// Stores each received event in arrival order, then hands the model to onUpdate if one is set.
// Since update runs inside notify, the callback lets a test call setters while the notification is
// still going on.
class SliceRecorder : public ModelObserver<Model2DSlice, Model2DSliceEvent>
{
public:
    std::function<void(Model2DSlice*)> onUpdate;
    std::vector<Event> events;
    void update(Model2DSlice* model, Model2DSliceEvent event) override
    {
        events.push_back(event);
        if (onUpdate)
            onUpdate(model);
    }
};

// The arguments are in x, y, z order while axial takes z, coronal y and sagittal x. Slices count
// from 1, so the upper bound equals the voxel count. Only the intervals are set here; a test that
// needs a slice inside them calls resetSlices or a slice setter itself.
Model2DSlice sized(std::uint16_t x, std::uint16_t y, std::uint16_t z)
{
    Model2DSlice m;
    m.setAxialInterval(1, z);
    m.setCoronalInterval(1, y);
    m.setSagittalInterval(1, x);
    return m;
}
} // namespace

TEST(Model2DSlice, StartsEmptyRadiologicalWithSlicesZero)
{
    Model2DSlice m;
    // Seeded with 9 so that a getter which left its output arguments untouched would fail the
    // checks for 0.
    std::uint16_t lo = 9, hi = 9;
    m.getAxialInterval(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    EXPECT_TRUE(m.isRadiological());
    EXPECT_FALSE(m.isNeurological());
    EXPECT_EQ(m.getAxialSlice(Model2DSlice::VIEW_ORDER), 0);
    EXPECT_EQ(m.getCoronalSlice(Model2DSlice::VIEW_ORDER), 0);
    EXPECT_EQ(m.getSagittalSlice(Model2DSlice::VIEW_ORDER), 0);
}

TEST(Model2DSlice, SettersClampToTheIntervalAndReportChanges)
{
    // The rows run in sequence on one model, so each expected event depends on the row before. A
    // change is judged after clamping: 500 stores 180 and reports a change, then 65535 also clamps
    // to 180 and gives NONE because 180 is already held.
    struct Case
    {
        std::uint16_t value;
        std::uint16_t stored;
        Event event;
    };
    // Interval [1, 180], starting from the middle, 90.
    const Case cases[] = {{0, 1, Event::SLICE_CHANGED},   {500, 180, Event::SLICE_CHANGED},
                          {180, 180, Event::NONE},        {65535, 180, Event::NONE},
                          {37, 37, Event::SLICE_CHANGED}, {37, 37, Event::NONE},
                          {1, 1, Event::SLICE_CHANGED}};
    using Setter = Event (Model2DSlice::*)(std::uint16_t);
    using Getter = std::uint16_t (Model2DSlice::*)(Model2DSlice::VoxelOrder) const;
    // Pairs each setter with the getter of the same axis, so one table of rows checks the three
    // axes.
    const std::pair<Setter, Getter> axes[] = {{&Model2DSlice::setAxialSlice, &Model2DSlice::getAxialSlice},
                                              {&Model2DSlice::setCoronalSlice, &Model2DSlice::getCoronalSlice},
                                              {&Model2DSlice::setSagittalSlice, &Model2DSlice::getSagittalSlice}};
    for (const auto& [set, get] : axes)
    {
        Model2DSlice m = sized(180, 180, 180);
        // Puts the slice on 180 / 2 = 90, so the first row, 0 clamped to 1, is a real change.
        m.resetSlices();
        for (const Case& c : cases)
        {
            EXPECT_EQ((m.*set)(c.value), c.event) << c.value;
            EXPECT_EQ((m.*get)(Model2DSlice::VIEW_ORDER), c.stored) << c.value;
        }
    }
}

TEST(Model2DSlice, IntervalSettersDoNotClampTheCurrentSlice)
{
    Model2DSlice m = sized(256, 256, 256);
    m.resetSlices();
    // The slice stays at 256 / 2 = 128, outside the new interval [1, 10]. Code that shrinks an
    // interval has to set or reset the slice afterwards to bring it back inside.
    m.setAxialInterval(1, 10);
    EXPECT_EQ(m.getAxialSlice(Model2DSlice::VIEW_ORDER), 128);
}

TEST(Model2DSlice, ResetPutsEachSliceInTheMiddleAndAlwaysReportsIt)
{
    // The odd size shows the rounding: 181 / 2 = 90 in integer division, while 256 / 2 = 128.
    Model2DSlice m = sized(181, 256, 256);
    // The second round moves nothing and still expects SLICE_CHANGED, unlike the slice setters,
    // which return NONE for a value already held.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(m.resetSlices(), Event::SLICE_CHANGED);
        EXPECT_EQ(m.getAxialSlice(Model2DSlice::VIEW_ORDER), 128);
        EXPECT_EQ(m.getCoronalSlice(Model2DSlice::VIEW_ORDER), 128);
        EXPECT_EQ(m.getSagittalSlice(Model2DSlice::VIEW_ORDER), 90);
    }
    // A single voxel: half of 1 is 0, raised to the minimum.
    Model2DSlice thin = sized(1, 1, 1);
    thin.resetSlices();
    EXPECT_EQ(thin.getAxialSlice(Model2DSlice::VIEW_ORDER), 1);
    glm::vec3 c[4];
    thin.getAxialTexCoord(c[0], c[1], c[2], c[3]);
    // Slice 1 of 1 gives (1 - 0.5) / 1 = 0.5. A slice left at 0 would give -0.5, outside the
    // texture.
    EXPECT_FLOAT_EQ(c[0].z, 0.5f);
}

TEST(Model2DSlice, VolumeOrderCountsCoronalBackAndSagittalBackOnlyWhenNeurological)
{
    // Three different sizes, so a formula using the wrong axis gives a wrong number. Counting back
    // is size - slice + 1: coronal 1 of 200 becomes 200, and coronal 200 becomes 1.
    Model2DSlice m = sized(256, 200, 100);
    m.setCoronalSlice(1);
    EXPECT_EQ(m.getCoronalSlice(Model2DSlice::VOLUME_ORDER), 200);
    EXPECT_EQ(m.getCoronalSlice(Model2DSlice::VIEW_ORDER), 1);
    m.setCoronalSlice(200);
    EXPECT_EQ(m.getCoronalSlice(Model2DSlice::VOLUME_ORDER), 1);

    m.setSagittalSlice(30);
    m.setAxialSlice(7);
    EXPECT_EQ(m.getSagittalSlice(Model2DSlice::VOLUME_ORDER), 30);
    EXPECT_EQ(m.setNeurological(), Event::VOXEL_ORDER_CHANGED);
    // 256 - 30 + 1 = 227. Only the volume order reading changes with the voxel order; the stored
    // slice is still 30.
    EXPECT_EQ(m.getSagittalSlice(Model2DSlice::VOLUME_ORDER), 227);
    EXPECT_EQ(m.getSagittalSlice(Model2DSlice::VIEW_ORDER), 30);
    EXPECT_EQ(m.getCoronalSlice(Model2DSlice::VOLUME_ORDER), 1) << "coronal counts back in both orders";
    EXPECT_EQ(m.getAxialSlice(Model2DSlice::VOLUME_ORDER), 7);
    // Any value other than 2 reads as the view order.
    EXPECT_EQ(m.getSagittalSlice(static_cast<Model2DSlice::VoxelOrder>(0)), 30);
}

TEST(Model2DSlice, TexCoordsSampleVoxelCentresWithTheCoronalAndNeurologicalMirrors)
{
    struct Case
    {
        bool neurological;
        glm::vec3 axial[4], coronal[4], sagittal[4];
    };
    // n = 4 on every axis; axial 1 (t 0.125), coronal 2 (t 0.375, u 0.625),
    // sagittal 4 (t 0.875, mirrored 0.125).
    const float a = 0.125f, u = 0.625f, s = 0.875f, w = 0.125f;
    // A coordinate is (slice - 0.5) / n, so coronal 2 gives 1.5 / 4 = 0.375, and its mirror is 1 -
    // 0.375 = 0.625. Neurological order swaps 0 and 1 in the first component of the axial and
    // coronal corners. For the sagittal plane it mirrors the fixed first component and swaps 0 and
    // 1 in the second.
    const Case cases[] = {
        {false,
         {{1, 0, a}, {0, 0, a}, {0, 1, a}, {1, 1, a}},
         {{1, u, 1}, {0, u, 1}, {0, u, 0}, {1, u, 0}},
         {{s, 1, 1}, {s, 0, 1}, {s, 0, 0}, {s, 1, 0}}},
        {true,
         {{0, 0, a}, {1, 0, a}, {1, 1, a}, {0, 1, a}},
         {{0, u, 1}, {1, u, 1}, {1, u, 0}, {0, u, 0}},
         {{w, 0, 1}, {w, 1, 1}, {w, 1, 0}, {w, 0, 0}}},
    };
    for (const Case& k : cases)
    {
        Model2DSlice m = sized(4, 4, 4);
        m.setAxialSlice(1);
        m.setCoronalSlice(2);
        m.setSagittalSlice(4);
        if (k.neurological)
            m.setNeurological();
        glm::vec3 got[3][4];
        m.getAxialTexCoord(got[0][0], got[0][1], got[0][2], got[0][3]);
        m.getCoronalTexCoord(got[1][0], got[1][1], got[1][2], got[1][3]);
        m.getSagittalTexCoord(got[2][0], got[2][1], got[2][2], got[2][3]);
        const glm::vec3* want[3] = {k.axial, k.coronal, k.sagittal};
        for (int view = 0; view < 3; ++view)
            for (int corner = 0; corner < 4; ++corner)
                for (int i = 0; i < 3; ++i)
                    EXPECT_FLOAT_EQ(got[view][corner][i], want[view][corner][i])
                        << "neurological " << k.neurological << " view " << view << " corner " << corner + 1
                        << " axis " << i;
    }
}

TEST(Model2DSlice, TexCoordOfEverySliceIsItsVoxelCentre)
{
    for (std::uint16_t n : {1, 2, 3, 7, 181, 512})
    {
        Model2DSlice m = sized(n, n, n);
        // The counter has 16 bits like the slices. With n at 65535 it would wrap to 0 and the loop
        // would not end, so the sizes stay well below that.
        for (std::uint16_t slice = 1; slice <= n; ++slice)
        {
            m.setAxialSlice(slice);
            m.setCoronalSlice(slice);
            glm::vec3 c[4], d[4];
            m.getAxialTexCoord(c[0], c[1], c[2], c[3]);
            m.getCoronalTexCoord(d[0], d[1], d[2], d[3]);
            // Slice 2 of 3 gives 1.5 / 3 = 0.5. Coronal slice 1 of 3 is mirrored to 1 - 0.5 / 3,
            // about 0.833.
            const double centre = (slice - 0.5) / n;
            ASSERT_NEAR(c[0].z, centre, 1e-6) << n << " " << slice;
            ASSERT_NEAR(d[0].y, 1.0 - centre, 1e-6) << n << " " << slice;
        }
    }
}

TEST(Model2DSlice, SettersDuringANotificationWarnAndStillApply)
{
    Model2DSlice m = sized(10, 10, 10);
    m.resetSlices();
    SliceRecorder r;
    m.subscribe(&r, Event::SLICE_CHANGED);
    // The callback drops the events its setters return and never calls notify, so it does not
    // start a nested notification.
    r.onUpdate = [](Model2DSlice* model) {
        model->setAxialSlice(2);
        model->setCoronalSlice(3);
        model->setSagittalSlice(4);
        model->resetSlices();
        model->setRadiological();
        model->setNeurological();
        model->setAxialSlice(9);
    };
    ::testing::internal::CaptureStderr();
    m.notify(Event::SLICE_CHANGED, nullptr);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // The whole text is compared, so wording, order and line ends count. The two voxel order
    // messages carry longer names than the methods called.
    EXPECT_EQ(errors, "Model2DSlice::setAxialSlice -->> A notification is in progress!\n"
                      "Model2DSlice::setCoronalSlice -->> A notification is in progress!\n"
                      "Model2DSlice::setSagittalSlice -->> A notification is in progress!\n"
                      "Model2DSlice::resetSlices -->> A notification is in progress!\n"
                      "Model2DSlice::setRadiologicalVoxelOrder -->> A notification is in progress!\n"
                      "Model2DSlice::setNeurologicalVoxelOrder -->> A notification is in progress!\n"
                      "Model2DSlice::setAxialSlice -->> A notification is in progress!\n");
    // The calls apply in turn: axial goes to 2, resetSlices puts it on 5, and the last setter
    // leaves 9.
    EXPECT_EQ(m.getAxialSlice(Model2DSlice::VIEW_ORDER), 9);
    EXPECT_TRUE(m.isNeurological());
    // Outside a notification nothing is printed.
    ::testing::internal::CaptureStderr();
    // The in-progress state has to end with notify; if it stayed set, these calls would print the
    // warnings again.
    m.setAxialSlice(1);
    m.setRadiological();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Model2DSlice, SettingTheSameVoxelOrderStillReachesItsObservers)
{
    Model2DSlice m = sized(10, 10, 10);
    SliceRecorder r;
    m.subscribe(&r, Event::VOXEL_ORDER_CHANGED);
    // The model starts radiological, so this call changes nothing, yet it returns
    // VOXEL_ORDER_CHANGED. Setters return the event, and observers hear of it only when the caller
    // passes it to notify.
    m.notify(m.setRadiological(), nullptr);
    EXPECT_EQ(r.events, std::vector<Event>{Event::VOXEL_ORDER_CHANGED});
}

TEST(Model2DSliceUIState, RegistersTheDefaultFeatureAndFollowsTheManager)
{
    StateManager manager;
    Model2DSliceUIState state;
    EXPECT_FALSE(state.isActivated());
    state.setActivated(true); // no record: ignored
    // Registering makes the feature active at once. The earlier setActivated call had no manager
    // to reach and left no trace.
    state.setStateManager(&manager);
    EXPECT_TRUE(manager.isAdded("2D_SLICE"));
    EXPECT_TRUE(manager.isDefaultFeature("2D_SLICE"));
    EXPECT_TRUE(state.isActivated());

    struct Counter : ModelObserver<Model2DSliceUIState, Model2DSliceUIStateEvent>
    {
        int count = 0;
        void update(Model2DSliceUIState*, Model2DSliceUIStateEvent) override { ++count; }
    } counter;
    // Subscribed after the registration, so the count covers only the switches that follow.
    state.subscribe(&counter, Model2DSliceUIStateEvent::STATE_CHANGED);

    // A restricted feature listing "2D_SLICE" switches it off and back on.
    manager.addStateWithRestrictions("3D_CLIPPING", {"2D_SLICE"});
    manager.activateFeature("3D_CLIPPING", -1);
    EXPECT_FALSE(state.isActivated());
    EXPECT_EQ(counter.count, 1);
    manager.deactivateFeature("3D_CLIPPING", -1, true);
    EXPECT_TRUE(state.isActivated());
    EXPECT_EQ(counter.count, 2);
    state.setActivated(true);
    EXPECT_EQ(counter.count, 2) << "already active";
    state.setActivated(false);
    EXPECT_FALSE(manager.isActivated("2D_SLICE"));
    EXPECT_EQ(counter.count, 3);

    // The same manager again does nothing; a second model in the same manager
    // holds no record.
    state.setStateManager(&manager);
    Model2DSliceUIState second;
    second.setStateManager(&manager);
    // The feature was switched off above, so this turns it on through the manager alone. The first
    // model follows because it made the record; the second stays inactive although the feature it
    // names is on.
    manager.activateFeature("2D_SLICE", -1);
    EXPECT_TRUE(state.isActivated());
    EXPECT_FALSE(second.isActivated());
}
