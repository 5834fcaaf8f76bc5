// The compute-shader tracker on llvmpipe against the double-precision
// reference of the tracking rules: straight, arc and crossing fields, region
// and length selection, the plane test, cluster splitting, refusals and the
// export of a tracked bundle.

#include "modules/visualization/submodules/tractography/FiberTrackingAlgorithmComputeShader.h"
#include "modules/visualization/submodules/tractography/FiberTrackingSeedCreator.h"
#include "tests/tractography/TrackerGlSupport.h"
#include "tests/tractography/TrackingFields.h"
#include "tests/tractography/VtkReaderCheck.h"
#include "utilities/MemoryAvailable.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace
{
// Runs the compute-shader tracker on small synthetic tensor fields and holds its output against
// trackref::Reference, run on the same seeds and parameters. A test builds a field and a tracker,
// makes seeds, calls trackgl::track, looks at getLastError, and then reads the clusters back as
// one flat list of halves. Halves 2p and 2p + 1 form pair p and start at the same seed, and the
// region, length and export checks all rely on that order. A tracker is reused for several runs
// within a test, so settings and errors of one run must not reach the next.
class ComputeTrackerTest : public gltest::GlTest
{
protected:
    // The tracker is given the address of dti, so the caller keeps the field alive for as long as
    // it uses the tracker. A failed initialize is reported with EXPECT because the fatal ASSERT
    // macros cannot be used in a function that returns a value.
    std::unique_ptr<FiberTrackingAlgorithmComputeShader> makeTracker(const DTI& dti)
    {
        auto tracker = std::make_unique<FiberTrackingAlgorithmComputeShader>(&dti);
        // GoogleTest allows one stdout capture at a time, so this one is closed before anything
        // else can start another.
        testing::internal::CaptureStdout();
        const bool ok = tracker->initialize();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << tracker->getLastError();
        return tracker;
    }
};
} // namespace

TEST_F(ComputeTrackerTest, MatchesTheReferenceOnStraightArcAndCrossingFields)
{
    struct Case
    {
        const char* name;
        // A factory rather than a field, so each field is built when its case runs and freed at
        // the end of that iteration.
        std::function<std::unique_ptr<DTI>()> field;
        unsigned every; // use every n-th seed pair
        trackref::Parameters parameters;
    };
    trackref::Parameters loose;
    loose.minSteps = 2;
    // Copied from loose, so the minimum of 2 steps holds here as well; sharp below starts from the
    // same copy.
    trackref::Parameters capped = loose;
    capped.maxSteps = 70;
    trackref::Parameters sharp = loose;
    sharp.stoppingAngle = 4.0;
    sharp.wpunct = 0.2;
    const Case cases[] = {
        {"straight", [] { return trackfields::straightField(16, 12, 3); }, 5, loose},
        {"straight, 70 steps at most", [] { return trackfields::straightField(16, 12, 3); }, 5, capped},
        {"arc", [] { return trackfields::arcField(16, 16, 3, 0.0, 0.0); }, 5, loose},
        {"arc, 4 degrees per step", [] { return trackfields::arcField(16, 16, 3, 0.0, 0.0); }, 5, sharp},
        {"crossing", [] { return trackfields::crossingField(20, 20, 3); }, 3, loose},
    };
    for (const Case& c : cases)
    {
        // Declared before the tracker, so it is destroyed after it: the tracker was given this
        // field's address.
        const auto dti = c.field();
        auto tracker = makeTracker(*dti);
        const auto seeds = trackgl::wholeBrainSeeds(*dti, 0.3f, c.every);
        // A seed takes four floats, so more than 400 floats means more than 100 seeds.
        ASSERT_GT(seeds.size(), 400u) << c.name;
        trackgl::Settings settings;
        settings.parameters = c.parameters;
        auto set = trackgl::track(*tracker, seeds, settings);
        ASSERT_TRUE(tracker->getLastError().empty()) << tracker->getLastError();
        const auto gpu = trackgl::readBack(*set);
        const auto reference = trackref::Reference(*dti, c.parameters).track(seeds);
        ASSERT_GT(reference.size(), 100u) << c.name << ": the case must keep fibers";
        // Agreement on very short fibers would prove little, so at least one reference half must
        // be longer than 20.
        size_t longest = 0;
        for (const auto& h : reference)
            longest = std::max(longest, size_t(h.length));
        EXPECT_GT(longest, 20u) << c.name;
        const auto cmp = trackgl::expectSameBundle(gpu, reference, c.name);
        std::cout << c.name << ": " << gpu.size() << " halves, " << cmp.vertices << " vertices, position error "
                  << cmp.maxPositionError << ", direction error " << cmp.maxDirectionError << ", "
                  << cmp.borderlineStops << " stopped a step apart at a threshold" << std::endl;
    }
}

