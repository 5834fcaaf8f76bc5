/*
 * Checks the similarity metrics on small synthetic images. Most tests configure a metric, evaluate
 * it under a rigid map and then inspect the value or the joint histogram it keeps. Expected
 * numbers come from closed formulas, from hand-placed single samples, or from a slow
 * sample-by-sample summation written here as a reference for the faster row kernels. Other tests
 * compare the metric with itself under different thread counts, processor masks and evaluation
 * histories. Histograms have the floating bin as column and the reference bin as row.
 */
#include "RegistrationTestImages.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/RegistrationError.h"
#include "modules/visualization/submodules/registration/metrics/MIMetric.h"
#include "modules/visualization/submodules/registration/metrics/NCCMetric.h"
#include "modules/visualization/submodules/registration/transformations/RigidTransform.h"

#include "AffinityTestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

using testimages::blocks;
using testimages::make;

namespace
{
// Same bin count for both images; a test that needs different counts overrides one afterwards. The
// resample factor 1.0 keeps the floating grid as it is, so voxel counts can be predicted.
RegistrationConfig binsConfig(int bins, const char* algorithm = "PVI", int threads = 12)
{
    RegistrationConfig config;
    config.numBinsReference(bins);
    config.numBinsFloating(bins);
    config.histogramAlgorithm(algorithm);
    config.maxThreads(threads);
    config.floatingResample(1.0);
    return config;
}

// The parameter order is x shift, y shift, turn about z in degrees, z shift, then the two
// remaining turns, which is why dz stands fourth.
RigidTransform translation(double dx, double dy, double dz)
{
    RigidTransform t;
    t.setParameters({dx, dy, 0, dz, 0, 0});
    return t;
}

/// Entropy in bits of the values of `image` over the voxels with x <= maxX and y <= maxY.
double entropy(const RegistrationImage& image, int maxX, int maxY)
{
    std::map<int, double> counts;
    double total = 0;
    for (int z = 0; z < image.depth(); ++z)
        for (int y = 0; y <= maxY; ++y)
            for (int x = 0; x <= maxX; ++x)
            {
                counts[image(x, y, z)] += 1;
                total += 1;
            }
    double h = 0;
    // Only values that occur are in the map, so the logarithm never sees 0.
    for (const auto& [value, count] : counts)
        h -= count / total * std::log2(count / total);
    return h;
}
} // namespace

TEST(HistogramMetrics, IdenticalImagesGiveEntropyTwoAndOne)
{
    const RegistrationImage image = make(10, 9, 6, blocks);
    const RigidTransform identity = translation(0, 0, 0);
    // PVI leaves the last column and row out (their upper neighbour is missing); TRI takes every voxel.
    struct Case
    {
        const char* algorithm;
        double expectedEntropy;
    };
    // The limits are inclusive: on a 10 by 9 slice PVI uses columns 0 to 8 and rows 0 to 7, TRI
    // columns 0 to 9 and rows 0 to 8.
    const Case cases[] = {{"PVI", entropy(image, 8, 7)}, {"TRI", entropy(image, 9, 8)}};
    for (const Case& c : cases)
    {
        MIMetric mi;
        NMIMetric nmi;
        ECCMetric ecc;
        for (Metric* m : std::initializer_list<Metric*>{&mi, &nmi, &ecc})
            m->parseConfig(binsConfig(5, c.algorithm));
        // Identical images fill only the diagonal, so the joint entropy equals each single entropy
        // H. Then MI is H, NMI is 2H / H = 2 and ECC is 2 * MI / 2H = 1. MI gets the wider
        // tolerance because its value is cut to ten decimals.
        EXPECT_NEAR(mi.calculate(image, image, identity), c.expectedEntropy, 1e-9) << c.algorithm;
        EXPECT_NEAR(nmi.calculate(image, image, identity), 2.0, 1e-12) << c.algorithm;
        EXPECT_NEAR(ecc.calculate(image, image, identity), 1.0, 1e-12) << c.algorithm;
        EXPECT_NEAR(nmi.getJointEntropy(), c.expectedEntropy, 1e-12) << c.algorithm;
    }
    NCCMetric ncc;
    ncc.parseConfig(binsConfig(5));
    EXPECT_DOUBLE_EQ(ncc.calculate(image, image, identity), 1.0);
}

TEST(HistogramMetrics, ConstantFloatingImageCarriesNoInformation)
{
    const RegistrationImage reference = make(8, 8, 4, blocks);
    const RegistrationImage constant = make(8, 8, 4, [](int, int, int) { return 3; });
    for (const char* algorithm : {"PVI", "HPV", "TRI"})
    {
        MIMetric mi;
        mi.parseConfig(binsConfig(5, algorithm));
        // A single occupied column makes the joint entropy equal to the reference entropy. The
        // comparison is exact, so no rounding residue may remain even under a fractional shift.
        EXPECT_EQ(mi.calculate(reference, constant, translation(0.3, 0.2, 0.1)), 0.0) << algorithm;
    }
}

