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
    : IWLLSFitter(bValues, gradients, N)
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

double NLSFitter::calculateF_NLS(const Eigen::VectorXd& x, const Eigen::VectorXd& s) const
{
    const Eigen::VectorXd E = (getBMatrix() * x).array().exp().matrix();
    return 0.5 * (s - E).squaredNorm();
}

Eigen::VectorXd NLSFitter::createGradientVectorNLS(const Eigen::VectorXd& x, const Eigen::VectorXd& s) const
{
    const Eigen::MatrixXd& B = getBMatrix();
    const Eigen::VectorXd E = (B * x).array().exp().matrix();
    return -(B.transpose() * (E.array() * (s - E).array()).matrix());
}

Eigen::MatrixXd NLSFitter::createHessianNLS(const Eigen::VectorXd& x, const Eigen::VectorXd& s) const
{
    const Eigen::MatrixXd& B = getBMatrix();
    const Eigen::ArrayXd E = (B * x).array().exp();
    const Eigen::VectorXd w = (E * E - (s.array() - E) * E).matrix();
    return B.transpose() * w.asDiagonal() * B;
}

Eigen::MatrixXd NLSFitter::createHessianMFN(const Eigen::VectorXd& x, double lambda, const Eigen::VectorXd& s) const
{
    return addDamping(createHessianNLS(x, s), lambda);
}

Eigen::MatrixXd NLSFitter::addDamping(Eigen::MatrixXd H, double lambda)
{
    for (Eigen::Index j = 0; j < H.rows(); ++j)
    {
        const double scale = std::abs(H(j, j));
        H(j, j) += lambda * (scale > 0.0 ? scale : 1.0);
    }
    return H;
}

Eigen::VectorXd NLSFitter::fit(const float* S, float S0) const
{
    Eigen::VectorXd x = IWLLSFitter::fit(S, S0);
    if (S0 == 0.0f)
        return x;
    const Eigen::VectorXd s = createSMatrix(S);

    double F = calculateF_NLS(x, s);
    double lambda = 0.0;
    // The undamped Hessian is kept, so that a rejected step only re-damps it.
    Eigen::MatrixXd H = createHessianNLS(x, s);
    Eigen::MatrixXd Hd = addDamping(H, lambda);
    Eigen::VectorXd g = createGradientVectorNLS(x, s);
    for (int remaining = kIterationBudget; remaining > 0; --remaining)
    {
        const Eigen::VectorXd delta = -(Hd.partialPivLu().solve(g));
        const Eigen::VectorXd trial = x + delta;
        const double Fnew = calculateF_NLS(trial, s);
        const double slope = delta.dot(g);
        if (std::abs(Fnew - F) < kTolerance && slope >= 0.0 && slope < kTolerance)
            return Fnew < F ? trial : x;
        if (Fnew < F)
        {
            x = trial;
            F = Fnew;
            lambda *= kDampingDecrease;
            H = createHessianNLS(x, s);
            Hd = addDamping(H, lambda);
            g = createGradientVectorNLS(x, s);
        }
        else
        {
            lambda = lambda == 0.0 ? kDampingRestart : kDampingIncrease * lambda;
            Hd = addDamping(H, lambda);
        }
    }
    return x;
}
