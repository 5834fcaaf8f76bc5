// Pair choice, grouping into clusters, the compute grid and the filter flags:
// the CPU side of a tracking run.

#include "modules/visualization/submodules/tractography/FiberTrackingRules.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

using namespace feln::tracking;

namespace
{
// Builds one traced half. The defaults meet all regions and stop by FA, so a test that passes only
// a length lets the pair's fate rest on length alone. The sign goes into position[3] and tells the
// two halves of a seed apart.
SeedRecord record(int length, int32_t mask = kAllRegionsMet, float sign = 1.0f, StopRule stop = StopRule::FA)
{
    SeedRecord r{};
    r.stopRule = int32_t(stop);
    r.position[0] = 0.25f;
    r.position[1] = 0.5f;
    r.position[2] = 0.75f;
    r.position[3] = sign;
    r.length = length;
    r.mask = mask;
    return r;
}
} // namespace

TEST(PairSelection, LengthsAndMasksDecideTogether)
{
    // Two AND regions: bits 1 and 2 must be earned; the start mask has bit 0
    // and everything above bit 2.
    const int32_t start = initialRegionMask(2);
    // The table below earns regions by or-ing 2 and 4 into this value, so its rows mean what they
    // say only if exactly bits 1 and 2 start clear.
    ASSERT_EQ(uint32_t(start), 0xFFFFFFF9u);
    struct Case
    {
        const char* what;
        int lengthA, lengthB;
        // The halves' masks are joined, so start | 2 and start | 4 together fill all bits. A zero
        // mask still has to be tested by itself: or-ed with start | 6 it would vanish, yet that
        // pair must go.
        int32_t maskA, maskB;
        unsigned minSteps, maxSteps;
        bool kept;
    } cases[] = {
        // The fiber of halves of a and b vertices has a + b - 1 vertices (the
        // seed starts both) and a + b - 2 steps, which the limits count.
        {"no filters, inside the limits", 30, 40, kAllRegionsMet, kAllRegionsMet, 40, 1000, true},
        {"steps equal to the minimum", 21, 21, kAllRegionsMet, kAllRegionsMet, 40, 1000, true},
        {"steps one below the minimum", 21, 20, kAllRegionsMet, kAllRegionsMet, 40, 1000, false},
        {"vertices equal to the minimum, steps one below", 20, 21, kAllRegionsMet, kAllRegionsMet, 40, 1000, false},
        {"steps equal to the maximum", 501, 501, kAllRegionsMet, kAllRegionsMet, 40, 1000, true},
        {"steps one above the maximum", 501, 502, kAllRegionsMet, kAllRegionsMet, 40, 1000, false},
        {"maxSteps 1: the seed alone, no step", 1, 1, kAllRegionsMet, kAllRegionsMet, 0, 2, true},
        {"the seed alone under a minimum of one step", 1, 1, kAllRegionsMet, kAllRegionsMet, 1, 2, false},
        {"first half met a NOT region", 30, 40, 0, kAllRegionsMet, 2, 1000, false},
        {"second half met a NOT region", 30, 40, kAllRegionsMet, 0, 2, 1000, false},
        {"both AND regions met by one half", 30, 40, start | 6, start, 2, 1000, true},
        {"AND regions met one by each half", 30, 40, start | 2, start | 4, 2, 1000, true},
        {"only the first AND region met", 30, 40, start | 2, start | 2, 2, 1000, false},
        {"no AND region met", 30, 40, start, start, 2, 1000, false},
        {"AND regions met but a NOT region too", 30, 40, start | 6, 0, 2, 1000, false},
    };
    for (const Case& c : cases)
    {
        const SeedRecord records[2] = {record(c.lengthA, c.maskA, 1.0f), record(c.lengthB, c.maskB, -1.0f)};
        // Each row goes through both the single-pair rule and the batch selection, so the two
        // cannot drift apart unnoticed.
        EXPECT_EQ(keepPair(records[0], records[1], c.minSteps, c.maxSteps), c.kept) << c.what;
        PairSelection selection;
        selectPairs(records, 2, c.minSteps, c.maxSteps, selection);
        ASSERT_EQ(selection.kept.size(), c.kept ? 2u : 0u) << c.what;
        // The total counts the vertices of both halves, the shared seed twice: 30 and 40 give 70,
        // although the joined fiber has 69 vertices.
        EXPECT_EQ(selection.vertexTotal, c.kept ? uint64_t(c.lengthA + c.lengthB) : 0u) << c.what;
    }
}

