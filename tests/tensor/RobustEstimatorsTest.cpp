#include "NonlinearTestFixtures.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CNLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CRESTOREFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/NLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/RESTOREFitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>

using namespace nonlinear_test;

namespace
{
const Eigen::Matrix3d kTensor = rotatedTensor(1.6e-3, 0.45e-3, 0.3e-3, 0.5, -0.4, 0.8);
constexpr double kS0 = 1200.0;

// Noise of at most `amplitude` per sample, deterministic.
std::vector<float> boundedNoisy(const std::vector<float>& clean, double amplitude, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<float> S(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i)
        S[i] = static_cast<float>(clean[i] + uniform(engine));
    return S;
}

template <class Fitter>
std::string sigmaOutput(Fitter& fitter, const felnDiffAcquisition& acquisition, bool mask, std::string* err)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    if constexpr (std::is_same_v<Fitter, CRESTOREFitter>)
        fitter.setSigma(acquisition, mask);
    else
        fitter.setSigma(acquisition);
    *err = testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
}
} // namespace

// Rician noise of level sigma gives a Rayleigh background of standard
// deviation 0.655 sigma: the estimate comes back within 5 %.
TEST(RobustEstimators, NoiseLevelOfARayleighBackground)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    for (double sigma : {2.0, 3.0})
    {
        SCOPED_TRACE(sigma);
        std::mt19937 engine(static_cast<unsigned>(sigma * 100));
        const auto acquisition = backgroundAcquisition(s, 32, 32, 2, sigma, 900, engine);
        RESTOREFitter restore(s.b.data(), s.g.data(), s.N);
        CRESTOREFitter crestore(s.b.data(), s.g.data(), s.N);
        std::string err;
        const std::string out = sigmaOutput(restore, *acquisition, false, &err);
        EXPECT_EQ(err, "");
        EXPECT_NEAR(restore.getSigma(), sigma, 0.05 * sigma);
        EXPECT_EQ(out.rfind("hist_threshold ", 0), 0u) << out;
        EXPECT_NE(out.find("\nRESTOREFitter::setSigma \nsigma "), std::string::npos) << out;
        // Without a mask the constrained form takes the same background.
        const std::string crestoreOut = sigmaOutput(crestore, *acquisition, true, &err);
        EXPECT_EQ(err, "");
        EXPECT_EQ(crestore.getSigma(), restore.getSigma());
        EXPECT_NE(crestoreOut.find("CRESTOREFitter::setSigma \nsigma "), std::string::npos);
    }
}

// A last volume with b > 0 and direction (0, 0, 0) (a trace image) takes no
// part in the noise estimate; with a direction it does.
TEST(RobustEstimators, TraceVolumeIsLeftOutOfTheNoiseLevel)
{
    Scheme s = spiralScheme(1, 12, 1000.0f);
    s.add(1000.0f, Eigen::Vector3d::Zero());
    float sigmas[2][2];
    for (int withDirection = 0; withDirection < 2; ++withDirection)
    {
        Scheme scheme = s;
        if (withDirection)
            scheme.g[3 * (scheme.N - 1)] = 1.0f;
        for (int overwrite = 0; overwrite < 2; ++overwrite)
        {
            std::mt19937 engine(4);
            const auto acquisition = backgroundAcquisition(scheme, 32, 32, 2, 3.0, 900, engine);
            if (overwrite)
            {
                unsigned char* last = acquisition->getImageBuffer(static_cast<uint16_t>(scheme.N - 1));
                const uint16_t value = 7;
                for (std::size_t k = 0; k < 32 * 32 * 2; ++k)
                    std::memcpy(last + 2 * k, &value, 2);
            }
            RESTOREFitter restore(scheme.b.data(), scheme.g.data(), scheme.N);
            std::string err;
            sigmaOutput(restore, *acquisition, false, &err);
            sigmas[withDirection][overwrite] = restore.getSigma();
        }
    }
    EXPECT_EQ(sigmas[0][0], sigmas[0][1]);
    EXPECT_NE(sigmas[1][0], sigmas[1][1]);
    EXPECT_NEAR(sigmas[0][0], 3.0f, 0.15f);
}

