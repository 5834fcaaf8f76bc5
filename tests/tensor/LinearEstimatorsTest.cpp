/*
 * Checks the ordinary, weighted and iteratively reweighted least-squares tensor fits against dense
 * algebra, known tensors and edge-case samples. The fixture builds one acquisition scheme and one
 * fitter of each kind from it. A test makes a signal with one sample per measurement, passes it to
 * fit() together with its S0, and compares the seven coefficients that come back: six tensor
 * entries, then ln S0. The last test instead takes fit() as the reference for fitRun().
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/IWLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/WLLSFitter.h"

#include "tests/tensor/TensorTestSignals.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace
{

using tensortest::Scheme;

// The three fitters on one scheme, so that a difference between their answers comes from the
// estimator and not from the design.
struct Estimators
{
    explicit Estimators(const Scheme& s)
        : lls(s.bValues.data(), s.gradients.data(), s.size()), wlls(s.bValues.data(), s.gradients.data(), s.size()),
          iwlls(s.bValues.data(), s.gradients.data(), s.size())
    {
    }
    // The pointers refer to the members of this object, so the list must not outlive it; the names
    // only label failures.
    std::vector<std::pair<const char*, const FitterBase*>> all() const
    {
        return {{"LLS", &lls}, {"WLLS", &wlls}, {"IWLLS", &iwlls}};
    }
    LLSFitter lls;
    WLLSFitter wlls;
    IWLLSFitter iwlls;
};

// Independent reference: the weighted solution through dense Eigen algebra.
Eigen::VectorXd weightedReference(const Eigen::MatrixXd& B, const Eigen::VectorXd& w, const Eigen::VectorXd& y)
{
    const Eigen::MatrixXd W = w.asDiagonal();
    // The normal equations solved literally, with an explicit inverse and a full n x n weight
    // matrix. That is slow but plain, and enough for the small schemes here.
    return (B.transpose() * W * B).inverse() * B.transpose() * W * y;
}

Eigen::VectorXd logOf(const std::vector<float>& S)
{
    Eigen::VectorXd y(S.size());
    // ln 0 would be -infinity and ruin the reference, so a zero counts as 1 and gives 0. The
    // comparison holds for -0 too; a negative sample still gives NaN.
    for (size_t i = 0; i < S.size(); ++i)
        y[i] = std::log(S[i] == 0.0f ? 1.0 : double(S[i]));
    return y;
}

// Error of the tensor part alone. ln S0 is about 7 where tensor entries are about 1e-3, so
// including it would hide any tensor error. The truth must not be the zero tensor, whose norm
// would be the divisor.
double relativeError(const Eigen::VectorXd& fitted, const Eigen::VectorXd& truth)
{
    return (fitted.head<6>() - truth.head<6>()).norm() / truth.head<6>().norm();
}

class LinearEstimators : public ::testing::Test
{
protected:
    Scheme scheme = tensortest::makeScheme(5, 60, 1000.0f);
    // Must stay declared after scheme: members are initialised in declaration order, and this one
    // reads the scheme.
    Estimators estimators{scheme};
};

} // namespace

TEST_F(LinearEstimators, ZeroS0GivesSevenZeros)
{
    // The samples stay at 500 and only the S0 argument is zero, so it is the argument, not S[0],
    // that must lead to the zero answer.
    std::vector<float> S(scheme.size(), 500.0f);
    for (float s0 : {0.0f, -0.0f})
        for (const auto& [name, fitter] : estimators.all())
        {
            const Eigen::VectorXd c = fitter->fit(S.data(), s0);
            // The size is asserted first because isZero() is also true for an empty vector.
            ASSERT_EQ(c.size(), 7) << name;
            EXPECT_TRUE(c.isZero(0.0)) << name;
        }
}

TEST_F(LinearEstimators, ConstantSignalGivesZeroTensor)
{
    // Every log sample equals ln 812, about 6.70, which a zero tensor fits with no residual. The
    // weights therefore cannot matter and all three estimators must agree.
    const float s = 812.0f;
    const std::vector<float> S(scheme.size(), s);
    for (const auto& [name, fitter] : estimators.all())
    {
        const Eigen::VectorXd c = fitter->fit(S.data(), s);
        EXPECT_LT(c.head<6>().cwiseAbs().maxCoeff(), 1e-15) << name;
        EXPECT_NEAR(c[6], std::log(812.0), 1e-12) << name;
    }
}

TEST_F(LinearEstimators, ZeroSampleIsFittedAsOne)
{
    const Eigen::Matrix3d D = tensortest::makeTensor(1.7e-3, 0.4e-3, 0.3e-3, tensortest::rotation(0.3, 0.2, 0.1));
    std::vector<float> S = tensortest::toFloat(tensortest::signal(scheme, D, 1000.0));
    std::vector<float> withOne = S;
    S[17] = 0.0f;
    withOne[17] = 1.0f;
    // Exact equality: the zero has to be replaced before any arithmetic, not merely come close.
    // Sample 17 is not the S0 sample, so both calls receive the same S0.
    for (const auto& [name, fitter] : estimators.all())
        EXPECT_EQ(fitter->fit(S.data(), S[0]), fitter->fit(withOne.data(), withOne[0])) << name;

    // In WLLS the replaced sample also has weight 1 = 1^2.
    const Eigen::VectorXd w = Eigen::Map<const Eigen::VectorXf>(withOne.data(), withOne.size()).cast<double>().array().square();
    const Eigen::VectorXd expected = weightedReference(estimators.wlls.getBMatrix(), w, logOf(withOne));
    // isApprox() scales its tolerance by the smaller norm of the two vectors, here dominated by ln
    // S0 of about 6.9. The bound is thus near 7e-9 absolute, or roughly 1e-5 of a tensor entry of
    // 1e-3.
    EXPECT_TRUE(estimators.wlls.fit(S.data(), S[0]).isApprox(expected, 1e-9));
}

TEST_F(LinearEstimators, NegativeSampleMakesEveryCoefficientNaN)
{
    std::vector<float> S(scheme.size(), 300.0f);
    // The log of a negative number is NaN, and each coefficient depends on sums over all samples,
    // so one bad sample reaches all seven. S[0] stays positive to keep clear of the zero-S0
    // answer.
    S[9] = -4.0f;
    for (const auto& [name, fitter] : estimators.all())
        EXPECT_TRUE(fitter->fit(S.data(), S[0]).array().isNaN().all()) << name;
}

TEST_F(LinearEstimators, WeightedFitOfUnitSamplesEqualsOrdinaryFit)
{
    // All weights 1: the normal equations of both are the same; both give
    // the zero tensor with ln S0 = 0.
    const std::vector<float> S(scheme.size(), 1.0f);
    const Eigen::VectorXd lls = estimators.lls.fit(S.data(), 1.0f);
    const Eigen::VectorXd wlls = estimators.wlls.fit(S.data(), 1.0f);
    // Absolute bounds, since isApprox() is relative to the smaller norm and that is zero here.
    EXPECT_LT((wlls - lls).cwiseAbs().maxCoeff(), 1e-15);
    EXPECT_LT(wlls.cwiseAbs().maxCoeff(), 1e-15);
}

TEST_F(LinearEstimators, WeightedFitsMatchDenseReference)
{
    // Noisy signal, so that every estimator gives a different answer.
    std::mt19937 rng(7);
    const Eigen::Matrix3d D = tensortest::makeTensor(1.5e-3, 0.5e-3, 0.35e-3, tensortest::rotation(1.0, -0.4, 0.7));
    const std::vector<float> S = tensortest::toFloat(tensortest::addRicianNoise(tensortest::signal(scheme, D, 900.0), 40.0, rng));
    const Eigen::MatrixXd& B = estimators.lls.getBMatrix();
    const Eigen::VectorXd y = logOf(S);

    const Eigen::VectorXd lls = (B.transpose() * B).inverse() * B.transpose() * y;
    EXPECT_TRUE(estimators.lls.fit(S.data(), S[0]).isApprox(lls, 1e-9));

    const Eigen::VectorXd wSignal = Eigen::Map<const Eigen::VectorXf>(S.data(), S.size()).cast<double>().array().square();
    EXPECT_TRUE(estimators.wlls.fit(S.data(), S[0]).isApprox(weightedReference(B, wSignal, y), 1e-9));

    // IWLLS: the ordinary estimate reweighted with exp(2 B x), n times.
    for (unsigned short n : {0, 1, 3, 5})
    {
        // Each round takes its weights from the previous estimate but always solves for the same
        // measured logs y. A predicted log signal of 6 gets the weight exp(12), the square of the
        // predicted signal exp(6).
        Eigen::VectorXd x = lls;
        for (unsigned k = 0; k < n; ++k)
            x = weightedReference(B, (2.0 * (B * x).array()).exp().matrix(), y);
        // A separate fitter for each count: calling setIterations() on the shared one would spoil
        // the checks of its default.
        IWLLSFitter iwlls(scheme.bValues.data(), scheme.gradients.data(), scheme.size());
        iwlls.setIterations(n);
        EXPECT_TRUE(iwlls.fit(S.data(), S[0]).isApprox(x, 1e-9)) << n << " reweightings";
        if (n == 0)
        {
            // Without reweighting the starting estimate is the answer, so it must equal the
            // ordinary fit exactly, not just within a tolerance.
            EXPECT_EQ(iwlls.fit(S.data(), S[0]), estimators.lls.fit(S.data(), S[0]));
        }
        if (n == 3)
        {
            EXPECT_EQ(iwlls.fit(S.data(), S[0]), estimators.iwlls.fit(S.data(), S[0])) << "default is 3";
        }
    }
    EXPECT_EQ(estimators.iwlls.getIterations(), 3);
}

TEST_F(LinearEstimators, RecoverKnownTensorsWithoutNoise)
{
    // Orientations x FA from isotropic to 0.9, mean diffusivity of white matter.
    const std::vector<Eigen::Matrix3d> rotations = {Eigen::Matrix3d::Identity(), tensortest::rotation(M_PI / 2, 0, 0),
                                                    tensortest::rotation(0, M_PI / 2, 0), tensortest::rotation(0.7, 0.5, 1.3),
                                                    tensortest::rotation(-2.1, 1.1, 0.4)};
    for (const Eigen::Matrix3d& R : rotations)
        for (double fa : {0.0, 0.2, 0.5, 0.7, 0.9})
        {
            const Eigen::Vector3d l = tensortest::prolateEigenvalues(fa, 0.8e-3);
            // A little asymmetry around the principal axis.
            const Eigen::Matrix3d D = tensortest::makeTensor(l[0], l[1] * 1.1, l[2] * 0.9, R);
            const Eigen::VectorXd truth = tensortest::coefficients(D, 1200.0);
            const std::vector<float> S = tensortest::toFloat(tensortest::signal(scheme, D, 1200.0));
            for (const auto& [name, fitter] : estimators.all())
            {
                // The signal has no noise but is rounded to float, which shifts each log by up to
                // about 6e-8. That is why the bounds below are not at double precision.
                const Eigen::VectorXd c = fitter->fit(S.data(), S[0]);
                EXPECT_LT(relativeError(c, truth), 1e-5) << name << " FA " << fa;
                EXPECT_NEAR(c[6], truth[6], 1e-6) << name << " FA " << fa;
            }
        }
}

TEST_F(LinearEstimators, IterativeReweightingConvergesOnNoisySignals)
{
    // Rician noise at SNR 25 of the b0 signal: the reweighting reaches a fixed
    // point (successive changes shrink), and the weighted estimators are
    // closer to the truth than the ordinary one on average, as expected from
    // the heteroscedastic log-signal (Salvador 2005).
    std::mt19937 rng(2024);
    const Eigen::Matrix3d D = tensortest::makeTensor(1.7e-3, 0.3e-3, 0.2e-3, tensortest::rotation(0.4, 0.9, -0.3));
    const Eigen::VectorXd truth = tensortest::coefficients(D, 1000.0);
    const std::vector<double> clean = tensortest::signal(scheme, D, 1000.0);

    double errorLLS = 0, errorWLLS = 0, errorIWLLS = 0;
    const int trials = 300;
    for (int t = 0; t < trials; ++t)
    {
        const std::vector<float> S = tensortest::toFloat(tensortest::addRicianNoise(clean, 40.0, rng));
        std::vector<Eigen::VectorXd> iterates;
        for (unsigned short n = 0; n <= 8; ++n)
        {
            // Entry n of iterates is a complete fit with n reweightings, started afresh. The fit
            // is deterministic, so neighbouring entries differ by exactly one step.
            IWLLSFitter f(scheme.bValues.data(), scheme.gradients.data(), scheme.size());
            f.setIterations(n);
            iterates.push_back(f.fit(S.data(), S[0]));
        }
        const double firstStep = (iterates[1] - iterates[0]).head<6>().norm();
        const double lastStep = (iterates[8] - iterates[7]).head<6>().norm();
        // The added 1e-12 keeps the strict comparison passable when the first step is itself
        // almost zero and only rounding is left.
        EXPECT_LT(lastStep, 1e-3 * firstStep + 1e-12) << "trial " << t;

        // All three estimators see the same noisy signal in each trial, so the sums can be
        // compared directly; dividing by the number of trials matters only for the absolute bound
        // at the end.
        errorLLS += relativeError(estimators.lls.fit(S.data(), S[0]), truth);
        errorWLLS += relativeError(estimators.wlls.fit(S.data(), S[0]), truth);
        errorIWLLS += relativeError(estimators.iwlls.fit(S.data(), S[0]), truth);
    }
    EXPECT_LT(errorWLLS, errorLLS);
    EXPECT_LT(errorIWLLS, errorLLS);
    EXPECT_LT(errorIWLLS / trials, 0.1);
}

// Runs of voxels, fitted four at a time, give the bits of fit() voxel by
// voxel: noisy tensors at several noise levels, and among them voxels whose S0
// is 0 (no tensor), with a zero sample, a negative or a NaN sample (the slow
// log and exp paths and the refused Cholesky solve, whose answer is NaN),
// with signals across the float range, and with 0, 1 and 5 reweightings;
// run lengths around the group of four, the voxels spread with a stride
// longer than a voxel's signal.
TEST_F(LinearEstimators, IterativeReweightingOfARunGivesTheVoxelByVoxelBits)
{
    std::mt19937 rng(47);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const unsigned N = scheme.size(), stride = N + 3;
    // 103 = 25 * 4 + 3, so the run over all voxels ends in an incomplete group.
    const int voxels = 103;
    // The gaps between voxels keep the value -7: a fit that read past its signal would take the
    // log of a negative number and no longer match.
    std::vector<float> signals(size_t(stride) * voxels, -7.0f);
    for (int v = 0; v < voxels; ++v)
    {
        const Eigen::Matrix3d D = tensortest::makeTensor(
            (1.0 + unit(rng)) * 1e-3, (0.2 + 0.5 * unit(rng)) * 1e-3, (0.1 + 0.4 * unit(rng)) * 1e-3,
            tensortest::rotation(6.3 * unit(rng), 3.1 * unit(rng), 6.3 * unit(rng)));
        const double S0 = 100.0 + 3000.0 * unit(rng);
        const std::vector<double> S = tensortest::addRicianNoise(tensortest::signal(scheme, D, S0), S0 / (5.0 + 30.0 * unit(rng)), rng);
        float* out = signals.data() + size_t(v) * stride;
        for (unsigned k = 0; k < N; ++k)
            out[k] = float(std::round(S[k]));
        // 17 and 4 share no factor, so each special case moves through all positions in a group of
        // four: case 3 falls on voxels 3, 20, 37 and 54, which are positions 3, 0, 1 and 2.
        switch (v % 17)
        {
        case 3: out[0] = 0.0f; break;                                           // S0 = 0
        case 5: out[9] = 0.0f; break;                                           // a zero sample
        case 8: out[20] = -3.0f; break;                                         // negative
        case 11: out[33] = std::numeric_limits<float>::quiet_NaN(); break;      // NaN
        case 13:                                                                // across the float range
            // Even samples lie near 1e-30 and odd ones near 1e30. Sample 0 is even, so S0 is tiny
            // but not zero and the voxel is really fitted.
            for (unsigned k = 0; k < N; ++k)
                out[k] = float(std::pow(10.0, k % 2 ? 30.0 : -30.0) * (1.0 + unit(rng)));
            break;
        default: break;
        }
    }
    for (unsigned short iterations : {0, 1, 5})
    {
        IWLLSFitter fitter(scheme.bValues.data(), scheme.gradients.data(), scheme.size());
        fitter.setIterations(iterations);
        std::vector<double> expected(7 * size_t(voxels));
        for (int v = 0; v < voxels; ++v)
        {
            const float* S = signals.data() + size_t(v) * stride;
            // fitRun() is given no S0, so matching these values requires it to take the first
            // sample of each voxel, as done here.
            const Eigen::VectorXd c = fitter.fit(S, S[0]);
            std::copy(c.data(), c.data() + 7, expected.begin() + 7 * v);
        }
        int nonFinite = 0;
        for (double c : expected)
            nonFinite += !std::isfinite(c);
        // Guards the test itself: without any NaN voxel the comparison below would pass without
        // covering that path.
        EXPECT_GT(nonFinite, 0) << "the NaN voxels were meant to reach the refused solve";
        // A length that does not divide 103 leaves the last voxels out, for example 7 of them at
        // length 8; length 1 and the full run cover every voxel.
        for (int length : {1, 2, 3, 4, 5, 7, 8, 9, voxels})
            for (int first = 0; first + length <= voxels; first += length)
            {
                // Filled with 99 so that a coefficient the run never writes shows up as a
                // difference.
                std::vector<double> run(7 * size_t(length), 99.0);
                fitter.fitRun(signals.data() + size_t(first) * stride, stride, length, run.data());
                // Bytes are compared because NaN never equals NaN, while 0 and -0 do compare equal
                // although their bits differ.
                ASSERT_EQ(std::memcmp(run.data(), expected.data() + 7 * first, run.size() * sizeof(double)), 0)
                    << iterations << " reweightings, run of " << length << " from voxel " << first;
            }
    }
}
