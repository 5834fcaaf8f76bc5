// Whole-brain and ROI seeds, and the filter buffers of the region voxels.

#include "modules/visualization/submodules/tractography/FiberTrackingFilterCreator.h"
#include "modules/visualization/submodules/tractography/FiberTrackingSeedCreator.h"
#include "tests/tractography/TrackingFields.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include "acquisitions/model/felnDiffAcquisition.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace
{
// The x extent differs from y and z, so each axis has its own texture step (1/3, 1/2, 1/2), and a
// linear index that runs x first wraps after three voxels.
constexpr int kX = 3, kY = 2, kZ = 2;

/// Anisotropic in voxels (0,0,0), (2,1,0) and (1,0,1); isotropic elsewhere.
const DTI& field()
{
    // Built on the first call and shared, read-only, by the later calls. Tests that check captured
    // stderr call field() before the capture starts, so output from this build cannot mix with the
    // messages they compare.
    static const std::unique_ptr<DTI> dti = trackfields::makeField(kX, kY, kZ, [](int x, int y, int z) {
        const bool fibrous = (x == 0 && y == 0 && z == 0) || (x == 2 && y == 1 && z == 0) || (x == 1 && y == 0 && z == 1);
        return fibrous ? trackfields::prolate({1.0, 0.2, 0.1}) : trackfields::isotropic();
    });
    return *dti;
}

// Texture coordinates of a voxel centre, each axis scaled to 0..1: voxel (2,1,0) gives (2.5/3,
// 1.5/2, 0.5/2) = (0.833, 0.75, 0.25).
std::array<float, 3> centre(int x, int y, int z)
{
    return {(x + 0.5f) / kX, (y + 0.5f) / kY, (z + 0.5f) / kZ};
}

// A seed is four floats, x, y, z and w. `i` counts single seeds, not pairs, so position entry e of
// a voxel has its two seeds at 2e and 2e + 1 after that voxel's first seed. Positions get a
// rounding tolerance; w is a code and must match exactly.
void expectSeed(const float* seeds, size_t i, std::array<float, 3> position, float w, const std::string& what)
{
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(seeds[4 * i + a], position[a], 1e-6f) << what << ", seed " << i << ", axis " << a;
    EXPECT_EQ(seeds[4 * i + 3], w) << what << ", seed " << i;
}
} // namespace

TEST(WholeBrainSeeds, TwentySevenPairsPerVoxelAboveTheThreshold)
{
    const DTI& dti = field();
    FiberTrackingSeedCreator creator;
    testing::internal::CaptureStdout();
    const auto buffer = creator.createSeedsFromWholeBrain(&dti, 0.5f);
    const std::string out = testing::internal::GetCapturedStdout();
    // Three fibrous voxels of 27 positions, two seeds at each: 3 * 54 = 162.
    ASSERT_EQ(buffer.numSeeds, 3u * 54u);
    EXPECT_NE(out.find("num_seeds 162\n"), std::string::npos);
    EXPECT_NE(out.find("mNumSeed 162\n"), std::string::npos);
    const float* s = buffer.seeds.get();
    for (size_t i = 0; i < buffer.numSeeds; ++i)
        EXPECT_EQ(s[4 * i + 3], i % 2 == 0 ? 1.0f : -1.0f) << "seed " << i;

    // Voxels in z, y, x order: (0,0,0), then (2,1,0), then (1,0,1).
    const float t[3] = {1.0f / (3 * kX), 1.0f / (3 * kY), 1.0f / (3 * kZ)};
    // The 27 positions are the centre and a third of a voxel to either side on each axis. Offsets
    // run from plus to minus, y fastest, then x, then z, so entry = 9 * iz + 3 * ix + iy; the
    // centre has all indices 1, hence 9 + 3 + 1 = 13.
    const auto c0 = centre(0, 0, 0);
    expectSeed(s, 0, {c0[0] + t[0], c0[1] + t[1], c0[2] + t[2]}, 1.0f, "entry 0");
    expectSeed(s, 1, {c0[0] + t[0], c0[1] + t[1], c0[2] + t[2]}, -1.0f, "entry 0, backward");
    expectSeed(s, 2, {c0[0] + t[0], c0[1], c0[2] + t[2]}, 1.0f, "entry 1: y moves first");
    expectSeed(s, 6, {c0[0], c0[1] + t[1], c0[2] + t[2]}, 1.0f, "entry 3: then x");
    expectSeed(s, 26, c0, 1.0f, "entry 13 is the centre");
    expectSeed(s, 27, c0, -1.0f, "entry 13 is the centre");
    expectSeed(s, 52, {c0[0] - t[0], c0[1] - t[1], c0[2] - t[2]}, 1.0f, "entry 26");
    expectSeed(s, 54 + 26, centre(2, 1, 0), 1.0f, "second voxel");
    expectSeed(s, 108 + 26, centre(1, 0, 1), 1.0f, "third voxel");
}

