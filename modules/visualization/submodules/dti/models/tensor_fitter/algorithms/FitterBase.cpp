/*
 * Supplies the fallback fits and the way back from Cholesky parameters to tensor coefficients. The
 * batch run goes through the virtual two-argument fit, so overriding that fit alone changes both
 * other entry points.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/FitterBase.h"

Eigen::VectorXd FitterBase::fit(const float* /*S*/, float /*S0*/) const
{
    return Eigen::VectorXd::Zero(kCoefficientCount);
}

Eigen::VectorXd FitterBase::fit(const float* S, float S0, float /*x*/, float /*y*/) const
{
    return fit(S, S0);
}

void FitterBase::fitRun(const float* voxelSignals, unsigned stride, int count, double* coefficients) const
{
    for (int v = 0; v < count; ++v)
    {
        const float* S = voxelSignals + size_t(v) * stride;
        const Eigen::VectorXd c = fit(S, S[0]);
        for (int k = 0; k < kCoefficientCount; ++k)
            coefficients[kCoefficientCount * v + k] = c[k];
    }
}

// Diagonal entries are sums of squares, so no parameter needs a bound: p = (1, 2, 3, 4, 5, 6)
// gives 1, 20, 70, 4, 5, 32.
Eigen::VectorXd FitterBase::getTensorCoeffFromCholesky(Eigen::VectorXd p) const
{
    Eigen::VectorXd c(kCoefficientCount);
    c[0] = p[0] * p[0];
    c[1] = p[1] * p[1] + p[3] * p[3];
    c[2] = p[2] * p[2] + p[4] * p[4] + p[5] * p[5];
    c[3] = p[0] * p[3];
    c[4] = p[0] * p[4];
    c[5] = p[3] * p[4] + p[1] * p[5];
    c[6] = p[6];
    return c;
}
