/*
 * Tests the least-squares tensor fitters on synthetic signals whose tensors are known. A fit
 * returns seven coefficients, the tensor in the first six and ln S0 last, and tensorOf turns them
 * back into a matrix. The non-linear fits must recover the truth and end no higher in cost than
 * their linear starts, and the NLS derivatives must agree with finite differences. The constrained
 * fits must also stay positive semi-definite and leave a start that is already positive definite
 * untouched. Costs are recomputed from the scheme and the samples, so a fitter is not judged by
 * its own figures.
 */
#include "NonlinearTestFixtures.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CNLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CWLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/IWLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/NLSFitter.h"

#include <gtest/gtest.h>

#include <Eigen/LU>

#include <functional>
#include <limits>
#include <memory>

using namespace nonlinear_test;

namespace
{
// The tensor and unweighted signal from which a synthetic series is generated, and against which
// its fit is compared.
struct Truth
{
    Eigen::Matrix3d D;
    double S0;
};

// Tensors of FA from 0 to about 0.9 in several orientations, mm^2/s.
std::vector<Truth> truths()
{
    // Tests below pick entries 1 and 2 by index, and the derivative test repeats the 800 of entry
    // 2 as a literal, so reordering this list changes what they check.
    return {
        {rotatedTensor(0.8e-3, 0.8e-3, 0.8e-3, 0, 0, 0), 1000.0},
        {rotatedTensor(1.7e-3, 0.3e-3, 0.2e-3, 0, 0, 0), 1500.0},
        {rotatedTensor(1.5e-3, 0.5e-3, 0.3e-3, 0.7, 0.4, 1.1), 800.0},
        {rotatedTensor(2.0e-3, 0.15e-3, 0.1e-3, -1.2, 0.9, 0.3), 2500.0},
    };
}

// Compares the tensor by the Frobenius norm of the difference and S0 by its logarithm, where a
// tolerance of 0.05 means about 5 percent of S0. The size is asserted first because the lines
// after it read seven entries. A failed ASSERT leaves only this helper, and the calling test goes
// on.
void expectTensorNear(const Eigen::VectorXd& c, const Truth& t, double tensorTolerance, double logTolerance)
{
    ASSERT_EQ(c.size(), 7);
    EXPECT_LT((tensorOf(c) - t.D).norm(), tensorTolerance) << c.transpose();
    EXPECT_NEAR(c[6], std::log(t.S0), logTolerance);
}

// The unweighted sum of squared differences between ln S and the model ln S0 - b g^T D g, which is
// linear in the seven coefficients.
double logLinearCost(const Scheme& s, const Eigen::VectorXd& c, const std::vector<float>& S)
{
    const Eigen::Matrix3d D = tensorOf(c);
    double cost = 0.0;
    for (unsigned i = 0; i < s.N; ++i)
    {
        const Eigen::Vector3d g(s.g[3 * i], s.g[3 * i + 1], s.g[3 * i + 2]);
        // A zero sample has no logarithm, so it counts as 1 and contributes ln 1 = 0, which keeps
        // the cost finite.
        const double r = std::log(S[i] == 0.0f ? 1.0 : S[i]) - (c[6] - s.b[i] * g.dot(D * g));
        cost += r * r;
    }
    return cost;
}

// Tensor (l1, l2, l3) with l3 < 0: its log-linear estimate is indefinite.
Truth indefinite()
{
    // Along the third axis the signal grows instead of decaying: with b = 1000 it is 1000 *
    // exp(0.25), about 1284, above S0. No positive semi-definite tensor can produce that, so the
    // constraint has to act.
    return {rotatedTensor(1.6e-3, 0.4e-3, -0.25e-3, 0.3, 0.2, 0.1), 1000.0};
}
} // namespace

