/*
 * Fits the exponential signal model directly to the samples instead of to their logarithms. fit()
 * takes the result of the base class as a start, turns it into Cholesky parameters and passes
 * these with the raw samples to constraintFit(). There the minimiser calls nonLinFunc(), which
 * rebuilds the coefficients from the parameters and compares the predicted signals with the
 * measured ones.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CNLSFitter.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LevmarData.h"


CNLSFitter::CNLSFitter(const float* bValues, const float* gradients, unsigned short N)
    : CWLLSFitter(bValues, gradients, N)
{
}

Eigen::VectorXd CNLSFitter::createSMatrix(const float* S) const
{
    const unsigned short n = getNumDiffusionMeasures();
    Eigen::VectorXd s(n);
    // No logarithm is taken of these values, so zero and negative samples can stay as they are.
    for (unsigned i = 0; i < n; ++i)
        s[i] = static_cast<double>(S[i]);
    return s;
}

void CNLSFitter::nonLinFunc(double* p, double* hx, int, int n, void* data)
{
    const auto* d = static_cast<const LevmarData*>(data);
    const Eigen::Matrix<double, 7, 1> c = tensor_cholesky::coefficients(p);
    Eigen::Map<Eigen::VectorXd> r(hx, n);
    r.noalias() = d->B * c;
    r = ((d->signal.array() - r.array().exp()) * levmar_fit::kInverseSqrt2).matrix();
}

Eigen::VectorXd CNLSFitter::constraintFit(const Eigen::VectorXd& signal, const Eigen::VectorXd& p0) const
{
    LevmarData data;
    data.B = getBMatrix();
    data.signal = signal;
    Eigen::VectorXd p = p0.head(kCoefficientCount);
    feln::optimization::levenbergMarquardtDifference(nonLinFunc, p.data(), kCoefficientCount,
                                                     static_cast<int>(signal.size()), levmar_fit::kConstrainedMaxIterations,
                                                     levmarOptions(), nullptr, &data);
    return getTensorCoeffFromCholesky(p);
}

Eigen::VectorXd CNLSFitter::fit(const float* S, float S0) const
{
    if (S0 == 0.0f)
        return Eigen::VectorXd::Zero(kCoefficientCount);
    // The qualified name is needed: an unqualified call would come back to this override and
    // recurse without end.
    const Eigen::VectorXd c = CWLLSFitter::fit(S, S0);
    return constraintFit(createSMatrix(S), getCholeskyDecomposition(c));
}