// A run that keeps nothing tells which rule removed each pair: the ROI plane
// filter, a NOT region, the length limits (a short fiber by what ended its
// shorter half) and the AND regions, the first of them the pair fails.
TEST(PairSelection, EveryDroppedPairIsCountedByTheRuleThatRemovedIt)
{
    // With one AND region only bit 1 is clear, so two halves that both carry this mask leave the
    // region unmet.
    const int32_t start = initialRegionMask(1);
    const int32_t all = kAllRegionsMet;
    struct Case
    {
        const char* what;
        SeedRecord a, b;
        // A pointer to member names the counter that must rise. Null means the pair was too short
        // and is looked up in dropped.shorter, under shorterBy; in the other rows shorterBy is not
        // read.
        uint64_t DroppedPairs::*counter;
        StopRule shorterBy;
    } cases[] = {
        {"plane filter at the seed", record(1, all, 1, StopRule::PlaneFilter), record(1, all, -1, StopRule::PlaneFilter),
         &DroppedPairs::planeFilter, StopRule::StepLimit},
        {"plane filter with AND regions unmet", record(1, start, 1, StopRule::PlaneFilter),
         record(1, start, -1, StopRule::PlaneFilter), &DroppedPairs::planeFilter, StopRule::StepLimit},
        {"a NOT region in a short fiber", record(3, 0, 1, StopRule::NotRegion), record(5, all, -1, StopRule::FA),
         &DroppedPairs::notRegion, StopRule::StepLimit},
        {"short, the shorter half ended by FA", record(12, all, 1, StopRule::FA), record(15, all, -1, StopRule::Angle),
         nullptr, StopRule::FA},
        {"short, the shorter half ended by the angle", record(15, all, 1, StopRule::FA),
         record(12, all, -1, StopRule::Angle), nullptr, StopRule::Angle},
        {"short, ended at the volume's faces", record(10, all, 1, StopRule::VolumeFace),
         record(10, all, -1, StopRule::VolumeFace), nullptr, StopRule::VolumeFace},
        {"too long", record(600, all, 1, StopRule::StepLimit), record(600, all, -1, StopRule::StepLimit),
         &DroppedPairs::longer, StopRule::StepLimit},
        {"long enough, AND region unmet", record(30, start, 1), record(30, start, -1), &DroppedPairs::andRegions,
         StopRule::StepLimit},
    };
    // This selection is passed to every call without a reset, which checks that selectPairs adds
    // to the counts it finds instead of starting again from zero.
    PairSelection together;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const SeedRecord records[2] = {c.a, c.b};
        PairSelection selection;
        // Under limits of 40 and 1000 steps, 12 + 15 - 2 = 25 is too short and 600 + 600 - 2 =
        // 1198 too long. 30 + 30 - 2 = 58 passes both limits, so only the AND region can remove
        // that pair.
        selectPairs(records, 2, 40, 1000, selection);
        selectPairs(records, 2, 40, 1000, together);
        ASSERT_TRUE(selection.kept.empty());
        EXPECT_EQ(selection.pairs, 1u);
        // Several rules can apply to one pair: the plane filter rows have no steps at all and
        // would also be too short. A total of one shows that the first matching rule takes the
        // pair and the others leave it.
        EXPECT_EQ(selection.dropped.total(), 1u);
        if (c.counter != nullptr)
        {
            EXPECT_EQ(selection.dropped.*c.counter, 1u);
        }
        else
        {
            // Lengths 12 and 15 appear in both orders, with FA first and Angle second. The
            // expected rule changes with the shorter half, so the index must follow length and not
            // position in the pair.
            EXPECT_EQ(selection.dropped.shorter[int(c.shorterBy)], 1u);
        }
    }
    EXPECT_EQ(together.pairs, 8u);
    // Two rows of the table fall to the plane filter, so its shared count is two.
    EXPECT_EQ(together.dropped.planeFilter, 2u);
    EXPECT_EQ(together.dropped.total(), 8u);

    // Kept pairs count as looked at, not as dropped.
    const SeedRecord kept[2] = {record(30), record(30, kAllRegionsMet, -1)};
    PairSelection selection;
    selectPairs(kept, 2, 40, 1000, selection);
    EXPECT_EQ(selection.pairs, 1u);
    EXPECT_EQ(selection.dropped.total(), 0u);
}

