/*
 * Pins down how CoreCR turns voxel intensities into numbers: smoothing a volume, estimating its
 * white intensity, reading a profile from the surface inward, and deriving peaks, valleys and a
 * thickness from it. The expected values can be worked out by hand, except in the threaded
 * smoothing test, which demands exact equality with a slow reference written out below. The last
 * two tests take mesh, volume and geometry together from one VertexColumns phantom, whose vertices
 * are added before its volume is read.
 */
#include "modules/visualization/submodules/CR/core/CoreCR.h"

#include "tests/cr/CRPhantoms.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <random>

namespace
{

using felnEntities::Point3D;

// X runs fastest, then y, then z: voxel (1, 2, 3) with dx = 4 and dy = 5 is (3 * 5 + 2) * 4 + 1 =
// 69. The indices must already be in range, as nothing is checked here.
std::size_t at(int i, int j, int k, int dx, int dy)
{
    return (std::size_t(k) * dy + j) * dx + i;
}

// The smoothing written out directly: every voxel, every tap, in the stated
// order, to hold the fast passes to.
std::vector<std::uint16_t> referenceSmoothing(const std::vector<std::uint16_t>& in, int dx, int dy, int dz,
                                              float sigma, int r)
{
    // w[o + r] belongs to the tap at offset o. The weights sample the Gaussian density and are not
    // divided by their sum, so a sum below 1 darkens the volume.
    std::vector<float> w;
    for (int o = -r; o <= r; ++o)
        w.push_back(float(std::exp(-double(float(o)) * float(o) / (2.0 * sigma * sigma)) /
                          (2.5066282746310002 * sigma)));
    const int d[3] = {dx, dy, dz};
    // Each axis pass reads a and writes b, and the swap hands the result to the next pass. After
    // the third swap a holds the final volume.
    std::vector<std::uint16_t> a(in), b(in.size());
    for (int axis = 0; axis < 3; ++axis)
    {
        for (int k = 0; k < dz; ++k)
            for (int j = 0; j < dy; ++j)
                for (int i = 0; i < dx; ++i)
                {
                    float sum = 0.0f;
                    for (int o = -r; o <= r; ++o)
                    {
                        int p[3] = {i, j, k};
                        p[axis] += o;
                        if (p[axis] < 0 || p[axis] >= d[axis])
                            continue;
                        sum += float(a[at(p[0], p[1], p[2], dx, dy)]) * w[o + r];
                    }
                    // The x and y passes cut the fraction off and only the z pass rounds: 1000 at
                    // sigma 0.5 gives 797, 635, then 506.7 to 507, where cutting throughout would
                    // end at 506. The clamp comes before the cast because converting a float
                    // beyond 65535 to 16 bits is undefined.
                    b[at(i, j, k, dx, dy)] =
                        std::uint16_t(axis < 2 ? std::min(65535.0f, std::trunc(sum)) : std::min(65535.0f, std::round(sum)));
                }
        std::swap(a, b);
    }
    return a;
}

TEST(VolumeSmoothing, UniformVolumeDarkensByTheKernelSum)
{
    const int n = 20;
    const std::vector<std::uint16_t> volume(std::size_t(n) * n * n, 1000);
    const auto smoothed = CoreCR::smoothVolume(volume.data(), n, n, n, 2.0f, 4);
    // 1000 -> 977 -> 954 -> 932 away from every face (the weights sum to 0.97702).
    EXPECT_EQ(smoothed[at(10, 10, 10, n, n)], 932);
    // Index 4 is the first with all nine taps inside the volume and 15 the last, since 15 + 4 =
    // 19.
    EXPECT_EQ(smoothed[at(4, 15, 4, n, n)], 932);
    // Within four voxels of a face the missing taps are dropped: darker, and
    // darkest at a corner.
    EXPECT_LT(smoothed[at(0, 10, 10, n, n)], smoothed[at(2, 10, 10, n, n)]);
    EXPECT_LT(smoothed[at(2, 10, 10, n, n)], smoothed[at(4, 10, 10, n, n)]);
    EXPECT_LT(smoothed[at(0, 0, 0, n, n)], smoothed[at(0, 10, 10, n, n)]);
    EXPECT_EQ(smoothed[at(19, 10, 10, n, n)], smoothed[at(0, 10, 10, n, n)]);
}

TEST(VolumeSmoothing, SingleTapPassesTruncateTruncateAndRound)
{
    // r = 0 multiplies by 1 / (sqrt(2 pi) sigma) in each pass.
    struct Case
    {
        float sigma;
        std::uint16_t expected;
    };
    for (const Case& c : {Case{2.0f, 8} /* 199, 39, 7.78 */, Case{1.0f, 63} /* 398, 158, 63.03 */,
                          Case{0.5f, 507} /* 797, 635, 506.7 */})
    {
        const std::vector<std::uint16_t> volume(27, 1000);
        const auto smoothed = CoreCR::smoothVolume(volume.data(), 3, 3, 3, c.sigma, 0);
        for (std::uint16_t v : smoothed)
            EXPECT_EQ(v, c.expected) << c.sigma;
    }
}

TEST(VolumeSmoothing, MatchesTheDirectSumsWithAnyNumberOfThreads)
{
    // Large enough to be smoothed by a team of threads; sizes that no thread count divides.
    const int dx = 67, dy = 61, dz = 71;
    std::mt19937 random(7);
    // Capping the noise at 60000 keeps these sums below 65535, so this comparison never depends on
    // the clamp, which is tested separately at the end.
    std::uniform_int_distribution<int> value(0, 60000);
    std::vector<std::uint16_t> volume(std::size_t(dx) * dy * dz);
    for (auto& v : volume)
        v = std::uint16_t(value(random));
    const auto reference = referenceSmoothing(volume, dx, dy, dz, 2.0f, 4);

    const int threads = omp_get_max_threads();
    for (int n : {1, 3, 8})
    {
        // Float sums depend on the order of addition, so equality at each team size shows that the
        // split among threads does not change the order of the taps. The checks are non-fatal, so
        // a mismatch still reaches the line that restores the thread count.
        omp_set_num_threads(n);
        const CRVoxelBuffer smoothed = CoreCR::smoothVolume(volume.data(), dx, dy, dz, 2.0f, 4);
        EXPECT_EQ(std::vector<std::uint16_t>(smoothed.begin(), smoothed.end()), reference) << n << " threads";
    }
    omp_set_num_threads(threads);
    // A kernel that amplifies saturates instead of wrapping.
    const std::vector<std::uint16_t> bright(27, 65000);
    // The single weight is 1 / (2.5066 * 0.3), about 1.33, so the first pass already yields some
    // 86437. Without the clamp that would not fit in 16 bits.
    for (std::uint16_t v : CoreCR::smoothVolume(bright.data(), 3, 3, 3, 0.3f, 0))
        EXPECT_EQ(v, 65535);
}

TEST(WhiteIntensity, SixtiethPercentileOfTheNonzeroVoxels)
{
    struct Case
    {
        int tens, twenties, zeros, expected;
    };
    // With 60 tens among 100 nonzero voxels the tens reach 60 percent; with 59 they fall short and
    // the answer is 20. Counting the 50 zeros would give 10 in the second case too, so that case
    // shows they are left out. With no nonzero voxel the result is 0.
    for (const Case& c : {Case{60, 40, 50, 10}, Case{59, 41, 50, 20}, Case{0, 0, 100, 0}, Case{100, 0, 0, 10}})
    {
        std::vector<std::uint16_t> volume;
        volume.insert(volume.end(), c.zeros, 0);
        volume.insert(volume.end(), c.twenties, 20);
        volume.insert(volume.end(), c.tens, 10);
        EXPECT_EQ(CoreCR::estimateWhiteIntensity(volume.data(), std::uint16_t(volume.size()), 1, 1), c.expected)
            << c.tens << "/" << c.twenties;
    }
    const std::vector<std::uint16_t> volume = {0, 3, 3, 7};
    const std::vector<int> histogram = CoreCR::computeHistogramVolume(4, 1, 1, volume.data(), 7);
    // There is one bin per intensity from 0 to the given maximum 7, and bin 0 stays empty although
    // one voxel is 0.
    EXPECT_EQ(histogram, (std::vector<int>{0, 0, 0, 2, 0, 0, 0, 1}));
    EXPECT_EQ(CoreCR::getMaxIntensityVolume(4, 1, 1, volume.data()), 7);
    EXPECT_EQ(CoreCR::getMaxIntensityVolume(0, 1, 1, volume.data()), 0);
}

TEST(Profiles, SevenTapSmoothingDropsMissingNeighbours)
{
    std::vector<float> single = {10.0f};
    CoreCR::smoothSignal(single);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_FLOAT_EQ(single[0], 3.83f);

    std::vector<float> empty;
    CoreCR::smoothSignal(empty);
    EXPECT_TRUE(empty.empty());

    // With three taps on each side the impulse at 4 reaches samples 1 to 7, so the two end samples
    // must stay exactly 0.
    std::vector<float> impulse(9, 0.0f);
    impulse[4] = 1.0f;
    CoreCR::smoothSignal(impulse);
    const float expected[9] = {0.0f, 0.006f, 0.061f, 0.242f, 0.383f, 0.242f, 0.061f, 0.006f, 0.0f};
    for (int k = 0; k < 9; ++k)
        EXPECT_FLOAT_EQ(impulse[k], expected[k]) << k;
}

TEST(Profiles, PeaksAndValleys)
{
    struct Case
    {
        std::vector<float> profile;
        std::vector<int> peaks, valleys;
    };
    const Case cases[] = {
        {{5, 3, 3, 3, 6}, {}, {3}},          // a plateau after a fall: valley at its last sample
        {{1, 2, 1, 2, 1}, {1, 3}, {2}},
        {{1, 3, 3, 3, 1}, {3}, {}},          // plateau after a rise: peak at its last sample
        {{4, 4, 4, 4}, {}, {}},
        {{1, 2}, {}, {}},
        {{}, {}, {}},
        {{9, 1, 9, 1, 9, 1, 9}, {2, 4}, {1, 3, 5}},
    };
    for (const Case& c : cases)
    {
        // The 99 entries must vanish, which shows that the outputs are replaced and not appended
        // to.
        std::vector<int> peaks{99}, valleys{99};
        CoreCR::find_peaks_and_valleys_without_percentil(c.profile, peaks, valleys);
        EXPECT_EQ(peaks, c.peaks) << c.profile.size();
        EXPECT_EQ(valleys, c.valleys) << c.profile.size();
    }
}

TEST(Profiles, ValleysAboveTheFortiethPercentileAreDropped)
{
    struct Case
    {
        std::vector<float> profile;
        float percentile;
        std::vector<int> peaks, valleys;
    };
    // In each case the percentile equals the third smallest sample: 1, 4, 5, 5, 9 gives 5, so the
    // valley of 4 stays. In the last case 1, 1, 1, 8, 9, 9 gives 1, and the valley of 8 is dropped
    // while both peaks remain.
    const Case cases[] = {
        {{10, 2, 10, 9, 10}, 10, {2}, {1, 3}},
        {{10, 9, 10, 2, 10}, 10, {2}, {1, 3}},
        {{1, 5, 4, 5, 9}, 5, {1}, {2}},
        {{1, 9, 8, 9, 1, 1}, 1, {1, 3}, {}}, // the valley at 2 is brighter than 1
    };
    for (const Case& c : cases)
    {
        std::vector<int> peaks, valleys;
        float percentile = -1.0f;
        CoreCR::find_peaks_and_valleys(c.profile, peaks, valleys, &percentile);
        EXPECT_EQ(percentile, c.percentile);
        EXPECT_EQ(peaks, c.peaks);
        EXPECT_EQ(valleys, c.valleys);
    }
    std::vector<int> peaks{1}, valleys{1};
    float untouched = 42.0f;
    CoreCR::find_peaks_and_valleys({}, peaks, valleys, &untouched);
    EXPECT_TRUE(peaks.empty());
    EXPECT_TRUE(valleys.empty());
    EXPECT_EQ(untouched, 42.0f);
}

TEST(Profiles, DarkestValleyReplacesOnlyBelowTheWholePart)
{
    std::vector<float> s(12, 50.0f);
    s[4] = 12.7f;
    s[9] = 12.3f;
    int darkest = 0;
    // The best value so far is kept as a whole number: 12.7 is stored as 12, and 12.3 is not below
    // 12, so index 4 stays. Only 11.9 displaces it. With no valleys the index is 0, which could
    // also be a real sample, so the huge darkest value is what tells the cases apart.
    EXPECT_EQ(CoreCR::darkestValley(s, {4, 9}, &darkest), 4);
    EXPECT_EQ(darkest, 12);
    s[9] = 11.9f;
    EXPECT_EQ(CoreCR::darkestValley(s, {4, 9}, &darkest), 9);
    EXPECT_EQ(darkest, 11);
    EXPECT_EQ(CoreCR::darkestValley(s, {}, &darkest), 0);
    EXPECT_EQ(darkest, 100000000);
}

TEST(Profiles, InwardProfileReadsOneVoxelPerMillimetre)
{
    crtest::VertexColumns f;
    const long v = f.add(0.0f, 10.0f, {9});
    const std::vector<float> profile = CoreCR::inwardProfile(f.mesh, v, f.volume.data(), f.g, 51);
    ASSERT_EQ(profile.size(), 51u);
    for (int t = 0; t < 51; ++t)
        EXPECT_EQ(profile[t], t == 9 ? f.kDark : f.kBright) << t;
    // Samples outside the volume are skipped: from 10 mm above the top face
    // only the samples inside remain.
    const long above = f.add(0.0f, 10.0f, {}, f.dz + 9.5f);
    // The walk starts at dz + 9.5 and goes down 1 mm a step. Samples 0 to 9 lie above the top face
    // and sample 10, at dz - 0.5, is the first inside, leaving 51 - 10 = 41.
    EXPECT_EQ(CoreCR::inwardProfile(f.mesh, above, f.volume.data(), f.g, 51).size(), 41u);
}

TEST(Profiles, ScalpThicknessIsSeventyPercentOfTheMeanValleyDepth)
{
    crtest::VertexColumns f;
    std::set<long> ids = {f.add(0.0f, 0.0f, {6}), f.add(0.0f, 30.0f, {7}), f.add(0.0f, 59.0f, {8})};
    // Not on the top of the head: does not count.
    ids.insert(f.add(0.0f, 60.0f, {30}));
    // The valleys at 6, 7 and 8 mm average 7, and 0.7 * 7 = 4.9 is cut to 4. Had the vertex at
    // polar 60 counted, the mean would be 12.75 and the result 8.
    EXPECT_EQ(CoreCR::estimateMeasure(f.mesh, ids, f.volume.data(), f.g), 4);

    crtest::VertexColumns none;
    const std::set<long> side = {none.add(0.0f, 90.0f, {10})};
    // With no vertex near the top of the head there is no mean to take, and -1 marks that.
    EXPECT_EQ(CoreCR::estimateMeasure(none.mesh, side, none.volume.data(), none.g), -1);
    EXPECT_EQ(CoreCR::estimateMeasure(none.mesh, {}, none.volume.data(), none.g), -1);
}

} // namespace
