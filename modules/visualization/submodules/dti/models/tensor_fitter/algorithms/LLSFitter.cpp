/*
 * Fits by one product of the pseudo-inverse, built once at construction, with the logarithms of
 * the samples. S0 only decides whether to fit: 0 gives seven zeros.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LLSFitter.h"

LLSFitter::LLSFitter(const float* bValues, const float* gradients, unsigned short N)
    : LSFitterBase(bValues, gradients, N)
{
}

LLSFitter::LLSFitter(Eigen::MatrixXd& B) : LSFitterBase(B) {}

Eigen::VectorXd LLSFitter::fit(const float* S, float S0) const
{
    const unsigned short n = getNumDiffusionMeasures();
    MeasureScratch y(n);
    if (!logSignal(S, S0, n, y.data(), nullptr))
        return Eigen::VectorXd::Zero(kCoefficientCount);
    return toResult(linearEstimate(y.data()));
}