TEST(PairSelection, KeepsPairsInSeedOrderAndIgnoresATrailingHalf)
{
    // The pairs have 10 + 5 - 2 = 13, 1 + 1 - 2 = 0 and 7 + 30 - 2 = 35 steps. Limits of 12 and 40
    // keep the first and third. The 99 has no partner and must not be read as a pair.
    const std::vector<SeedRecord> records = {record(10), record(5),  record(1), record(1),
                                             record(7),  record(30), record(99)};
    PairSelection selection;
    selectPairs(records.data(), records.size(), 12, 40, selection);
    ASSERT_EQ(selection.kept.size(), 4u);
    EXPECT_EQ(selection.kept[0].length, 10);
    EXPECT_EQ(selection.kept[1].length, 5);
    EXPECT_EQ(selection.kept[2].length, 7);
    EXPECT_EQ(selection.kept[3].length, 30);
    EXPECT_EQ(selection.vertexTotal, 52u);
    // The longest pair is measured in stored vertices, 7 + 30 = 37, with the seed counted twice as
    // in vertexTotal.
    EXPECT_EQ(selection.longestPair, 37u);
}

TEST(TracingOrder, ForwardHalvesFirstAndRecordsBackInSeedOrder)
{
    struct Case
    {
        size_t count;
        // Half h goes to slot h / 2 when even. Odd halves follow after all the even ones: with 7
        // halves the even ones fill slots 0 to 3, so half 1 lands in slot 4 and half 5 in slot 6.
        std::vector<size_t> slots; // slot of half 0, 1, 2, ...
    };
    const Case cases[] = {{0, {}}, {1, {0}}, {2, {0, 1}}, {6, {0, 3, 1, 4, 2, 5}}, {7, {0, 4, 1, 5, 2, 6, 3}}};
    for (const Case& c : cases)
    {
        std::vector<size_t> slots;
        for (size_t h = 0; h < c.count; ++h)
            slots.push_back(tracingSlot(h, c.count));
        EXPECT_EQ(slots, c.slots) << c.count << " halves";

        // Seed h carries h in every component; the GPU answers each slot with
        // the length of the seed it found there.
        std::vector<float> seeds(4 * c.count), traced(4 * c.count, -1.0f);
        for (size_t h = 0; h < c.count; ++h)
            std::fill(seeds.begin() + long(4 * h), seeds.begin() + long(4 * h + 4), float(h));
        // The slots start at -1, so one that receives no seed gives a length of -1 and fails the
        // comparison at the end.
        seedsInTracingOrder(seeds.data(), c.count, traced.data());
        std::vector<SeedRecord> answers(c.count), inSeedOrder(c.count);
        for (size_t slot = 0; slot < c.count; ++slot)
        {
            EXPECT_EQ(traced[4 * slot], traced[4 * slot + 3]) << "seeds move whole";
            answers[slot] = record(int(traced[4 * slot]));
        }
        // This has to undo seedsInTracingOrder exactly. Otherwise halves of different seeds would
        // be joined into one fiber by the pair rules, which take neighbours in the array as
        // partners.
        recordsInSeedOrder(answers.data(), c.count, inSeedOrder.data());
        for (size_t h = 0; h < c.count; ++h)
            EXPECT_EQ(inSeedOrder[h].length, int(h)) << c.count << " halves, half " << h;
    }
}