namespace
{
// Small enough to track quickly, yet the longest row, y = 7, ends at x = 13 + 7 = 20 and leaves
// isotropic voxels before the face at x = 24.
constexpr int kBX = 24, kBY = 8, kBZ = 2;

/// A bundle along x from x = 3 to x = 13 + y (rows of different lengths),
/// isotropic around it.
const DTI& bundleField()
{
    // Built on first use and shared by the tests that call this function, which get it as const.
    // The direction leans 0.02 in y for each unit in x, so fibers drift slowly towards higher y
    // and some of the top row leave the volume there. Row 2 is prolate from x = 3 to 15, row 5 to
    // 18 and row 6 to 19; the region columns in the tests are chosen from these ends.
    static const std::unique_ptr<DTI> dti = trackfields::makeField(kBX, kBY, kBZ, [](int x, int y, int) {
        return (x >= 3 && x <= 13 + y) ? trackfields::prolate({1.0, 0.02, 0.0}) : trackfields::isotropic();
    });
    return *dti;
}

// Maps a position in texture units to its voxel: x = 0.5 gives floor(12.0) = 12.
std::array<int, 3> voxelOf(const Eigen::Vector3d& p)
{
    const int dims[3] = {kBX, kBY, kBZ};
    std::array<int, 3> v;
    // The clamp is for the upper face, where 1.0 * 24 gives 24 although the last index is 23. It
    // also pulls points outside the volume onto a border voxel, so callers that care must sort
    // those out first.
    for (int a = 0; a < 3; ++a)
        v[a] = std::clamp(int(std::floor(p[a] * dims[a])), 0, dims[a] - 1);
    return v;
}

/// Voxel triples of the column (x, y) through every z, as one region.
void addColumn(trackref::Regions& regions, int x, int y, bool newRegion)
{
    // The triples of all regions lie in one flat list, and sizes holds each region's voxel count
    // less one. With kBZ = 2 a new region gets the entry 1, and a further column raises it to 3
    // for four voxels. Joining a region with newRegion false needs one to be there already,
    // because back() on an empty vector is undefined.
    for (int z = 0; z < kBZ; ++z)
        regions.voxels.insert(regions.voxels.end(), {x, y, z});
    if (newRegion)
        regions.sizes.push_back(kBZ - 1);
    else
        regions.sizes.back() += kBZ;
}

/// Whether a half passes through column (x, y) at a vertex whose region flag
/// the trace looked at (every vertex but the last, inside the volume).
bool meets(const trackgl::GpuHalf& half, int x, int y)
{
    // Writing j + 1 < size instead of j < size - 1 avoids unsigned wrap-around on an empty half. A
    // half of one vertex never meets a column, since its only vertex is also its last.
    for (size_t j = 0; j + 1 < half.positions.size(); ++j)
    {
        // Without this test voxelOf would clamp a vertex at y = 1.01 into row 7 and report a
        // meeting where no flag was read.
        if ((half.positions[j].array() < 0.0).any() || (half.positions[j].array() > 1.0).any())
            continue;
        const auto v = voxelOf(half.positions[j]);
        if (v[0] == x && v[1] == y)
            return true;
    }
    return false;
}

// A pair is one fiber cut at its seed, so an AND region counts as visited when either half passes
// through it.
bool pairMeets(const std::vector<trackgl::GpuHalf>& halves, size_t pair, int x, int y)
{
    return meets(halves[2 * pair], x, y) || meets(halves[2 * pair + 1], x, y);
}
} // namespace

