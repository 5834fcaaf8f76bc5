// Volume model, rendering models, grayscale table and transfer-function buffer.
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/felnGrayScale.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "shell/core/StateManager.h"
#include "utilities/DataBuffer.h"
#include "utilities/GrayscaleImage3DFloat.h"
#include "utilities/GrayscaleImage3DUshort.h"
#include "utilities/felnEqualizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
// Builds one table and returns its bytes as a plain vector, four per entry (RGBA), so entry i
// starts at index i * 4. The bytes are copied because the buffer object that owns the table dies
// when the function returns.
std::vector<unsigned char> ramp(std::uint16_t lowValue, std::uint16_t highValue, std::uint16_t bits,
                                std::uint16_t entries)
{
    const std::uint16_t map[2] = {lowValue, highValue};
    std::unique_ptr<unsigned char[]> table;
    felnGrayScale().GetGrayScaleTFN(0, 1, map, bits, entries, &table);
    // The count handed to the buffer must be the number of entries really built, not the number
    // requested: a request for 16383 yields 16384. Passing the request would make getBufferSize()
    // disagree with the table.
    felnTFBuffer buffer(std::move(table), static_cast<std::uint16_t>(felnGrayScale::entryCountFor(entries)),
                        felnTFBuffer::TF_FORMAT_RGBA_UBYTE);
    return std::vector<unsigned char>(buffer.getTFBuffer(), buffer.getTFBuffer() + buffer.getBufferSize() * 4);
}

// Makes a model of n * n * n voxels with unit spacing. The voxel arrays passed to it have to
// match: 64 values for the default size, 8 for cubeModel(2).
std::unique_ptr<ModelVolume> cubeModel(std::uint16_t n = 4)
{
    const std::uint16_t dims[3] = {n, n, n};
    const double spacing[3] = {1, 1, 1};
    return std::make_unique<ModelVolume>(dims, spacing);
}

// Observer that logs the events it receives and can run a callback from inside the notification.
// The callback lets a test call setters while the model is still notifying, a state that cannot be
// reached from outside.
template <typename M, typename E>
struct Recorder : ModelObserver<M, E>
{
    std::vector<E> events;
    std::function<void(M*)> during;
    void update(M* model, E event) override
    {
        // Logged before the callback runs, so the order of events stays right even if the callback
        // sets off another notification.
        events.push_back(event);
        if (during)
            during(model);
    }
};
} // namespace

TEST(GrayScaleTable, RequestsOf16383OrMoreYield16384Entries)
{
    // 16382 and 16383 sit on either side of the switch: the first is kept as requested, the second
    // is raised by one. 20000 shows that larger requests are cut down to the same 16384.
    const std::pair<std::uint16_t, int> cases[] = {{1, 1}, {4096, 4096}, {16382, 16382},
                                                   {16383, 16384}, {16384, 16384}, {20000, 16384}};
    for (const auto& [requested, expected] : cases)
        EXPECT_EQ(static_cast<int>(ramp(0, 65535, 16, requested).size()), expected * 4) << requested;
}

TEST(GrayScaleTable, FullRangeRampRisesFromTransparentBlackToOpaqueWhite)
{
    const auto table = ramp(0, 65535, 16, 4096);
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(table[c], 0) << "entry 0 never belongs to the ramp";
        EXPECT_EQ(table[4095 * 4 + c], 255) << "the last ramp value";
    }
    // Starts at 1 because each entry is compared with its predecessor. The comparison allows
    // equality: 4096 entries share 256 byte values, so many neighbours must be the same.
    for (int i = 1; i < 4096; ++i)
    {
        EXPECT_LE(table[(i - 1) * 4], table[i * 4]) << i;
        EXPECT_EQ(table[i * 4], table[i * 4 + 3]) << "grey: every channel equal";
    }
}