TEST(InitialRegionMask, LeavesExactlyTheAndBitsToEarn)
{
    // Without AND regions nothing is left to earn, so a pair passes the region rule from the start
    // and needs no special case.
    EXPECT_EQ(initialRegionMask(0), kAllRegionsMet);
    for (unsigned n = 1; n <= kMaxAndRegions; ++n)
    {
        const uint32_t mask = uint32_t(initialRegionMask(n));
        uint32_t earned = mask;
        for (unsigned k = 0; k < n; ++k)
        {
            // Region k, counted from zero, owns bit k + 1, which is 2u << k. Bit 0 belongs to no
            // AND region.
            EXPECT_EQ(mask & (2u << k), 0u) << "region " << k << " of " << n;
            earned |= 2u << k;
        }
        EXPECT_EQ(mask & 1u, 1u);
        // Adding just the regions' own bits must fill the mask. A missing bit elsewhere could
        // never be earned, and every pair would then fail the AND rule.
        EXPECT_EQ(earned, 0xFFFFFFFFu) << n << " regions";
    }
}

TEST(Grouping, ClustersStayWithinTheBudgetAndNeverSplitAPair)
{
    struct Case
    {
        std::vector<int> lengths;
        uint64_t budget;
        // The pairs of the first list hold 7, 4 and 6 vertices. A budget of 11 takes the first two
        // exactly and starts a new cluster for the third; a budget of 7 fits one pair at a time.
        // Empty input still gives one range, with no halves.
        std::vector<size_t> halvesPerCluster;
    } cases[] = {
        {{3, 4, 2, 2, 5, 1}, 100, {6}},
        {{3, 4, 2, 2, 5, 1}, 11, {4, 2}},
        {{3, 4, 2, 2, 5, 1}, 7, {2, 2, 2}},
        // A pair over the budget forms a cluster of its own, never an empty one.
        {{6, 6, 1, 1}, 5, {2, 2}},
        {{1, 1, 6, 6, 1, 1}, 5, {2, 2, 2}},
        {{}, 10, {0}},
    };
    for (const auto& c : cases)
    {
        std::vector<SeedRecord> kept;
        for (int l : c.lengths)
            kept.push_back(record(l));
        const auto ranges = groupHalves(kept.data(), kept.size(), c.budget);
        // A wrong count ends the test here, because the loop below indexes halvesPerCluster by
        // range.
        ASSERT_EQ(ranges.size(), c.halvesPerCluster.size()) << "budget " << c.budget;
        // Holds where the next range must begin. Together with the final comparison it shows that
        // the ranges follow one another without gap or overlap and cover all halves.
        size_t next = 0;
        for (size_t i = 0; i < ranges.size(); ++i)
        {
            EXPECT_EQ(ranges[i].firstHalf, next);
            EXPECT_EQ(ranges[i].halves, c.halvesPerCluster[i]);
            EXPECT_EQ(ranges[i].firstHalf % 2, 0u) << "a cluster starts with the first half of a pair";
            EXPECT_EQ(ranges[i].halves % 2, 0u);
            uint64_t sum = 0;
            for (size_t h = ranges[i].firstHalf; h < ranges[i].firstHalf + ranges[i].halves; ++h)
                sum += uint64_t(kept[h].length);
            EXPECT_EQ(ranges[i].vertices, sum);
            // The budget binds only clusters of more than one pair, since a pair is never split
            // and may exceed it alone.
            if (ranges[i].halves > 2)
            {
                EXPECT_LE(ranges[i].vertices, c.budget);
            }
            next += ranges[i].halves;
        }
        EXPECT_EQ(next, kept.size());
    }
}

TEST(Grouping, MillionsOfVerticesGiveSeveralFullClusters)
{
    // 3000 pairs of 1000 vertices: 3,000,000 vertices over the 2,000,000 budget.
    std::vector<SeedRecord> kept(6000, record(500));
    const auto ranges = groupHalves(kept.data(), kept.size(), kClusterVertexBudget);
    // 2000 pairs fill the first cluster to exactly 2,000,000 vertices, so reaching the budget is
    // allowed. These are 4000 halves, which is where the second range starts.
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].vertices, 2000000u);
    EXPECT_EQ(ranges[1].vertices, 1000000u);
    EXPECT_EQ(ranges[1].firstHalf, 4000u);
}

