/*
 * Builds seven estimators for one scheme and fits the same synthetic voxels twice with each, in a
 * serial loop and then with eight threads calling the same object. The noise levels are set before
 * any fit, and the signals are only read in the loops. An estimator that kept working data of a
 * fit in shared members could then show up as a voxel whose coefficients differ.
 */
#include "NonlinearTestFixtures.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/BarmpoutisFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CNLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CRESTOREFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CWLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/NLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/RESTOREFitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

using namespace nonlinear_test;

// One estimator shared by eight threads gives every voxel the answer it gives
// on one thread, bit for bit.
TEST(EstimatorThreading, SharedEstimatorGivesSerialAnswersOnEightThreads)
{
    const Scheme s = spiralScheme(1, 30, 1000.0f);
    // One engine feeds the acquisition, the angles and the noise in turn, so an added draw changes
    // all the data after it.
    std::mt19937 engine(2026);
    const auto acquisition = backgroundAcquisition(s, 32, 32, 2, 3.0, 900, engine);

    std::vector<std::unique_ptr<FitterBase>> fitters;
    fitters.push_back(std::make_unique<NLSFitter>(s.b.data(), s.g.data(), s.N));
    fitters.push_back(std::make_unique<CLLSFitter>(s.b.data(), s.g.data(), s.N));
    fitters.push_back(std::make_unique<CWLLSFitter>(s.b.data(), s.g.data(), s.N));
    fitters.push_back(std::make_unique<CNLSFitter>(s.b.data(), s.g.data(), s.N));
    auto restore = std::make_unique<RESTOREFitter>(s.b.data(), s.g.data(), s.N);
    auto crestore = std::make_unique<CRESTOREFitter>(s.b.data(), s.g.data(), s.N);
    testing::internal::CaptureStdout();
    // The noise level is set through the concrete pointers, before std::move leaves them null.
    restore->setSigma(*acquisition);
    crestore->setSigma(*acquisition, true);
    testing::internal::GetCapturedStdout();
    fitters.push_back(std::move(restore));
    fitters.push_back(std::move(crestore));
    fitters.push_back(std::make_unique<BarmpoutisFitter>(s.b.data(), s.g.data(), s.N, 321.0f));

    // Voxels of several tensors, some with an outlier, one indefinite.
    const int voxels = 48;
    std::vector<std::vector<float>> signals;
    std::uniform_real_distribution<double> angle(-M_PI, M_PI);
    for (int v = 0; v < voxels; ++v)
    {
        // Every eighth voxel, six in all, gets a negative third eigenvalue, which a constrained
        // estimator cannot reproduce.
        const double l3 = v % 8 == 0 ? -0.2e-3 : 0.25e-3;
        const Eigen::Matrix3d D = rotatedTensor(1.6e-3, 0.5e-3, l3, angle(engine), angle(engine), angle(engine));
        std::vector<float> S = ricianOf(signalOf(s, D, 1000.0), 3.0, engine);
        // The index runs from 1 to 30, so the outlier hits a weighted sample and never S[0], which
        // is also passed as the reference signal. Voxel 33 has sample 4 reduced.
        if (v % 3 == 0)
            S[1 + v % 30] *= 0.3f;
        signals.push_back(S);
    }

    for (const auto& fitter : fitters)
    {
        // Both vectors get their full size here, so each thread writes just the element of its own
        // voxel and no lock is needed.
        std::vector<Eigen::VectorXd> serial(voxels), parallel(voxels);
        // Output is captured around both loops, as the capture is global to the process and must
        // not be started or ended inside the parallel loop.
        testing::internal::CaptureStdout();
        for (int v = 0; v < voxels; ++v)
            serial[v] = fitter->fit(signals[v].data(), signals[v][0]);
#pragma omp parallel for num_threads(8) schedule(dynamic, 1)
        for (int v = 0; v < voxels; ++v)
            parallel[v] = fitter->fit(signals[v].data(), signals[v][0]);
        testing::internal::GetCapturedStdout();
        for (int v = 0; v < voxels; ++v)
        {
            ASSERT_EQ(serial[v], parallel[v]) << typeid(*fitter).name() << " voxel " << v;
            // Two equal infinities would pass the comparison above, so finiteness is checked as
            // well.
            EXPECT_TRUE(serial[v].allFinite());
        }
    }
}