TEST(GrayScaleTable, ShortSpanEndsJustBelowWhiteAndEqualBoundsHaveNoRamp)
{
    // 4095 * 401 / 65535 = 25.06: the ramp runs over entries 1 .. 25, and
    // 25 * (255 / 25) falls just below 255 in double precision.
    const auto span = ramp(0, 401, 16, 4096);
    // The value just below 255 is cut, not rounded, when it becomes a byte, hence 254. Entry 26
    // lies past the ramp and gets the full 255.
    EXPECT_EQ(span[25 * 4], 254);
    EXPECT_EQ(span[26 * 4], 255);

    const auto flat = ramp(1000, 1000, 16, 4096);
    // Same index arithmetic as the table: 4095 * 1000 / 65535 = 62.49, plus 1 gives 63.49, cut to
    // 63. With equal bounds the table steps from 0 at entry 62 straight to 255 at entry 63.
    const int lo = static_cast<int>(1 + static_cast<long>(4095.0 * 1000) / 65535.0);
    EXPECT_EQ(flat[(lo - 1) * 4], 0);
    EXPECT_EQ(flat[lo * 4], 255);
}

TEST(GrayScaleTable, LowAboveHighLeavesZerosBeforeHighAndWhiteFromIt)
{
    const auto table = ramp(60000, 10000, 16, 4096);
    // 4095 * 10000 / 65535 = 624.86, plus 1 and cut gives 625. The high bound alone decides where
    // white starts; the low bound of 60000, which would fall near entry 3749, leaves no trace.
    const int hi = static_cast<int>(1 + static_cast<long>(4095.0 * 10000) / 65535.0);
    EXPECT_EQ(table[(hi - 1) * 4], 0);
    EXPECT_EQ(table[hi * 4], 255);
    EXPECT_EQ(table[4095 * 4], 255);
}

TEST(GrayScaleTable, OnlyKindFiveBuildsATable)
{
    const std::uint16_t map[2] = {0, 65535};
    // The two neighbours of the accepted kind, one on each side.
    for (int kind : {4, 6})
    {
        // A one-byte block serves as a marker: if the call stored a table, the pointer would no
        // longer be the one remembered here.
        std::unique_ptr<unsigned char[]> out(new unsigned char[1]{7});
        const unsigned char* sentinel = out.get();
        felnGrayScale().GetGrayScaleTF(kind, 0, 1, map, 16, 16, &out);
        EXPECT_EQ(out.get(), sentinel) << kind;
    }
    std::unique_ptr<unsigned char[]> out(new unsigned char[1]{7});
    const unsigned char* sentinel = out.get();
    felnGrayScale().GetGrayScaleTF(felnGrayScale::GRAYSCALE_RAMP, 0, 1, map, 16, 16, &out);
    // Must stop the test on failure: the next line hands the block over as 16 RGBA entries, which
    // the one-byte marker could not back.
    ASSERT_NE(out.get(), sentinel);
    felnTFBuffer owner(std::move(out), 16, felnTFBuffer::TF_FORMAT_RGBA_UBYTE);
    EXPECT_EQ(owner.getBufferSize(), 16);
}

TEST(ModelVolume, ScaleFactorsAreExtentsOverTheLargestExtent)
{
    // 256 voxels at spacing 1 and 128 at spacing 2 both extend 256, so the unequal voxel counts
    // still give a cube with all factors 1.
    const std::uint16_t dims[3] = {256, 256, 128};
    const double spacing[3] = {1, 1, 2};
    ModelVolume model(dims, spacing);
    float scale[4];
    float phy[3];
    model.getScaleFactors(scale);
    model.getPhyScale(phy);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(scale[i], 1.0f);
    EXPECT_FLOAT_EQ(phy[0], 1.0f / 256);
    EXPECT_FLOAT_EQ(phy[2], 1.0f / 128);

    // With unit spacing the extents are 100, 50 and 10; divided by the largest they give 1, 0.5
    // and 0.1. The fourth factor is not tied to an axis and stays 1.
    const std::uint16_t flat[3] = {100, 50, 10};
    const double mm[3] = {1, 1, 1};
    ModelVolume other(flat, mm);
    other.getScaleFactors(scale);
    EXPECT_FLOAT_EQ(scale[0], 1.0f);
    EXPECT_FLOAT_EQ(scale[1], 0.5f);
    EXPECT_FLOAT_EQ(scale[2], 0.1f);
    EXPECT_FLOAT_EQ(scale[3], 1.0f);
    EXPECT_EQ(other.getVolumeType(), ModelVolume::NO_DATA);
    EXPECT_EQ(other.getSampleInterpolation(), ModelVolume::LINEAR);
}