TEST(WholeBrainSeeds, AVoxelAtExactlyTheThresholdGivesNoSeed)
{
    const DTI& dti = field();
    const float fa = dti.getFractionalAnisotropy(0u);
    // Shows that the voxels pass at 0.5, so the empty result below comes from the strict
    // comparison with their own FA and not from a field without fibres.
    ASSERT_GT(fa, 0.5f);
    FiberTrackingSeedCreator creator;
    testing::internal::CaptureStdout();
    auto exact = creator.createSeedsFromWholeBrain(&field(), fa);
    auto none = creator.createSeedsFromWholeBrain(&field(), 0.99f);
    testing::internal::GetCapturedStdout();
    // The three fibrous voxels have the same tensor and so the same FA.
    EXPECT_EQ(exact.numSeeds, 0u);
    EXPECT_EQ(none.numSeeds, 0u);
}

TEST(RoiSeeds, FortyFivePairsPerVoxelWithThePlaneCode)
{
    struct Case
    {
        const char* what;
        // A triple holding this value three times is no voxel: it sets the plane for the voxels
        // listed after it.
        int marker;
        float first; // w of the first seed of each pair
    } cases[] = {{"sagittal", -3, 3.0f}, {"coronal", -2, 2.0f}, {"axial", -1, 1.0f}};
    field();
    for (const auto& c : cases)
    {
        FiberTrackingSeedCreator creator;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // One isotropic voxel (1,1,0) between the two fibrous ones gives nothing.
        const auto buffer = creator.createSeedsFromVoxelIndices(
            &field(), 0.5f, {c.marker, c.marker, c.marker, 0, 0, 0, 1, 1, 0, 2, 1, 0});
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err.empty()) << c.what << ": " << err;
        // Two fibrous voxels with 45 pairs each: 2 * 90 = 180.
        ASSERT_EQ(buffer->numSeeds, 180u) << c.what;
        // The printed 360 is 90 for each of the four triples, the marker and the isotropic voxel
        // included; the seeds really made are counted separately as 180.
        EXPECT_NE(out.find("num_seeds 360\n"), std::string::npos) << out;
        EXPECT_NE(out.find("created_seeds 180\n"), std::string::npos) << out;
        const float* s = buffer->seeds.get();
        for (size_t i = 0; i < 180; ++i)
            EXPECT_EQ(s[4 * i + 3], i % 2 == 0 ? c.first : -c.first) << c.what << " seed " << i;
        const float t[3] = {1.0f / (3 * kX), 1.0f / (3 * kY), 1.0f / (3 * kZ)};
        const auto c0 = centre(0, 0, 0);
        expectSeed(s, 0, {c0[0] + t[0], c0[1] + t[1], c0[2] + t[2]}, c.first, c.what);
        // Along z there are five offsets, a sixth of a voxel apart, against three along x and y.
        // Entry 9 is the first with the second z offset, and the centre is 9 * 2 + 3 + 1 = 22.
        expectSeed(s, 18, {c0[0] + t[0], c0[1] + t[1], c0[2] + t[2] / 2}, c.first, "entry 9: a sixth along z");
        expectSeed(s, 44, c0, c.first, "entry 22 is the centre");
        expectSeed(s, 45, c0, -c.first, "entry 22 is the centre");
        const auto c1 = centre(2, 1, 0);
        expectSeed(s, 90 + 88, {c1[0] - t[0], c1[1] - t[1], c1[2] - t[2]}, c.first, "entry 44 of the second voxel");
    }
}