TEST_F(ComputeTrackerTest, RegionLengthAndPlaneSelection)
{
    const DTI& dti = bundleField();
    auto tracker = makeTracker(dti);
    const auto wholeBrain = trackgl::wholeBrainSeeds(dti, 0.3f, 3);
    std::vector<int> column;
    // After the leading triple of -3 come the 16 voxels of the plane x = 10. That plane crosses
    // the prolate part of every row, as even row 0 reaches x = 13.
    column.insert(column.end(), {-3, -3, -3});
    for (int y = 0; y < kBY; ++y)
        for (int z = 0; z < kBZ; ++z)
            column.insert(column.end(), {10, y, z});
    FiberTrackingSeedCreator creator;
    testing::internal::CaptureStdout();
    const auto sagittal = creator.createSeedsFromVoxelIndices(&dti, 0.3f, column);
    testing::internal::GetCapturedStdout();
    // Copied out as four floats for each seed, because the cases hand their seeds over as a
    // vector, just like the whole-brain ones.
    const std::vector<float> roiSeeds(sagittal->seeds.get(), sagittal->seeds.get() + 4 * size_t(sagittal->numSeeds));

    using Check = std::function<void(const std::vector<trackgl::GpuHalf>&, const std::string&)>;
    struct Case
    {
        std::string name;
        // A pointer, so the cases share the two seed lists, which must outlive the loop that runs
        // them.
        const std::vector<float>* seeds;
        trackgl::Settings settings;
        Check check;
    };
    std::vector<Case> cases;
    trackgl::Settings base;
    base.parameters.minSteps = 2;
    // Filled in by the check of the first case and read by reference in later checks. The "no
    // regions" case must therefore stay first in the list, or the comparisons would run against 0.
    size_t allPairs = 0;

    cases.push_back({"no regions", &wholeBrain, base, [&](const auto& h, const std::string&) { allPairs = h.size() / 2; }});
    {
        // Row 2 is prolate up to x = 15, so fibers do cross x = 12 there. The case needs both
        // outcomes: some pairs are dropped and others survive.
        Case c{"NOT column (12, 2)", &wholeBrain, base, [&](const auto& h, const std::string& what) {
                   EXPECT_GT(h.size() / 2, 0u) << what;
                   EXPECT_LT(h.size() / 2, allPairs) << what;
                   for (const auto& half : h)
                       EXPECT_FALSE(meets(half, 12, 2)) << what;
               }};
        addColumn(c.settings.notRegions, 12, 2, true);
        cases.push_back(c);
    }
    {
        // Only fibers that pass the slab outside the volume (the top rows drift
        // past y = 1, where no flag is read) survive it.
        Case c{"NOT slab across the bundle", &wholeBrain, base, [&](const auto& h, const std::string& what) {
                   EXPECT_LT(h.size() / 2, allPairs / 10) << what;
                   for (const auto& half : h)
                       for (int y = 0; y < kBY; ++y)
                           EXPECT_FALSE(meets(half, 12, y)) << what;
               }};
        // Only y = 0 opens a region and the other seven columns join it, giving one region of 16
        // voxels with the size entry 15.
        for (int y = 0; y < kBY; ++y)
            addColumn(c.settings.notRegions, 12, y, y == 0);
        cases.push_back(c);
    }
    {
        // Column x = 16 lies in the bundle only for rows with 13 + y >= 16, that is from y = 3 up,
        // so most fibers cannot reach it.
        Case c{"AND column (16, 5)", &wholeBrain, base, [&](const auto& h, const std::string& what) {
                   EXPECT_GT(h.size() / 2, 0u) << what;
                   EXPECT_LT(h.size() / 2, allPairs / 4) << what;
                   for (size_t p = 0; p < h.size() / 2; ++p)
                       EXPECT_TRUE(pairMeets(h, p, 16, 5)) << what << ", pair " << p;
               }};
        addColumn(c.settings.andRegions, 16, 5, true);
        cases.push_back(c);
    }
    {
        // Each column is a region of its own, and a pair has to visit both. Row 5 runs from x = 3
        // to 18 and so contains x = 7 as well as x = 17.
        Case c{"two AND columns on one row", &wholeBrain, base, [&](const auto& h, const std::string& what) {
                   EXPECT_GT(h.size() / 2, 0u) << what;
                   for (size_t p = 0; p < h.size() / 2; ++p)
                       EXPECT_TRUE(pairMeets(h, p, 7, 5) && pairMeets(h, p, 17, 5)) << what << ", pair " << p;
               }};
        addColumn(c.settings.andRegions, 7, 5, true);
        addColumn(c.settings.andRegions, 17, 5, true);
        cases.push_back(c);
    }
    {
        // The lean of 0.02 moves a fiber by well under one row along the whole bundle, so none
        // gets from row 1 to row 6.
        Case c{"two AND columns no fiber joins", &wholeBrain, base,
               [&](const auto& h, const std::string& what) { EXPECT_EQ(h.size(), 0u) << what; }};
        addColumn(c.settings.andRegions, 7, 1, true);
        addColumn(c.settings.andRegions, 12, 6, true);
        cases.push_back(c);
    }
    {
        // Column (16, 5) is in both lists and (16, 6) only in the AND region. If the AND listing
        // overwrote the NOT mark, pairs through (16, 5) would be kept; as NOT wins, a pair can
        // satisfy the AND region only through (16, 6).
        Case c{"NOT voxels listed again in the AND region stay NOT", &wholeBrain, base,
               [&](const auto& h, const std::string& what) {
                   EXPECT_GT(h.size() / 2, 0u) << what;
                   for (size_t p = 0; p < h.size() / 2; ++p)
                   {
                       EXPECT_TRUE(pairMeets(h, p, 16, 6)) << what;
                       EXPECT_FALSE(pairMeets(h, p, 16, 5)) << what;
                   }
               }};
        addColumn(c.settings.andRegions, 16, 5, true);
        // Joins the region opened on the line above, so visiting either column would do; a new
        // region would demand both.
        addColumn(c.settings.andRegions, 16, 6, false);
        addColumn(c.settings.notRegions, 16, 5, true);
        cases.push_back(c);
    }
    {
        Case c{"length window 50 to 58", &wholeBrain, base, [&](const auto& h, const std::string& what) {
                   EXPECT_GT(h.size() / 2, 0u) << what;
                   EXPECT_LT(h.size() / 2, allPairs) << what;
                   for (size_t p = 0; p < h.size() / 2; ++p)
                   {
                       // The halves share the seed: one vertex less, one more step less.
                       const size_t steps = h[2 * p].positions.size() + h[2 * p + 1].positions.size() - 2;
                       // Halves of 20 and 34 vertices have 19 + 33 = 52 steps and lie in the
                       // window, though neither half reaches 50 alone. The limits apply to the
                       // whole fiber.
                       EXPECT_GE(steps, 50u) << what;
                       EXPECT_LE(steps, 58u) << what;
                   }
               }};
        c.settings.parameters.minSteps = 50;
        c.settings.parameters.maxSteps = 58;
        cases.push_back(c);
    }
    {
        // The seeds fill a plane of constant x and the fibers run almost along x, far within 40
        // degrees of its normal.
        Case c{"plane filter, sagittal seeds along the normal", &roiSeeds, base,
               [&](const auto& h, const std::string& what) {
                   // numSeeds counts one seed for each half, so it is compared with the number of
                   // halves and not of pairs.
                   EXPECT_EQ(h.size(), size_t(sagittal->numSeeds)) << what << ": every pair passes";
                   for (const auto& half : h)
                       EXPECT_GT(half.positions.size(), 5u) << what << ": not stopped by the plane test";
               }};
        c.settings.parameters.planeFilter = true;
        c.settings.parameters.planeAngle = 40.0;
        cases.push_back(c);
    }
    {
        // Fibers in the xy plane are about 90 degrees from the axial normal, so the plane test
        // ends both halves at once. A pair then has 1 + 1 - 2 = 0 steps and is kept only because
        // minSteps is 0. The equality with allPairs also needs the first case to have kept every
        // pair.
        Case c{"plane filter, whole-brain seeds across the axial normal", &wholeBrain, base,
               [&](const auto& h, const std::string& what) {
                   EXPECT_EQ(h.size() / 2, allPairs) << what;
                   for (const auto& half : h)
                       EXPECT_EQ(half.positions.size(), 1u) << what << ": both halves stop at the seed";
               }};
        c.settings.parameters.planeFilter = true;
        c.settings.parameters.planeAngle = 40.0;
        c.settings.parameters.minSteps = 0; // the seed alone
        cases.push_back(c);
        // push_back stored a copy, so c can be altered and pushed again without touching the case
        // already in the list. The pairs have 0 steps, which a minimum of 1 rejects.
        c.name = "plane filter with a minimum of 1 step";
        c.settings.parameters.minSteps = 1;
        c.check = [&](const auto& h, const std::string& what) { EXPECT_EQ(h.size(), 0u) << what; };
        cases.push_back(c);
    }

    for (const Case& c : cases)
    {
        // One tracker runs all the cases in turn, while the reference is made anew for each.
        // Regions or limits left over from an earlier case would therefore show up as a difference
        // between the two.
        auto set = trackgl::track(*tracker, *c.seeds, c.settings);
        ASSERT_TRUE(tracker->getLastError().empty()) << c.name << ": " << tracker->getLastError();
        ASSERT_GE(set->size(), 1u) << c.name;
        const auto gpu = trackgl::readBack(*set);
        trackref::Reference reference(dti, c.settings.parameters);
        reference.setRegions(c.settings.notRegions, c.settings.andRegions);
        trackgl::expectSameBundle(gpu, reference.track(*c.seeds), c.name);
        c.check(gpu, c.name);
        // Seeds that yield no fiber still give a cluster, unlike a run without seeds, which gives
        // a set of size 0.
        if (gpu.empty())
        {
            ASSERT_EQ(set->size(), 1u) << c.name << ": a run that keeps nothing gives one empty cluster";
            EXPECT_EQ((*set)[0]->getNumFibers(), 0u);
            EXPECT_EQ((*set)[0]->getNumFiberSegmentPoints(), 0u);
        }
    }
}

