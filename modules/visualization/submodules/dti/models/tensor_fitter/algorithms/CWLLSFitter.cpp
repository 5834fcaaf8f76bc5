#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CWLLSFitter.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LevmarData.h"

#include <cmath>


CWLLSFitter::CWLLSFitter(const float* bValues, const float* gradients, unsigned short N)
    : LSFitterBase(bValues, gradients, N), m_start(std::make_unique<IWLLSFitter>(bValues, gradients, N))
{
}

CWLLSFitter::~CWLLSFitter() = default;

Eigen::VectorXd CWLLSFitter::createSLogMatrix(const float* S) const
{
    // Same logarithm as the linear estimators (a zero sample taken as 1); the
    // reference signal plays no part here, so any non-zero S0 will do.
    const unsigned short n = getNumDiffusionMeasures();
    Eigen::VectorXd y(n);
    logSignal(S, 1.0f, n, y.data(), nullptr);
    return y;
}

void CWLLSFitter::weightedLinFunc(double* p, double* hx, int, int n, void* data)
{
    const auto* d = static_cast<const LevmarData*>(data);
    const Eigen::Matrix<double, 7, 1> c = tensor_cholesky::coefficients(p);
    Eigen::Map<Eigen::VectorXd> r(hx, n);
    r.noalias() = d->B * c;
    r = (d->weights.array() * (d->logSignal - r).array() * levmar_fit::kInverseSqrt2).matrix();
}

Eigen::VectorXd CWLLSFitter::constraintFit(const Eigen::VectorXd& logSignal, const Eigen::VectorXd& weights,
                                           const Eigen::VectorXd& p0) const
{
    LevmarData data;
    data.B = getBMatrix();
    data.weights = weights;
    data.logSignal = logSignal;
    Eigen::VectorXd p = p0.head(kCoefficientCount);
    feln::optimization::levenbergMarquardtDifference(weightedLinFunc, p.data(), kCoefficientCount,
                                                     static_cast<int>(logSignal.size()), levmar_fit::kConstrainedMaxIterations,
                                                     levmarOptions(), nullptr, &data);
    return getTensorCoeffFromCholesky(p);
}

Eigen::VectorXd CWLLSFitter::fit(const float* S, float S0) const
{
    if (S0 == 0.0f)
        return Eigen::VectorXd::Zero(kCoefficientCount);
    const Eigen::VectorXd c = m_start->fit(S, S0);
    if (isPD(c))
        return c;
    // The residual of measure i is weighted by the signal the start predicts,
    // exp((B c)_i), so that its square carries exp(2 (B c)_i), the weight of
    // the reweighted linear fit (the variance of ln S_i is about sigma^2 / S_i^2).
    const Eigen::VectorXd weights = (getBMatrix() * c).array().exp().matrix();
    return constraintFit(createSLogMatrix(S), weights, getModifiedCholeskyDecomposition(c));
}
