#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/IWLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LSFitterBase.h"

#include <memory>

/// Constrained weighted log-linear least squares: the iteratively reweighted
/// estimate (three reweightings) when it is positive definite, otherwise a
/// Levenberg-Marquardt fit over the Cholesky parameters of the log-linear
/// residuals weighted by the signal that estimate predicts, exp((B c)_i), as
/// the reweighted linear fit weights them.
class CWLLSFitter : public LSFitterBase
{
public:
    CWLLSFitter(const float* bValues, const float* gradients, unsigned short N);
    ~CWLLSFitter() override;

    Eigen::VectorXd fit(const float* S, float S0) const override;
    using FitterBase::fit;

    /// ln S_i with a sample of exactly 0 taken as 1.
    Eigen::VectorXd createSLogMatrix(const float* S) const;
    Eigen::VectorXd constraintFit(const Eigen::VectorXd& logSignal, const Eigen::VectorXd& weights,
                                  const Eigen::VectorXd& p0) const;

    /// r_i = weights_i (logSignal_i - (B c(p))_i) / sqrt 2.
    static void weightedLinFunc(double* p, double* hx, int m, int n, void* data);

private:
    std::unique_ptr<IWLLSFitter> m_start;
};
