// The HARDI models: the ODF set computed once, refusals that leave the model
// uncomputed, and which setters queue which events.

#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"
#include "modules/visualization/submodules/hardi/ModelHARDI.h"
#include "modules/visualization/submodules/hardi/ModelUIStateHARDI.h"
#include "tests/hardi/GQITestSeries.h"
#include "utilities/MemoryAvailable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace
{

// Checks ModelHARDI through its return values, its error text and the events it delivers to a
// subscribed observer. The setters and computeODF queue their events, and notify hands them to the
// Recorder, so a test acts first and then calls deliver to see what was queued. Most cases run on
// a tiny synthetic series of eight voxels. The refusals are provoked by a missing acquisition, a
// bad level, a huge grid, a faked memory figure and a cancel. The UI state model at the end works
// differently: its setter returns the event instead of queuing it.
struct Recorder : ModelObserver<ModelHARDI, ModelHARDIEvent>
{
    std::vector<ModelHARDIEvent> events;
    // Optional hook that runs inside update, which lets a test call the model while it is still
    // notifying.
    std::function<void(ModelHARDI*)> during;
    void update(ModelHARDI* model, ModelHARDIEvent event) override
    {
        events.push_back(event);
        if (during)
            during(model);
    }
};

// Ties a model to its recorder. The model is given the recorder's address, so an object of this
// type has to stay where it was built.
struct Listening
{
    ModelHARDI model;
    Recorder recorder;
    Listening()
    {
        // Subscriptions are made per event, so an event missing from this list would go unseen and
        // an expectation of silence would pass for the wrong reason.
        for (ModelHARDIEvent e : {ODF_SET_COMPUTED, SCALAR_INDEX_RENDERING_ACTIVATION, SCALAR_INDEX_MODE})
            model.subscribe(&recorder, e);
    }
    /// Delivers what the last calls queued and returns it.
    std::vector<ModelHARDIEvent> deliver()
    {
        // Clearing first limits the result to this one delivery. Each call also empties the
        // model's queue, so tests use it to drop events they are not interested in.
        recorder.events.clear();
        model.notify(nullptr);
        return recorder.events;
    }
};

std::unique_ptr<felnDiffAcquisition> smallSeries()
{
    const auto s = tensortest::makeScheme(1, 30, 1000.0f);
    std::vector<std::vector<uint16_t>> voxels;
    // The second component of the fibre goes from 0 to 1.4 in steps of 0.2, so the voxels differ
    // in direction. Their number has to match the 2 x 2 x 2 grid given below.
    for (int i = 0; i < 8; ++i)
        voxels.push_back(gqitest::mixtureSignal(s, {gqitest::fibre({1.0, 0.2 * i, 0.1})}, {1.0}, 900.0));
    return gqitest::makeAcquisition(s, voxels, 2, 2, 2);
}

// GoogleTest allows one capture per stream at a time, so work must not capture stdout itself and
// calls must not be nested. Capturing stderr around it is fine, and several tests do that.
void quietly(const std::function<void()>& work)
{
    testing::internal::CaptureStdout();
    work();
    testing::internal::GetCapturedStdout();
}

} // namespace

TEST(ModelHARDI, ComputesOnceAndKeepsTheFirstResolution)
{
    auto acquisition = smallSeries();
    Listening l;
    l.model.setAcquisition(acquisition.get());
    EXPECT_EQ(l.model.getAcquisition(), acquisition.get());
    EXPECT_FALSE(l.model.isODFSetComputed());
    EXPECT_EQ(l.model.getODFSet(), nullptr);

    quietly([&] { l.model.computeODF(1); });
    EXPECT_EQ(l.deliver(), std::vector<ModelHARDIEvent>{ODF_SET_COMPUTED});
    ASSERT_TRUE(l.model.isODFSetComputed());
    GQI* first = l.model.getODFSet();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getSamplingDirections().size(), 21u);
    EXPECT_TRUE(first->hasODFs());
    EXPECT_TRUE(first->arePeaksComputed());
    EXPECT_TRUE(l.model.getComputeError().empty());

    // Another level is asked for on purpose: a second computation would show as 321 directions
    // instead of 21, even if the new set happened to land at the same address.
    quietly([&] { l.model.computeODF(3); });
    EXPECT_TRUE(l.deliver().empty());
    EXPECT_EQ(l.model.getODFSet(), first);
    EXPECT_EQ(first->getSamplingDirections().size(), 21u);
}