TEST(NonlinearEstimators, ZeroS0GivesSevenZeros)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    std::vector<std::unique_ptr<FitterBase>> fitters;
    fitters.push_back(std::make_unique<NLSFitter>(s.b.data(), s.g.data(), s.N));
    fitters.push_back(std::make_unique<CLLSFitter>(s.b.data(), s.g.data(), s.N));
    fitters.push_back(std::make_unique<CWLLSFitter>(s.b.data(), s.g.data(), s.N));
    fitters.push_back(std::make_unique<CNLSFitter>(s.b.data(), s.g.data(), s.N));
    std::vector<float> S = signalOf(s, truths()[1].D, 1000.0);
    S[0] = 0.0f;
    for (const auto& fitter : fitters)
    {
        EXPECT_EQ(fitter->fit(S.data(), 0.0f), Eigen::VectorXd::Zero(7));
        // Negative zero equals zero in a comparison but has another bit pattern, so it must take
        // the same path as 0.
        EXPECT_EQ(fitter->fit(S.data(), -0.0f), Eigen::VectorXd::Zero(7));
    }
}

TEST(NonlinearEstimators, NoiseFreeSignalsGiveTheirTensors)
{
    const Scheme s = spiralScheme(2, 30, 1000.0f);
    const NLSFitter nls(s.b.data(), s.g.data(), s.N);
    const CNLSFitter cnls(s.b.data(), s.g.data(), s.N);
    const CLLSFitter clls(s.b.data(), s.g.data(), s.N);
    const CWLLSFitter cwlls(s.b.data(), s.g.data(), s.N);
    for (const Truth& t : truths())
    {
        // The samples are rounded to float, a relative error of about 6e-8. Divided by b = 1000
        // that is some 6e-11 mm^2/s in the tensor, well inside the 1e-9 allowed below.
        const std::vector<float> S = signalOf(s, t.D, t.S0);
        for (const FitterBase* fitter : std::initializer_list<const FitterBase*>{&nls, &cnls, &clls, &cwlls})
            expectTensorNear(fitter->fit(S.data(), S[0]), t, 1e-9, 1e-7);
    }
}

// With Rician noise: the non-linear fits end no higher on their own objective
// than where they started, and stay near the truth.
TEST(NonlinearEstimators, NonLinearFitsLowerTheCostOfTheirStartOnNoisySignals)
{
    const Scheme s = spiralScheme(2, 30, 1000.0f);
    const NLSFitter nls(s.b.data(), s.g.data(), s.N);
    IWLLSFitter onceReweighted(s.b.data(), s.g.data(), s.N);
    // One reweighting stands for the linear start against which the NLS cost is measured.
    onceReweighted.setIterations(1);
    const CNLSFitter cnls(s.b.data(), s.g.data(), s.N);
    const CWLLSFitter cwlls(s.b.data(), s.g.data(), s.N);
    std::mt19937 engine(42);
    int improvedNls = 0, improvedCnls = 0, trials = 0;
    for (const Truth& t : truths())
    {
        for (int repeat = 0; repeat < 10; ++repeat, ++trials)
        {
            // The noise is S0 / 40 for each tensor, so the signal-to-noise ratio stays the same
            // although S0 differs. The shared engine moves on, so each repeat sees new noise.
            const std::vector<float> S = ricianOf(signalOf(s, t.D, t.S0), t.S0 / 40.0, engine);
            const Eigen::VectorXd start = onceReweighted.fit(S.data(), S[0]);
            const Eigen::VectorXd c = nls.fit(S.data(), S[0]);
            EXPECT_LE(signalCost(s, c, S), signalCost(s, start, S));
            // Adds 1 only for a strictly lower cost. The comparison above also accepts a fit that
            // never moved; the count, which must reach all 40 trials at the end, does not.
            improvedNls += signalCost(s, c, S) < signalCost(s, start, S);
            expectTensorNear(c, t, 0.25e-3, 0.05);

            const Eigen::VectorXd constrainedStart = cwlls.fit(S.data(), S[0]);
            const Eigen::VectorXd cc = cnls.fit(S.data(), S[0]);
            // The factor leaves room for rounding only.
            EXPECT_LE(signalCost(s, cc, S), signalCost(s, constrainedStart, S) * (1.0 + 1e-12));
            improvedCnls += signalCost(s, cc, S) < signalCost(s, constrainedStart, S);
            EXPECT_GE(smallestEigenvalue(cc), -1e-18);
            expectTensorNear(cc, t, 0.25e-3, 0.05);
            // Both minimise the same objective near the same point.
            EXPECT_LT((tensorOf(cc) - tensorOf(c)).norm(), 1e-7);
        }
    }
    // The linear starts are not minima of the signal objective.
    EXPECT_EQ(improvedNls, trials);
    EXPECT_EQ(improvedCnls, trials);
}

