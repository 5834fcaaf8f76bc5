#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LSFitterBase.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/RobustFitSupport.h"

#include <cstdint>
#include <memory>
#include <vector>

class felnDiffAcquisition;

/// RESTORE (Chang, Jones and Pierpaoli, Magn. Reson. Med. 53, 2005): weighted
/// non-linear least squares on the exponential signal model, Geman-McClure
/// reweighting to find measures whose residual is at least three times the
/// noise level, and a final constant-weight refit without them.
///
/// The noise level sigma comes once from the acquisition (setSigma: its
/// background, or the tissue's fit residuals when the background is zeros). When it is 0 or not finite (an empty background) setSigma
/// warns once and every fit is the plain non-linear fit, without outlier
/// rejection.
class RESTOREFitter : public LSFitterBase
{
public:
    RESTOREFitter(const float* bValues, const float* gradients, unsigned short N);
    ~RESTOREFitter() override;

    /// Estimates sigma from the background of the acquisition and prints it.
    /// Call once, before any fit, on one thread.
    void setSigma(const felnDiffAcquisition& acquisition);
    float getSigma() const { return m_sigma; }
    /// One line on the fits made so far: voxels, outliers, fallbacks.
    std::string summary() const override;

    /// The robust fit; diagnostic lines carry no voxel position.
    Eigen::VectorXd fit(const float* S, float S0) const override;
    /// The robust fit; x and y only label the diagnostic lines.
    Eigen::VectorXd fit(const float* S, float S0, float x, float y) const override;

    std::vector<unsigned int> histogram(const felnDiffAcquisition& acquisition, unsigned short width) const;
    unsigned short histogramThreshold(const std::vector<unsigned int>& bins) const;
    Eigen::VectorXd createSMatrix(const float* S, unsigned short n) const;
    /// n weights 1 / sigma^2.
    Eigen::VectorXd weightingFunctionConstant(unsigned short n) const;
    Eigen::VectorXd weightingFunctionGMM(Eigen::VectorXd r) const;
    double median(Eigen::VectorXd v) const;
    std::vector<int32_t> sortResiduals(Eigen::VectorXd& r) const;

    /// One Levenberg-Marquardt run from p0 minimising sum w_i (s_i - exp((B p)_i))^2
    /// with the analytic Jacobian; returns the seven coefficients.
    Eigen::VectorXd LMfit(const Eigen::VectorXd& s, const Eigen::VectorXd& p0, const Eigen::MatrixXd& B,
                          const Eigen::VectorXd& w) const;

    /// hx_i = sqrt(w_i) (s_i - exp((B p)_i)); data is a LevmarData.
    static void nonLinFunc(double* p, double* hx, int m, int n, void* data);
    /// jac[7 i + j] = -sqrt(w_i) exp((B p)_i) B(i, j).
    static void jacobianFunction(double* p, double* jac, int m, int n, void* data);

private:
    Eigen::VectorXd robustFit(const float* S, float S0, const float* position) const;

    float m_sigma = 0.0f;
    std::unique_ptr<LLSFitter> m_initial;
    mutable robust_fit::FitCounters m_counters;
};