TEST(HistogramMetrics, ThreadCountDoesNotChangeTheHistogram)
{
    const RegistrationImage reference = make(12, 11, 7, blocks);
    const RegistrationImage floating = make(9, 8, 5, [](int x, int y, int z) { return (x + y + 2 * z) % 5; }, 1.1, 1.2,
                                            1.3);
    RigidTransform t;
    t.setTransformCenter(5, 5, 3);
    t.setParameters({0.7, 0.4, 6, 0.3, 2, -3});
    for (const char* algorithm : {"PVI", "HPV", "TRI"})
    {
        // Holds the histogram of the one-thread run, the first in the list, against which the
        // other thread counts are compared.
        std::unique_ptr<cimg_library::CImg<double>> first;
        double firstValue = 0;
        // 1 thread (on the calling thread), 12 (more threads than the 5 slices), 3, 2.
        for (const int threads : {1, 12, 3, 2})
        {
            MIMetric mi;
            mi.parseConfig(binsConfig(5, algorithm, threads));
            const double value = mi.calculate(reference, floating, t);
            const auto& histogram = mi.getJointHistogram();
            if (!first)
            {
                // Copied, because histogram refers into mi, which ends with this pass of the loop.
                first = std::make_unique<cimg_library::CImg<double>>(histogram);
                firstValue = value;
                EXPECT_GT(histogram.sum(), 100.0) << algorithm;
                continue;
            }
            // Another thread count cuts the slices into other slabs and adds the same weights in
            // another order, so cells may differ by rounding. The value gets a wider margin still,
            // since the cut to ten decimals can turn a tiny difference into a step of 1e-10.
            for (std::size_t i = 0; i < histogram.size(); ++i)
                EXPECT_NEAR(histogram[i], (*first)[i], 1e-12) << algorithm << " threads " << threads;
            EXPECT_NEAR(value, firstValue, 1e-9) << algorithm << " threads " << threads;
        }
    }
}

TEST(HistogramMetrics, ValuesAreTheSameBitForBitOnOneProcessorAndOnAll)
{
    // 30 floating slices: twelve slabs, which one processor computes one
    // after the other and several processors share.
    const RegistrationImage reference = make(24, 22, 34, [](int x, int y, int z) { return (x * 7 + y * 3 + z) % 23; });
    const RegistrationImage floating =
        make(20, 18, 30, [](int x, int y, int z) { return (x * x + 2 * y + 3 * z) % 19; }, 1.1, 1.05, 0.95);
    RigidTransform t;
    t.setTransformCenter(10, 9, 14);
    t.setParameters({0.4, -0.3, 4, 0.2, 1.5, -2});
    cpu_set_t all;
    // Reads the processors this thread may use, so that exactly this mask can be put back later.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const cpu_set_t one = feln_test::firstProcessorOf(all);
    for (const char* algorithm : {"PVI", "HPV", "TRI"})
    {
        // Two metrics, so that neither run can profit from tables the other left behind.
        MIMetric onAll, onOne;
        onAll.parseConfig(binsConfig(23, algorithm));
        onOne.parseConfig(binsConfig(23, algorithm));
        const double valueOnAll = onAll.calculate(reference, floating, t);
        // Process id 0 means the calling thread; threads it starts from here on inherit the mask.
        // It is widened again right after the evaluation, or the next algorithm's run on all
        // processors would be confined to one as well.
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        const double valueOnOne = onOne.calculate(reference, floating, t);
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        // Exact equality is fair here, unlike between thread counts: both metrics ask for the same
        // number of slabs, so the partition and the order of summation do not depend on the
        // processors.
        EXPECT_EQ(valueOnAll, valueOnOne) << algorithm;
        const auto &a = onAll.getJointHistogram(), &b = onOne.getJointHistogram();
        EXPECT_GT(a.sum(), 5000.0) << algorithm << ": most of the 10800 samples land inside";
        ASSERT_EQ(a.size(), b.size());
        // Counting gives one failure message instead of up to 23 * 23 = 529.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            differing += a[i] != b[i];
        EXPECT_EQ(differing, 0u) << algorithm;
    }
}