TEST(NonlinearEstimators, ExactStartIsReturnedByTheNewtonIteration)
{
    // A constant signal: the start (D = 0, ln S0 = ln 500) fits it exactly.
    const Scheme s = spiralScheme(1, 12, 1000.0f);
    const NLSFitter nls(s.b.data(), s.g.data(), s.N);
    const std::vector<float> S(s.N, 500.0f);
    const Eigen::VectorXd c = nls.fit(S.data(), S[0]);
    // With a zero residual the gradient vanishes at the start, so the iteration has to stop there.
    // The bound is twelve orders below a typical diffusivity of 1e-3.
    EXPECT_LT(c.head(6).norm(), 1e-15);
    EXPECT_NEAR(c[6], std::log(500.0), 1e-12);
    const Eigen::VectorXd sVector = nls.createSMatrix(S.data());
    EXPECT_NEAR(nls.calculateF_NLS(c, sVector), 0.0, 1e-18);
    // Rounding level of B^T (E r) with b = 1000 and E = 500.
    EXPECT_LT(nls.createGradientVectorNLS(c, sVector).norm(), 1e-5);
}

// The analytic gradient and Hessian agree with differences of F, and damping
// shortens the step.
TEST(NonlinearEstimators, NewtonPiecesAgreeWithDifferencesOfTheObjective)
{
    const Scheme s = spiralScheme(1, 20, 1000.0f);
    const NLSFitter nls(s.b.data(), s.g.data(), s.N);
    std::mt19937 engine(5);
    const std::vector<float> S = ricianOf(signalOf(s, truths()[2].D, 800.0), 20.0, engine);
    const Eigen::VectorXd sv = nls.createSMatrix(S.data());
    // The point is moved off the truth, with a tensor 10 percent too large and S0 at 780 instead
    // of 800. The residuals then exceed the noise, and the part of the Hessian that depends on
    // them is tested too.
    Eigen::VectorXd x = coefficientsOf(truths()[2].D * 1.1, std::log(780.0));
    const Eigen::VectorXd g = nls.createGradientVectorNLS(x, sv);
    const Eigen::MatrixXd H = nls.createHessianNLS(x, sv);
    for (int j = 0; j < 7; ++j)
    {
        // The steps follow the scale of the unknowns. A tensor coefficient is multiplied by b =
        // 1000 in the exponent, so 1e-8 shifts it by at most about 1e-5, while ln S0 enters
        // directly.
        const double h = j < 6 ? 1e-8 : 1e-6;
        Eigen::VectorXd up = x, down = x;
        up[j] += h;
        down[j] -= h;
        EXPECT_NEAR(g[j], (nls.calculateF_NLS(up, sv) - nls.calculateF_NLS(down, sv)) / (2 * h),
                    1e-5 * (1.0 + std::abs(g[j])));
        // Central differences of the gradient along coefficient j approximate column j of the
        // Hessian.
        const Eigen::VectorXd column =
            (nls.createGradientVectorNLS(up, sv) - nls.createGradientVectorNLS(down, sv)) / (2 * h);
        EXPECT_LT((H.col(j) - column).norm(), 1e-5 * (1.0 + H.col(j).norm()));
    }
    double previous = std::numeric_limits<double>::infinity();
    for (double lambda : {1e-4, 1e-2, 1.0, 1e2})
    {
        // Solving the damped matrix against the gradient gives the step for this lambda. The
        // lambdas rise, so each step must be strictly shorter than the one before; the first is
        // compared with infinity.
        const Eigen::VectorXd step = nls.createHessianMFN(x, lambda, sv).partialPivLu().solve(g);
        // Tensor entries and ln S0 have different units, and a plain norm would see little but ln
        // S0. Scaling each entry by the root of its Hessian diagonal makes them comparable.
        const Eigen::VectorXd scaled = H.diagonal().cwiseAbs().cwiseSqrt().asDiagonal() * step;
        EXPECT_LT(scaled.norm(), previous);
        previous = scaled.norm();
    }
}