TEST(RoiSeeds, VoxelsBeforeAnyMarkerAreSeededAxiallyWithOneMessageEach)
{
    field();
    FiberTrackingSeedCreator creator;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto buffer = creator.createSeedsFromVoxelIndices(&field(), 0.5f, {0, 0, 0, 1, 0, 1});
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "FiberTrackingSeedCreator::createSeedsFromVoxelIndices -->> ROI plane id not found!\n";
    // The comparison is exact: one message for each of the two voxels and nothing else on stderr.
    ASSERT_EQ(err, line + line);
    ASSERT_EQ(buffer->numSeeds, 180u);
    // The magnitude 1 is the axial code, but here the negative seed comes first, the reverse of
    // the order after an axial marker.
    EXPECT_EQ(buffer->seeds[3], -1.0f);
    EXPECT_EQ(buffer->seeds[7], 1.0f);
}

TEST(RoiSeeds, VoxelsOutsideTheFieldGiveNoSeeds)
{
    field();
    FiberTrackingSeedCreator creator;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // (3,0,0) would alias voxel (0,1,0) in the linear index; (0,0,0) is inside.
    const auto buffer = creator.createSeedsFromVoxelIndices(&field(), 0.5f, {-1, -1, -1, 3, 0, 0, 0, 2, 0, 0, 0, 0});
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The messages matter here: the voxels that these two triples alias, (0,1,0) and (0,0,1), are
    // isotropic, so the seed count alone would be 90 either way.
    EXPECT_NE(err.find("(3, 0, 0) lies outside the field"), std::string::npos) << err;
    EXPECT_NE(err.find("(0, 2, 0) lies outside the field"), std::string::npos) << err;
    EXPECT_EQ(buffer->numSeeds, 90u);
}

TEST(FilterCreator, CopiesEveryTripleInItsLowSixteenBits)
{
    felnDiffAcquisition acquisition;
    std::vector<int> voxels;
    // More triples than sixteen bits can count, while each coordinate stays small enough to be
    // stored unchanged (i / 300 reaches 233).
    for (int i = 0; i < 70000; ++i)
        voxels.insert(voxels.end(), {i % 300, i / 300, i % 7});
    // The low sixteen bits of -1 are all set, so it must come back as 65535.
    voxels.insert(voxels.end(), {-1, 5, 7});
    FiberTrackingFilterCreator creator;
    testing::internal::CaptureStdout();
    // Each region size is one less than its number of voxels: 69999 and 0 cover the 70000 triples
    // and the single last one.
    const auto buffer = creator.createFilterFromVoxelIndices(acquisition, voxels, {69999, 0});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "num_filter_points 70001\n");
    ASSERT_EQ(buffer->numVoxels, 70001u);
    ASSERT_EQ(buffer->voxels.size(), 3u * 70001u);
    EXPECT_EQ(buffer->numRegions, 2u);
    EXPECT_EQ(buffer->regionSizes, (std::vector<int>{69999, 0}));
    // A stride of 997 shares no factor with 300 or 7, so the samples vary in all three
    // coordinates.
    for (int i = 0; i < 70000; i += 997)
    {
        EXPECT_EQ(buffer->voxels[3 * i], i % 300);
        EXPECT_EQ(buffer->voxels[3 * i + 1], i / 300);
        EXPECT_EQ(buffer->voxels[3 * i + 2], i % 7);
    }
    EXPECT_EQ(buffer->voxels[3 * 70000], 65535);
    EXPECT_EQ(buffer->voxels[3 * 70000 + 1], 5);
    EXPECT_EQ(buffer->voxels[3 * 70000 + 2], 7);
}
