/*
 * Checks a fitter that explains diffusion signals by a non-negative combination of fixed
 * directions. A test builds the fitter from a scheme's b-values and gradients plus the wanted
 * number of directions, then calls fit with the samples and a reference value. The result has
 * seven entries: six tensor coefficients and a last one that is 1 here. Signals come from
 * attenuated, which follows the model exactly, with noise added in one test, so the fitted tensor
 * can be compared with the one that was put in.
 */
#include "NonlinearTestFixtures.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/BarmpoutisFitter.h"

#include <gtest/gtest.h>

#include <set>

using namespace nonlinear_test;

namespace
{
// What fit returns when no tensor can be derived: six zero coefficients, with the last entry still
// 1.
Eigen::VectorXd noTensor()
{
    Eigen::VectorXd c = Eigen::VectorXd::Zero(7);
    c[6] = 1.0;
    return c;
}

// Signals on the log-attenuation model ln(S_i / S0) = -b_i g_i^T D g_i with
// the gradients normalised, as 32-bit floats.
std::vector<float> attenuated(const Scheme& s, const Eigen::Matrix3d& D, float S0)
{
    std::vector<float> S(s.N);
    for (unsigned i = 0; i < s.N; ++i)
    {
        // Gradients lie in one flat array as x, y, z triples.
        Eigen::Vector3d g(s.g[3 * i], s.g[3 * i + 1], s.g[3 * i + 2]);
        if (g.squaredNorm() > 0.0)
            g.normalize();
        // Computed in double and rounded to float at the end. With S0 = 1000, b = 1000 and 1.5e-3
        // along g the sample is 1000 * exp(-1.5), about 223. Samples with b = 0 get S0 exactly.
        S[i] = s.b[i] == 0.0f ? S0 : static_cast<float>(S0 * std::exp(-s.b[i] * g.dot(D * g)));
    }
    return S;
}
} // namespace

// Three subdivisions of an icosahedron give 10 * 4^3 + 2 = 642 vertices. They come in opposite
// pairs, and keeping one of each pair leaves 321.
TEST(BarmpoutisFitter, DirectionTableIsHalfOfAThriceSubdividedIcosahedron)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    const BarmpoutisFitter fitter(s.b.data(), s.g.data(), s.N, 321.0f);
    const std::vector<Eigen::Vector3d>& v = fitter.getDirections();
    ASSERT_EQ(v.size(), 321u);
    EXPECT_EQ(fitter.getNumOfPolynomials(), 321);
    EXPECT_EQ(fitter.getNumOfGradients(), 30);
    // Smallest 1 - |cos| over all pairs, where 0 means the same line. Starts at 1, the value for
    // perpendicular directions and the largest possible.
    double closest = 1.0;
    for (std::size_t i = 0; i < v.size(); ++i)
    {
        EXPECT_NEAR(v[i].norm(), 1.0, 1e-7);
        for (std::size_t j = i + 1; j < v.size(); ++j)
            closest = std::min(closest, 1.0 - std::abs(v[i].dot(v[j])));
    }
    // No two equal or opposite: the closest pair of lines is an edge of the
    // finest level (about 4 degrees apart).
    EXPECT_GT(closest, 1.0 - std::cos(3.0 * M_PI / 180.0));
    // The first six are icosahedron vertices: one coordinate 0, the others in
    // the ratio of the golden section.
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
    // Sorting the absolute values puts the zero coordinate first whichever axis it lies on; the
    // golden ratio is then the largest over the middle one.
    for (int i = 0; i < 6; ++i)
    {
        Eigen::Vector3d a = v[i].cwiseAbs();
        std::sort(a.data(), a.data() + 3);
        EXPECT_NEAR(a[0], 0.0, 1e-7);
        EXPECT_NEAR(a[2] / a[1], phi, 1e-6);
    }
    // Level 1 adds the 15 edge midpoints of level 0: each is at 31.7 degrees
    // (half an icosahedron edge) from its nearest level-0 vertex.
    for (int i = 6; i < 21; ++i)
    {
        // Holds the largest |cos|, which belongs to the smallest angle. The absolute value treats
        // a direction and its opposite as one line.
        double nearest = 0.0;
        for (int j = 0; j < 6; ++j)
            nearest = std::max(nearest, std::abs(v[i].dot(v[j])));
        EXPECT_NEAR(std::acos(nearest), 0.5 * std::acos(1.0 / std::sqrt(5.0)), 1e-6);
    }
}

// The coefficient is n! / (a! b! c!): 2! / (0! 1! 1!) = 2 for a mixed term and 3! / (1! 1! 1!) =
// 6. In g^T D g it accounts for each off-diagonal entry appearing twice.
TEST(BarmpoutisFitter, MultinomialCoefficients)
{
    const struct
    {
        int a, b, c, expected;
    } cases[] = {{0, 0, 2, 1}, {0, 1, 1, 2}, {0, 2, 0, 1}, {1, 0, 1, 2}, {1, 1, 0, 2}, {2, 0, 0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(BarmpoutisFitter::population(c.a, c.b, c.c, 2), c.expected);
    EXPECT_EQ(BarmpoutisFitter::population(1, 1, 1, 3), 6);
    // counts[d] is how often digit d occurs among the base-3 digits of the index.
    int counts[3];
    BarmpoutisFitter::populationBasis(5, 2, counts); // 5 = 12 in base 3
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 1);
}

// A tensor that is a non-negative combination of table directions comes back.
TEST(BarmpoutisFitter, RecoversTensorsBuiltFromTableDirections)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    const BarmpoutisFitter fitter(s.b.data(), s.g.data(), s.N, 321.0f);
    const auto& v = fitter.getDirections();
    // Pairs of table index and weight. Since the directions are unit vectors, the trace of D is
    // the sum of the weights, 1.9e-3 in the last row.
    const std::vector<std::vector<std::pair<int, double>>> combinations = {
        {{0, 1.5e-3}},
        {{7, 1.2e-3}, {40, 0.4e-3}},
        {{3, 0.9e-3}, {100, 0.5e-3}, {250, 0.3e-3}, {17, 0.2e-3}},
    };
    for (const auto& combination : combinations)
    {
        Eigen::Matrix3d D = Eigen::Matrix3d::Zero();
        for (const auto& [k, weight] : combination)
            D += weight * v[k] * v[k].transpose();
        const std::vector<float> S = attenuated(s, D, 1000.0f);
        const Eigen::VectorXd c = fitter.fit(S.data(), S[0]);
        // Stops the test before entries are read from a vector of the wrong size.
        ASSERT_EQ(c.size(), 7);
        EXPECT_EQ(c[6], 1.0);
        // The relative tolerance leaves room for the rounding of the samples to float.
        EXPECT_LT((tensorOf(c) - D).norm(), 1e-6 * D.norm() + 1e-9) << c.transpose();
    }
}

