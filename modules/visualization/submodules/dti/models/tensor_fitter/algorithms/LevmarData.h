#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/optimization/LevenbergMarquardt.h"

#include <Eigen/Core>

/// What one Levenberg-Marquardt run of the constrained and robust estimators
/// hands to its residual and Jacobian callbacks. Each estimator fills B and
/// the vectors its objective reads and leaves the others empty. Built per
/// voxel, owned by the fitting call.
struct LevmarData
{
    Eigen::MatrixXd B;          // M x 7 design matrix of the run
    Eigen::VectorXd weights;    // per-measure residual weights
    Eigen::VectorXd logSignal;  // ln of the samples (0 taken as 1)
    Eigen::VectorXd signal;     // the samples
};

namespace tensor_cholesky
{
/// getTensorCoeffFromCholesky on seven raw entries, without allocation, for
/// the objective functions that run it at every evaluation.
inline Eigen::Matrix<double, 7, 1> coefficients(const double* p)
{
    Eigen::Matrix<double, 7, 1> c;
    c[0] = p[0] * p[0];
    c[1] = p[1] * p[1] + p[3] * p[3];
    c[2] = p[2] * p[2] + p[4] * p[4] + p[5] * p[5];
    c[3] = p[0] * p[3];
    c[4] = p[0] * p[4];
    c[5] = p[3] * p[4] + p[1] * p[5];
    c[6] = p[6];
    return c;
}
} // namespace tensor_cholesky

namespace levmar_fit
{
/// 1 / sqrt(2): the constrained estimators' residuals are scaled by it, so
/// that the minimised sum is half the sum of squares.
constexpr double kInverseSqrt2 = 0.7071067811865476;
/// Iteration budget of one constrained estimator's Levenberg-Marquardt run.
constexpr int kConstrainedMaxIterations = 1000;
} // namespace levmar_fit

/// The options every constrained and robust estimator runs with: initial
/// damping 1e-3 max diag(J^T J), gradient and relative-step tolerances 1e-15,
/// squared-residual tolerance 1e-20, forward-difference step 1e-6.
inline feln::optimization::LevenbergMarquardtOptions levmarOptions()
{
    feln::optimization::LevenbergMarquardtOptions options;
    options.tau = 1e-3;
    options.gradientTolerance = 1e-15;
    options.stepTolerance = 1e-15;
    options.residualTolerance = 1e-20;
    options.differenceStep = 1e-6;
    return options;
}
