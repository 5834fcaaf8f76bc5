#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/IWLLSFitter.h"

/// Non-linear least squares on the signal itself: minimises
/// F(x) = 0.5 sum_i (s_i - exp((B x)_i))^2 by damped Newton steps with the
/// exact Hessian, starting from the log-linear fit reweighted once. A step is
/// taken only when it lowers F; a rejected step raises the damping tenfold.
/// The field fits its voxels one by one through fit() (IWLLSFitter's batched
/// run serves IWLLSFitter objects only).
class NLSFitter : public IWLLSFitter
{
public:
    NLSFitter(const float* bValues, const float* gradients, unsigned short N);

    Eigen::VectorXd fit(const float* S, float S0) const override;
    using FitterBase::fit;

    /// The N samples widened to 64 bits, nothing replaced.
    Eigen::VectorXd createSMatrix(const float* S) const;
    /// F(x) = 0.5 sum (s_i - E_i)^2, E_i = exp((B x)_i); 0 for N = 0.
    double calculateF_NLS(const Eigen::VectorXd& x, const Eigen::VectorXd& s) const;
    /// g = -B^T (E * (s - E)).
    Eigen::VectorXd createGradientVectorNLS(const Eigen::VectorXd& x, const Eigen::VectorXd& s) const;
    /// H = B^T diag(E_i^2 - r_i E_i) B, r = s - E.
    Eigen::MatrixXd createHessianNLS(const Eigen::VectorXd& x, const Eigen::VectorXd& s) const;
    /// H + lambda M with M = diag(|H_jj|) (Marquardt's scaling; 1 where H_jj
    /// is 0): each coefficient is damped in its own units, so the damping
    /// does not depend on the b-value unit, and a larger lambda gives a
    /// shorter step.
    Eigen::MatrixXd createHessianMFN(const Eigen::VectorXd& x, double lambda, const Eigen::VectorXd& s) const;

private:
    using DesignRows = Eigen::Matrix<double, Eigen::Dynamic, 7>;

    // Per-call buffers of N values, so that the iteration allocates nothing.
    struct Work
    {
        explicit Work(Eigen::Index n) : E(n), r(n), w(n), weightedRows(n, 7) {}
        Eigen::VectorXd E, r, w;
        DesignRows weightedRows;
    };

    double objective(const Vector7d& x, const Eigen::VectorXd& s, Work& work) const;
    /// g and H at x; work.E and work.r must hold the values of objective(x).
    void derivatives(const Eigen::VectorXd& s, Work& work, Vector7d& g, Matrix7d* H) const;
    static Matrix7d addDamping(const Matrix7d& H, double lambda);

    DesignRows m_rows; // B with a fixed column count for the per-voxel products
};
