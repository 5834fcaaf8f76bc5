/*
 * Checks the per-bin information vectors that a histogram metric derives from its joint histogram.
 * An evaluation has to fill the histogram first, fuseImages then turns it into six vectors, and
 * reportVector or printResult reads them. The images are a few voxels wide, so the probabilities
 * are simple fractions and each entry can be worked out by hand.
 */
#include "RegistrationTestImages.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/metrics/MIMetric.h"
#include "modules/visualization/submodules/registration/metrics/NCCMetric.h"
#include "modules/visualization/submodules/registration/transformations/RigidTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using testimages::make;

namespace
{
/// Metric with `bins` bins whose last evaluation counted one sample per voxel
/// in cell (floating value, reference value): TRI on integral positions.
MIMetric evaluated(const RegistrationImage& reference, const RegistrationImage& floating, int bins)
{
    RegistrationConfig config;
    config.numBinsReference(bins);
    config.numBinsFloating(bins);
    config.histogramAlgorithm("TRI");
    config.floatingResample(1.0);
    MIMetric metric;
    metric.parseConfig(config);
    RigidTransform identity;
    identity.setParameters({0, 0, 0, 0, 0, 0});
    // Called for its side effect: the joint histogram stays in the metric, which is returned with
    // it.
    metric.calculate(reference, floating, identity);
    return metric;
}
} // namespace

TEST(InformationReport, DiagonalHistogramOfIdenticalImages)
{
    // Values 0, 1, 2 in proportions 1/2, 1/4, 1/4; bin 3 stays empty.
    const RegistrationImage image = make(4, 1, 1, [](int x, int, int) { return x < 2 ? 0 : x - 1; });
    MIMetric metric = evaluated(image, image, 4);
    metric.fuseImages();
    const double pR[3] = {0.5, 0.25, 0.25};
    // 0.5 * 1 + 0.25 * 2 + 0.25 * 2 = 1.5 bits.
    const double entropy = 1.5;
    for (int f = 0; f < 3; ++f)
    {
        // Even vector numbers are indexed by the floating bin, odd ones by the reference bin. On a
        // diagonal histogram a floating bin fixes the reference bin, so I1 is -log2(pR), here 1, 2
        // and 2 bits, and I2 keeps the full entropy because nothing is left uncertain.
        EXPECT_NEAR(metric.reportVector(0)[static_cast<std::size_t>(f)], -std::log2(pR[f]), 1e-12) << "I1fR " << f;
        EXPECT_NEAR(metric.reportVector(2)[static_cast<std::size_t>(f)], entropy, 1e-12) << "I2fR " << f;
        EXPECT_NEAR(metric.reportVector(4)[static_cast<std::size_t>(f)], entropy, 1e-12) << "I3fR " << f;
    }
    // The empty bin: no information from it, the reference entropy unexplained.
    EXPECT_EQ(metric.reportVector(0)[3], 0.0);
    EXPECT_NEAR(metric.reportVector(2)[3], entropy, 1e-12);
    EXPECT_EQ(metric.reportVector(4)[3], 0.0);
    EXPECT_EQ(metric.reportVector(1)[3], 0.0);
    EXPECT_NEAR(metric.reportVector(3)[3], entropy, 1e-12);
}

TEST(InformationReport, OneOccupiedCellCarriesNoInformation)
{
    const RegistrationImage reference = make(3, 2, 1, [](int, int, int) { return 2; });
    const RegistrationImage floating = make(3, 2, 1, [](int, int, int) { return 1; });
    // All six samples fall into cell (1, 2), hence floating vectors are read at 1 and reference
    // vectors at 2. With probability 1 everywhere, every logarithm is 0.
    MIMetric metric = evaluated(reference, floating, 3);
    metric.fuseImages();
    EXPECT_NEAR(metric.reportVector(0)[1], 0.0, 1e-15);
    EXPECT_NEAR(metric.reportVector(2)[1], 0.0, 1e-15);
    EXPECT_NEAR(metric.reportVector(1)[2], 0.0, 1e-15);
    EXPECT_NEAR(metric.reportVector(3)[2], 0.0, 1e-15);
}

TEST(InformationReport, SixLinesTheLastWithoutLineEnd)
{
    const RegistrationImage image = make(4, 1, 1, [](int x, int, int) { return x < 2 ? 0 : 1; });
    // Three bins for two values leave bin 2 empty, which shows up as the last entry of each line.
    MIMetric metric = evaluated(image, image, 3);
    std::ostringstream before;
    metric.printResult(before);
    EXPECT_EQ(before.str(), "I1fR = [0,0,0];\nI1rF = [0,0,0];\nI2fR = [0,0,0];\nI2rF = [0,0,0];\n"
                            "I3fR = [0,0,0];\nI3rF = [0,0,0];")
        << "all zeros before fuseImages";
    metric.fuseImages();
    std::ostringstream after;
    metric.printResult(after);
    // p = (1/2, 1/2, 0): I1 = 1 bit on the occupied bins, I2 = H - H(.|f) = 1, I3 = 1.
    EXPECT_EQ(after.str(), "I1fR = [1,1,0];\nI1rF = [1,1,0];\nI2fR = [1,1,1];\nI2rF = [1,1,1];\n"
                           "I3fR = [1,1,0];\nI3rF = [1,1,0];");
    // This metric has no joint histogram, so both calls must be harmless and print nothing, even
    // without an evaluation before them.
    NCCMetric ncc;
    std::ostringstream nothing;
    ncc.fuseImages();
    ncc.printResult(nothing);
    EXPECT_EQ(nothing.str(), "");
}
