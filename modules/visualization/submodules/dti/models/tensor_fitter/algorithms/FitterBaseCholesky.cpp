// The forward half of the Cholesky parametrisation of FitterBase: tensor
// coefficients to the parameters (L00, L11, L22, L10, L20, L21) of a lower
// factor L with D = L L^T, the positive-definiteness test and the modified
// Cholesky repair of an indefinite tensor. The way back,
// getTensorCoeffFromCholesky, sits with the rest of FitterBase.

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/FitterBase.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>

namespace
{
// Symmetric 3 x 3 matrix of the coefficients (Dxx, Dyy, Dzz, Dxy, Dxz, Dyz).
Eigen::MatrixXd tensorMatrix(const Eigen::VectorXd& c)
{
    Eigen::MatrixXd M(3, 3);
    M << c[0], c[3], c[4],
         c[3], c[1], c[5],
         c[4], c[5], c[2];
    return M;
}

void writeFactor(const Eigen::MatrixXd& F, Eigen::VectorXd& p)
{
    p[0] = F(0, 0);
    p[1] = F(1, 1);
    p[2] = F(2, 2);
    p[3] = F(1, 0);
    p[4] = F(2, 0);
    p[5] = F(2, 1);
}
} // namespace

Eigen::VectorXd FitterBase::getCholeskyDecomposition(Eigen::VectorXd c) const
{
    // Column-by-column factorisation in place on the lower triangle. At the
    // first pivot that is not positive it stops: the columns from there on keep
    // the tensor's own values (callers pass positive semi-definite tensors).
    Eigen::MatrixXd L = tensorMatrix(c);
    for (int j = 0; j < 3; ++j)
    {
        double pivot = L(j, j);
        for (int k = 0; k < j; ++k)
            pivot -= L(j, k) * L(j, k);
        if (pivot <= 0.0)
            break;
        const double diagonal = std::sqrt(pivot);
        L(j, j) = diagonal;
        for (int i = j + 1; i < 3; ++i)
        {
            double value = L(i, j);
            for (int k = 0; k < j; ++k)
                value -= L(i, k) * L(j, k);
            L(i, j) = value / diagonal;
        }
    }
    writeFactor(L, c);
    return c;
}

bool FitterBase::isPD(Eigen::VectorXd c) const
{
    // Sylvester's criterion; every comparison is strict, so NaN fails.
    if (!(c[0] > 0.0))
        return false;
    if (!(c[0] * c[1] - c[3] * c[3] > 0.0))
        return false;
    return tensorMatrix(c).partialPivLu().determinant() > 0.0;
}

void FitterBase::modifiedCholeskyFactorization(Eigen::MatrixXd& A, Eigen::MatrixXd& D, Eigen::MatrixXd& L,
                                               Eigen::MatrixXd& E) const
{
    // Gill, Murray and Wright, "Practical Optimization" (1981), section 4.4.2.2:
    // the L D L^T factorisation of A + E with every pivot at least delta and
    // every |L(i,j)| sqrt(D(j,j)) at most beta.
    const unsigned short n = static_cast<unsigned short>(A.cols());
    Eigen::MatrixXd C = Eigen::MatrixXd::Zero(n, n);
    for (unsigned short i = 0; i < n; ++i)
        C(i, i) = A(i, i);

    // Signed maxima, not magnitudes: gamma of an all-negative diagonal is negative.
    const double gamma = n > 0 ? A.diagonal().maxCoeff() : 0.0;
    Eigen::MatrixXd offDiagonal = A;
    offDiagonal.diagonal().setZero();
    const double xi = n > 0 ? offDiagonal.maxCoeff() : 0.0;
    const double nu = std::max(1.0, std::sqrt(static_cast<double>(n) * n - 1.0));
    const double beta2 = std::max({gamma, xi / nu, 1e-15});
    const double delta = std::ldexp(1.0, -52);

    L = Eigen::MatrixXd::Zero(n, n);
    D = Eigen::MatrixXd::Zero(n, n);
    E = Eigen::MatrixXd::Zero(n, n);
    for (unsigned short j = 0; j < n; ++j)
    {
        for (unsigned short s = 0; s < j; ++s)
            L(j, s) = C(j, s) / D(s, s);
        double theta = 0.0;
        for (unsigned short i = j + 1; i < n; ++i)
        {
            double value = A(i, j);
            for (unsigned short s = 0; s < j; ++s)
                value -= L(j, s) * C(i, s);
            C(i, j) = value;
            theta = std::max(theta, std::abs(value));
        }
        D(j, j) = std::max({std::abs(C(j, j)), delta, theta * theta / beta2});
        E(j, j) = D(j, j) - C(j, j);
        const double inverse = 1.0 / D(j, j);
        for (unsigned short i = j + 1; i < n; ++i)
            C(i, i) -= inverse * (C(i, j) * C(i, j));
    }
    for (unsigned short i = 0; i < n; ++i)
        L(i, i) = 1.0;
}

Eigen::VectorXd FitterBase::getModifiedCholeskyDecomposition(Eigen::VectorXd c) const
{
    Eigen::MatrixXd M = tensorMatrix(c);
    Eigen::MatrixXd D, L, E;
    modifiedCholeskyFactorization(M, D, L, E);
    // F F^T = L D L^T = M + E, positive definite.
    const Eigen::MatrixXd F = L * D.diagonal().cwiseSqrt().asDiagonal();
    writeFactor(F, c);
    return c;
}
