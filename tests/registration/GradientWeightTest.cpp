/*
 * Checks the gradient weighting that can scale a mutual information metric. The tests climb from
 * the parts to the whole: first the one-dimensional kernels and their convolution, then the
 * gradient fields and the weight of a voxel pair, and last a complete metric evaluation with and
 * without weighting. Small ramps serve as images because their gradients are known by hand. A
 * weight object has to be configured or disabled first, then given both images, and only then
 * asked for weights.
 */
#include "RegistrationTestImages.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/metrics/GradientWeight.h"
#include "modules/visualization/submodules/registration/metrics/MIMetric.h"
#include "modules/visualization/submodules/registration/transformations/RigidTransform.h"

#include <gtest/gtest.h>

#include <cmath>

using testimages::make;

namespace
{
// Starts from a new object each time, so a type name that parseConfig does not know leaves the
// default type in place.
GradientWeight weighting(const char* type, double sigma = 3.0)
{
    RegistrationConfig config;
    config.gradientType(type);
    config.gaussianSigma(sigma);
    GradientWeight weight;
    weight.parseConfig(config);
    return weight;
}
} // namespace

TEST(GradientWeight, GaussianKernelsOfFiveTaps)
{
    const GradientWeight weight;
    const cimg_library::CImg<double> smoothing = weight.gaussian1D(1.0, 'x', 3.0, 5);
    const cimg_library::CImg<double> derivative = weight.gaussianGradient1D(1.0, 'x', 3.0, 5);
    // Smoothing taps are exp(-d*d / 18) for d = -2 .. 2, divided by their sum: 0.8007, 0.9460, 1,
    // 0.9460, 0.8007 add up to 4.493, and 0.8007 / 4.493 = 0.1782. Derivative taps are -d times
    // the same Gaussian, scaled so that their absolute values add up to 1.
    const double expectedSmoothing[5] = {0.1782, 0.2105, 0.2225, 0.2105, 0.1782};
    const double expectedDerivative[5] = {0.3143, 0.1857, 0.0, -0.1857, -0.3143};
    ASSERT_EQ(smoothing.width(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(smoothing[static_cast<std::size_t>(i)], expectedSmoothing[i], 1e-4) << i;
        EXPECT_NEAR(derivative[static_cast<std::size_t>(i)], expectedDerivative[i], 1e-4) << i;
    }
    // With spacing 2 the outer tap lies 4 units out: exp(-16 / 18) = 0.411 over a sum of 3.424 is
    // about 0.120, between the two bounds 0.089 and 0.178 below.
    const cimg_library::CImg<double> y = weight.gaussian1D(2.0, 'y', 3.0, 5), z = weight.gaussian1D(2.0, 'z', 3.0, 5);
    EXPECT_EQ(y.height(), 5);
    EXPECT_EQ(y.width(), 1);
    EXPECT_EQ(z.depth(), 5);
    EXPECT_GT(y[0], expectedSmoothing[0] * 0.5) << "taps sit at spacing-scaled distances";
    EXPECT_LT(y[0], expectedSmoothing[0]);
}

TEST(GradientWeight, ConvolutionMirrorsTheKernelAndCountsOutsideAsZero)
{
    const GradientWeight weight;
    const RegistrationImage ramp = make(6, 1, 1, [](int x, int, int) { return 10 * x; });
    const cimg_library::CImg<double> derivative = weight.gaussianGradient1D(1.0, 'x', 3.0, 5);
    cimg_library::CImg<double> out(6, 1, 1, 1, 0.0);
    weight.convolve3dsep1d(ramp, derivative, out);
    // out(x) = sum_s k[s] I(x - (s - 2)): a rising ramp gives a positive response.
    const double k0 = derivative[0], k1 = derivative[1];
    // The middle tap is 0 and the last two are -k1 and -k0, so the sum is 0.3143 * 40 + 0.1857 *
    // 20, about 16.3.
    EXPECT_NEAR(out(2, 0, 0), k0 * 40 + k1 * 30 - k1 * 10 - k0 * 0, 1e-12);
    EXPECT_GT(out(2, 0, 0), 0.0);
    EXPECT_NEAR(out(0, 0, 0), k0 * 20 + k1 * 10, 1e-12) << "voxels before the first count as 0";
}

TEST(GradientWeight, TheFirstTwoPassesTruncate)
{
    const GradientWeight weight;
    const RegistrationImage one = make(3, 3, 3, [](int, int, int) { return 1; });
    cimg_library::CImg<double> kx(3, 1, 1, 1, 0.0), ky(1, 3, 1, 1, 0.0), kz(1, 1, 3, 1, 0.0);
    // One nonzero tap per kernel makes each pass a plain multiplication at the centre: 1 * 1.6 is
    // cut to 1, 1 * 1.0 stays 1, and 1 * 2.5 gives 2.5. Without the cut the result would be 4.
    kx[1] = 1.6;
    ky[1] = 1.0;
    kz[1] = 2.5;
    cimg_library::CImg<double> out(3, 3, 3, 1, 0.0);
    weight.convolve3dsep(one, kx, ky, kz, out);
    EXPECT_DOUBLE_EQ(out(1, 1, 1), 2.5) << "1.6 continues as 1, and only the last pass keeps fractions";
}

TEST(GradientWeight, WeightFollowsTheWeakerGradientAndTheAngle)
{
    // Central differences: a ramp 2x + y has the gradient (2, 1) inside.
    RegistrationImage rampXY = make(8, 8, 4, [](int x, int y, int) { return 2 * x + y; });
    RegistrationImage rampXYCopy = rampXY;
    GradientWeight same = weighting("central differences");
    same.calculateGradients(rampXYCopy, rampXY);
    // Both gradients are (2, 1, 0), so the angle is 0 and the weight is their common length.
    EXPECT_NEAR(same.calculateWeight(3, 4, 2, 3, 4, 2), std::sqrt(5.0), 1e-6);

    RegistrationImage rampX = make(8, 8, 4, [](int x, int, int) { return 3 * x; });
    RegistrationImage rampY = make(8, 8, 4, [](int, int y, int) { return y; });
    // Gradients (3, 0, 0) and (0, 1, 0): the weaker length is 1, but the right angle brings the
    // weight to 0.
    GradientWeight perpendicular = weighting("central differences");
    perpendicular.calculateGradients(rampX, rampY);
    EXPECT_NEAR(perpendicular.calculateWeight(3, 4, 2, 3, 4, 2), 0.0, 1e-9);

    RegistrationImage downX = make(8, 8, 4, [](int x, int, int) { return 20 - x; });
    GradientWeight opposite = weighting("central differences");
    opposite.calculateGradients(rampX, downX);
    EXPECT_NEAR(opposite.calculateWeight(3, 4, 2, 3, 4, 2), 1.0, 1e-6) << "antiparallel counts fully, min(3, 1)";
    // Far outside the volume the border voxels answer.
    EXPECT_NEAR(opposite.calculateWeight(3, 4, 2, 3, 400, 2), 1.0, 1e-6);

    // Away from the borders (where outside voxels count as 0) a constant image has no gradient.
    RegistrationImage flat = make(12, 12, 9, [](int, int, int) { return 7; });
    RegistrationImage flatCopy = flat;
    GradientWeight none = weighting("gaussian");
    none.calculateGradients(flatCopy, flat);
    EXPECT_EQ(none.calculateWeight(6, 6, 4, 6, 6, 4), 0.0);
}

TEST(GradientWeight, OffMeansNoGradientsAndZeroWeights)
{
    RegistrationImage a = make(6, 6, 3, [](int x, int, int) { return x; });
    RegistrationImage b = a;
    GradientWeight weight;
    // Has to come before calculateGradients, which then leaves the gradient lists empty; the
    // weight must answer 0 without reading them.
    weight.disable();
    weight.calculateGradients(a, b);
    EXPECT_TRUE(weight.getReferenceGradients()[0].is_empty());
    EXPECT_TRUE(weight.getFloatingGradients()[0].is_empty());
    EXPECT_EQ(weight.calculateWeight(1, 1, 1, 1, 1, 1), 0.0);
}

TEST(GradientWeight, TypeNamesAreExact)
{
    EXPECT_EQ(weighting("central differences").getGradientType(), GradientWeight::CENTRAL_DIFFERENCES);
    EXPECT_EQ(weighting("deriche").getGradientType(), GradientWeight::DERICHE);
    EXPECT_EQ(weighting("gaussian").getGradientType(), GradientWeight::GAUSSIAN);
    EXPECT_EQ(weighting("Gaussian").getGradientType(), GradientWeight::GAUSSIAN) << "a new object keeps gaussian";
    // The same object is parsed twice, starting from a type other than the default. Only so can
    // keeping the previous type be told from falling back to gaussian.
    GradientWeight weight = weighting("deriche");
    RegistrationConfig config;
    config.gradientType("sobel");
    weight.parseConfig(config);
    EXPECT_EQ(weight.getGradientType(), GradientWeight::DERICHE) << "an unknown name keeps the previous type";
}

TEST(GradientWeight, DericheAndGaussianComponentsPointUphill)
{
    // The true gradient is (5, 0, 2). Only signs and order are checked, because the filters need
    // not return the slope itself: at sigma 3 the five Gaussian taps answer a slope of 1 with 2 *
    // (2 * 0.3143 + 0.1857), about 1.63.
    const RegistrationImage ramp = make(12, 10, 8, [](int x, int y, int z) { return 5 * x + 0 * y + 2 * z; });
    for (const GradientWeight::GradientType type : {GradientWeight::DERICHE, GradientWeight::GAUSSIAN})
    {
        const GradientWeight weight = weighting(type == GradientWeight::DERICHE ? "deriche" : "gaussian", 1.5);
        const cimg_library::CImgList<double> g = weight.calculateGradient(ramp, type);
        ASSERT_EQ(g.size(), 3u);
        EXPECT_GT(g[0](6, 5, 4), 0.0) << type;
        EXPECT_NEAR(g[1](6, 5, 4), 0.0, 1e-6) << type;
        EXPECT_GT(g[2](6, 5, 4), 0.0) << type;
        EXPECT_GT(g[0](6, 5, 4), g[2](6, 5, 4)) << type;
    }
}

TEST(GradientWeight, WeightedMetricIsScaledByTheMeanWeight)
{
    RegistrationConfig config;
    config.numBinsReference(16);
    config.numBinsFloating(16);
    config.floatingResample(1.0);
    config.useGradientWeighting(true);
    config.gradientType("central differences");
    RegistrationImage reference = make(10, 10, 5, [](int x, int y, int) { return x + y; });
    RegistrationImage floating = reference;
    MIMetric weighted;
    weighted.parseConfig(config);
    // Bins both images in place and prepares the gradients. The plain metric below is given these
    // same binned images and does no preprocessing of its own, so the two results differ by the
    // weighting alone.
    weighted.preprocessImages(reference, floating);
    config.useGradientWeighting(false);
    MIMetric plain;
    plain.parseConfig(config);
    RigidTransform identity;
    // Under the identity a floating voxel meets the reference voxel of the same index, which is
    // why the loop below passes x, y, z twice.
    identity.setParameters({0, 0, 0, 0, 0, 0});
    const double w = weighted.calculate(reference, floating, identity);
    const double p = plain.calculate(reference, floating, identity);
    // The mean weight over every floating voxel, the rejected ones (last column and row) counting 0.
    double sum = 0.0;
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                sum += weighted.getGradientWeight().calculateWeight(x, y, z, x, y, z);
    // 9 * 9 * 5 = 405 voxels contribute, yet the divisor is all 500: rejected voxels pull the mean
    // down.
    const double mean = sum / (10 * 10 * 5);
    EXPECT_GT(p, 0.0);
    // Guards the comparison that follows, which would also hold if both weight and metric were 0.
    EXPECT_GT(mean, 0.5);
    // The metric cuts its value to ten decimals, so p * mean can miss w by about 1e-10; the
    // tolerance leaves room for that.
    EXPECT_NEAR(w, p * mean, 1e-8);

    RegistrationImage flatReference = make(10, 10, 5, [](int, int, int) { return 3; });
    RegistrationImage flatFloating = flatReference;
    config.useGradientWeighting(true);
    MIMetric flat;
    flat.parseConfig(config);
    flat.preprocessImages(flatReference, flatFloating);
    EXPECT_EQ(flat.calculate(flatReference, flatFloating, identity), 0.0);
}
