/*
 * Minimises a sum of squared residuals by repeated damped linear solves, with both public entry
 * points passing through run. Each pass solves for a step from the current linearisation,
 * evaluates the residuals at the trial point and either accepts it and linearises again or raises
 * the damping and retries. The Workspace carries the accepted point, its residuals and its normal
 * equations between passes, and these must stay in agreement. The caller's parameters are written
 * only when the run finishes.
 */
#include "LevenbergMarquardt.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace feln
{
namespace optimization
{
namespace
{

using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// One run's working memory, allocated once per call.
struct Workspace
{
    Workspace(int m, int n)
        : p(m), trial(m), step(m), gradient(m), normal(m, m), damped(m, m), residual(n), trialResidual(n), shifted(n),
          shiftedBack(n), jacobian(n, m)
    {
    }

    // p and residual describe the accepted point, trial and trialResidual the candidate. The
    // Jacobian is row-major because the callback writes entry (i, j) at m * i + j.
    Eigen::VectorXd p, trial, step, gradient;
    Eigen::MatrixXd normal, damped;
    Eigen::VectorXd residual, trialResidual, shifted, shiftedBack;
    RowMajorMatrix jacobian;
};

bool allFinite(const Eigen::VectorXd& v)
{
    return v.allFinite();
}

// Forward differences reuse w.residual as the base value, so it must already hold the residuals at
// w.p. They cost m residual calls, central differences 2m.
void differenceJacobian(ResidualFunction residuals, Workspace& w, double delta, int m, int n, void* data,
                        int& evaluations)
{
    const bool central = delta < 0.0;
    const double base = std::abs(delta);
    for (int j = 0; j < m; ++j)
    {
        const double pj = w.p[j];
        // With a base of 1e-6, a parameter of 250 moves by 2.5e-4 and one of 0.01 by 1e-6, so a
        // parameter near zero still gets a usable step.
        const double h = base * std::max(1.0, std::abs(pj));
        w.p[j] = pj + h;
        residuals(w.p.data(), w.shifted.data(), m, n, data);
        ++evaluations;
        if (central)
        {
            w.p[j] = pj - h;
            residuals(w.p.data(), w.shiftedBack.data(), m, n, data);
            ++evaluations;
            w.jacobian.col(j) = (w.shifted - w.shiftedBack) / (2.0 * h);
        }
        else
        {
            w.jacobian.col(j) = (w.shifted - w.residual) / h;
        }
        // Restored from the saved value, since adding and subtracting h could leave a rounding
        // error in p.
        w.p[j] = pj;
    }
}

int run(ResidualFunction residuals, JacobianFunction jacobian, double* parameters, int m, int n, int maxIterations,
        const LevenbergMarquardtOptions& options, LevenbergMarquardtReport* reportOut, void* data)
{
    LevenbergMarquardtReport report;
    if (m < 1 || n < m)
    {
        std::cerr << "levenbergMarquardt -> cannot fit " << m << " parameters to " << n << " measurements" << std::endl;
        if (reportOut)
            *reportOut = report;
        return -1;
    }

    Workspace w(m, n);
    w.p = Eigen::Map<const Eigen::VectorXd>(parameters, m);

    // Common exit once the sizes are accepted. With keep false the caller's parameters stay as
    // they were; otherwise they receive the last accepted point, not a rejected trial.
    auto finish = [&](LevenbergMarquardtStop stop, bool keep)
    {
        report.stop = stop;
        if (keep)
            Eigen::Map<Eigen::VectorXd>(parameters, m) = w.p;
        if (reportOut)
            *reportOut = report;
        return report.iterations;
    };

    residuals(w.p.data(), w.residual.data(), m, n, data);
    report.functionEvaluations = 1;
    if (!allFinite(w.residual))
        return finish(LevenbergMarquardtStop::InvalidValues, false);
    double error = w.residual.squaredNorm();
    report.initialSquaredError = report.finalSquaredError = error;
    if (error <= options.residualTolerance)
        return finish(LevenbergMarquardtStop::SmallResidual, true);

    // Rebuilds the Jacobian, normal matrix and gradient at w.p; w.residual must belong to the same
    // point.
    auto linearise = [&]()
    {
        if (jacobian)
            jacobian(w.p.data(), w.jacobian.data(), m, n, data);
        else
            differenceJacobian(residuals, w, options.differenceStep, m, n, data, report.functionEvaluations);
        ++report.jacobianEvaluations;
        w.normal.noalias() = w.jacobian.transpose() * w.jacobian;
        w.gradient.noalias() = w.jacobian.transpose() * w.residual;
        report.gradientNorm = w.gradient.lpNorm<Eigen::Infinity>();
    };

    linearise();
    // The negated comparison also catches a NaN norm, which is then reported as InvalidValues.
    if (!(report.gradientNorm > options.gradientTolerance))
        return finish(report.gradientNorm <= options.gradientTolerance ? LevenbergMarquardtStop::SmallGradient
                                                                       : LevenbergMarquardtStop::InvalidValues,
                      true);

    // With tau 1e-3 and a largest diagonal entry of 4e4, mu starts at 40. The fallback keeps mu
    // positive when the diagonal is all zero.
    double mu = options.tau * w.normal.diagonal().maxCoeff();
    if (!(mu > 0.0) || !std::isfinite(mu))
        mu = options.tau > 0.0 ? options.tau : 1e-3;
    double nu = 2.0;
    Eigen::LLT<Eigen::MatrixXd> cholesky(m);

    // Successive failures multiply mu by 2, 4, 8 and so on: from 1 it goes to 2, 8, 64. Returns
    // false once either value overflows, which bounds the retries.
    auto growDamping = [&]()
    {
        mu *= nu;
        nu *= 2.0;
        return std::isfinite(mu) && std::isfinite(nu);
    };

    while (report.iterations < maxIterations)
    {
        ++report.iterations;
        // Damping goes onto a copy, so a retry with a larger mu starts from the undamped matrix.
        w.damped = w.normal;
        w.damped.diagonal().array() += mu;
        cholesky.compute(w.damped);
        if (cholesky.info() != Eigen::Success)
        {
            if (!growDamping())
                return finish(LevenbergMarquardtStop::SingularSystem, true);
            continue;
        }
        w.step = cholesky.solve(-w.gradient);
        report.lastStepNorm = w.step.norm();
        if (!std::isfinite(report.lastStepNorm))
        {
            if (!growDamping())
                return finish(LevenbergMarquardtStop::SingularSystem, true);
            continue;
        }
        // Tested before the trial is evaluated, so this last tiny step is not applied to p.
        if (report.lastStepNorm <= options.stepTolerance * (w.p.norm() + options.stepTolerance))
            return finish(LevenbergMarquardtStop::SmallStep, true);

        w.trial = w.p + w.step;
        residuals(w.trial.data(), w.trialResidual.data(), m, n, data);
        ++report.functionEvaluations;
        const double trialError = w.trialResidual.squaredNorm();
        // Reduction predicted by the linear model: ||e||^2 - ||e + J dp||^2 = dp^T (mu dp - g).
        const double predicted = w.step.dot(mu * w.step - w.gradient);
        const double gain = (error - trialError) / predicted;

        // A trial with non-finite residuals is treated like one that raises the error: p stays and
        // the damping grows, which shortens the next step.
        if (std::isfinite(trialError) && predicted > 0.0 && gain > 0.0)
        {
            // The residuals must move with the parameters, because linearise reads both.
            w.p.swap(w.trial);
            w.residual.swap(w.trialResidual);
            error = trialError;
            report.finalSquaredError = error;
            if (error <= options.residualTolerance)
                return finish(LevenbergMarquardtStop::SmallResidual, true);
            linearise();
            if (report.gradientNorm <= options.gradientTolerance)
                return finish(LevenbergMarquardtStop::SmallGradient, true);
            // A gain of 0.5 leaves mu unchanged, 0.8 scales it by 1 - 0.6^3 = 0.784, and 1 reaches
            // the floor of 1/3. A poor gain of 0.1 raises it by 1.512 although the step was
            // accepted.
            const double cube = 2.0 * gain - 1.0;
            mu *= std::max(1.0 / 3.0, 1.0 - cube * cube * cube);
            nu = 2.0;
        }
        else if (!growDamping())
        {
            return finish(LevenbergMarquardtStop::NoFurtherReduction, true);
        }
        const double largest = w.normal.diagonal().maxCoeff();
        report.relativeDamping = largest > 0.0 ? mu / largest : mu;
    }
    // Also reached at once when maxIterations is zero or negative, returning the starting point
    // with 0 iterations.
    return finish(LevenbergMarquardtStop::IterationLimit, true);
}

} // namespace

int levenbergMarquardtDifference(ResidualFunction residuals, double* p, int m, int n, int maxIterations,
                                 const LevenbergMarquardtOptions& options, LevenbergMarquardtReport* report, void* data)
{
    // The null Jacobian makes run select finite differences.
    return run(residuals, nullptr, p, m, n, maxIterations, options, report, data);
}

int levenbergMarquardtDerivative(ResidualFunction residuals, JacobianFunction jacobian, double* p, int m, int n,
                                 int maxIterations, const LevenbergMarquardtOptions& options,
                                 LevenbergMarquardtReport* report, void* data)
{
    return run(residuals, jacobian, p, m, n, maxIterations, options, report, data);
}

} // namespace optimization
} // namespace feln
