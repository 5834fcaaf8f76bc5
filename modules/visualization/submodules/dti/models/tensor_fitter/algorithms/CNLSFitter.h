#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CWLLSFitter.h"

/// Constrained non-linear least squares: a Levenberg-Marquardt fit of the
/// signal residuals s_i - exp((B c(p))_i) over the Cholesky parameters p,
/// always run, started from the constrained weighted log-linear fit.
class CNLSFitter : public CWLLSFitter
{
public:
    CNLSFitter(const float* bValues, const float* gradients, unsigned short N);

    Eigen::VectorXd fit(const float* S, float S0) const override;
    using FitterBase::fit;

    /// The samples widened to 64 bits, nothing replaced.
    Eigen::VectorXd createSMatrix(const float* S) const;
    Eigen::VectorXd constraintFit(const Eigen::VectorXd& signal, const Eigen::VectorXd& p0) const;

    /// r_i = (signal_i - exp((B c(p))_i)) / sqrt 2.
    static void nonLinFunc(double* p, double* hx, int m, int n, void* data);
};