namespace
{
/// The PVI joint histogram (nF columns by nR rows) summed sample by sample:
/// each floating voxel mapped on its own, its eight corners' weights added
/// one by one (the upper four only below the last slice), bins outside the
/// table left out.
cimg_library::CImg<double> partialVolumeSums(const RegistrationImage& reference, const RegistrationImage& floating,
                                             const RigidTransform& transform, int nF, int nR)
{
    // Deliberately plain: no slabs, no rows, no shortcuts, so that it can serve as the yardstick
    // for the metric's own summation.
    cimg_library::CImg<double> sums(nF, nR, 1, 1, 0.0);
    const ForwardMatrix forward(transform);
    const int wR = reference.width(), hR = reference.height(), dR = reference.depth();
    for (int z = 0; z < floating.depth(); ++z)
        for (int y = 0; y < floating.height(); ++y)
            for (int x = 0; x < floating.width(); ++x)
            {
                double q[3];
                forward.map(x * floating.spacing(0), y * floating.spacing(1), z * floating.spacing(2), q[0], q[1],
                            q[2]);
                // Dividing the mapped position by the reference spacing gives a fractional voxel
                // index.
                const double u[3] = {q[0] / reference.spacing(0), q[1] / reference.spacing(1),
                                     q[2] / reference.spacing(2)};
                const int f = floating(x, y, z);
                // Columns and rows stop at size - 2 because the upper neighbour has to exist,
                // while the last slice itself is accepted. The condition is written as a negated
                // acceptance, so a NaN position is rejected too.
                if (!(u[0] >= 0 && u[0] <= wR - 2 && u[1] >= 0 && u[1] <= hR - 2 && u[2] >= 0 && u[2] <= dR - 1) ||
                    f < 0 || f >= nF)
                    continue;
                // The cast cuts toward 0, which equals rounding down here because negative
                // positions were rejected above.
                const int c[3] = {static_cast<int>(u[0]), static_cast<int>(u[1]), static_cast<int>(u[2])};
                for (int corner = 0; corner < 8; ++corner)
                {
                    // The three bits of corner choose the upper neighbour per axis: corner 5 is
                    // binary 101, so it adds 1 to x and to z.
                    const int at[3] = {c[0] + (corner & 1), c[1] + ((corner >> 1) & 1), c[2] + ((corner >> 2) & 1)};
                    // Must come before the voxel is read: on the last slice there is no slice
                    // above. Columns and rows need no such test, since at most size - 2 was
                    // accepted and one more is still inside.
                    if (at[2] >= dR)
                        continue;
                    double weight = 1.0;
                    for (int a = 0; a < 3; ++a)
                        weight *= MIMetric::PVIKernel(at[a] - u[a]);
                    const int r = reference(at[0], at[1], at[2]);
                    // The weight of a corner outside the table is dropped, not spread over the
                    // others, so a sample may add less than 1 in total.
                    if (r >= 0 && r < nR)
                        sums(f, r) += weight;
                }
            }
    return sums;
}

/// The PVI joint histogram (nF columns by nR rows) the metric fills on
/// `threads` slabs.
cimg_library::CImg<double> partialVolumeHistogram(const RegistrationImage& reference, const RegistrationImage& floating,
                                                  const RigidTransform& transform, int nF, int nR, int threads)
{
    MIMetric mi;
    RegistrationConfig config = binsConfig(nF, "PVI", threads);
    // Set after binsConfig, which gave both images nF bins.
    config.numBinsReference(nR);
    mi.parseConfig(config);
    mi.calculate(reference, floating, transform);
    // Returned by value, as the metric ends with this function.
    return mi.getJointHistogram();
}
} // namespace

TEST(HistogramMetrics, PartialVolumeRowsOfEveryLengthHoldTheSampleBySampleSums)
{
    // Rows of 1 to 13 samples (the row kernels take several samples at a
    // time), runs of one bin beside noise, bins outside the table in both
    // images, an oblique map on anisotropic grids that leaves some samples
    // outside and puts some on the last reference slice.
    const int nF = 7, nR = 6;
    const RegistrationImage reference = make(12, 10, 6, [](int x, int y, int z) {
        if (x < 5 && y < 6)
            return 2; // a block of one bin
        // Gives 6, 7 or 8, while the table's rows end at 5.
        if ((x * 7 + y * 5 + z * 3) % 23 == 0)
            return nR + (x % 3); // outside the table
        return (x * x + 3 * y + z) % nR;
    }, 1.1, 0.9, 1.7);
    // Short rows leave out some of the special voxels: the bin -1 at x = 2 appears from width 3
    // on, the bin 7 at x = 3 from width 4 on.
    for (const int width : {1, 2, 3, 4, 5, 7, 8, 9, 13})
    {
        const RegistrationImage floating = make(width, 6, 5, [](int x, int y, int z) {
            if (x == 2 && y == 1)
                return -1;
            if (x == 3 && z == 2)
                return nF;
            return x < 4 && y < 3 ? 1 : (x + 2 * y + z) % nF;
        }, 1.25, 1.05, 1.3);
        // The last reference slice lies at 5 * 1.7 = 8.5 and the floating slices span 4 * 1.3 =
        // 5.2. Leaving the turns aside, a shift of 0.3 keeps them inside, while 4.9 carries the
        // upper ones to 10.1, past the end.
        for (const double dz : {0.3, 4.9})
        {
            RigidTransform t;
            t.setTransformCenter(4, 4, 3);
            t.setParameters({1.37, 0.61, 7.3, dz, -4.1, 2.9});
            const cimg_library::CImg<double> expected = partialVolumeSums(reference, floating, t, nF, nR);
            // Ensures that enough weight lands in the table; two empty histograms would agree as
            // well.
            ASSERT_GT(expected.sum(), 0.5 * width) << width;
            // One slab covers all five slices; twelve are more than there are slices to share.
            for (const int threads : {1, 12})
            {
                const auto histogram = partialVolumeHistogram(reference, floating, t, nF, nR, threads);
                ASSERT_EQ(histogram.width(), nF);
                ASSERT_EQ(histogram.height(), nR);
                for (int r = 0; r < nR; ++r)
                    for (int f = 0; f < nF; ++f)
                        EXPECT_NEAR(histogram(f, r), expected(f, r), 1e-12)
                            << "width " << width << ", dz " << dz << ", " << threads << " slabs, cell " << f << ","
                            << r;
            }
        }
    }
}

