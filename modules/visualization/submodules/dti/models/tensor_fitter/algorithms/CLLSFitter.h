#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LSFitterBase.h"

#include <memory>

/// Constrained log-linear least squares: the ordinary log-linear estimate
/// when it is positive definite, otherwise a Levenberg-Marquardt fit of the
/// log-linear residuals over the Cholesky parameters, started from the
/// modified-Cholesky repair of that estimate. The result is never indefinite.
class CLLSFitter : public LSFitterBase
{
public:
    CLLSFitter(const float* bValues, const float* gradients, unsigned short N);
    /// On a ready design matrix (the constrained robust estimator's inlier rows).
    explicit CLLSFitter(Eigen::MatrixXd& B);
    ~CLLSFitter() override;

    Eigen::VectorXd fit(const float* S, float S0) const override;
    using FitterBase::fit;

    /// ln S_i with a sample of exactly 0 taken as 1.
    Eigen::VectorXd createSLogMatrix(const float* S) const;
    /// Fits the Cholesky parameters from p0; returns their seven coefficients.
    Eigen::VectorXd constraintFit(const Eigen::VectorXd& logSignal, const Eigen::VectorXd& p0) const;

    /// r_i = (logSignal_i - (B c(p))_i) / sqrt 2; data is a LevmarData.
    static void linFunc(double* p, double* hx, int m, int n, void* data);

private:
    std::unique_ptr<LLSFitter> m_start;
};