TEST(DispatchSize, NearSquareGridOfGroups)
{
    struct Case
    {
        uint64_t halves;
        // A group covers 64 halves. y is the square root of the group count rounded down, and x
        // the groups divided by y, rounded up: 13 groups give y = 3 and x = 5. No halves give zero
        // in all three, so nothing is dispatched.
        unsigned x, y, z;
    } cases[] = {
        {0, 0, 0, 0},       {1, 1, 1, 1},       {64, 1, 1, 1},     {65, 2, 1, 1},
        {640, 4, 3, 1},     {64 * 9, 3, 3, 1},  {64 * 10, 4, 3, 1}, {64 * 12, 4, 3, 1},
        {64 * 13, 5, 3, 1}, {2000000, 178, 176, 1},
    };
    for (const auto& c : cases)
    {
        const DispatchSize d = dispatchSize(c.halves);
        EXPECT_EQ(d.x, c.x) << c.halves << " halves";
        EXPECT_EQ(d.y, c.y) << c.halves << " halves";
        EXPECT_EQ(d.z, c.z) << c.halves << " halves";
        // The grid may be larger than needed but not smaller: 178 * 176 * 64 = 2,004,992 for
        // 2,000,000 halves. The cast makes the product 64 bits wide.
        EXPECT_GE(uint64_t(d.x) * d.y * 64, c.halves) << "every half has an invocation";
    }
}