TEST(HistogramMetrics, PartialVolumeRowsThatCrossTheReferenceEdgesKeepTheSamplesOnTheEdges)
{
    // The row kernel takes only the run of a row that lies inside the
    // reference and tests no sample within it. Rows longer than the
    // reference, moved by whole voxels so that samples fall exactly on the
    // first and last accepted column and row and on the last slice, rows
    // wholly outside, and rows run backwards (turned half a turn about z),
    // on an anisotropic grid; against the sample-by-sample sums.
    const int nF = 5, nR = 7;
    // Both images share these spacings, so a shift by a whole number of voxels puts samples on
    // voxel positions again.
    const double sx = 1.5, sy = 1.2, sz = 2.0;
    const int wR = 9, hR = 7, dR = 5;
    const RegistrationImage reference =
        make(wR, hR, dR, [](int x, int y, int z) { return x < 3 && y < 3 ? 4 : (x * 3 + y * 2 + z) % nR; }, sx, sy, sz);
    const RegistrationImage floating =
        make(16, 9, 6, [](int x, int y, int z) { return (x + y + 2 * z) % nF; }, sx, sy, sz);
    struct Case
    {
        double voxelsX, voxelsY, voxelsZ, turnDegrees;
    };
    // The last accepted column is 9 - 2 = 7, the last row 7 - 2 = 5 and the last slice 4. Shifted
    // by -16, the 16 columns land on -16 to -1; shifted by 9, they start at 9: both miss entirely.
    // With z shift 4 only floating slice 0 remains, exactly on the last slice.
    const Case cases[] = {{-3, -1, -1, 0},  {0, 0, 0, 0},   {2, -2, -1, 0}, {-16, 0, 0, 0}, {9, 0, 0, 0},
                          {-7, -1, 0, 0},   {0, 0, 4, 0},   {0.5, -0.5, -0.25, 180}, {3.25, 1.5, 0.5, 180}};
    for (const Case& c : cases)
    {
        RigidTransform t;
        // Turning about the middle of the reference sends column x to 8 - x in a half turn, so
        // rows run backwards across the same columns instead of leaving the image.
        t.setTransformCenter(0.5 * (wR - 1) * sx, 0.5 * (hR - 1) * sy, 0.5 * (dR - 1) * sz);
        // Shifts are given in voxels and become lengths here; the turn takes the third place,
        // before the z shift.
        t.setParameters({c.voxelsX * sx, c.voxelsY * sy, c.turnDegrees, c.voxelsZ * sz, 0, 0});
        const cimg_library::CImg<double> expected = partialVolumeSums(reference, floating, t, nF, nR);
        const bool outside = c.voxelsX == -16 || c.voxelsX == 9;
        if (outside)
            EXPECT_EQ(expected.sum(), 0.0);
        else
            EXPECT_GT(expected.sum(), 10.0) << c.voxelsX;
        for (const int threads : {1, 12})
        {
            const auto histogram = partialVolumeHistogram(reference, floating, t, nF, nR, threads);
            ASSERT_EQ(histogram.size(), expected.size());
            for (int r = 0; r < nR; ++r)
                for (int f = 0; f < nF; ++f)
                    EXPECT_NEAR(histogram(f, r), expected(f, r), 1e-12)
                        << "shift " << c.voxelsX << "," << c.voxelsY << "," << c.voxelsZ << ", turn " << c.turnDegrees
                        << ", " << threads << " slabs, cell " << f << "," << r;
        }
    }
}

TEST(HistogramMetrics, PartialVolumeReadsTheReferenceBinsFromBytesOnlyWhenEveryBinFitsTheTable)
{
    // With 256 bins every bin of a binned image fits a byte, and the slabs
    // read the reference from a byte copy; a single voxel outside the table
    // (256, or negative) sends them back to the reference itself, where it is
    // skipped. Oblique map, anisotropic grids of different sizes, blocks of
    // one bin beside every bin value, against the sample-by-sample sums.
    const int bins = 256;
    // The floating bins stay within 0 to 255, so only the reference decides whether the byte copy
    // can be used.
    const RegistrationImage floating = make(17, 15, 9, [](int x, int y, int z) {
        return x < 6 && y < 5 ? 255 : (x * 29 + y * 13 + z * 7) % bins;
    }, 1.1, 1.4, 1.7);
    // 0 is the control, which fits a byte. Squeezed into a byte, -1 would turn into 255, 256 into
    // 0 and 300 into 44, and their weight would be counted in those rows instead of being skipped.
    for (const int stray : {-1, 0, 256, 300})
    {
        RegistrationImage reference = make(23, 19, 11, [](int x, int y, int z) {
            if (x > 12 && y > 9)
                return 255;
            if (x < 8 && y < 7)
                return 0;
            return (x * 37 + y * 11 + z * 5) % bins;
        }, 1.3, 0.8, 2.1);
        // Lies between the two blocks of one bin, so just one voxel of the mixed region changes.
        reference(11, 9, 5) = stray;
        RigidTransform t;
        t.setTransformCenter(14, 7.6, 10.5);
        t.setParameters({2.1, -1.3, 11.0, 0.7, 6.0, -4.5});
        const cimg_library::CImg<double> expected = partialVolumeSums(reference, floating, t, bins, bins);
        // The floating image has 17 * 15 * 9 = 2295 voxels; at least half of that weight must
        // land, or the comparison would say little.
        ASSERT_GT(expected.sum(), 0.5 * floating.size());
        MIMetric mi;
        mi.parseConfig(binsConfig(bins, "PVI", 12));
        mi.calculate(reference, floating, t);
        const auto& histogram = mi.getJointHistogram();
        ASSERT_EQ(histogram.size(), expected.size());
        std::size_t differing = 0;
        // Negated so that a NaN cell counts as differing too; a plain greater-than would let it
        // pass.
        for (std::size_t i = 0; i < histogram.size(); ++i)
            differing += !(std::fabs(histogram[i] - expected[i]) <= 1e-12);
        EXPECT_EQ(differing, 0u) << "stray voxel " << stray;
        // Tighter than the cell check as a whole: 65536 cells, each off by 1e-12 in the same
        // direction, would add up to about 6.6e-8.
        EXPECT_NEAR(histogram.sum(), expected.sum(), 1e-9) << "stray voxel " << stray;
    }
}

