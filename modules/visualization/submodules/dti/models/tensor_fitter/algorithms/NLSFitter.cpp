/*
 * Fits the signal model directly by damped Newton iteration, starting from the result of the
 * log-linear base fit. Each trial point goes through objective(), which leaves the predicted
 * signal and residuals in a Work buffer; derivatives() then turns that buffer into gradient and
 * Hessian, so it must follow an objective() call at the same point. The public calculate and
 * create methods run the same helpers on a buffer of their own.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/NLSFitter.h"

#include <Eigen/LU>

#include <cmath>

namespace
{
// Constants of the damped Newton iteration, single-precision values widened.
const double kTolerance = static_cast<double>(1e-9f);
const double kDampingDecrease = static_cast<double>(0.1f);
const double kDampingRestart = static_cast<double>(1e-4f);
constexpr double kDampingIncrease = 10.0;
constexpr int kIterationBudget = 50;
} // namespace

NLSFitter::NLSFitter(const float* bValues, const float* gradients, unsigned short N)
    : IWLLSFitter(bValues, gradients, N), m_rows(getBMatrix())
{
    setIterations(1);
}

Eigen::VectorXd NLSFitter::createSMatrix(const float* S) const
{
    const unsigned short n = getNumDiffusionMeasures();
    Eigen::VectorXd s(n);
    for (unsigned i = 0; i < n; ++i)
        s[i] = static_cast<double>(S[i]);
    return s;
}

double NLSFitter::objective(const Vector7d& x, const Eigen::VectorXd& s, Work& work) const
{
    work.E.noalias() = m_rows * x;
    work.E = work.E.array().exp().matrix();
    work.r = s - work.E;
    return 0.5 * work.r.squaredNorm();
}

void NLSFitter::derivatives(const Eigen::VectorXd& s, Work& work, Vector7d& g, Matrix7d* H) const
{
    (void)s;
    // Since dE/dx = E B, the chain rule puts E r on each row; r alone would give the gradient of a
    // linear model.
    work.w = (work.E.array() * work.r.array()).matrix();
    g.noalias() = -(m_rows.transpose() * work.w);
    if (!H)
        return;
    // diag(E^2 - r E) = diag(E (E - r)).
    work.w = (work.E.array() * (work.E - work.r).array()).matrix();
    work.weightedRows.noalias() = work.w.asDiagonal() * m_rows;
    H->noalias() = m_rows.transpose() * work.weightedRows;
}

NLSFitter::Matrix7d NLSFitter::addDamping(const Matrix7d& H, double lambda)
{
    Matrix7d damped = H;
    for (int j = 0; j < 7; ++j)
    {
        // With H_jj = -4 and lambda = 0.1 the diagonal becomes -3.6: the magnitude is added, so
        // damping always pushes towards positive curvature.
        const double scale = std::abs(H(j, j));
        damped(j, j) += lambda * (scale > 0.0 ? scale : 1.0);
    }
    return damped;
}

double NLSFitter::calculateF_NLS(const Eigen::VectorXd& x, const Eigen::VectorXd& s) const
{
    Work work(s.size());
    return objective(x.head<7>(), s, work);
}

Eigen::VectorXd NLSFitter::createGradientVectorNLS(const Eigen::VectorXd& x, const Eigen::VectorXd& s) const
{
    Work work(s.size());
    objective(x.head<7>(), s, work);
    Vector7d g;
    derivatives(s, work, g, nullptr);
    return Eigen::VectorXd(g);
}

Eigen::MatrixXd NLSFitter::createHessianNLS(const Eigen::VectorXd& x, const Eigen::VectorXd& s) const
{
    Work work(s.size());
    objective(x.head<7>(), s, work);
    Vector7d g;
    Matrix7d H;
    derivatives(s, work, g, &H);
    return Eigen::MatrixXd(H);
}

Eigen::MatrixXd NLSFitter::createHessianMFN(const Eigen::VectorXd& x, double lambda, const Eigen::VectorXd& s) const
{
    const Eigen::MatrixXd H = createHessianNLS(x, s);
    return Eigen::MatrixXd(addDamping(H, lambda));
}

Eigen::VectorXd NLSFitter::fit(const float* S, float S0) const
{
    const Eigen::VectorXd start = IWLLSFitter::fit(S, S0);
    // A zero S0 skips the refinement and hands back whatever the base fit returned.
    if (S0 == 0.0f)
        return start;
    const Eigen::VectorXd s = createSMatrix(S);
    Work work(s.size());

    Vector7d x = start.head<7>();
    double F = objective(x, s, work);
    double lambda = 0.0;
    // The undamped Hessian is kept, so that a rejected step only re-damps it.
    Vector7d g;
    Matrix7d H;
    derivatives(s, work, g, &H);
    Matrix7d Hd = addDamping(H, lambda);
    for (int remaining = kIterationBudget; remaining > 0; --remaining)
    {
        // The exact Hessian has weights E (E - r), which are negative where the residual exceeds
        // the prediction. H can thus be indefinite, which LU with pivoting handles and a Cholesky
        // factorisation would not.
        const Vector7d delta = -(Hd.partialPivLu().solve(g));
        const Vector7d trial = x + delta;
        const double Fnew = objective(trial, s, work);
        const double slope = delta.dot(g);
        if (std::abs(Fnew - F) < kTolerance && slope >= 0.0 && slope < kTolerance)
            return toResult(Fnew < F ? trial : x);
        // A NaN objective compares false and is treated as a rejected step, so x only moves to
        // points with a lower F.
        if (Fnew < F)
        {
            x = trial;
            F = Fnew;
            lambda *= kDampingDecrease;
            // work holds E and r of the trial point, now x.
            derivatives(s, work, g, &H);
            Hd = addDamping(H, lambda);
        }
        else
        {
            // Growth from zero needs a restart value, since 10 * 0 would repeat the same step:
            // successive rejections give 1e-4, 1e-3, 1e-2. After a rejection work belongs to the
            // trial point, but g and H still belong to x and are reused.
            lambda = lambda == 0.0 ? kDampingRestart : kDampingIncrease * lambda;
            Hd = addDamping(H, lambda);
        }
    }
    return toResult(x);
}
