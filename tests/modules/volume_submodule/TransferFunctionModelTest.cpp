// Window/level state of a module: step sizes, the first window, the drag delta
// and the flags and paths, with the events the setters return.
#include "modules/visualization/submodules/volume_renderer/transfer_function/ModelTransferFunction.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace
{
// Keeps events in arrival order and ignores the model pointer, so a test can check both that
// nothing was sent and exactly what was sent.
class RecordingObserver : public ModelObserver<ModelTransferFunction, ModelTransferFunctionEvent>
{
public:
    void update(ModelTransferFunction*, ModelTransferFunctionEvent event) override { events.push_back(event); }
    std::vector<ModelTransferFunctionEvent> events;
};
} // namespace

TEST(ModelTransferFunction, StepIsTheRangeOverTheShorterViewSideAndAtLeastFive)
{
    struct Case
    {
        int minimum, maximum, width, height, step;
    };
    // The expected step is the range divided by the shorter side, cut to an integer and raised to
    // 5 when smaller: 100..2100 on 300 x 500 gives 2000 / 300 = 6.67, so 6. An empty or negative
    // range, or a side of zero or less, also gives 5. In the last row the span is 2^32 - 1, which
    // no int holds, so the step is capped at INT_MAX.
    const Case cases[] = {
        {0, 4095, 512, 400, 10},     // 4095 / 400
        {0, 1000, 400, 300, 5},      // 3, raised to 5
        {0, 65535, 512, 512, 127},   // 127.99 truncated
        {100, 2100, 300, 500, 6},    // 2000 / 300
        {0, 2000, 400, 400, 5},      // exactly 5 stays 5
        {0, 2400, 400, 400, 6},      // 6
        {500, 100, 400, 400, 5},     // negative range
        {0, 0, 400, 400, 5},         // empty range
        {0, 4095, 0, 400, 5},        // a view without width
        {0, 4095, 400, -3, 5},       // nor height
        {INT_MIN, INT_MAX, 1, 1, INT_MAX}, // the 32-bit span does not overflow
    };
    for (const Case& c : cases)
    {
        ModelTransferFunction model;
        // The range has to be stored before the estimate, which takes only the view's size as
        // arguments.
        model.setAcquisitionMinMax(c.minimum, c.maximum);
        model.estimateStepSize(c.width, c.height);
        // No row expects -1, so a getter that left its arguments untouched would fail.
        int centreStep = -1, widthStep = -1;
        model.getWindowingSteps(centreStep, widthStep);
        EXPECT_EQ(centreStep, c.step) << c.minimum << ".." << c.maximum << " on " << c.width << "x" << c.height;
        EXPECT_EQ(widthStep, centreStep);
    }
}

TEST(ModelTransferFunction, FirstWindowCoversTheDefaultRange)
{
    struct Case
    {
        int low, high, centre, width;
    };
    // The centre rounds down, below zero too: -10..5 has its midpoint at -2.5 and expects -3, as
    // low + width / 2 = -10 + 7 gives. A plain (low + high) / 2 would cut towards zero and give
    // -2.
    const Case cases[] = {
        {864, 1263, 1063, 399}, {0, 4095, 2047, 4095}, {100, 100, 100, 0}, {-10, 5, -3, 15}};
    for (const Case& c : cases)
    {
        ModelTransferFunction model;
        // A window is already set here, so the first window must replace it and not just fill an
        // unset one.
        model.updateWindowingFunction(7, 7);
        model.initiateWindowingFunction(c.low, c.high);
        int centre = 0, width = 0;
        model.getWindowingFunction(centre, width);
        EXPECT_EQ(centre, c.centre) << c.low << ".." << c.high;
        EXPECT_EQ(width, c.width) << c.low << ".." << c.high;
    }
    // The other order: a later update replaces the window taken from the range.
    ModelTransferFunction model;
    model.initiateWindowingFunction(0, 4095);
    model.updateWindowingFunction(1500, 300);
    int centre = 0, width = 0;
    model.getWindowingFunction(centre, width);
    EXPECT_EQ(centre, 1500);
    EXPECT_EQ(width, 300);
}

TEST(ModelTransferFunction, SettersReturnTheirEventsAndNotifyNobody)
{
    ModelTransferFunction model;
    RecordingObserver observer;
    for (auto event : {ModelTransferFunctionEvent::WINDOWING_DELTA, ModelTransferFunctionEvent::FILE_LOADED,
                       ModelTransferFunctionEvent::FILE_SAVED, ModelTransferFunctionEvent::EQUALIZATION})
        model.subscribe(&observer, event);

    EXPECT_EQ(model.setWindowingDelta(3, -7), ModelTransferFunctionEvent::WINDOWING_DELTA);
    int dx = 0, dy = 0;
    model.getWindowingDelta(dx, dy);
    EXPECT_EQ(dx, 3);
    EXPECT_EQ(dy, -7);
    // A float has a 24-bit significand, so 16777215 and its negative are stored exactly, while
    // 2^24 + 1 would be rounded.
    model.setWindowingDelta((1 << 24) - 1, -((1 << 24) - 1));
    model.getWindowingDelta(dx, dy);
    EXPECT_EQ(dx, (1 << 24) - 1) << "view differences below 2^24 survive the float storage";
    EXPECT_EQ(dy, -((1 << 24) - 1));

    EXPECT_FALSE(model.equalizated());
    EXPECT_EQ(model.setEqualizated(false), ModelTransferFunctionEvent::EQUALIZATION) << "also without a change";
    EXPECT_EQ(model.setEqualizated(true), ModelTransferFunctionEvent::EQUALIZATION);
    EXPECT_TRUE(model.equalizated());

    model.setAcquisitionMinMax(-1024, 3071);
    int minimum = 0, maximum = 0;
    model.getAcquisitionMinMax(minimum, maximum);
    EXPECT_EQ(minimum, -1024);
    EXPECT_EQ(maximum, 3071);
    EXPECT_TRUE(observer.events.empty()) << "the caller notifies, not the setters";

    // The setter's return value is what gets passed on. Exactly one recorded event shows that the
    // setter did not send a second one itself.
    model.notify(model.setEqualizated(false), nullptr);
    ASSERT_EQ(observer.events.size(), 1u);
    EXPECT_EQ(observer.events[0], ModelTransferFunctionEvent::EQUALIZATION);
}

TEST(ModelTransferFunction, LoadedPathIsKeptAndTheSavedPathStaysEmpty)
{
    ModelTransferFunction model;
    EXPECT_EQ(model.filePathTFLoaded(), "");
    EXPECT_EQ(model.filePathTFSaved(), "");
    model.setFilePathTFLoaded("/tmp/ct bone.tff");
    EXPECT_EQ(model.filePathTFLoaded(), "/tmp/ct bone.tff");
    EXPECT_EQ(model.filePathTFSaved(), "");
    // Starting from 1 shows that the zeros come from the new model, whose drag delta is empty.
    int dx = 1, dy = 1;
    model.getWindowingDelta(dx, dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}