TEST(RobustEstimators, HistogramThresholdTable)
{
    const Scheme s = spiralScheme(1, 6, 1000.0f);
    const RESTOREFitter restore(s.b.data(), s.g.data(), s.N);
    const struct
    {
        std::vector<unsigned> bins;
        unsigned short t;
    } cases[] = {
        {{}, 0},
        {{7}, 0},
        {{5, 5, 1}, 0},       // bin 0 not above bin 1
        {{3, 9, 1}, 0},
        {{9, 5, 2, 4, 8}, 2}, // first descent ends at bin 2
        {{9, 5, 5, 1}, 1},
        {{9, 5, 3, 1}, 0},    // falls to the last bin
    };
    for (const auto& c : cases)
        EXPECT_EQ(restore.histogramThreshold(c.bins), c.t);
}

TEST(RobustEstimators, MedianWeightsAndResidualOrder)
{
    const Scheme s = spiralScheme(1, 6, 1000.0f);
    const RESTOREFitter restore(s.b.data(), s.g.data(), s.N);
    EXPECT_EQ(restore.median((Eigen::VectorXd(4) << 4, 1, 3, 2).finished()), 2.5);
    EXPECT_EQ(restore.median((Eigen::VectorXd(3) << 5, 1, 3).finished()), 3.0);
    Eigen::VectorXd r(4);
    r << 0.5, 0.2, 0.5, 0.1;
    EXPECT_EQ(restore.sortResiduals(r), (std::vector<int32_t>{3, 1, 2, 0}));

    const Eigen::VectorXd equal = Eigen::VectorXd::Constant(9, 3.5);
    const Eigen::VectorXd w = restore.weightingFunctionGMM(equal);
    for (Eigen::Index i = 0; i < w.size(); ++i)
        EXPECT_DOUBLE_EQ(w[i], 1.0);
    std::mt19937 engine(3);
    std::exponential_distribution<double> residual(0.1);
    Eigen::VectorXd random(31);
    for (Eigen::Index i = 0; i < random.size(); ++i)
        random[i] = residual(engine);
    const Eigen::VectorXd wr = restore.weightingFunctionGMM(random);
    EXPECT_NEAR(wr.mean(), 1.0, 1e-14);
    // Larger residuals weigh less.
    for (Eigen::Index i = 0; i < random.size(); ++i)
        for (Eigen::Index j = 0; j < random.size(); ++j)
            if (random[i] < random[j])
            {
                EXPECT_GT(wr[i], wr[j]);
            }
}

// One diffusion-weighted measure corrupted far beyond 3 sigma: it is rejected
// and the result is the plain non-linear fit of the other measures.
TEST(RobustEstimators, RestoreRejectsOneCorruptedMeasureAndRefitsTheInliers)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    std::mt19937 engine(17);
    const auto acquisition = backgroundAcquisition(s, 32, 32, 2, 3.0, 900, engine);
    RESTOREFitter restore(s.b.data(), s.g.data(), s.N);
    std::string err;
    sigmaOutput(restore, *acquisition, false, &err);
    const float sigma = restore.getSigma();
    ASSERT_GT(sigma, 2.5f);

    for (unsigned corrupted : {5u, 17u, 30u})
    {
        SCOPED_TRACE(corrupted);
        std::vector<float> S = boundedNoisy(signalOf(s, kTensor, kS0), sigma, corrupted);
        S[corrupted] *= 0.4f;
        const Scheme inlierScheme = s.without(corrupted);
        std::vector<float> inliers = S;
        inliers.erase(inliers.begin() + corrupted);
        const NLSFitter reference(inlierScheme.b.data(), inlierScheme.g.data(), inlierScheme.N);
        const Eigen::VectorXd expected = reference.fit(inliers.data(), inliers[0]);
        const NLSFitter allMeasures(s.b.data(), s.g.data(), s.N);
        const Eigen::VectorXd unrobust = allMeasures.fit(S.data(), S[0]);
        ASSERT_GT((tensorOf(unrobust) - tensorOf(expected)).norm(), 1e-3 * tensorOf(expected).norm());

        testing::internal::CaptureStdout();
        const Eigen::VectorXd c = restore.fit(S.data(), S[0]);
        const Eigen::VectorXd labelled = restore.fit(S.data(), S[0], 4.0f, 7.0f);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("too many outliers"), std::string::npos) << out;
        EXPECT_LT((tensorOf(c) - tensorOf(expected)).norm(), 1e-5 * tensorOf(expected).norm());
        EXPECT_NEAR(c[6], expected[6], 1e-5);
        EXPECT_EQ(c, labelled);
    }
}

