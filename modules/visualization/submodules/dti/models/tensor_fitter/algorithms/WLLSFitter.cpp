/*
 * Fits the log-linear tensor model to one voxel in a single weighted solve; logSignal fills both
 * buffers first, and when it returns false the result is all zeros.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/WLLSFitter.h"

WLLSFitter::WLLSFitter(const float* bValues, const float* gradients, unsigned short N)
    : LSFitterBase(bValues, gradients, N)
{
}

Eigen::VectorXd WLLSFitter::fit(const float* S, float S0) const
{
    const unsigned short n = getNumDiffusionMeasures();
    MeasureScratch y(n);
    MeasureScratch w(n);
    if (!logSignal(S, S0, n, y.data(), w.data()))
        return Eigen::VectorXd::Zero(kCoefficientCount);
    return toResult(weightedEstimate(w.data(), y.data()));
}
