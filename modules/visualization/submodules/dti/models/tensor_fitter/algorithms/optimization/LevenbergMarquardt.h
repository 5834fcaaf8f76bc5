#pragma once

// Levenberg-Marquardt minimisation of a sum of squared residuals, after
// K. Madsen, H. B. Nielsen, O. Tingleff, "Methods for non-linear least squares
// problems", 2nd ed., IMM, DTU, 2004, Algorithm 3.16 (damping mu started at
// tau * max diag(J^T J), gain-ratio update of mu). Everything a run needs lives
// in locals of the call, so any number of threads may minimise at once.

namespace feln
{
namespace optimization
{

/// Writes the n residuals hx[0..n) of the m parameters p. `data` is the
/// caller's record, passed through untouched.
using ResidualFunction = void (*)(double* p, double* hx, int m, int n, void* data);

/// Writes the n x m Jacobian of the residuals at p, row-major:
/// jac[m * i + j] = d hx_i / d p_j.
using JacobianFunction = void (*)(double* p, double* jac, int m, int n, void* data);

/// The five tuning values of a run.
struct LevenbergMarquardtOptions
{
    /// Initial damping mu = tau * the largest diagonal entry of J^T J.
    double tau = 1e-3;
    /// Stop when the largest |(J^T e)_j| is at most this.
    double gradientTolerance = 1e-17;
    /// Stop when the step length ||dp|| is at most this times (||p|| + this).
    double stepTolerance = 1e-17;
    /// Stop when the squared residual norm ||e||^2 is at most this.
    double residualTolerance = 1e-17;
    /// Finite-difference step (relative to max(1, |p_j|)): positive for
    /// forward differences, negative for central differences. Unused with an
    /// analytic Jacobian.
    double differenceStep = 1e-6;
};

/// Why a run ended.
enum class LevenbergMarquardtStop
{
    Refused = 0,            // fewer residuals than parameters, or no parameter: p untouched
    SmallGradient = 1,      // ||J^T e||_inf <= gradientTolerance
    SmallStep = 2,          // ||dp|| <= stepTolerance (||p|| + stepTolerance)
    IterationLimit = 3,     // maxIterations trial steps taken
    SingularSystem = 4,     // the damped system could not be solved for any mu
    NoFurtherReduction = 5, // mu grew without bound: no step lowers the error
    SmallResidual = 6,      // ||e||^2 <= residualTolerance
    InvalidValues = 7       // the residuals at the start are not finite: p untouched
};

/// What a run did. Squared errors are sums of squared residuals.
struct LevenbergMarquardtReport
{
    double initialSquaredError = 0.0;
    double finalSquaredError = 0.0;
    double gradientNorm = 0.0;    // ||J^T e||_inf at the final p
    double lastStepNorm = 0.0;    // ||dp|| of the last trial step
    double relativeDamping = 0.0; // mu / max diag(J^T J) at the end
    int iterations = 0;           // trial steps (linear solves attempted)
    int functionEvaluations = 0;  // residual callbacks, differences included
    int jacobianEvaluations = 0;  // Jacobians formed (analytic or by differences)
    LevenbergMarquardtStop stop = LevenbergMarquardtStop::Refused;
};

/// Minimises sum_i hx_i(p)^2 over the m parameters p (changed in place),
/// forming the Jacobian by finite differences of `residuals`.
/// Returns the number of trial steps, or -1 when n < m or m < 1: the problem
/// is then refused with one line on standard error and p is left as it was.
/// `report` may be null.
int levenbergMarquardtDifference(ResidualFunction residuals, double* p, int m, int n, int maxIterations,
                                 const LevenbergMarquardtOptions& options, LevenbergMarquardtReport* report,
                                 void* data);

/// The same with the analytic Jacobian `jacobian`.
int levenbergMarquardtDerivative(ResidualFunction residuals, JacobianFunction jacobian, double* p, int m, int n,
                                 int maxIterations, const LevenbergMarquardtOptions& options,
                                 LevenbergMarquardtReport* report, void* data);

} // namespace optimization
} // namespace feln