TEST(CosineOfDegrees, DefaultAngleGivesTheDefaultCosine)
{
    EXPECT_NEAR(cosineOfDegrees(11.0f), 0.98162717f, 1e-7f);
    // A right angle has no exact value in floating-point radians, so its cosine is compared with a
    // tolerance.
    EXPECT_NEAR(cosineOfDegrees(90.0f), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(cosineOfDegrees(0.0f), 1.0f);
}

namespace
{
// Three different extents, so that swapped axes change the index. They make the 24 voxels that
// Flags allocates.
const uint16_t kDims[3] = {4, 3, 2};
// x runs fastest, then y, then z: (1, 1, 1) is 1 + 4 * (1 + 3 * 1) = 17.
size_t at(int x, int y, int z) { return size_t(x + 4 * (y + 3 * z)); }

struct Flags
{
    // The fill of 7 is no valid result in these tests, so a channel left alone can be told from
    // one written as zero.
    std::vector<float> rgba = std::vector<float>(4 * 24, 7.0f);
    float operator()(int x, int y, int z) const { return rgba[4 * at(x, y, z) + 3]; }
};
} // namespace

TEST(FilterFlags, NotWinsAndTheFirstAndRegionKeepsItsVoxel)
{
    const std::vector<int> notVoxels = {1, 1, 1};
    // A size holds the index of a region's last triple, one less than their number: 0 means one
    // voxel, 1 means two, and -1 none.
    const std::vector<int> notSizes = {0};
    // Region 0: (0,0,0), (1,1,1); region 1: (2,0,0), (0,0,0).
    const std::vector<int> andVoxels = {0, 0, 0, 1, 1, 1, 2, 0, 0, 0, 0, 0};
    const std::vector<int> andSizes = {1, 1};
    Flags f;
    testing::internal::CaptureStdout();
    const auto r = writeFilterFlags(kDims, {notVoxels.data(), 1, notSizes.data(), 1},
                                    {andVoxels.data(), 4, andSizes.data(), 2}, f.rgba.data(), 4, 3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(r.andRegions, 2u);
    EXPECT_EQ(r.notRegions, 1u);
    // Only (0, 0, 0), shared by the two AND regions, counts as a conflict. The overlap with the
    // NOT region at (1, 1, 1) does not.
    EXPECT_EQ(r.conflicts, 1u);
    EXPECT_NE(out.find("AND restrictions must be mutually exclusive."), std::string::npos);
    // The flags use the bits of the region mask: 1 for NOT, then 2 and 4 for the first and second
    // AND region.
    EXPECT_EQ(f(1, 1, 1), 1.0f) << "a NOT voxel listed in an AND region stays NOT";
    EXPECT_EQ(f(0, 0, 0), 2.0f) << "the first AND region keeps the voxel";
    EXPECT_EQ(f(2, 0, 0), 4.0f);
    EXPECT_EQ(f(3, 2, 1), 0.0f) << "every other flag is cleared";
    EXPECT_EQ(f.rgba[0], 7.0f) << "only the flag channel is written";
}

TEST(FilterFlags, OutsideVoxelsAndEmptyRegionsAreLeftOut)
{
    struct Case
    {
        const char* what;
        std::vector<int> andVoxels;
        std::vector<int> andSizes;
        // In the first row x = 4, x = -1 and y = 3 lie outside 4 x 3 x 2, hence three skipped. In
        // the last row sizes 0, 5 and 3 ask for 1, 6 and 4 triples of a list of two: the second
        // region gets one, and the third gets none and is not counted.
        unsigned regions, skipped;
        std::vector<std::pair<std::array<int, 3>, float>> expect;
    } cases[] = {
        {"a triple outside is skipped, its region keeps the inside voxel",
         {4, 0, 0, 1, 2, 1, -1, 0, 0, 0, 3, 0},
         {3},
         1,
         3,
         {{{1, 2, 1}, 2.0f}}},
        {"an empty region (size -1) takes no triple and no bit",
         {1, 0, 0, 2, 0, 0},
         {-1, 0, 0},
         2,
         0,
         {{{1, 0, 0}, 2.0f}, {{2, 0, 0}, 4.0f}}},
        {"a region with only outside voxels is left out; the next gets bit 1",
         {9, 9, 9, 3, 2, 1},
         {0, 0},
         1,
         1,
         {{{3, 2, 1}, 2.0f}}},
        {"sizes that ask for more triples than the list holds stop at its end",
         {0, 1, 0, 1, 1, 0},
         {0, 5, 3},
         2,
         0,
         {{{0, 1, 0}, 2.0f}, {{1, 1, 0}, 4.0f}}},
    };
    for (const auto& c : cases)
    {
        Flags f;
        const auto r = writeFilterFlags(kDims, {}, {c.andVoxels.data(), unsigned(c.andVoxels.size() / 3),
                                                    c.andSizes.data(), unsigned(c.andSizes.size())},
                                        f.rgba.data(), 4, 3);
        EXPECT_TRUE(r.error.empty()) << c.what;
        EXPECT_EQ(r.andRegions, c.regions) << c.what;
        EXPECT_EQ(r.skippedVoxels, c.skipped) << c.what;
        float total = 0.0f;
        for (const auto& e : c.expect)
        {
            EXPECT_EQ(f(e.first[0], e.first[1], e.first[2]), e.second) << c.what;
            total += e.second;
        }
        float all = 0.0f;
        for (size_t v = 0; v < 24; ++v)
            all += f.rgba[4 * v + 3];
        // With the expected voxels checked above, equal sums rule out a stray flag. A voxel that
        // was not cleared would add its fill of 7.
        EXPECT_EQ(all, total) << c.what << ": nothing else is flagged";
    }
}

TEST(FilterFlags, MoreAndRegionsThanTheMaskHoldsAreRefused)
{
    const uint16_t dims[3] = {8, 8, 1};
    std::vector<int> voxels, sizes;
    for (int k = 0; k < int(kMaxAndRegions) + 1; ++k)
    {
        // Each region gets a voxel of its own, so no conflict can interfere with the test of the
        // limit.
        voxels.insert(voxels.end(), {k % 8, k / 8, 0});
        sizes.push_back(0);
    }
    std::vector<float> rgba(4 * 64, 0.0f);
    auto r = writeFilterFlags(dims, {}, {voxels.data(), unsigned(sizes.size()), sizes.data(), unsigned(sizes.size())},
                              rgba.data(), 4, 3);
    EXPECT_FALSE(r.error.empty());
    // Refusal is complete: the regions that would have fitted are not flagged either.
    for (size_t v = 0; v < 64; ++v)
        EXPECT_EQ(rgba[4 * v + 3], 0.0f);
    // The same lists with one region fewer must be accepted, which places the limit exactly at
    // kMaxAndRegions.
    r = writeFilterFlags(dims, {}, {voxels.data(), kMaxAndRegions, sizes.data(), kMaxAndRegions}, rgba.data(), 4, 3);
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(r.andRegions, kMaxAndRegions);
    // Region 29 sits at (5, 3, 0), index 5 + 8 * 3 = 29. Its flag is a power of two, which a float
    // holds exactly even at this size.
    EXPECT_EQ(rgba[4 * (29 % 8 + 8 * (29 / 8)) + 3], float(2u << 29));
}