// Without outliers the first constant-weight fit is the answer: the plain
// non-linear fit of all measures.
TEST(RobustEstimators, RestoreWithoutOutliersIsTheNonLinearFit)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    std::mt19937 engine(23);
    const auto acquisition = backgroundAcquisition(s, 32, 32, 2, 3.0, 900, engine);
    RESTOREFitter restore(s.b.data(), s.g.data(), s.N);
    std::string err;
    sigmaOutput(restore, *acquisition, false, &err);
    const std::vector<float> S = boundedNoisy(signalOf(s, kTensor, kS0), restore.getSigma(), 99);
    const Eigen::VectorXd expected = NLSFitter(s.b.data(), s.g.data(), s.N).fit(S.data(), S[0]);
    testing::internal::CaptureStdout();
    const Eigen::VectorXd c = restore.fit(S.data(), S[0]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_LT((tensorOf(c) - tensorOf(expected)).norm(), 1e-5 * tensorOf(expected).norm());
    EXPECT_EQ(restore.fit(S.data(), 0.0f), Eigen::VectorXd::Zero(7));
}

// Most measures corrupted: fewer than seven inliers remain, and the final fit
// is on the seven measures of smallest residual, which RESTORE then
// reproduces exactly (seven measures, seven coefficients).
TEST(RobustEstimators, TooManyOutliersRefitsTheSevenSmallestResiduals)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    std::mt19937 engine(17);
    const auto acquisition = backgroundAcquisition(s, 32, 32, 2, 3.0, 900, engine);
    RESTOREFitter restore(s.b.data(), s.g.data(), s.N);
    CRESTOREFitter crestore(s.b.data(), s.g.data(), s.N);
    std::string err;
    sigmaOutput(restore, *acquisition, false, &err);
    sigmaOutput(crestore, *acquisition, true, &err);

    std::vector<float> S = signalOf(s, kTensor, kS0);
    std::uniform_real_distribution<double> factor(0.3, 3.0);
    for (unsigned i = 1; i < s.N; ++i)
        S[i] *= static_cast<float>(factor(engine));
    Eigen::VectorXd sv(s.N);
    for (unsigned i = 0; i < s.N; ++i)
        sv[i] = S[i];

    testing::internal::CaptureStdout();
    const Eigen::VectorXd c = restore.fit(S.data(), S[0], 3.0f, 4.0f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(3, 4)RESTOREFitter::fit ->> too many outliers! "), std::string::npos) << out;
    const Eigen::ArrayXd residual = (sv.array() - (restore.getBMatrix() * c).array().exp()).abs();
    EXPECT_EQ((residual < 1e-6 * kS0).count(), 7) << residual.transpose();

    // The tensor field's form: counted and told once in the summary line.
    testing::internal::CaptureStdout();
    const Eigen::VectorXd cc = crestore.fit(S.data(), S[0]);
    const std::string constrainedOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(constrainedOut, "");
    EXPECT_NE(crestore.summary().find(", 1 with too many outliers"), std::string::npos) << crestore.summary();
    EXPECT_GE(smallestEigenvalue(cc), -1e-18);
}

