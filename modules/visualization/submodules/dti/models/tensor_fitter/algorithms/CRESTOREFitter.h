#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/CLLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LSFitterBase.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/RobustFitSupport.h"

#include <cstdint>
#include <memory>
#include <vector>

class felnDiffAcquisition;

/// RESTORE over the Cholesky parameters of the tensor: the robust procedure of
/// RESTOREFitter (constant-weight fit, Geman-McClure reweighting, rejection of
/// residuals at or above three times the noise level, constant-weight refit),
/// with every fit positive semi-definite by construction and started from the
/// constrained log-linear fit. Measure 0 is never rejected.
///
/// A noise level of 0 or one that is not finite makes setSigma warn once, and
/// every fit is then the plain constrained non-linear fit.
class CRESTOREFitter : public LSFitterBase
{
public:
    CRESTOREFitter(const float* bValues, const float* gradients, unsigned short N);
    ~CRESTOREFitter() override;

    /// Noise level from the background: with useMask and a mask on the
    /// acquisition, every voxel outside it; otherwise as RESTOREFitter.
    /// Call once, before any fit, on one thread.
    void setSigma(const felnDiffAcquisition& acquisition, bool useMask);
    float getSigma() const { return m_sigma; }
    /// One line on the fits made so far: voxels, outliers, fallbacks.
    std::string summary() const override;

    Eigen::VectorXd fit(const float* S, float S0) const override;
    using FitterBase::fit;

    std::vector<unsigned int> histogram(const felnDiffAcquisition& acquisition, unsigned short width) const;
    unsigned short histogramThreshold(const std::vector<unsigned int>& bins) const;
    Eigen::VectorXd createSMatrix(const float* S, unsigned short n) const;
    Eigen::VectorXd weightingFunctionConstant(unsigned short n) const;
    Eigen::VectorXd weightingFunctionGMM(Eigen::VectorXd r) const;
    double median(Eigen::VectorXd v) const;
    std::vector<int32_t> sortResiduals(Eigen::VectorXd& r) const;

    /// One Levenberg-Marquardt run over the Cholesky parameters from q0,
    /// minimising sum w_i (s_i - exp((B c(q))_i))^2 with a difference Jacobian;
    /// returns the seven parameters.
    Eigen::VectorXd LMfit(const Eigen::VectorXd& s, const Eigen::VectorXd& q0, const Eigen::MatrixXd& B,
                          const Eigen::VectorXd& w) const;

    /// hx_i = sqrt(w_i) (s_i - exp((B c(q))_i)); data is a LevmarData.
    static void nonLinFunc(double* q, double* hx, int m, int n, void* data);

private:
    float m_sigma = 0.0f;
    std::unique_ptr<CLLSFitter> m_initial;
    mutable robust_fit::FitCounters m_counters;
};