TEST_F(ComputeTrackerTest, ASmallBudgetSplitsTheBundleBetweenPairs)
{
    const DTI& dti = bundleField();
    auto tracker = makeTracker(dti);
    const auto seeds = trackgl::wholeBrainSeeds(dti, 0.3f, 7);
    trackgl::Settings settings;
    settings.parameters.minSteps = 2;
    // At most 151 vertices a half makes 302 for a pair, which fits the budget of 400 set next. A
    // pair is not divided between clusters, so a budget below its longest possible size would have
    // the run refused.
    settings.parameters.maxSteps = 150;
    tracker->setClusterVertexBudget(400);
    auto set = trackgl::track(*tracker, seeds, settings);
    ASSERT_GT(set->size(), 5u);
    for (unsigned c = 0; c < set->size(); ++c)
    {
        const FiberCluster& cluster = *(*set)[c];
        EXPECT_LE(cluster.getNumFiberSegmentPoints(), 400u) << "cluster " << c;
        EXPECT_EQ(cluster.getNumFibers() % 2, 0u);
        EXPECT_EQ(cluster.getSeedPositions()[0].w, 1.0f) << "cluster " << c << " starts with the first half of a pair";
        // These checks come before readBack, which leaves a CPU copy in the clusters and so
        // changes their storage location.
        EXPECT_EQ(cluster.getFiberVerticeStorageLocation(), FiberCluster::GPU);
        EXPECT_EQ(cluster.getFiberDirectionStorageLocation(), FiberCluster::GPU);
    }
    // The clusters joined in order must equal one unsplit reference run, so splitting may neither
    // lose nor reorder fibers.
    trackgl::expectSameBundle(trackgl::readBack(*set), trackref::Reference(dti, settings.parameters).track(seeds),
                              "400-vertex clusters");
}

