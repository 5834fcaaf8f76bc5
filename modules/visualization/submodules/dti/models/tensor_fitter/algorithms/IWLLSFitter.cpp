#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/IWLLSFitter.h"

#include <cmath>

IWLLSFitter::IWLLSFitter(const float* bValues, const float* gradients, unsigned short N)
    : LSFitterBase(bValues, gradients, N)
{
}

Eigen::VectorXd IWLLSFitter::fit(const float* S, float S0) const
{
    const unsigned short n = getNumDiffusionMeasures();
    MeasureScratch y(n);
    MeasureScratch w(n);
    if (!logSignal(S, S0, n, y.data(), nullptr))
        return Eigen::VectorXd::Zero(kCoefficientCount);

    Vector7d x = linearEstimate(y.data());
    for (unsigned iteration = 0; iteration < m_iterations; ++iteration)
    {
        double* weights = w.data();
        predictSquaredSignal(x, weights);
        x = weightedEstimate(weights, y.data());
    }
    return toResult(x);
}