TEST(BarmpoutisFitter, ReferenceSignalCases)
{
    Scheme s = spiralScheme(2, 30, 1000.0f);
    const BarmpoutisFitter fitter(s.b.data(), s.g.data(), s.N, 321.0f);
    const Eigen::Matrix3d D = rotatedTensor(1.5e-3, 0.4e-3, 0.3e-3, 0.2, 0.5, 0.9);

    // Samples equal to the reference: no attenuation, no tensor.
    const std::vector<float> flat(s.N, 700.0f);
    // Compared exactly: the zeros must be true zeros, not small residues of a fit.
    EXPECT_EQ(fitter.fit(flat.data(), flat[0]), noTensor());

    // The last b = 0 sample is the reference; the first is ignored.
    std::vector<float> S = attenuated(s, D, 1000.0f);
    const Eigen::VectorXd expected = fitter.fit(S.data(), S[0]);
    // Reaches fit twice, inside the array and as the second argument, and must change nothing in
    // either place.
    S[0] = 12345.0f;
    EXPECT_EQ(fitter.fit(S.data(), S[0]), expected);
    // This is the sample actually used as the reference; at zero no ratio can be formed, so no
    // tensor results.
    S[1] = 0.0f;
    EXPECT_EQ(fitter.fit(S.data(), S[0]), noTensor());

    // A zero diffusion-weighted sample counts as no attenuation, like one
    // equal to the reference.
    std::vector<float> zero = attenuated(s, D, 1000.0f);
    std::vector<float> same = zero;
    zero[10] = 0.0f;
    same[10] = same[1];
    EXPECT_EQ(fitter.fit(zero.data(), zero[0]), fitter.fit(same.data(), same[0]));
}

TEST(BarmpoutisFitter, ResultsArePositiveSemiDefiniteAndNoisyFitsStayNearTheTruth)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    const BarmpoutisFitter fitter(s.b.data(), s.g.data(), s.N, 321.0f);
    std::mt19937 engine(8);
    // The range goes beyond the reference of 1000, so some samples ask for negative diffusion, and
    // the result must still have no negative eigenvalue.
    std::uniform_real_distribution<double> uniform(1.0, 1500.0);
    for (int trial = 0; trial < 30; ++trial)
    {
        std::vector<float> S(s.N);
        for (float& value : S)
            value = static_cast<float>(uniform(engine));
        S[0] = 1000.0f;
        const Eigen::VectorXd c = fitter.fit(S.data(), S[0]);
        // The small negative bound only absorbs rounding in the eigenvalue computation.
        EXPECT_GE(smallestEigenvalue(c), -1e-15) << trial;
        EXPECT_EQ(c[6], 1.0);
    }
    const Eigen::Matrix3d D = rotatedTensor(1.7e-3, 0.3e-3, 0.2e-3, 1.0, 0.3, -0.6);
    // The engine has already been advanced by the trials above, so changing their number also
    // changes this noise.
    const std::vector<float> S = ricianOf(attenuated(s, D, 1000.0f), 10.0, engine);
    const Eigen::VectorXd c = fitter.fit(S.data(), S[0]);
    EXPECT_LT((tensorOf(c) - D).norm(), 0.15 * D.norm());
}

TEST(BarmpoutisFitter, SchemeWithoutDiffusionWeightingIsReported)
{
    Scheme s;
    for (int i = 0; i < 3; ++i)
        s.add(0.0f, Eigen::Vector3d::UnitX());
    // The capture must start before construction, because the constructor itself writes the
    // messages.
    testing::internal::CaptureStderr();
    const BarmpoutisFitter fitter(s.b.data(), s.g.data(), s.N, 321.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BarmpoutisFitter::allocMatrixOfMonomials -> Number Of Gradients is not set!\n"
              "BarmpoutisFitter::allocMatrixOfGradients -> Number Of Gradients is not set!\n");
    const std::vector<float> S(3, 100.0f);
    // A fitter built without any weighted sample can still be called and reports no tensor.
    EXPECT_EQ(fitter.fit(S.data(), S[0]), noTensor());

    testing::internal::CaptureStderr();
    const Scheme full = spiralScheme(1, 10, 1000.0f);
    // Here the scheme is complete and only the number of directions is zero, so just the third
    // message appears.
    const BarmpoutisFitter none(full.b.data(), full.g.data(), full.N, 0.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BarmpoutisFitter::allocMatrixOfPolynomials -> Number Of Polynomials is not set!\n");
}