TEST_F(ComputeTrackerTest, RunsTheGpuCannotTakeAreRefusedWithAReason)
{
    const DTI& dti = bundleField();
    auto tracker = makeTracker(dti);
    const auto seeds = trackgl::wholeBrainSeeds(dti, 0.3f, 11);

    trackgl::Settings none;
    none.parameters.minSteps = 2;
    auto empty = trackgl::track(*tracker, {}, none);
    EXPECT_EQ(empty->size(), 0u) << "no seeds: a set without clusters";

    trackgl::Settings tooMany = none;
    // Makes 31 regions of one voxel each, one above the limit, with size entry 0 for a single
    // voxel. The voxels are distinct: k = 23 gives (23, 0, 0) and k = 24 gives (0, 1, 0). The
    // comma joins both calls into one statement, so both belong to the loop.
    for (int k = 0; k < 31; ++k)
        tooMany.andRegions.voxels.insert(tooMany.andRegions.voxels.end(), {k % kBX, k / kBX, 0}),
            tooMany.andRegions.sizes.push_back(0);
    testing::internal::CaptureStderr();
    auto refused = trackgl::track(*tracker, seeds, tooMany);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused->size(), 0u);
    EXPECT_NE(tracker->getLastError().find("At most 30 AND regions"), std::string::npos) << tracker->getLastError();

    // The next run with acceptable regions works again.
    auto again = trackgl::track(*tracker, seeds, none);
    // The refusal's message has to be gone after a good run, since callers tell failure from
    // success by an empty string.
    EXPECT_TRUE(tracker->getLastError().empty()) << tracker->getLastError();
    EXPECT_GT(again->size(), 0u);
    EXPECT_GT((*again)[0]->getNumFibers(), 0u);

    // The budget stays on the tracker for later runs, so this case comes last.
    tracker->setClusterVertexBudget(100);
    testing::internal::CaptureStderr();
    auto tooLong = trackgl::track(*tracker, seeds, none); // 1000 steps a half, 100 vertices a cluster
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(tooLong->size(), 0u);
    EXPECT_NE(tracker->getLastError().find("more than one GPU buffer can hold"), std::string::npos)
        << tracker->getLastError();
}

