/*
 * Builds a TensorFitter for each non-linear algorithm code from one synthetic acquisition. The
 * table pairs each code with a predicate that inspects the concrete estimator through its base
 * pointer. For each entry the test checks the console output of the construction, then the
 * estimator, then a fit of one separate signal with a spoiled sample.
 */
#include "NonlinearTestFixtures.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/BarmpoutisFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CNLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CRESTOREFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CWLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/NLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/RESTOREFitter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace nonlinear_test;

// Each non-linear code builds its estimator through the facade, the robust
// ones with the acquisition's noise level, and every one fits a tensor
// through the two-argument call that the tensor field makes.
TEST(NonlinearFitterSelection, CodesBuildTheirEstimatorsAndFitThroughTheFacade)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    std::mt19937 engine(31);
    // The background noise of 3.0 is the level that the two robust estimators must report. The
    // fitted signal S is made separately, so these volumes matter only for the construction.
    const auto acquisition = backgroundAcquisition(s, 32, 32, 2, 3.0, 900, engine);
    const Eigen::Matrix3d D = rotatedTensor(1.5e-3, 0.5e-3, 0.3e-3, 0.4, 0.1, -0.7);
    std::vector<float> S = signalOf(s, D, 1000.0);
    // Halving one sample makes it an outlier, which the loose tolerance on the tensor at the end
    // has to absorb for the non-robust codes.
    S[12] *= 0.5f;

    const struct
    {
        TensorFitter::ALGORITHM code;
        std::function<bool(const FitterBase*)> isExpected;
    } cases[] = {
        {TensorFitter::CLLS, [](const FitterBase* f) { return dynamic_cast<const CLLSFitter*>(f) != nullptr; }},
        {TensorFitter::CWLLS,
         [](const FitterBase* f) {
             // The second cast rejects a CNLSFitter, which the first cast alone could let through.
             return dynamic_cast<const CWLLSFitter*>(f) != nullptr && dynamic_cast<const CNLSFitter*>(f) == nullptr;
         }},
        {TensorFitter::NLS, [](const FitterBase* f) { return dynamic_cast<const NLSFitter*>(f) != nullptr; }},
        {TensorFitter::CNLS, [](const FitterBase* f) { return dynamic_cast<const CNLSFitter*>(f) != nullptr; }},
        {TensorFitter::RESTORE,
         [](const FitterBase* f) {
             const auto* r = dynamic_cast<const RESTOREFitter*>(f);
             // The estimate comes from random background voxels, so 5 percent of 3.0 is allowed.
             return r && std::abs(r->getSigma() - 3.0f) < 0.15f;
         }},
        {TensorFitter::CRESTORE,
         [](const FitterBase* f) {
             const auto* r = dynamic_cast<const CRESTOREFitter*>(f);
             return r && std::abs(r->getSigma() - 3.0f) < 0.15f;
         }},
        {TensorFitter::BARM,
         [](const FitterBase* f) {
             const auto* b = dynamic_cast<const BarmpoutisFitter*>(f);
             return b && b->getNumOfPolynomials() == 321;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(TensorFitter::algorithmName(c.code));
        // The captures must surround the constructor, which prints the algorithm line. Googletest
        // allows one capture per stream at a time, so both are collected before the fit starts
        // another.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const TensorFitter fitter(acquisition.get(), c.code);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and lets more output follow.
        EXPECT_EQ(out.rfind(std::string("felnTensorFitter -> ") + TensorFitter::algorithmName(c.code) + " Algorithm!\n", 0),
                  0u);
        // Ends the test before the estimator pointer is used if none was built.
        ASSERT_TRUE(fitter.hasEstimator()) << fitter.getError();
        EXPECT_TRUE(c.isExpected(fitter.getEstimator()));
        // Whatever the fit prints is captured and dropped, to keep the test log readable.
        testing::internal::CaptureStdout();
        const Eigen::VectorXd coefficients = fitter.fit(S.data(), S[0]);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(coefficients.size(), 7);
        EXPECT_TRUE(coefficients.allFinite());
        EXPECT_LT((tensorOf(coefficients) - D).norm(), 0.3 * D.norm()) << coefficients.transpose();
    }
}
