/*
 * Keeps the plain log-linear estimate when it is positive definite and otherwise refits under a
 * constraint. fit() takes the estimate from m_start, which is built on the same measures or
 * matrix; only a rejected one goes through createSLogMatrix() and constraintFit(). That step lets
 * the minimiser vary Cholesky parameters, which linFunc() converts to coefficients at each
 * evaluation.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CLLSFitter.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LevmarData.h"

#include <cmath>


CLLSFitter::CLLSFitter(const float* bValues, const float* gradients, unsigned short N)
    : LSFitterBase(bValues, gradients, N), m_start(std::make_unique<LLSFitter>(bValues, gradients, N))
{
}

CLLSFitter::CLLSFitter(Eigen::MatrixXd& B) : LSFitterBase(B), m_start(std::make_unique<LLSFitter>(B)) {}

CLLSFitter::~CLLSFitter() = default;

Eigen::VectorXd CLLSFitter::createSLogMatrix(const float* S) const
{
    // Same logarithm as the linear estimators (a zero sample taken as 1); the
    // reference signal plays no part here, so any non-zero S0 will do.
    const unsigned short n = getNumDiffusionMeasures();
    Eigen::VectorXd y(n);
    logSignal(S, 1.0f, n, y.data(), nullptr);
    return y;
}

void CLLSFitter::linFunc(double* p, double* hx, int, int n, void* data)
{
    const auto* d = static_cast<const LevmarData*>(data);
    const Eigen::Matrix<double, 7, 1> c = tensor_cholesky::coefficients(p);
    Eigen::Map<Eigen::VectorXd> r(hx, n);
    r.noalias() = d->B * c;
    // The factor makes the sum of squares half that of the plain residuals; it scales the cost
    // without moving its minimum.
    r = (d->logSignal - r) * levmar_fit::kInverseSqrt2;
}

Eigen::VectorXd CLLSFitter::constraintFit(const Eigen::VectorXd& logSignal, const Eigen::VectorXd& p0) const
{
    LevmarData data;
    data.B = getBMatrix();
    data.logSignal = logSignal;
    // A copy, because the minimiser writes its result over the start values.
    Eigen::VectorXd p = p0.head(kCoefficientCount);
    feln::optimization::levenbergMarquardtDifference(linFunc, p.data(), kCoefficientCount,
                                                     static_cast<int>(logSignal.size()), levmar_fit::kConstrainedMaxIterations,
                                                     levmarOptions(), nullptr, &data);
    return getTensorCoeffFromCholesky(p);
}

Eigen::VectorXd CLLSFitter::fit(const float* S, float S0) const
{
    if (S0 == 0.0f)
        return Eigen::VectorXd::Zero(kCoefficientCount);
    const Eigen::VectorXd c = m_start->fit(S, S0);
    if (isPD(c))
        return c;
    // The rejected estimate is not positive definite, so the start comes from the modified
    // decomposition rather than the ordinary one.
    return constraintFit(createSLogMatrix(S), getModifiedCholeskyDecomposition(c));
}