// The fibers' buffers are sized once the seeds are filtered; a tracking whose
// buffers exceed the memory available is refused with both sizes before they
// are made (here on a fake machine of 1 kB), and the next run works again.
TEST_F(ComputeTrackerTest, BuffersLargerThanTheMemoryAvailableAreRefusedWithBothSizes)
{
    const DTI& dti = bundleField();
    auto tracker = makeTracker(dti);
    const auto seeds = trackgl::wholeBrainSeeds(dti, 0.3f, 11);
    trackgl::Settings settings;
    settings.parameters.minSteps = 2;
    feln::memory::setAvailableBytesSource([] { return std::optional<std::uint64_t>(1000); });
    testing::internal::CaptureStderr();
    auto refused = trackgl::track(*tracker, seeds, settings);
    testing::internal::GetCapturedStderr();
    // Put back before the first assertion: a failing ASSERT returns from the test and would leave
    // the 1 kB machine in place for later trackings.
    feln::memory::setAvailableBytesSource({});
    EXPECT_EQ(refused->size(), 0u);
    const std::string error = tracker->getLastError();
    // A position and a direction of four floats for each vertex.
    unsigned long long vertices = 0, megabytes = 0;
    // sscanf returns the number of values it converted, so 2 means the wording matched up to the
    // second number.
    ASSERT_EQ(std::sscanf(error.c_str(),
                          "Not enough memory for the buffers of the %llu fiber vertices of this tracking: %llu MB",
                          &vertices, &megabytes),
              2)
        << error;
    EXPECT_GT(vertices, 100u);
    // Two times four floats are 32 bytes a vertex, and the need is rounded up to whole megabytes:
    // 31250 vertices give 1 MB, 31251 give 2 MB. The memory available is shown rounded down, so
    // 1000 bytes read as 0 MB.
    EXPECT_EQ(megabytes, (vertices * 32 + 999999) / 1000000) << error;
    EXPECT_NE(error.find(" MB are needed, 0 MB are available."), std::string::npos) << error;

    auto again = trackgl::track(*tracker, seeds, settings);
    EXPECT_TRUE(tracker->getLastError().empty()) << tracker->getLastError();
    EXPECT_GT(again->size(), 0u);
}