TEST(ModelHARDI, RefusedComputationsLeaveTheModelUncomputed)
{
    {
        Listening l;
        testing::internal::CaptureStderr();
        l.model.computeODF(2);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("ModelHARDI::computeODF -> Acquisition NOT SET"),
                  std::string::npos);
        EXPECT_TRUE(l.deliver().empty());
        EXPECT_FALSE(l.model.isODFSetComputed());
        EXPECT_FALSE(l.model.getComputeError().empty());
    }
    {
        auto acquisition = smallSeries();
        Listening l;
        l.model.setAcquisition(acquisition.get());
        testing::internal::CaptureStderr();
        // Level 5 lies just above 4, the highest level computed in these tests. Unlike the missing
        // acquisition above, the refusal has to name the level in its error text.
        l.model.computeODF(5);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(l.deliver().empty());
        EXPECT_FALSE(l.model.isODFSetComputed());
        EXPECT_EQ(l.model.getODFSet(), nullptr);
        EXPECT_NE(l.model.getComputeError().find("resolution 5"), std::string::npos) << l.model.getComputeError();
        // A later request at a valid level still computes.
        quietly([&] { l.model.computeODF(0); });
        EXPECT_EQ(l.deliver(), std::vector<ModelHARDIEvent>{ODF_SET_COMPUTED});
    }
    {
        // A grid far too large for the ODFs of every voxel: the allocation
        // fails before any voxel is read.
        felnDiffAcquisition huge;
        // 65535 x 65535 x 4000 is about 1.7e13 voxels, so even one byte per voxel would take some
        // 17 TB.
        huge.setDimensions(0, 65535);
        huge.setDimensions(1, 65535);
        huge.setDimensions(2, 4000);
        huge.setDimensions(3, 7);
        for (uint16_t k = 0; k < 7; ++k)
        {
            // Two bytes hold a single 16-bit sample and not a volume. That is enough only as long
            // as the refusal comes before the first voxel is read.
            huge.setImageBuffer(k, new unsigned char[2]);
            huge.setBValue(k, k == 0 ? 0.0f : 1000.0f);
            // The directions cycle through the axes: k = 1 gives y, k = 2 gives z and k = 3 gives
            // x. Volume 0 has b = 0 and is the one counted as b0 below, which leaves six gradients
            // out of seven volumes.
            huge.setGradientOrientation(k, k % 3 == 0, k % 3 == 1, k % 3 == 2);
        }
        huge.setNumB0Vol(1);
        huge.setNumGradientVol(6);
        Listening l;
        l.model.setAcquisition(&huge);
        testing::internal::CaptureStderr();
        quietly([&] { l.model.computeODF(0); });
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(l.deliver().empty());
        EXPECT_FALSE(l.model.isODFSetComputed());
        // Searching backwards from position 0 tests for a prefix. The sizes that follow in the
        // message are left out of the comparison.
        EXPECT_EQ(l.model.getComputeError().rfind("Not enough memory for the orientation distribution functions", 0),
                  0u)
            << l.model.getComputeError();
    }
}

// The ODFs of every voxel are compared with the memory available before the
// block is taken (Linux would grant it and end the process once it is
// filled): refused with both sizes, on a fake machine of 1 MB.
TEST(ModelHARDI, ODFsLargerThanTheMemoryAvailableAreRefusedWithBothSizes)
{
    auto acquisition = smallSeries();
    Listening l;
    l.model.setAcquisition(acquisition.get());
    // The source is global to the process, so it has to be reset before the last computation here
    // and before other tests run; otherwise they would see 1 MB as well.
    feln::memory::setAvailableBytesSource([] { return std::optional<std::uint64_t>(1'000'000); });
    testing::internal::CaptureStderr();
    // Level 4 stands for 1281 directions, or 8 x 1281 = 10,248 values. The block is 2 MiB all the
    // same, and the smaller tables push the total a little above it, which the message rounds up
    // to 3 MB.
    quietly([&] { l.model.computeODF(4); });
    testing::internal::GetCapturedStderr();
    feln::memory::setAvailableBytesSource({});
    EXPECT_TRUE(l.deliver().empty());
    EXPECT_FALSE(l.model.isODFSetComputed());
    // 8 voxels on 1281 directions: a 2 MiB block (whole huge pages), the GFA and the peak lists.
    EXPECT_EQ(l.model.getComputeError(), "Not enough memory for the orientation distribution functions of this "
                                         "series on 1281 directions: 3 MB are needed, 1 MB are available.");
    quietly([&] { l.model.computeODF(4); });
    EXPECT_TRUE(l.model.isODFSetComputed()) << "with the machine's own figure it fits";
}