// An unconstrained minimum that is already positive definite is also the constrained one, so the
// fitter can return its start. The comparison is exact because a detour through a Cholesky factor
// could change the last bits.
TEST(ConstrainedEstimators, PositiveDefiniteStartsAreReturnedBitForBit)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    const CLLSFitter clls(s.b.data(), s.g.data(), s.N);
    const CWLLSFitter cwlls(s.b.data(), s.g.data(), s.N);
    const LLSFitter lls(s.b.data(), s.g.data(), s.N);
    const IWLLSFitter iwlls(s.b.data(), s.g.data(), s.N);
    std::mt19937 engine(9);
    for (const Truth& t : truths())
    {
        const std::vector<float> S = ricianOf(signalOf(s, t.D, t.S0), t.S0 / 50.0, engine);
        const Eigen::VectorXd linear = lls.fit(S.data(), S[0]);
        // The exact comparison holds only for positive definite starts, so a noise draw that broke
        // this would end the test here.
        ASSERT_TRUE(clls.isPD(linear));
        EXPECT_EQ(clls.fit(S.data(), S[0]), linear);
        const Eigen::VectorXd weighted = iwlls.fit(S.data(), S[0]);
        ASSERT_TRUE(cwlls.isPD(weighted));
        EXPECT_EQ(cwlls.fit(S.data(), S[0]), weighted);
    }
}

// An indefinite start is repaired: the constrained fit is positive
// semi-definite and no worse on its objective than the start's repair or the
// start with its negative eigenvalue clipped to 0.
TEST(ConstrainedEstimators, IndefiniteStartsGivePositiveSemiDefiniteMinima)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    const CLLSFitter clls(s.b.data(), s.g.data(), s.N);
    const CWLLSFitter cwlls(s.b.data(), s.g.data(), s.N);
    const CNLSFitter cnls(s.b.data(), s.g.data(), s.N);
    const LLSFitter lls(s.b.data(), s.g.data(), s.N);
    const Truth t = indefinite();
    const std::vector<float> S = signalOf(s, t.D, t.S0);
    const Eigen::VectorXd start = lls.fit(S.data(), S[0]);
    ASSERT_FALSE(clls.isPD(start));

    // Clipping turns eigenvalues near (1.6, 0.4, -0.25)e-3 into (1.6, 0.4, 0)e-3 and keeps the
    // axes. The result is feasible but not optimal, since the other coefficients are not refitted.
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(tensorOf(start));
    const Eigen::Matrix3d clipped =
        eigen.eigenvectors() * eigen.eigenvalues().cwiseMax(0.0).asDiagonal() * eigen.eigenvectors().transpose();
    const Eigen::VectorXd clippedStart = coefficientsOf(clipped, start[6]);
    const Eigen::VectorXd repaired = clls.getTensorCoeffFromCholesky(clls.getModifiedCholeskyDecomposition(start));

    const Eigen::VectorXd c = clls.fit(S.data(), S[0]);
    // Rounding in eigenvalues near 1e-3 is about 2e-19, so this bound accepts a computed zero but
    // no real negative value.
    EXPECT_GE(smallestEigenvalue(c), -1e-18);
    // The repaired and the clipped tensor both lie in the feasible set, so a minimum over that set
    // cannot cost more than either.
    EXPECT_LE(logLinearCost(s, c, S), logLinearCost(s, repaired, S));
    EXPECT_LE(logLinearCost(s, c, S), logLinearCost(s, clippedStart, S));

    const Eigen::VectorXd cw = cwlls.fit(S.data(), S[0]);
    EXPECT_GE(smallestEigenvalue(cw), -1e-18);
    // A zero tensor would pass the eigenvalue check as well, so the first coefficient must also be
    // clearly positive.
    EXPECT_GT(cw[0], 1e-4);

    const Eigen::VectorXd cn = cnls.fit(S.data(), S[0]);
    EXPECT_GE(smallestEigenvalue(cn), -1e-18);
    EXPECT_LE(signalCost(s, cn, S), signalCost(s, cw, S));
    EXPECT_LE(signalCost(s, cn, S), signalCost(s, coefficientsOf(clipped, std::log(t.S0)), S));
}