// A series without background voxels gives sigma 0: one warning, and the fits
// are the non-robust ones instead of rejecting every measure.
TEST(RobustEstimators, ZeroNoiseLevelWarnsOnceAndFallsBackToTheNonRobustFit)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    std::mt19937 engine(1);
    // Background all 0 and an object without noise: no background peak
    // (threshold 0) and fit residuals of 0.
    const auto acquisition = backgroundAcquisition(s, 8, 8, 1, 0.0, 900, engine);
    RESTOREFitter restore(s.b.data(), s.g.data(), s.N);
    CRESTOREFitter crestore(s.b.data(), s.g.data(), s.N);
    std::string err;
    const std::string out = sigmaOutput(restore, *acquisition, false, &err);
    EXPECT_FALSE(restore.getSigma() > 0.0f);
    EXPECT_EQ(out.rfind("hist_threshold 0\n", 0), 0u) << out;
    EXPECT_NE(err.find("RESTOREFitter::setSigma -> The noise level is "), std::string::npos) << err;
    EXPECT_NE(err.find("fitting without outlier rejection!\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    sigmaOutput(crestore, *acquisition, true, &err);
    EXPECT_NE(err.find("CRESTOREFitter::setSigma -> The noise level is "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

    std::vector<float> S = boundedNoisy(signalOf(s, kTensor, kS0), 3.0, 5);
    S[9] *= 0.4f;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const Eigen::VectorXd c = restore.fit(S.data(), S[0]);
    const Eigen::VectorXd cc = crestore.fit(S.data(), S[0]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const Eigen::VectorXd expected = NLSFitter(s.b.data(), s.g.data(), s.N).fit(S.data(), S[0]);
    ASSERT_TRUE(c.allFinite());
    EXPECT_LT((tensorOf(c) - tensorOf(expected)).norm(), 1e-5 * tensorOf(expected).norm());
    EXPECT_LT((tensorOf(cc) - tensorOf(expected)).norm(), 1e-5 * tensorOf(expected).norm());
}

TEST(RobustEstimators, ConstrainedRestoreRejectsOneCorruptedMeasureAndStaysPositive)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    std::mt19937 engine(29);
    const auto acquisition = backgroundAcquisition(s, 32, 32, 2, 3.0, 900, engine);
    CRESTOREFitter crestore(s.b.data(), s.g.data(), s.N);
    std::string err;
    sigmaOutput(crestore, *acquisition, true, &err);
    const float sigma = crestore.getSigma();
    ASSERT_GT(sigma, 2.5f);

    for (unsigned corrupted : {3u, 22u})
    {
        SCOPED_TRACE(corrupted);
        std::vector<float> S = boundedNoisy(signalOf(s, kTensor, kS0), sigma, 100 + corrupted);
        S[corrupted] *= 2.5f;
        const Scheme inlierScheme = s.without(corrupted);
        std::vector<float> inliers = S;
        inliers.erase(inliers.begin() + corrupted);
        const Eigen::VectorXd expected =
            CNLSFitter(inlierScheme.b.data(), inlierScheme.g.data(), inlierScheme.N).fit(inliers.data(), inliers[0]);
        testing::internal::CaptureStdout();
        const Eigen::VectorXd c = crestore.fit(S.data(), S[0]);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "");
        EXPECT_LT((tensorOf(c) - tensorOf(expected)).norm(), 1e-5 * tensorOf(expected).norm());
        EXPECT_NEAR(c[6], expected[6], 1e-5);
        EXPECT_GE(smallestEigenvalue(c), 0.0);
    }

    // Measure 0 corrupted: counted (told in the summary, not per voxel),
    // kept, and the fit stays positive.
    std::vector<float> S = boundedNoisy(signalOf(s, kTensor, kS0), sigma, 7);
    S[0] *= 0.5f;
    EXPECT_EQ(crestore.summary().find("with measure 0 an outlier"), std::string::npos) << crestore.summary();
    testing::internal::CaptureStdout();
    const Eigen::VectorXd c = crestore.fit(S.data(), S[0]);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_NE(crestore.summary().find(", 1 with measure 0 an outlier"), std::string::npos) << crestore.summary();
    EXPECT_GE(smallestEigenvalue(c), -1e-18);
    EXPECT_EQ(crestore.fit(S.data(), 0.0f), Eigen::VectorXd::Zero(7));
}

// The noise level of a real scan: its background is Rician noise, whose
// Rayleigh peak lies at sigma, several histogram bins up (the histogram's
// first descent then ended at bin 0 and sigma came out ten times too small);
// and of a masked series, whose background is zeros and tells nothing, so
// the level comes from the tissue's fit residuals. Both within 20 %.
TEST(RobustEstimators, NoiseLevelOfARicianBackgroundAndOfAZeroBackgroundIsWithinTwentyPercent)
{
    const Scheme s = spiralScheme(1, 64, 1000.0f);
    struct Case
    {
        const char* name;
        double sigma;
        bool noisyBackground;
        bool fromBackground;
    };
    const Case cases[] = {{"Rician background, sigma 15", 15.0, true, true},
                          {"Rician background, sigma 6", 6.0, true, true},
                          {"zero background, sigma 15", 15.0, false, false},
                          {"zero background, sigma 25", 25.0, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto acquisition = headSeries(s, c.sigma, c.noisyBackground, 11);
        RESTOREFitter restore(s.b.data(), s.g.data(), s.N);
        CRESTOREFitter crestore(s.b.data(), s.g.data(), s.N);
        std::string err;
        const std::string out = sigmaOutput(restore, *acquisition, false, &err);
        EXPECT_NEAR(restore.getSigma(), c.sigma, 0.2 * c.sigma) << out;
        EXPECT_NE(out.find(c.fromBackground ? "background samples)" : "tissue voxels)"), std::string::npos) << out;
        EXPECT_EQ(err, "");
        sigmaOutput(crestore, *acquisition, true, &err);
        EXPECT_NEAR(crestore.getSigma(), c.sigma, 0.2 * c.sigma);
        std::cout << c.name << ": RESTORE sigma " << restore.getSigma() << ", CRESTORE sigma " << crestore.getSigma()
                  << std::endl;
    }
}

// A tensor field's robust fits write nothing per voxel: the estimator counts
// what it met and the field tells it in one line. With the right noise level
// only the few measures beyond 3 sigma of Rician noise are rejected.
TEST(RobustEstimators, TheFitsOfAFieldAreToldInOneSummaryLine)
{
    const Scheme s = spiralScheme(1, 64, 1000.0f);
    const auto acquisition = headSeries(s, 15.0, true, 5);
    CRESTOREFitter crestore(s.b.data(), s.g.data(), s.N);
    RESTOREFitter restore(s.b.data(), s.g.data(), s.N);
    std::string err;
    sigmaOutput(crestore, *acquisition, true, &err);
    sigmaOutput(restore, *acquisition, false, &err);
    const std::size_t voxels = 48 * 48 * 8;
    std::vector<float> S(s.N);
    unsigned fitted = 0;
    testing::internal::CaptureStdout();
    for (std::size_t k = 0; k < voxels; k += 23)
    {
        for (unsigned v = 0; v < s.N; ++v)
        {
            uint16_t value;
            std::memcpy(&value, acquisition->getImageBuffer(static_cast<uint16_t>(v)) + 2 * k, 2);
            S[v] = value;
        }
        if (S[0] < 300.0f)
            continue; // the background
        ++fitted;
        crestore.fit(S.data(), S[0]);
        restore.fit(S.data(), S[0]);
    }
    // A badly corrupted voxel: every diffusion-weighted measure far off.
    std::vector<float> wild = signalOf(s, kTensor, kS0);
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> factor(2.0, 3.0);
    for (unsigned i = 1; i < s.N; ++i)
        wild[i] *= static_cast<float>(factor(engine));
    crestore.fit(wild.data(), wild[0]);
    restore.fit(wild.data(), wild[0]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no line per voxel";
    ASSERT_GT(fitted, 100u);
    for (const std::string& line : {crestore.summary(), restore.summary()})
    {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_NE(line.find(std::to_string(fitted + 1) + " voxels fitted"), std::string::npos);
        EXPECT_NE(line.find(" with too many outliers"), std::string::npos);
        // Rician noise passes 3 sigma in 0.27 % of the measures: about 16 %
        // of 65-measure voxels have one; a noise level ten times too small
        // rejected measures in nearly all.
        const std::size_t at = line.find(" voxels fitted, ");
        ASSERT_NE(at, std::string::npos);
        const unsigned withOutliers = static_cast<unsigned>(std::stoul(line.substr(at + 16)));
        EXPECT_LT(withOutliers, fitted * 2 / 5);
    }
}

// The fits' counts come from every thread of the field's parallel loop (and
// may come from a thread outside OpenMP's teams): none is lost.
TEST(RobustEstimators, FitCountsFromManyThreadsAddUp)
{
    robust_fit::FitCounters counters;
    std::thread outside([&counters] {
        for (int i = 0; i < 1000; ++i)
            counters.count(robust_fit::FitCounters::TooManyOutliers);
    });
#pragma omp parallel for num_threads(8) schedule(dynamic, 7)
    for (int i = 0; i < 100000; ++i)
    {
        counters.count(robust_fit::FitCounters::Fits);
        if (i % 10 == 0)
            counters.count(robust_fit::FitCounters::WithOutliers);
    }
    outside.join();
    EXPECT_EQ(counters.total(robust_fit::FitCounters::Fits), 100000u);
    EXPECT_EQ(counters.total(robust_fit::FitCounters::WithOutliers), 10000u);
    EXPECT_EQ(counters.total(robust_fit::FitCounters::TooManyOutliers), 1000u);
    EXPECT_EQ(counters.total(robust_fit::FitCounters::LongSolverRuns), 0u);
    const std::string line = counters.summary("RESTOREFitter", 15.0f);
    EXPECT_NE(line.find("100000 voxels fitted, 10000 with outliers rejected, 1000 with too many outliers"),
              std::string::npos)
        << line;
}