// The computation asks its cancel check between blocks of voxels, from its
// threads; once it says yes the model stays uncomputed and has nothing to tell.
TEST(ModelHARDI, ACancelStopsTheComputationAndLeavesNoError)
{
    auto acquisition = smallSeries();
    Listening l;
    l.model.setAcquisition(acquisition.get());
    // Atomic because the check is called from several worker threads at once.
    std::atomic<int> asked{0};
    testing::internal::CaptureStderr();
    // The counter is raised before it is compared, so the first question is already answered with
    // yes.
    quietly([&] { l.model.computeODF(1, [&] { return ++asked > 0; }); });
    testing::internal::GetCapturedStderr();
    EXPECT_GT(asked.load(), 0);
    EXPECT_TRUE(l.deliver().empty());
    EXPECT_FALSE(l.model.isODFSetComputed());
    EXPECT_EQ(l.model.getODFSet(), nullptr);
    // A cancel differs from a refusal here: both leave the model uncomputed, but a refusal leaves
    // an error text.
    EXPECT_EQ(l.model.getComputeError(), "");
    // A check that never says yes changes nothing.
    quietly([&] { l.model.computeODF(1, [] { return false; }); });
    EXPECT_EQ(l.deliver(), std::vector<ModelHARDIEvent>{ODF_SET_COMPUTED});
}

TEST(ModelHARDI, ScalarMapSettersQueueOnlyInTheComputedState)
{
    auto acquisition = smallSeries();
    Listening l;
    l.model.setAcquisition(acquisition.get());

    l.model.setScalarIndexRenderingActivated(true);
    l.model.setCurrentScalarIndexMode(ModelHARDI::GFA);
    EXPECT_TRUE(l.deliver().empty());
    EXPECT_FALSE(l.model.isScalarIndexRenderingActivated());
    EXPECT_EQ(l.model.getCurrentScalarIndexMode(), ModelHARDI::NONE);

    quietly([&] { l.model.computeODF(0); });
    // Drops ODF_SET_COMPUTED so that the following deliveries contain only what the setters
    // queued.
    l.deliver();
    // Display off: the kind is not taken.
    l.model.setCurrentScalarIndexMode(ModelHARDI::GFA);
    EXPECT_TRUE(l.deliver().empty());
    EXPECT_EQ(l.model.getCurrentScalarIndexMode(), ModelHARDI::NONE);

    l.model.setScalarIndexRenderingActivated(true);
    EXPECT_EQ(l.deliver(), std::vector<ModelHARDIEvent>{SCALAR_INDEX_RENDERING_ACTIVATION});
    // Setting the flag to the value it has queues nothing. The kind below behaves differently:
    // choosing the same one again queues its event a second time.
    l.model.setScalarIndexRenderingActivated(true);
    EXPECT_TRUE(l.deliver().empty());

    l.model.setCurrentScalarIndexMode(ModelHARDI::COLOR_CODED_GFA);
    EXPECT_EQ(l.deliver(), std::vector<ModelHARDIEvent>{SCALAR_INDEX_MODE});
    l.model.setCurrentScalarIndexMode(ModelHARDI::COLOR_CODED_GFA);
    EXPECT_EQ(l.deliver(), std::vector<ModelHARDIEvent>{SCALAR_INDEX_MODE});
    EXPECT_EQ(l.model.getCurrentScalarIndexMode(), ModelHARDI::COLOR_CODED_GFA);

    l.model.setScalarIndexRenderingActivated(false);
    EXPECT_EQ(l.deliver(), std::vector<ModelHARDIEvent>{SCALAR_INDEX_RENDERING_ACTIVATION});
    EXPECT_FALSE(l.model.isScalarIndexRenderingActivated());

    // A setter called while the model notifies says so and still applies.
    l.recorder.during = [](ModelHARDI* model) { model->setScalarIndexRenderingActivated(true); };
    // The flag was just switched off, so this queues an event and the delivery below reaches the
    // hook. The hook then asks for the value already set, which queues nothing more, so the
    // delivery comes to an end.
    l.model.setScalarIndexRenderingActivated(true);
    testing::internal::CaptureStderr();
    l.deliver();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "ModelHARDI::setScalarIndexRenderingActivated -->> A notification is in progress!"),
              std::string::npos);
}

// The caller is responsible for passing the returned event on. An unchanged value gives
// HARDI_UI_NO_CHANGE, starting with false on a fresh state, which shows that the flag is off by
// default.
TEST(ModelUIStateHARDI, GlyphFlagReturnsItsEvent)
{
    ModelUIStateHARDI state;
    EXPECT_EQ(state.setODFGlyphRenderingActivated(false), HARDI_UI_NO_CHANGE);
    EXPECT_EQ(state.setODFGlyphRenderingActivated(true), ODF_GLYPH_RENDERING_ACTIVATION);
    EXPECT_TRUE(state.isODFGlyphRenderingActivated());
    EXPECT_EQ(state.setODFGlyphRenderingActivated(true), HARDI_UI_NO_CHANGE);
    EXPECT_EQ(state.setODFGlyphRenderingActivated(false), ODF_GLYPH_RENDERING_ACTIVATION);
    EXPECT_FALSE(state.isODFGlyphRenderingActivated());
}