// Weighting by the predicted signal makes the weighted fit blind to the
// signal's scale: scaling every sample by a gives the same tensor and
// ln S0 + ln a. Weights from the predicted logarithm would not.
TEST(ConstrainedEstimators, WeightedFitDependsOnTheSignalScaleOnlyThroughLnS0)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    const CWLLSFitter cwlls(s.b.data(), s.g.data(), s.N);
    const Truth t = indefinite();
    std::mt19937 engine(77);
    const std::vector<float> S = ricianOf(signalOf(s, t.D, t.S0), 5.0, engine);
    std::vector<float> scaled(S.size());
    for (std::size_t i = 0; i < S.size(); ++i)
        scaled[i] = S[i] * 8.0f; // exact in binary floating point
    const Eigen::VectorXd c = cwlls.fit(S.data(), S[0]);
    const Eigen::VectorXd cs = cwlls.fit(scaled.data(), scaled[0]);
    // Guards the premise: if the weighted linear fit were positive definite, cwlls would return it
    // unchanged and the constrained minimisation would not be tested.
    ASSERT_FALSE(cwlls.isPD(IWLLSFitter(s.b.data(), s.g.data(), s.N).fit(S.data(), S[0])));
    // The fit ends on the cone's boundary, where the parametrisation converges
    // slowly: the two agree to about 1e-6 of the tensor. Weights taken from
    // the predicted logarithm would move the tensor by some 1e-6 mm^2/s and
    // ln S0 by some 1e-4.
    EXPECT_LT((tensorOf(c) - tensorOf(cs)).norm(), 1e-7);
    // Since ln(8 S) = ln S + ln 8, the whole change of scale, about 2.079, must land in the last
    // coefficient.
    EXPECT_NEAR(cs[6] - c[6], std::log(8.0), 2e-5);
}

// Every constrained tensor is positive semi-definite, whatever the signal.
TEST(ConstrainedEstimators, EveryResultIsPositiveSemiDefinite)
{
    const Scheme s = spiralScheme(1, 20, 1000.0f);
    const CLLSFitter clls(s.b.data(), s.g.data(), s.N);
    const CWLLSFitter cwlls(s.b.data(), s.g.data(), s.N);
    const CNLSFitter cnls(s.b.data(), s.g.data(), s.N);
    std::mt19937 engine(1234);
    std::uniform_real_distribution<double> uniform(0.0, 2000.0);
    for (int trial = 0; trial < 40; ++trial)
    {
        std::vector<float> S(s.N);
        // The samples are unrelated to any tensor. Flooring can give an exact 0, so the handling
        // of zero samples may be met too, while the 1000 set below keeps S0 away from the zero-S0
        // case.
        for (float& value : S)
            value = static_cast<float>(std::floor(uniform(engine)));
        S[0] = 1000.0f;
        for (const FitterBase* fitter : std::initializer_list<const FitterBase*>{&clls, &cwlls, &cnls})
        {
            const Eigen::VectorXd c = fitter->fit(S.data(), S[0]);
            ASSERT_TRUE(c.allFinite()) << trial;
            // These tensors can have any size, so the tolerance is relative to the tensor's norm.
            EXPECT_GE(smallestEigenvalue(c), -1e-15 * tensorOf(c).norm()) << trial;
        }
    }
}

TEST(ConstrainedEstimators, MatrixBuiltEstimatorMatchesTheDirectOne)
{
    const Scheme s = spiralScheme(1, 20, 1000.0f);
    const CLLSFitter direct(s.b.data(), s.g.data(), s.N);
    Eigen::MatrixXd B = direct.getBMatrix();
    const CLLSFitter fromMatrix(B);
    // This estimator was given no count, so the number of measures can only come from the matrix.
    EXPECT_EQ(fromMatrix.getNumDiffusionMeasures(), s.N);
    // An indefinite tensor sends both estimators through the constrained minimisation, so the
    // exact match below covers more than the linear solve.
    const Truth t = indefinite();
    const std::vector<float> S = signalOf(s, t.D, t.S0);
    EXPECT_EQ(fromMatrix.fit(S.data(), S[0]), direct.fit(S.data(), S[0]));
}