TEST_F(ComputeTrackerTest, RegionVoxelsOutsideTheFieldAreSkipped)
{
    const DTI& dti = bundleField();
    auto tracker = makeTracker(dti);
    const auto seeds = trackgl::wholeBrainSeeds(dti, 0.3f, 5);
    trackgl::Settings inside;
    inside.parameters.minSteps = 2;
    addColumn(inside.andRegions, 16, 5, true);
    trackgl::Settings outside = inside;
    // Beyond every face, and far past the end of the texture array.
    outside.andRegions.voxels.insert(outside.andRegions.voxels.end(),
                                     {kBX, 0, 0, 0, kBY, 0, 0, 0, kBZ, -1, 0, 0, 65535, 65535, 65535});
    // Five more voxels in the same region take its entry from 1 to 6. Three of them are one past
    // the last index of an axis: counted as x + 24 * (y + 8 * z), the voxel (24, 0, 0) would be
    // 24, which is the real voxel (0, 1, 0).
    outside.andRegions.sizes.back() += 5;
    // Two voxels and so the size entry 1. If either were clamped or wrapped into the field, it
    // could remove fibers that the inside run keeps.
    outside.notRegions.voxels = {1000000, 3, 0, 0, -7, 1};
    outside.notRegions.sizes = {1};
    const auto expected = trackgl::readBack(*trackgl::track(*tracker, seeds, inside));
    const auto got = trackgl::readBack(*trackgl::track(*tracker, seeds, outside));
    ASSERT_GT(expected.size(), 0u);
    ASSERT_EQ(got.size(), expected.size());
    // Positions are compared exactly, without a tolerance, because both runs use the same tracker,
    // seeds and effective regions.
    for (size_t h = 0; h < got.size(); ++h)
        EXPECT_EQ(got[h].positions, expected[h].positions);
}

TEST_F(ComputeTrackerTest, ATrackedBundleExportsWhatAnIndependentReaderSees)
{
    const DTI& dti = bundleField();
    auto tracker = makeTracker(dti);
    const auto seeds = trackgl::wholeBrainSeeds(dti, 0.3f, 13);
    trackgl::Settings settings;
    settings.parameters.minSteps = 2;
    tracker->setClusterVertexBudget(3000); // two clusters or more
    auto set = trackgl::track(*tracker, seeds, settings);
    ASSERT_GE(set->size(), 2u);
    set->setOutputFileOrientation(FiberClusterSet::RAS);
    // Read before the edit below, so halves keeps the tracked positions and the changed vertex has
    // to be put into the expected values by hand.
    const auto halves = trackgl::readBack(*set);
    ASSERT_GT(halves.size(), 0u);

    // An edited CPU copy (vertices on both sides) is what the export writes.
    FiberCluster& first = *(*set)[0];
    ASSERT_EQ(first.getFiberVerticeStorageLocation(), FiberCluster::CPU_AND_GPU);
    // Vertex 0 is the seed of the very first half. Its partner half stores the seed too, but the
    // export leaves that copy out.
    first.getFiberVertices()[0].x = 0.5f;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.filePath("tracked").toStdString();
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(set->saveFibers(base, &error)) << error;
    testing::internal::GetCapturedStdout();
    const auto data = vtkcheck::readWithVtk(base + "_RAS.vtk");
    ASSERT_TRUE(data.ok) << data.error;
    ASSERT_EQ(data.lines.size(), halves.size() / 2);

    const float* extent = set->getPhysicalDimension();
    EXPECT_FLOAT_EQ(extent[0], kBX * 2.0f);
    EXPECT_FLOAT_EQ(extent[2], kBZ * 2.5f);
    size_t point = 0;
    for (size_t p = 0; p < halves.size() / 2; ++p)
    {
        // A line runs from the far end of the first half through the seed to the far end of the
        // second. Halves (s, a, b) and (s, c) become b, a, s, c; the + 1 below drops the second s.
        std::vector<Eigen::Vector3d> expected(halves[2 * p].positions.rbegin(), halves[2 * p].positions.rend());
        expected.insert(expected.end(), halves[2 * p + 1].positions.begin() + 1, halves[2 * p + 1].positions.end());
        if (p == 0)
            expected.back().x() = halves[0].positions.size() == 1 ? 0.5 : expected.back().x();
        ASSERT_EQ(data.lines[p].size(), expected.size()) << "pair " << p;
        for (size_t i = 0; i < expected.size(); ++i, ++point)
        {
            // Point numbers run on across lines and clusters, so point is never reset between
            // pairs.
            ASSERT_EQ(data.lines[p][i], long(point));
            const auto& q = data.points[point];
            const bool edited = p == 0 && i + 1 == halves[0].positions.size();
            const double x = edited ? 0.5 : expected[i].x();
            EXPECT_NEAR(q[0], -x * extent[0], 1e-4) << "pair " << p << " point " << i;
            EXPECT_NEAR(q[1], -expected[i].y() * extent[1], 1e-4);
            EXPECT_NEAR(q[2], expected[i].z() * extent[2], 1e-4);
        }
    }
    // Catches points in the file that belong to no line.
    EXPECT_EQ(point, data.points.size());
}
