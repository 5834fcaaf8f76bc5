#pragma once

#include <Eigen/Core>

#include <string>

/// Base of every diffusion tensor estimator.
///
/// A fit takes one voxel's signal, one 32-bit float per diffusion measure in
/// the acquisition's measure order (b0 measures included), and S0, the value
/// of measure 0 at the same voxel. It returns seven coefficients:
/// Dxx, Dyy, Dzz, Dxy, Dxz, Dyz (in the reciprocal of the b-value units,
/// mm^2/s for b in s/mm^2) and ln S0. Seven zeros stand for "no tensor".
///
/// Thread safety: one estimator is shared by all threads of the tensor
/// field's voxel loop, so every fit must leave the estimator unchanged and
/// keep its per-voxel work in locals.
class FitterBase
{
public:
    FitterBase() = default;
    virtual ~FitterBase() = default;

    FitterBase(const FitterBase&) = delete;
    FitterBase& operator=(const FitterBase&) = delete;

    /// One line on the fits made so far, told once when a tensor field is
    /// complete; empty (the default) when the estimator has nothing to say.
    virtual std::string summary() const { return std::string(); }

    /// Default: seven zeros, whatever the signal.
    virtual Eigen::VectorXd fit(const float* S, float S0) const;

    /// Form with two further numbers that only the robust estimator uses, to
    /// choose diagnostic output. Default: the two-argument fit.
    virtual Eigen::VectorXd fit(const float* S, float S0, float x, float y) const;

    /// Fits `count` voxels whose signals (voxelSignals) lie one after the other, `stride`
    /// floats apart, each with S0 its first sample: coefficients receives the
    /// seven coefficients of each voxel in turn, the same to the last bit as
    /// fit(signal, signal[0]) gives. Default: fit() voxel by voxel; an
    /// estimator may take several voxels at once.
    virtual void fitRun(const float* voxelSignals, unsigned stride, int count, double* coefficients) const;

    /// Cholesky parameters p (R = (p0, p3, p4; 0, p1, p5; 0, 0, p2), p6 the
    /// log-signal term) to the coefficients of D = R^T R; p6 is carried over.
    /// The result is positive semi-definite for every p.
    Eigen::VectorXd getTensorCoeffFromCholesky(Eigen::VectorXd p) const;

    /// Coefficients of a positive-definite tensor to the parameters of its
    /// ordinary Cholesky factor (entries beyond 5 copied through).
    Eigen::VectorXd getCholeskyDecomposition(Eigen::VectorXd c) const;

    /// Sylvester's criterion on the tensor of c (strict; NaN fails).
    bool isPD(Eigen::VectorXd c) const;

    /// Parameters of a positive-definite tensor close to c, through the
    /// modified Cholesky factorisation (entries beyond 5 copied through).
    Eigen::VectorXd getModifiedCholeskyDecomposition(Eigen::VectorXd c) const;

    /// Gill, Murray and Wright's modified Cholesky factorisation:
    /// A + E = L D L^T, L unit lower triangular, D and E diagonal.
    void modifiedCholeskyFactorization(Eigen::MatrixXd& A, Eigen::MatrixXd& D, Eigen::MatrixXd& L,
                                       Eigen::MatrixXd& E) const;

    /// Number of coefficients every estimator returns.
    static constexpr int kCoefficientCount = 7;
};
