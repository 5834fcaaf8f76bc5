/*
 * Checks how the TensorFitter facade turns an algorithm code into an estimator, a printed line or
 * a refusal. The facade prints while it is constructed, so the tests start the output captures
 * first, build the fitter, then read the captures back and compare them with getError() and
 * hasEstimator(). Fitters are fed either an acquisition made from a synthetic series or the plain
 * b-value and gradient arrays of a scheme, and the source matters for the robust codes. Where
 * fit() is called, the tests look at the result's size, its zeros or its equality with the
 * estimator's own answer, not at its accuracy.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/IWLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/WLLSFitter.h"

#include "tests/tensor/TensorSeries.h"

#include <gtest/gtest.h>

namespace
{
// 32 measures: two with b = 0, then 30 directions at b = 1000. Measure 0 is therefore a b = 0 one,
// which lets S[0] serve as the S0 argument of fit().
const tensortest::Scheme kScheme = tensortest::makeScheme(2, 30, 1000.0f);
}

TEST(TensorFitter, EveryCodePrintsOneLineWithItsShortName)
{
    const std::vector<std::pair<int, const char*>> names = {{1, "LLS"},  {2, "CLLS"},    {3, "WLLS"},     {4, "IWLLS"},
                                                            {5, "CWLLS"}, {6, "NLS"},     {7, "CNLS"},     {8, "RESTORE"},
                                                            {9, "CRESTORE"}, {10, "BARM"}};
    // Four voxels with the same tensor. The lambda leaves its S0 reference alone, so makeSeries's
    // preset of 1000 holds. The series is a temporary, which is fine because acquisition() copies
    // the volumes before it dies.
    const auto acquisition = tensortest::makeSeries(kScheme, 2, 2, 1, [](int, int, int, double&) {
                                 // The explicit Matrix3d evaluates the diagonal expression while
                                 // the temporary vector it refers to still exists; returning the
                                 // bare expression would leave it dangling.
                                 return Eigen::Matrix3d(Eigen::Vector3d(1.5e-3, 0.5e-3, 0.4e-3).asDiagonal());
                             }).acquisition();
    for (const auto& [code, name] : names)
    {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const TensorFitter fitter(acquisition.get(), TensorFitter::ALGORITHM(code));
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // The robust estimators go on to print their noise estimate; this
        // series has no background, so they also warn that they fit without
        // outlier rejection.
        const bool robust = code == TensorFitter::RESTORE || code == TensorFitter::CRESTORE;
        // rfind from position 0 can match only at index 0, so this is a "starts with" test that
        // tolerates the lines printed after the name.
        if (robust)
            EXPECT_EQ(out.rfind(std::string("felnTensorFitter -> ") + name + " Algorithm!\n", 0), 0u) << out;
        else
            EXPECT_EQ(out, std::string("felnTensorFitter -> ") + name + " Algorithm!\n");
        EXPECT_STREQ(TensorFitter::algorithmName(TensorFitter::ALGORITHM(code)), name);
        if (fitter.hasEstimator())
        {
            if (robust)
                EXPECT_NE(err.find("fitting without outlier rejection!"), std::string::npos) << err;
            else
                EXPECT_TRUE(err.empty()) << err;
            // A flat signal is enough here, since just the length of the answer is checked: 7, as
            // in tensortest::coefficients, six tensor elements and ln S0.
            const std::vector<float> S(kScheme.size(), 700.0f);
            EXPECT_EQ(fitter.fit(S.data(), 700.0f).size(), 7);
        }
        else
        {
            // An estimator this build lacks is refused with a reason, and the
            // fitter answers "no tensor".
            EXPECT_EQ(err, fitter.getError() + "\n");
            EXPECT_NE(fitter.getError().find("not available"), std::string::npos) << fitter.getError();
            const std::vector<float> S(kScheme.size(), 700.0f);
            // A tolerance of 0.0 demands exact zeros, not merely small coefficients.
            EXPECT_TRUE(fitter.fit(S.data(), 700.0f).isZero(0.0));
        }
    }
}

// The robust estimators take their noise level from the acquisition's
// background; from plain arrays they are refused, saying why.
TEST(TensorFitter, RobustCodesFromPlainArraysAreRefusedWithTheReason)
{
    for (const auto code : {TensorFitter::RESTORE, TensorFitter::CRESTORE})
    {
        SCOPED_TRACE(TensorFitter::algorithmName(code));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const TensorFitter fitter(kScheme.bValues.data(), kScheme.gradients.data(), kScheme.size(), code);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fitter.hasEstimator());
        EXPECT_EQ(fitter.getError(), std::string("felnTensorFitter -> The ") + TensorFitter::algorithmName(code) +
                                         " estimator estimates the noise level from the acquisition's voxels: it "
                                         "needs the acquisition!");
        EXPECT_EQ(err, fitter.getError() + "\n");
        // The user's words are the line without its location.
        EXPECT_EQ("felnTensorFitter -> " + fitter.getErrorText(), fitter.getError());
    }
}

// The dynamic_casts check the concrete class behind each code, which the printed name alone would
// not prove.
TEST(TensorFitter, LinearCodesBuildTheirEstimators)
{
    testing::internal::CaptureStdout();
    const TensorFitter lls(kScheme.bValues.data(), kScheme.gradients.data(), kScheme.size(), TensorFitter::LLS);
    const TensorFitter wlls(kScheme.bValues.data(), kScheme.gradients.data(), kScheme.size(), TensorFitter::WLLS);
    const TensorFitter iwlls(kScheme.bValues.data(), kScheme.gradients.data(), kScheme.size(), TensorFitter::IWLLS);
    EXPECT_NE(dynamic_cast<const LLSFitter*>(lls.getEstimator()), nullptr);
    EXPECT_NE(dynamic_cast<const WLLSFitter*>(wlls.getEstimator()), nullptr);
    testing::internal::GetCapturedStdout();
    const auto* iterative = dynamic_cast<const IWLLSFitter*>(iwlls.getEstimator());
    // An assertion that ends the test, because the pointer is dereferenced below.
    ASSERT_NE(iterative, nullptr);
    EXPECT_EQ(iterative->getIterations(), 5) << "the facade's count, not the estimator's default 3";

    // The facade forwards to the estimator.
    std::mt19937 rng(3);
    // The rotation gives the tensor off-diagonal elements, so all six of its coefficients take
    // part in the comparison.
    const Eigen::Matrix3d D = tensortest::makeTensor(1.2e-3, 0.6e-3, 0.3e-3, tensortest::rotation(0.2, 0.4, 0.6));
    const std::vector<float> S = tensortest::toFloat(tensortest::addRicianNoise(tensortest::signal(kScheme, D, 800), 20, rng));
    // Exact equality is right: both sides run the same estimator object on the same input, so any
    // difference would come from the forwarding.
    EXPECT_EQ(iwlls.fit(S.data(), S[0]), iterative->fit(S.data(), S[0]));
}

// These codes lie outside the 1 to 10 that have names. Unlike a refused estimator, which reports
// its reason on stderr, they must leave both streams empty.
TEST(TensorFitter, CodesWithoutEstimatorPrintNothing)
{
    for (int code : {0, 11, 200})
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const TensorFitter fitter(kScheme.bValues.data(), kScheme.gradients.data(), kScheme.size(),
                                  TensorFitter::ALGORITHM(code));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << code;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << code;
        EXPECT_FALSE(fitter.hasEstimator()) << code;
    }
}

TEST(TensorFitter, RankDeficientSchemeIsRefusedWithItsReason)
{
    // Starts from a single b = 0 measure; with zero directions the loop that divides by their
    // number never runs.
    tensortest::Scheme coplanar = tensortest::makeScheme(1, 0, 0.0f);
    for (int i = 0; i < 12; ++i)
    {
        coplanar.bValues.push_back(1000.0f);
        // All directions lie in the plane y = 0, at angles from 0 to 2.75 rad, less than half a
        // turn, so no two are parallel or opposite. With y = 0 the Dyy, Dxy and Dyz columns of the
        // design matrix vanish, which leaves a rank of at most 4 for 7 unknowns. The 13 measures
        // exceed the unknowns, so their number cannot be the reason for the refusal.
        coplanar.gradients.insert(coplanar.gradients.end(), {float(std::cos(0.25 * i)), 0.0f, float(std::sin(0.25 * i))});
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const TensorFitter fitter(coplanar.bValues.data(), coplanar.gradients.data(), coplanar.size(), TensorFitter::LLS);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fitter.hasEstimator());
    EXPECT_NE(err.find("Rank-deficient design matrix"), std::string::npos) << err;
}