TEST(ModelVolume, NormalisedMapSpansTheTextureRange)
{
    auto model = cubeModel();
    // All voxels are zero on purpose: the normalised map follows from the bit depth and the stated
    // maximum, not from the voxel contents.
    std::vector<std::uint16_t> voxels(64, 0);
    struct Case
    {
        std::uint16_t bits;
        int maxValue;
        unsigned probe;
        unsigned short expected;
    };
    // The map takes 0..maxValue linearly to 0..2^bits - 1, so 200 of 200 at 8 bits gives 255. The
    // 12-bit case repeats the float division and the cut to an integer, because exact arithmetic
    // could differ by one. A maximum of 0 must still give a one-entry map that reads 0.
    const Case cases[] = {{16, 4095, 4095, 65535}, {16, 4095, 0, 0}, {8, 200, 200, 255},
                          {12, 4095, 2048, static_cast<unsigned short>(4095 * static_cast<double>(2048.0f / 4095.0f))},
                          {16, 0, 0, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(model->setGrayscaleVolumeData(voxels.data(), c.bits, c.maxValue), ModelVolumeEvent::USHORT_DATA);
        ASSERT_TRUE(model->getIntensityMap());
        EXPECT_EQ(model->getIntensityMap()->getCount(), static_cast<unsigned>(c.maxValue + 1));
        EXPECT_EQ(model->getIntensityMap()->getValue<unsigned short>(c.probe), c.expected) << c.maxValue;
    }
    EXPECT_EQ(model->getVolumeType(), ModelVolume::GRAYSCALE_USHORT);
}

TEST(ModelVolume, EqualisedModeSurvivesNewDataAndSwitchesOnlyOnce)
{
    auto model = cubeModel();
    std::vector<std::uint16_t> voxels(64);
    // Every eighth voxel is 100 and the rest lie in 0..4. Such an uneven histogram keeps the
    // equalised map apart from the linear one.
    for (int i = 0; i < 64; ++i)
        voxels[i] = static_cast<std::uint16_t>(i % 8 == 0 ? 100 : i % 5);
    model->setGrayscaleVolumeData(voxels.data(), 16, 100);
    // Stands in for a finished upload. A real mode switch has to clear the flag so that the
    // texture is loaded again with the new map.
    model->setIsVolumeLoadedAsTexture(true);
    EXPECT_EQ(model->useEqualizedVolume(), ModelVolumeEvent::USHORT_DATA);
    EXPECT_FALSE(model->isVolumeLoadedAsTexture());
    model->setIsVolumeLoadedAsTexture(true);
    EXPECT_EQ(model->useEqualizedVolume(), ModelVolumeEvent::NOTHING_CHANGED);
    EXPECT_TRUE(model->isVolumeLoadedAsTexture()) << "no switch, no reload";

    std::vector<std::uint16_t> other(voxels.rbegin(), voxels.rend());
    // Reversing the voxels alone would leave the histogram as it was. This line turns one 0 into
    // 42 (position 3 came from index 60), so a map kept from the old data would no longer fit.
    other[3] = 42;
    EXPECT_EQ(model->setGrayscaleVolumeData(other.data(), 16, 100), ModelVolumeEvent::USHORT_DATA);
    std::unique_ptr<std::uint16_t[]> expected;
    // Equalises the new voxels directly, as the reference. The model must match it at all 101
    // values, which shows that it stayed in equalised mode when the data changed.
    felnEqualizer::EqualizeHistogram(4, 4, 4, other.data(), 16, 100, &expected);
    for (unsigned v = 0; v <= 100; ++v)
        EXPECT_EQ(model->getIntensityMap()->getValue<unsigned short>(v), expected[v]) << v;
    EXPECT_EQ(model->useNormalizedVolume(), ModelVolumeEvent::USHORT_DATA);
    EXPECT_EQ(model->getIntensityMap()->getValue<unsigned short>(100), 65535);
}

TEST(ModelVolume, SharedMapIsReplacedNotChangedByAModeSwitch)
{
    auto model = cubeModel();
    auto partner = cubeModel();
    std::vector<std::uint16_t> voxels(64, 3);
    model->setGrayscaleVolumeData(voxels.data(), 16, 10);
    partner->setIntensityMap(model->getIntensityMap());
    // Holding a reference here keeps the old map alive, so the pointer comparison below cannot be
    // fooled by a new map placed at the same address.
    const auto shared = model->getIntensityMap();
    model->useEqualizedVolume();
    EXPECT_NE(model->getIntensityMap(), shared);
    EXPECT_EQ(partner->getIntensityMap(), shared);
}

TEST(ModelVolume, MappedVolumeGoesThroughTheMapAndReadsZeroBeyondIt)
{
    auto model = cubeModel(2);
    // With 8 bits and maximum 4 the map is v * 255 / 4, cut to an integer: 1 gives 63, 2 gives
    // 127, 3 gives 191. The two 9s lie beyond the five map entries and read 0, and being two they
    // also test that the message comes once.
    std::vector<std::uint16_t> voxels = {0, 1, 2, 3, 4, 4, 9, 9};
    model->setGrayscaleVolumeData(voxels.data(), 8, 4);
    testing::internal::CaptureStderr();
    const auto image = model->getMappedGrayscaleVolume();
    const std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(image);
    const unsigned short expected[8] = {0, 63, 127, 191, 255, 255, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(image->getData()[i], expected[i]) << i;
    EXPECT_EQ(messages, "DataBuffer::getValue -->> Index out of range!\n") << "reported once, not per voxel";

    // Float data replaces the 16-bit volume and drops its map, so there is nothing left to build a
    // mapped volume from.
    model->setGrayscaleVolumeData(std::make_shared<GrayscaleImage3DFloat>(std::unique_ptr<float[]>(new float[8]()), 2, 2, 2));
    EXPECT_FALSE(model->getMappedGrayscaleVolume());
    EXPECT_FALSE(model->getIntensityMap());
}

TEST(ModelVolume, TheMappedVolumeBelongsToWhoeverAskedForIt)
{
    // A whole copy of the volume: the model keeps no reference to it, so it is
    // freed as soon as its user (the GL resource, after the upload) lets go.
    auto model = cubeModel(2);
    std::vector<std::uint16_t> voxels(8, 2);
    model->setGrayscaleVolumeData(voxels.data(), 8, 4);
    std::weak_ptr<GrayscaleImage3DUshort> mapped;
    {
        // The inner scope holds the one strong reference the test has. Once it ends, a weak
        // pointer that is still alive would mean that the model kept the image.
        const auto image = model->getMappedGrayscaleVolume();
        ASSERT_TRUE(image);
        mapped = image;
    }
    EXPECT_TRUE(mapped.expired());
}

TEST(ModelVolume, ThresholdIntervalRaisesALowThresholdOnly)
{
    struct Case
    {
        int threshold, minimum, maximum;
        ModelVolumeEvent event;
        int threshold_after, minimum_after, maximum_after;
    };
    // A minimum above the maximum is first pulled down to it, so (10, 5) becomes (5, 5). A
    // threshold below that minimum is then raised to it: 3 becomes 5 and -4 becomes 0. One above
    // the maximum stays, as 50 does with 0..10, and raises no event.
    const Case cases[] = {{3, 10, 5, ModelVolumeEvent::THRESHOLD, 5, 5, 5},
                          {7, 10, 5, ModelVolumeEvent::NOTHING_CHANGED, 7, 5, 5},
                          {50, 0, 10, ModelVolumeEvent::NOTHING_CHANGED, 50, 0, 10},
                          {-4, 0, 10, ModelVolumeEvent::THRESHOLD, 0, 0, 10}};
    for (const Case& c : cases)
    {
        auto model = cubeModel();
        // The threshold has to be set first, since it is the interval call that adjusts it.
        model->setThreshold(c.threshold);
        EXPECT_EQ(model->setThresholdInterval(c.minimum, c.maximum), c.event);
        int minimum = 0, maximum = 0;
        model->getThresholdInterval(minimum, maximum);
        EXPECT_EQ(model->getThreshold(), c.threshold_after);
        EXPECT_EQ(minimum, c.minimum_after);
        EXPECT_EQ(maximum, c.maximum_after);
    }
}

TEST(ModelVolume, MappedThresholdFollowsTheKindOfData)
{
    auto model = cubeModel();
    std::vector<std::uint16_t> voxels(64, 0);
    model->setGrayscaleVolumeData(voxels.data(), 16, 1000);
    model->setThreshold(500);
    // 500 of 1000 is half the texture range. The tolerance leaves room for the integer steps of a
    // 16-bit map, about 0.000015 each.
    EXPECT_NEAR(model->getMappedThreshold(), 0.5f, 1e-4f);

    model->setGrayscaleVolumeData(std::make_shared<GrayscaleImage3DFloat>(std::unique_ptr<float[]>(new float[64]()), 4, 4, 4));
    EXPECT_FLOAT_EQ(model->getMappedThreshold(), 0.0f);
    EXPECT_EQ(model->getVolumeType(), ModelVolume::GRAYSCALE_FLOAT);

    EXPECT_EQ(model->setRGBVolumeData(std::unique_ptr<float[]>(new float[3]())), ModelVolumeEvent::RGB_DATA);
    // With RGB data the threshold comes back unscaled, as the 500 set above; the earlier float
    // volume is gone.
    EXPECT_FLOAT_EQ(model->getMappedThreshold(), 500.0f);
    EXPECT_FALSE(model->getGrayscaleVolumeDataFloat());
}

TEST(ModelVolume, DefaultRangeFromTheVoiWindows)
{
    struct Case
    {
        int rawMinimum, maxValue;
        std::vector<std::int32_t> centres, widths;
        int low, high;
    };
    // A window gives low = centre - width / 2 and high = low + width - 1: (1064, 400) gives
    // 864..1263. Without windows the range runs from the raw minimum, but not below 0, to the
    // maximum. A later window replaces the current one if it is strictly wider and lies inside
    // 0..maximum: (600, 900) gives 150..1049 and is refused for a maximum of 1000.
    const Case cases[] = {
        {-1024, 4095, {}, {}, 0, 4095},
        {100, 4095, {}, {}, 100, 4095},
        // CT brain window (40, 400) with raw minimum -1024: the acquisition
        // holds the centre shifted with the voxels, 1064, used as it is.
        {-1024, 4095, {1064}, {400}, 864, 1263},
        {-1024, 4095, {1064, 2024}, {400, 2000}, 1024, 3023}, // wider stored window inside 0..4095 wins
        {-1024, 4095, {1064, 300}, {400, 1000}, 864, 1263},   // wider, but below stored 0: the first stays
        {0, 1000, {300, 500}, {200, 200}, 200, 399},       // equal widths: the first stays
        {0, 1000, {300, 600}, {200, 900}, 200, 399},       // wider but reaching past the maximum
        {0, 1000, {300, 500, 7}, {200, 400}, 300, 699},    // a wider window inside wins; extra centre ignored
        {0, 100, {90}, {100}, 40, 100},                    // upper bound clamped to the maximum
    };
    for (const Case& c : cases)
    {
        auto model = cubeModel();
        model->estimateDefaultRanges(c.rawMinimum, c.maxValue, c.centres, c.widths);
        // No case expects -1, so a getter that left its outputs untouched would be noticed.
        int low = -1, high = -1;
        model->getEstimateDefaultRanges(low, high);
        EXPECT_EQ(low, c.low) << c.rawMinimum << " " << c.maxValue;
        EXPECT_EQ(high, c.high) << c.rawMinimum << " " << c.maxValue;
    }
}

TEST(ModelVolume, DefaultTransferFunctionIsARampOverTheDefaultRange)
{
    auto model = cubeModel();
    std::vector<std::uint16_t> voxels(64, 0);
    model->setGrayscaleVolumeData(voxels.data(), 16, 4095);
    model->setThresholdInterval(0, 4095);
    // Sets the range 864..1263 that the next call turns into a table, so the estimate has to come
    // first.
    model->estimateDefaultRanges(-1024, 4095, {1064}, {400});
    model->createDefaultTransferFunctionBuffer(4096, 4095);

    const felnTFBuffer* table = model->getTransferFunction().get();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getBufferSize(), 4096);
    EXPECT_EQ(table->getFormat(), felnTFBuffer::TF_FORMAT_RGBA_UBYTE);
    // With 4096 entries for the values 0..4095 there is one entry per value, so the index can be
    // read as an intensity: 800 lies under 864 and 1300 over 1263.
    EXPECT_EQ(table->getTFBuffer()[800 * 4 + 3], 0) << "below the window: transparent";
    EXPECT_EQ(table->getTFBuffer()[1300 * 4 + 3], 255) << "above the window: opaque";
    // One above the lower end of the range, 864 + 1. Creating the default table also switches the
    // threshold on.
    EXPECT_EQ(model->getThreshold(), 865);
    EXPECT_TRUE(model->getThresholdState());

    // Pairs of a position in 0..1 and a level. The level runs against the table's alpha: it is 1
    // at the low end, where the table is transparent, and 0 at the high end, where it is opaque.
    const std::vector<float> expected = {0, 1, 864.0f / 4095, 1, 1263.0f / 4095, 0, 1, 0};
    EXPECT_EQ(model->getDefaultTransferFunctionPoints(), expected);
    std::vector<float> r, g, b, a;
    model->getTransferFunctionPoints(r, g, b, a);
    EXPECT_EQ(a, expected);
}

TEST(ModelVolume, FullRangeDefaultPointsHaveNoOptionalEnds)
{
    auto model = cubeModel();
    // A range that covers 0..maximum puts its ends on the outer points, so the two inner pairs of
    // the previous test are left out and four numbers remain.
    model->createDefaultTransferFunctionPoints(0, 4095, 4095);
    EXPECT_EQ(model->getDefaultTransferFunctionPoints(), (std::vector<float>{0, 1, 1, 0}));
}

TEST(ModelVolume, SampleInterpolationRaisesSixOnlyOnAChange)
{
    auto model = cubeModel();
    // LINEAR is what a new model starts with, so setting it again is no change.
    EXPECT_EQ(model->setSampleInterpolation(ModelVolume::LINEAR), ModelVolumeEvent::NOTHING_CHANGED);
    EXPECT_EQ(model->setSampleInterpolation(ModelVolume::NEAREST), ModelVolumeEvent::SAMPLE_INTERPOLATION);
}

TEST(ModelVolume, ThresholdSetDuringANotificationAppliesAndSaysSo)
{
    auto model = cubeModel();
    Recorder<ModelVolume, ModelVolumeEvent> observer;
    // Runs inside notify(), through the observer. Both setters print a message there, yet still
    // store their values.
    observer.during = [](ModelVolume* m) {
        m->setThreshold(12);
        m->setThresholdState(true);
    };
    model->subscribe(&observer, ModelVolumeEvent::TRANSFER_FUNCTION);
    testing::internal::CaptureStderr();
    // The argument is evaluated before notify() is entered, so setTransferFunction() itself runs
    // outside the notification and prints nothing. It returns the event under which the observer
    // is subscribed.
    model->notify(model->setTransferFunction(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ModelVolume::setThreshold -->> A notification is in progress!\n"
              "ModelVolume::setThresholdState -->> A notification is in progress!\n");
    EXPECT_EQ(model->getThreshold(), 12);
    EXPECT_TRUE(model->getThresholdState());

    // Once notify() has returned, the same setter must be silent: the in-progress state ends with
    // the call.
    testing::internal::CaptureStderr();
    model->setThreshold(3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The observer was declared after the model and is destroyed first; unsubscribing keeps the
    // model from holding a pointer to it.
    model->unsubscribe(&observer, ModelVolumeEvent::TRANSFER_FUNCTION);
}

TEST(Model2DRendering, DefaultCornersComeFromTheInPlaneScaleFactors)
{
    const float scale[4] = {1, 0.75f, 0.5f, 1};
    Model2DRendering model(scale);
    struct Case
    {
        Model2DRendering::SliceData& data;
        float a, b;
    };
    // Each plane takes the two factors of its own axes: x and y for axial, x and z for coronal, y
    // and z for sagittal. The corners run from (+, +) through (-, +) and (-, -) to (+, -), an
    // order the drawing code can depend on.
    const Case cases[] = {{model.getAxialData(), 1, 0.75f},
                          {model.getCoronalData(), 1, 0.5f},
                          {model.getSagittalData(), 0.75f, 0.5f}};
    for (const Case& c : cases)
    {
        glm::vec3 p[4];
        c.data.getPlanePos(p[0], p[1], p[2], p[3]);
        EXPECT_EQ(p[0], glm::vec3(c.a, c.b, 0));
        EXPECT_EQ(p[1], glm::vec3(-c.a, c.b, 0));
        EXPECT_EQ(p[2], glm::vec3(-c.a, -c.b, 0));
        EXPECT_EQ(p[3], glm::vec3(c.a, -c.b, 0));
    }
    glm::vec3 t(0.2f);
    // The setters send nothing themselves; they return the event for the caller to pass to
    // notify(). Positions and texture coordinates give the plane event of their view, matrices the
    // matrices event.
    EXPECT_EQ(model.getCoronalData().setPlanePos(t, t, t, t), Model2DRenderingEvent::CORONAL_PLANE);
    EXPECT_EQ(model.getSagittalData().setPlaneTexCoord(t, t, t, t), Model2DRenderingEvent::SAGITTAL_PLANE);
    EXPECT_EQ(model.getAxialData().setProjectionMatrix(glm::mat4(2.0f)), Model2DRenderingEvent::AXIAL_MATRICES);
    EXPECT_EQ(model.getSagittalData().setModelViewMatrix(glm::mat4(2.0f)), Model2DRenderingEvent::SAGITTAL_MATRICES);
}

TEST(Model2DRendering, PlaneSetDuringANotificationIsStoredAndReported)
{
    const float scale[4] = {1, 1, 1, 1};
    Model2DRendering model(scale);
    Recorder<Model2DRendering, Model2DRenderingEvent> observer;
    const glm::vec3 moved(0.3f);
    observer.during = [moved](Model2DRendering* m) {
        m->getAxialData().setPlanePos(moved, moved, moved, moved);
        m->getAxialData().setPlaneTexCoord(moved, moved, moved, moved);
        // The matrix setter prints no message, so the exact comparison below expects two lines for
        // three calls.
        m->getAxialData().setModelViewMatrix(glm::mat4(3.0f));
    };
    model.subscribe(&observer, Model2DRenderingEvent::PLANE_POSITIONS);
    testing::internal::CaptureStderr();
    model.notify(Model2DRenderingEvent::PLANE_POSITIONS, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Model2DRendering::SliceData::setPlanePos -->> A notification is in progress!\n"
              "Model2DRendering::SliceData::setPlaneTexCoord -->> A notification is in progress!\n");
    glm::vec3 p[4];
    model.getAxialData().getPlaneTexCoord(p[0], p[1], p[2], p[3]);
    EXPECT_EQ(p[3], moved);
    model.unsubscribe(&observer, Model2DRenderingEvent::PLANE_POSITIONS);
}

TEST(Model3DRendering, ClippingSlicesBecomeTheOuterFacesOfTheirVoxels)
{
    const float scale[4] = {1, 1, 1, 1};
    const std::uint16_t dims[3] = {100, 80, 50};
    Model3DRendering model(scale, dims);
    // Slice numbers start at 1 and both ends are included: the lower face is 2 * (first - 1) / n -
    // 1 and the upper 2 * last / n - 1. The full range therefore gives exactly -1 and 1. For slice
    // 50 of 100 this is 98 / 100 - 1 = -0.02 and 100 / 100 - 1 = 0.
    EXPECT_EQ(model.setProxyGeometryDimFromClippingValue(1, 100, 1, 80, 1, 50),
              Model3DRenderingEvent::PROXY_GEOMETRY);
    float l, r, b, t, f, k;
    // The getter returns the front before the back. The first z slice sets the back (k) and the
    // last one the front (f), so f is the larger value.
    model.getProxyGeometryDim(l, r, b, t, f, k);
    EXPECT_EQ(l, -1.0f);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(b, -1.0f);
    EXPECT_EQ(t, 1.0f);
    EXPECT_EQ(k, -1.0f);
    EXPECT_EQ(f, 1.0f);

    // One slice keeps one voxel's thickness: slice 50 of 100 spans -0.02 .. 0,
    // slice 5 of 50 -0.84 .. -0.8.
    model.setProxyGeometryDimFromClippingValue(50, 50, 1, 80, 5, 5);
    model.getProxyGeometryDim(l, r, b, t, f, k);
    EXPECT_NEAR(l, -0.02f, 1e-6f);
    EXPECT_NEAR(r, 0.0f, 1e-6f);
    EXPECT_NEAR(k, -0.84f, 1e-6f);
    EXPECT_NEAR(f, -0.8f, 1e-6f);

    // Here the faces are given directly, in the getter's order, and must come back without any
    // conversion.
    model.setProxyGeometryDim(-1, 1, -1, 1, 1, -1);
    model.getProxyGeometryDim(l, r, b, t, f, k);
    EXPECT_EQ((std::vector<float>{l, r, b, t, f, k}), (std::vector<float>{-1, 1, -1, 1, 1, -1}));
}

TEST(Model3DRendering, HighlightFeatureReportsEverySwitchAsEventFour)
{
    // Declared before the models, so it is destroyed after them and they can still reach it while
    // they are torn down.
    StateManager states;
    // The restriction list is empty, so the conflict with highlighting used below is not declared
    // on this side.
    states.addStateWithRestrictions("3D_CLIPPING", {});
    const float scale[4] = {1, 1, 1, 1};
    const std::uint16_t dims[3] = {10, 10, 10};
    Model3DRendering model(scale, dims);
    Recorder<Model3DRendering, Model3DRenderingEvent> observer;
    model.subscribe(&observer, Model3DRenderingEvent::HIGHLIGHT_SWITCHED);

    model.setHighlightedPlanesActivated(true);
    EXPECT_FALSE(model.isHighlightedPlanesActivated()) << "no feature registered yet";
    model.setStateManager(&states);
    EXPECT_TRUE(states.isAdded("HIGHLIGHTED_3D_PLANE"));
    EXPECT_FALSE(model.isHighlightedPlanesActivated());

    model.setHighlightedPlanesActivated(true);
    model.setHighlightedPlanesActivated(true);
    EXPECT_TRUE(model.isHighlightedPlanesActivated());
    // The single event also shows that the call made before a manager was set, and setting the
    // manager itself, raised none.
    EXPECT_EQ(observer.events.size(), 1u) << "the second call changes nothing";

    // A conflicting feature switches the highlighting off through the manager.
    states.activateFeature("3D_CLIPPING", -1);
    EXPECT_FALSE(model.isHighlightedPlanesActivated());
    EXPECT_EQ(observer.events.size(), 2u);

    // The feature name is already registered by the first model. The second gets no record of its
    // own, so its switch has no effect on itself or on the shared feature.
    Model3DRendering second(scale, dims);
    second.setStateManager(&states);
    second.setHighlightedPlanesActivated(true);
    EXPECT_FALSE(second.isHighlightedPlanesActivated()) << "a second model keeps no record";
    EXPECT_FALSE(states.isActivated("HIGHLIGHTED_3D_PLANE"));
    model.unsubscribe(&observer, Model3DRenderingEvent::HIGHLIGHT_SWITCHED);
}

TEST(Model3DRendering, FeatureOutlivingTheModelCallsNoDeadModel)
{
    StateManager states;
    const float scale[4] = {1, 1, 1, 1};
    const std::uint16_t dims[3] = {10, 10, 10};
    {
        Model3DRendering model(scale, dims);
        model.setStateManager(&states);
    }
    // The manager still holds the record after the model that registered it has gone, so a feature
    // can be switched when nobody is listening.
    auto record = states.getStatesOf("HIGHLIGHTED_3D_PLANE");
    ASSERT_TRUE(record);
    record->setActivated(true); // would reach the destroyed model without the detach
    EXPECT_TRUE(record->isActivated());
}
