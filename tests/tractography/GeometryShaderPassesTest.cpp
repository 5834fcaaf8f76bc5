// Pass arithmetic, record filing and order of the geometry-shader tracker,
// and the choice of tracker by OpenGL version.

#include "modules/visualization/submodules/tractography/FiberTrackerFactory.h"
#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmComputeShader.h"
#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmGeometryShader.h"
#include "modules/visualization/submodules/tractography/GeometryShaderPasses.h"

#include <gtest/gtest.h>

#include <vector>

using namespace feln::tracking;

TEST(GeometryShaderPasses, ExtraPassesAndExpectedPoints)
{
    struct Case
    {
        // The first pass gives up to 128 points and each later one 127 new ones, as it begins with
        // the last point before it. For 300 points, 172 remain after the first pass, so two more
        // are needed, the last with 45 new points and the repeat: 46.
        unsigned length, extra;
        std::vector<unsigned> perPass; // expected points in passes 0, 1, ...
    } cases[] = {
        {1, 0, {1}},
        {40, 0, {40}},
        {128, 0, {128}},
        {129, 1, {128, 2}},
        {200, 1, {128, 73}},
        {255, 1, {128, 128}},
        {256, 2, {128, 128, 2}},
        {300, 2, {128, 128, 46}},
        {1000, 7, {128, 128, 128, 128, 128, 128, 128, 111}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(extraPasses(c.length), c.extra) << c.length << " points";
        unsigned produced = 0;
        for (unsigned p = 0; p < c.perPass.size(); ++p)
        {
            EXPECT_EQ(expectedPointsInPass(c.length, p), c.perPass[p]) << c.length << " points, pass " << p;
            produced += c.perPass[p] - (p > 0 ? 1 : 0); // later passes repeat one point
        }
        EXPECT_EQ(produced, c.length) << "the passes of " << c.length << " points add up";
    }
}

namespace
{
/// Records of one half's pass as the shader writes them: `count` pairs of
/// the trace starting at point `first`, then the terminator when it stopped.
void emitRecords(std::vector<float>& records, unsigned first, unsigned count, bool stopped)
{
    // Each point takes two groups of four floats, its position and then its direction. The x
    // coordinate encodes the point's number, so a test can tell which point ended up where.
    for (unsigned j = first; j < first + count; ++j)
    {
        records.insert(records.end(), {0.001f * float(j), 0.5f, 0.25f, 1.0f}); // point j
        records.insert(records.end(), {1.0f, 0.0f, 0.0f, 1.0f});
    }
    // The terminator takes the room of one whole point, eight floats of -1. A half that fills its
    // pass writes none.
    if (stopped)
        for (int i = 0; i < 8; ++i)
            records.push_back(-1.0f);
}

// The pair number serves as the entry's identity, so a test can follow it through sorting.
PassEntry entry(unsigned length, unsigned pair)
{
    PassEntry e;
    e.length = length;
    e.pair = pair;
    e.direction = kStartMarker;
    return e;
}
} // namespace

TEST(GeometryShaderPasses, AHalfThatStopsEarlyKeepsItsPoints)
{
    std::vector<PassEntry> entries = {entry(128, 0), entry(40, 1)};
    std::vector<float> records;
    emitRecords(records, 0, 128, false); // ran the whole pass
    emitRecords(records, 0, 40, true);   // stopped after 40 points
    // The count is in groups of four floats: 2 * 128 + 2 * 40 + 2 = 338. The records are packed,
    // so the second half is found only if the first is read to its exact length. The returned
    // count must include the terminator.
    const size_t used = organizeRetrievedPoints(records.data(), records.size() / 4, {0, 1}, 0, entries);
    EXPECT_EQ(used, records.size() / 4);
    ASSERT_EQ(entries[0].points.size(), 128u);
    ASSERT_EQ(entries[1].points.size(), 40u);
    EXPECT_FALSE(entries[0].finished);
    EXPECT_TRUE(entries[1].finished);
    EXPECT_FLOAT_EQ(entries[0].seed[0], 0.001f * 127) << "a full pass continues from its last point";
    EXPECT_FLOAT_EQ(entries[1].points.back()[0], 0.001f * 39);
}

TEST(GeometryShaderPasses, AHalfOfThreeHundredPointsIsTracedInThreePasses)
{
    std::vector<PassEntry> entries = {entry(300, 0)};
    const unsigned starts[3] = {0, 127, 254}; // later passes start with a repeat
    for (unsigned p = 0; p < 3; ++p)
    {
        // Each pass has its own record buffer, while the entry gathers points across passes. The
        // three passes bring 128 + 128 + 46 = 302 points, two of them repeats.
        std::vector<float> records;
        const unsigned count = expectedPointsInPass(300, p);
        emitRecords(records, starts[p], count, p == 2);
        organizeRetrievedPoints(records.data(), records.size() / 4, {0}, p, entries);
    }
    // Repeats stay in the entry until this call, which has to come after the last pass to bring
    // the count down to 300.
    removeDuplicatePoints(entries[0]);
    ASSERT_EQ(entries[0].points.size(), 300u);
    for (unsigned j = 0; j < 300; ++j)
        EXPECT_FLOAT_EQ(entries[0].points[j][0], 0.001f * float(j)) << "point " << j;
    EXPECT_EQ(entries[0].directions.size(), 300u);
}

TEST(GeometryShaderPasses, SortingIsStableAndLongestFirst)
{
    std::vector<PassEntry> entries = {entry(5, 0), entry(9, 1), entry(5, 2), entry(300, 3), entry(9, 4)};
    orderSeedsBySizeInsertionSort(entries);
    // Pairs 1 and 4 both have 9 points, and pairs 0 and 2 both have 5. Equal lengths must keep
    // their earlier order.
    const unsigned pairs[5] = {3, 1, 4, 0, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(entries[size_t(i)].pair, pairs[i]) << "position " << i;
}

TEST(GeometryShaderPasses, RepeatedPointsAreRemovedButNeverTheLast)
{
    const std::array<float, 4> a{0.1f, 0.2f, 0.3f, 1}, b{0.4f, 0.2f, 0.3f, 1}, c{0.5f, 0.2f, 0.3f, 1};
    struct Case
    {
        // A point goes when it equals the one after it. The final point stays even if it repeats
        // its neighbour, so {a, b, b} and {a, a} come back unchanged while {a, b, b, c} loses one
        // b.
        std::vector<std::array<float, 4>> in, out;
    } cases[] = {
        {{a, a, b}, {a, b}}, {{a, a, a, b}, {a, b}}, {{a, b, b}, {a, b, b}},
        {{a, a}, {a, a}},    {{a, b, c}, {a, b, c}}, {{a, b, b, c}, {a, b, c}},
    };
    for (const auto& t : cases)
    {
        PassEntry e;
        e.points = t.in;
        // The directions are a copy of the points, so the same expected list shows that both
        // arrays lose the same positions.
        e.directions = t.in;
        removeDuplicatePoints(e);
        EXPECT_EQ(e.points, t.out);
        EXPECT_EQ(e.directions, t.out) << "directions go with their points";
    }
}

TEST(TrackerChoice, ComputeShadersFromOpenGL43Only)
{
    struct Case
    {
        int major, minor;
        bool compute;
    } cases[] = {{4, 3, true}, {4, 5, true}, {4, 6, true}, {4, 2, false}, {4, 0, false}, {3, 3, false}, {3, 1, false}};
    testing::internal::CaptureStdout();
    for (const auto& c : cases)
    {
        // Only the type of the tracker is examined. It is neither initialised nor run here, so no
        // field is passed.
        auto tracker = createFiberTracker(nullptr, c.major, c.minor);
        ASSERT_TRUE(tracker);
        EXPECT_EQ(dynamic_cast<FiberTrackingAlgorithmComputeShader*>(tracker.get()) != nullptr, c.compute)
            << c.major << "." << c.minor;
        // Both types are checked, so a tracker of some third kind would fail as well.
        EXPECT_EQ(dynamic_cast<FiberTrackingAlgorithmGeometryShader*>(tracker.get()) != nullptr, !c.compute)
            << c.major << "." << c.minor;
    }
    testing::internal::GetCapturedStdout();
}