TEST(HistogramMetrics, AnEvaluationAfterOthersGivesTheHistogramOfAFreshMetric)
{
    // The slabs' tables are kept between evaluations: whatever came before
    // (other maps, a floating image of fewer slices) must leave no trace.
    const RegistrationImage reference = make(24, 22, 34, [](int x, int y, int z) { return (x * 7 + y * 3 + z) % 23; });
    const RegistrationImage floating =
        make(20, 18, 30, [](int x, int y, int z) { return (x * x + 2 * y + 3 * z) % 19; }, 1.1, 1.05, 0.95);
    // Seven slices are fewer than the twelve slabs asked for, so the tables cannot all be needed
    // in that evaluation, and what they held before must not be added in.
    const RegistrationImage thin = make(20, 18, 7, [](int x, int y, int z) { return (x + y + z) % 19; });
    RigidTransform t, other;
    t.setTransformCenter(10, 9, 14);
    t.setParameters({0.4, -0.3, 4, 0.2, 1.5, -2});
    other.setTransformCenter(10, 9, 14);
    other.setParameters({-2.1, 1.3, -9, 3.2, 0.5, 1});
    MIMetric fresh, used;
    fresh.parseConfig(binsConfig(23));
    used.parseConfig(binsConfig(23));
    const double expected = fresh.calculate(reference, floating, t);
    // The runs alternate between maps and image sizes, and the one that counts comes right after a
    // different map, when the kept tables hold foreign sums.
    used.calculate(reference, floating, other);
    used.calculate(reference, thin, t);
    used.calculate(reference, floating, t);
    used.calculate(reference, floating, other);
    const double value = used.calculate(reference, floating, t);
    // Both metrics use the same configuration and thus the same order of summation, so even the
    // last bit must agree.
    EXPECT_EQ(value, expected);
    const auto &a = used.getJointHistogram(), &b = fresh.getJointHistogram();
    ASSERT_EQ(a.size(), b.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differing += a[i] != b[i];
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(a.sum(), 5000.0);
}

TEST(HistogramMetrics, AHeldReferencesBytesServeOnlyThatImageWhileItIsHeld)
{
    // The engine holds each level's reference, and the metric keeps its byte
    // copy between evaluations. Every evaluation below must give, bit for
    // bit, what a fresh metric gives for the same images: the held image
    // under other maps, another image of the same size, the held image
    // changed and held again (with a bin outside the table, and back), and
    // fewer bins than the copy was made for.
    auto binned = [](int seed) {
        return make(23, 19, 11, [seed](int x, int y, int z) {
            if (x > 12 && y > 9)
                return 255;
            return (x * 37 + y * 11 + z * 5 + seed) % 256;
        }, 1.3, 0.8, 2.1);
    };
    const RegistrationImage floating = make(17, 15, 9, [](int x, int y, int z) {
        return x < 6 && y < 5 ? 255 : (x * 29 + y * 13 + z * 7) % 256;
    }, 1.1, 1.4, 1.7);
    RigidTransform t, other;
    t.setTransformCenter(14, 7.6, 10.5);
    t.setParameters({2.1, -1.3, 11.0, 0.7, 6.0, -4.5});
    other.setTransformCenter(14, 7.6, 10.5);
    other.setParameters({-1.4, 0.9, -7.0, 1.9, -2.0, 3.5});

    RegistrationImage held = binned(0);
    const RegistrationImage another = binned(101);
    MIMetric metric;
    metric.parseConfig(binsConfig(256));
    metric.holdReference(&held);
    // Runs the long-lived metric and a new one that holds nothing on the same input. The bin count
    // passed in has to match the one the long-lived metric was last configured with.
    auto expectAsFresh = [&](const RegistrationImage& reference, const RigidTransform& map, int bins,
                             const char* step) {
        MIMetric fresh;
        fresh.parseConfig(binsConfig(bins));
        const double expected = fresh.calculate(reference, floating, map);
        const double value = metric.calculate(reference, floating, map);
        EXPECT_EQ(value, expected) << step;
        const auto &a = metric.getJointHistogram(), &b = fresh.getJointHistogram();
        ASSERT_EQ(a.size(), b.size()) << step;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            differing += a[i] != b[i];
        EXPECT_EQ(differing, 0u) << step;
        // A quarter of the 2295 floating voxels must land, so that equal but nearly empty
        // histograms do not pass.
        EXPECT_GT(a.sum(), 0.25 * floating.size()) << step;
    };
    expectAsFresh(held, t, 256, "first evaluation on the held image");
    expectAsFresh(held, other, 256, "the held image again, another map");
    // Size and spacing match the held image, so they cannot tell the two apart; using the held
    // bytes here would give the wrong histogram.
    expectAsFresh(another, t, 256, "another image of the same size");
    expectAsFresh(held, t, 256, "the held image after the other one");
    // The assignment changes the voxels but not the address of held. The metric is told through
    // the renewed holdReference call, which has to follow every change of a held image.
    held = binned(57);
    metric.holdReference(&held);
    expectAsFresh(held, t, 256, "the held image changed and held again");
    expectAsFresh(held, other, 256, "the changed image again");
    // One bin of 256 does not fit a byte, so the whole image has to be read directly again. The
    // evaluation is done twice because the second one relies on what the first found out and kept.
    held(11, 9, 5) = 256;
    metric.holdReference(&held);
    expectAsFresh(held, t, 256, "a bin outside the table");
    expectAsFresh(held, other, 256, "a bin outside the table, again");
    held(11, 9, 5) = 3;
    metric.holdReference(&held);
    expectAsFresh(held, t, 256, "every bin inside the table again");
    expectAsFresh(held, other, 256, "every bin inside the table, again");
    // The image stays held while the table shrinks to 200 bins. Bins 200 to 255 still fit a byte
    // but no longer the table, so they have to be skipped.
    metric.parseConfig(binsConfig(200));
    expectAsFresh(held, t, 200, "fewer bins than the copy was made for");
    // Ends the hold; from here on the metric has to work from the image passed to calculate.
    metric.holdReference(nullptr);
    expectAsFresh(held, other, 200, "no image held");
}

TEST(HistogramMetrics, PartialVolumeAcceptsTheLastSliceButNotTheLastColumnOrRow)
{
    const RegistrationImage reference = make(4, 4, 3, [](int x, int y, int z) { return x + y + z; });
    const RegistrationImage sample = make(1, 1, 1, [](int, int, int) { return 0; });
    struct Case
    {
        double dx, dy, dz;
        bool accepted;
    };
    // The reference is 4 by 4 by 3, so 2 is the largest accepted position on each axis: 4 - 2 for
    // columns and rows, 3 - 1 for slices. The case of -1e-9 shows that the test has to precede the
    // cut to an integer, which would turn it into 0.
    const Case cases[] = {{2, 2, 2, true},     {2.0000001, 0, 0, false}, {0, 2.0000001, 0, false},
                          {0, 0, 2.0000001, false}, {-1e-9, 0, 0, false},    {1.5, 0.5, 1.25, true}};
    for (const Case& c : cases)
    {
        MIMetric mi;
        mi.parseConfig(binsConfig(10, "PVI", 1));
        mi.calculate(reference, sample, translation(c.dx, c.dy, c.dz));
        // Corner weights add up to 1, and the largest reference value, 3 + 3 + 2 = 8, fits the ten
        // bins, so an accepted sample leaves exactly its full weight.
        EXPECT_NEAR(mi.getJointHistogram().sum(), c.accepted ? 1.0 : 0.0, 1e-12)
            << c.dx << "," << c.dy << "," << c.dz;
    }
    // On the last slice only that slice's four corners count.
    MIMetric mi;
    mi.parseConfig(binsConfig(10, "PVI", 1));
    // Halfway between columns 0 and 1 on the last slice, whose values there are 2 and 3, so each
    // of those rows gets half.
    mi.calculate(reference, sample, translation(0.5, 0, 2));
    const auto& h = mi.getJointHistogram();
    EXPECT_NEAR(h(0, 2), 0.5, 1e-12); // (0, 0, 2)
    EXPECT_NEAR(h(0, 3), 0.5, 1e-12); // (1, 0, 2)
}

TEST(HistogramMetrics, HannWindowSpreadsAcrossFourSlices)
{
    // These values fit (1 + cos(pi * d / 2)) / 4, which falls to 0 at a distance of 2 and
    // therefore reaches two slices to either side.
    EXPECT_DOUBLE_EQ(MIMetric::HPVKernel(0), 0.5);
    EXPECT_NEAR(MIMetric::HPVKernel(1), 0.25, 1e-15);
    EXPECT_NEAR(MIMetric::HPVKernel(-1), 0.25, 1e-15);
    EXPECT_DOUBLE_EQ(MIMetric::HPVKernel(2), 0.0);
    // Slice z holds the value z: one sample at z0 + 0.3 lands on rows z0 - 1 .. z0 + 2.
    const RegistrationImage reference = make(3, 3, 6, [](int, int, int z) { return z; });
    const RegistrationImage sample = make(1, 1, 1, [](int, int, int) { return 0; });
    MIMetric mi;
    mi.parseConfig(binsConfig(6, "HPV", 1));
    mi.calculate(reference, sample, translation(0, 0, 2.3));
    // A reference into the metric, so it shows the new contents after the second evaluation below.
    const auto& h = mi.getJointHistogram();
    // The distances from 2.3 to slices 1 to 4 are 1.3, 0.3, 0.7 and 1.7; for 0.3 the kernel gives
    // (1 + 0.891) / 4 = 0.4728. The four weights add up to 1.
    const double expected[4] = {0.1365, 0.4728, 0.3635, 0.0272};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(h(0, 1 + k), expected[k], 1e-4) << "row " << 1 + k;
    // On a voxel centre: half on the slice, a quarter on each neighbour; none outside the volume.
    mi.calculate(reference, sample, translation(0, 0, 0));
    EXPECT_NEAR(h(0, 0), 0.5, 1e-12);
    EXPECT_NEAR(h(0, 1), 0.25, 1e-12);
    EXPECT_NEAR(h.sum(), 0.75, 1e-12) << "the slice below the volume is skipped, not renormalised";
}

TEST(HistogramMetrics, TrilinearKernelTruncatesTheInterpolatedValue)
{
    const RegistrationImage reference = make(2, 1, 1, [](int x, int, int) { return 2 + x; });
    const RegistrationImage sample = make(1, 1, 1, [](int, int, int) { return 0; });
    MIMetric mi;
    mi.parseConfig(binsConfig(5, "TRI", 1));
    // Between the values 2 and 3 the interpolation gives 2.9999, which is cut to bin 2 and not
    // rounded to 3. TRI puts the whole sample into that single bin.
    mi.calculate(reference, sample, translation(0.9999, 0, 0));
    EXPECT_DOUBLE_EQ(mi.getJointHistogram()(0, 2), 1.0);
    mi.calculate(reference, sample, translation(1, 0, 0));
    EXPECT_DOUBLE_EQ(mi.getJointHistogram()(0, 3), 1.0) << "the last column is inside for TRI";
}

TEST(HistogramMetrics, AlgorithmNamesAreExact)
{
    // A name that does not match exactly, including a different case and the empty string, gives
    // PVI.
    const std::map<std::string, int> names = {{"PVI", MIMetric::PVI}, {"HPV", MIMetric::HPV}, {"TRI", MIMetric::TRI},
                                              {"tri", MIMetric::PVI}, {"", MIMetric::PVI},   {"linear", MIMetric::PVI}};
    for (const auto& [name, algorithm] : names)
    {
        MIMetric mi;
        mi.parseConfig(binsConfig(8, name.c_str()));
        EXPECT_EQ(mi.getHistogramAlgorithm(), algorithm) << '"' << name << '"';
    }
}

TEST(HistogramMetrics, NoOverlapOrNoFloatingVoxelGivesZero)
{
    const RegistrationImage image = make(6, 6, 4, blocks);
    // The image is six voxels wide, so a shift of 100 leaves no sample inside.
    const RigidTransform far = translation(100, 0, 0);
    MIMetric mi;
    NMIMetric nmi;
    ECCMetric ecc;
    NCCMetric ncc;
    for (Metric* m : std::initializer_list<Metric*>{&mi, &nmi, &ecc, &ncc})
    {
        m->parseConfig(binsConfig(5));
        // Without samples the total weight is 0 and there is nothing to normalise by; each metric
        // has to answer 0, not NaN.
        EXPECT_EQ(m->calculate(image, image, far), 0.0) << typeid(*m).name();
        EXPECT_EQ(m->calculate(image, RegistrationImage(), translation(0, 0, 0)), 0.0) << typeid(*m).name();
    }
}

TEST(HistogramMetrics, MutualInformationIsCutToTenDecimalsTowardMinusInfinity)
{
    const RegistrationImage reference = make(11, 10, 6, blocks);
    const RegistrationImage floating = make(11, 10, 6, [](int x, int y, int z) { return (x / 3 + y + z) % 5; });
    RigidTransform t;
    t.setTransformCenter(5, 5, 3);
    t.setParameters({0.31, -0.17, 2.3, 0.11, 0.7, -0.4});
    MIMetric mi;
    ECCMetric ecc;
    mi.parseConfig(binsConfig(5));
    ecc.parseConfig(binsConfig(5));
    const double cut = mi.calculate(reference, floating, t);
    const double eccValue = ecc.calculate(reference, floating, t);
    // ECC is 2 * MI / (H(F) + H(R)) and is not cut, so solving for MI recovers the value before
    // the cut. The entropies belong to the last evaluation and are read after it.
    const double uncut = eccValue * (ecc.getFloatingEntropy() + ecc.getReferenceEntropy()) / 2.0;
    // The two bounds together describe rounding down: never above the full value and less than one
    // unit of the tenth decimal below it.
    EXPECT_LE(cut, uncut);
    EXPECT_LT(uncut - cut, 1e-10);
    EXPECT_NEAR(cut * 1e10, std::round(cut * 1e10), 1e-3);
}

TEST(HistogramMetrics, ResamplingKeepsTheFirstAndLastVoxelAndBinsBothImages)
{
    RegistrationConfig config = binsConfig(256);
    config.floatingResample(0.9);
    MIMetric mi;
    mi.parseConfig(config);
    RegistrationImage reference = make(4, 4, 4, [](int x, int, int) { return 1000 + 100 * x; });
    RegistrationImage floating = make(20, 10, 6, [](int x, int, int) { return 10 * x; }, 1.0, 2.0, 3.0);
    mi.preprocessImages(reference, floating);
    // 0.9 * 20 = 18 and 0.9 * 10 = 9, while 0.9 * 6 = 5.4 is cut to 5.
    ASSERT_EQ(floating.width(), 18);
    ASSERT_EQ(floating.height(), 9);
    ASSERT_EQ(floating.depth(), 5);
    // The first and last voxel stay in place, so the old 19 steps are spread over 17 new ones and
    // the spacing grows by 19 / 17.
    EXPECT_DOUBLE_EQ(floating.spacing(0), 1.0 * 19 / 17);
    EXPECT_DOUBLE_EQ(floating.spacing(1), 2.0 * 9 / 8);
    EXPECT_DOUBLE_EQ(floating.spacing(2), 3.0 * 5 / 4);
    // A ramp stays a ramp: voxel k sits at k * 19/17 old voxels; 0 .. 190 binned onto 0 .. 255.
    for (int k = 0; k < 18; ++k)
    {
        const double value = std::round(10.0 * k * 19.0 / 17.0);
        // For k = 1 the position 1.118 gives 11.18, rounded to 11, and 11 / 190 * 255 = 14.76 is
        // cut to bin 14. The expectation uses single precision on purpose, because close to a
        // whole number the cut depends on it.
        EXPECT_EQ(floating(k, 4, 2), static_cast<int>(static_cast<float>(value) / 190.0f * 255.0f)) << k;
    }
    EXPECT_EQ(floating(17, 0, 0), 255) << "the largest value goes to the last bin";
    // The reference is not resampled, only binned: its smallest value 1000 is subtracted first, so
    // 1000 .. 1300 spreads over 0 .. 255.
    EXPECT_EQ(reference(0, 0, 0), 0);
    EXPECT_EQ(reference(3, 0, 0), 255);
    EXPECT_EQ(reference(1, 0, 0), static_cast<int>(100.0f / 300.0f * 255.0f));

    // A range of 0 cannot be divided by, so every voxel of a constant image goes to bin 0.
    RegistrationImage constant = make(3, 3, 3, [](int, int, int) { return 42; });
    binImage(constant, 256);
    EXPECT_EQ(constant.max(), 0);
    EXPECT_EQ(constant.min(), 0);
}

TEST(CrossCorrelation, CosineOfTheTwoIntensityVectors)
{
    const RegistrationImage floating = make(2, 1, 1, [](int x, int, int) { return 1 + x; });
    NCCMetric ncc;
    ncc.parseConfig(binsConfig(256, "PVI", 1));
    // (2, 4) and (1, 2) are proportional: 10 / sqrt(20 * 5) = 1.
    EXPECT_DOUBLE_EQ(ncc.calculate(make(2, 1, 1, [](int x, int, int) { return 2 + 2 * x; }), floating,
                                   translation(0, 0, 0)),
                     1.0);
    // (4, 2) against (1, 2) gives 8 / 10. The means are not subtracted; with them removed these
    // opposite ramps would give -1.
    EXPECT_DOUBLE_EQ(ncc.calculate(make(2, 1, 1, [](int x, int, int) { return 4 - 2 * x; }), floating,
                                   translation(0, 0, 0)),
                     8.0 / std::sqrt(5.0 * 20.0));
    // Samples on the last column are inside; one step further they are not.
    const RegistrationImage reference = make(3, 1, 1, [](int x, int, int) { return 1 + x; });
    const RegistrationImage one = make(1, 1, 1, [](int, int, int) { return 5; });
    // With a single sample the quotient is 3 * 5 / (3 * 5) = 1, whatever the two values; 0
    // therefore means that no sample was inside.
    EXPECT_DOUBLE_EQ(ncc.calculate(reference, one, translation(2, 0, 0)), 1.0);
    EXPECT_DOUBLE_EQ(ncc.calculate(reference, one, translation(2.001, 0, 0)), 0.0);
}

TEST(MetricFactory, NamesAreExactAndCaseSensitive)
{
    // The last two entries are names without an exact match and have to give the MI metric.
    const std::map<std::string, const std::type_info*> names = {
        {"MI", &typeid(MIMetric)},   {"NMI", &typeid(NMIMetric)}, {"ECC", &typeid(ECCMetric)},
        {"NCC", &typeid(NCCMetric)}, {"mi", &typeid(MIMetric)},   {"Mattes", &typeid(MIMetric)}};
    for (const auto& [name, type] : names)
    {
        // The keys of the map are const, so the factory is handed a modifiable copy.
        std::string copy = name;
        // The factory returns a raw pointer; the unique_ptr takes it over and deletes it after
        // each name.
        std::unique_ptr<Metric> metric(MetricFactory::getMetric(copy));
        EXPECT_EQ(typeid(*metric), *type) << name;
    }
}
