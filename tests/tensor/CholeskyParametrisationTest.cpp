/*
 * Checks the conversion between a tensor's coefficient vector and the entries of its Cholesky
 * factor, in both directions. The ordinary factorisation is tried on positive definite tensors and
 * on one that breaks off midway; the modified one also accepts indefinite tensors and raises their
 * diagonal. Tables with values that can be worked out by hand stand beside seeded random tensors
 * that test the general rules. Coefficients 0 to 2 are the diagonal and 3 to 5 the entries (0,1),
 * (0,2) and (1,2); the factor uses the same places for its lower triangle, and later entries are
 * carried along.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/FitterBase.h"

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{
// Built on first use and shared by the tests, which is possible because they call only const
// methods on it.
const FitterBase& base()
{
    static const FitterBase fitter;
    return fitter;
}

Eigen::VectorXd vec(std::initializer_list<double> values)
{
    Eigen::VectorXd v(static_cast<Eigen::Index>(values.size()));
    Eigen::Index i = 0;
    for (double value : values)
        v[i++] = value;
    return v;
}

// Expands the six coefficients into the full symmetric matrix, writing each off-diagonal entry
// twice. Entries from 6 on are ignored.
Eigen::Matrix3d choleskyTensorOf(const Eigen::VectorXd& c)
{
    Eigen::Matrix3d M;
    M << c[0], c[3], c[4], c[3], c[1], c[5], c[4], c[5], c[2];
    return M;
}

// The size assertion returns from this helper only: it protects the loop from reading past the
// end, but the calling test goes on.
void expectVectorNear(const Eigen::VectorXd& actual, const Eigen::VectorXd& expected, double tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (Eigen::Index i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "entry " << i;
}

// Entry 6 of the table rows. It takes no part in the factorisation and must come out unchanged.
constexpr double kC6 = 4.25;
} // namespace

// In the second row the factor has L10 = 0.5 / 1 = 0.5, which leaves 1 - 0.25 = 0.75 for the next
// pivot, hence sqrt(0.75).
TEST(CholeskyParametrisation, OrdinaryDecompositionTable)
{
    const struct
    {
        Eigen::VectorXd c, p;
    } cases[] = {
        {vec({4, 1, 9, 0, 0, 0, kC6}), vec({2, 1, 3, 0, 0, 0, kC6})},
        {vec({1, 1, 1, 0.5, 0, 0, kC6}), vec({1, std::sqrt(0.75), 1, 0.5, 0, 0, kC6})},
    };
    for (const auto& c : cases)
        expectVectorNear(base().getCholeskyDecomposition(c.c), c.p, 1e-15);
}

TEST(CholeskyParametrisation, RoundTripOfPositiveDefiniteTensorsAndEntriesBeyondSix)
{
    std::mt19937 engine(3);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 50; ++trial)
    {
        Eigen::Matrix3d G;
        for (int i = 0; i < 9; ++i)
            G.data()[i] = normal(engine);
        // G G^T has no negative eigenvalue, and adding 0.1 on the diagonal lifts them all to at
        // least 0.1, so the ordinary factorisation must succeed.
        const Eigen::Matrix3d M = G * G.transpose() + 0.1 * Eigen::Matrix3d::Identity();
        const Eigen::VectorXd c = vec({M(0, 0), M(1, 1), M(2, 2), M(0, 1), M(0, 2), M(1, 2), normal(engine), 17.0});
        const Eigen::VectorXd p = base().getCholeskyDecomposition(c);
        ASSERT_EQ(p.size(), 8);
        EXPECT_EQ(p[6], c[6]);
        EXPECT_EQ(p[7], 17.0);
        // A positive diagonal makes the factor unique, so the sign of each column is settled.
        EXPECT_GT(p[0], 0.0);
        EXPECT_GT(p[1], 0.0);
        EXPECT_GT(p[2], 0.0);
        // The way back returns seven entries, so the eighth is left out of the comparison. The
        // tolerance grows with the size of the tensor.
        expectVectorNear(base().getTensorCoeffFromCholesky(p), c.head(7), 1e-12 * M.norm());
        EXPECT_TRUE(base().isPD(c));
    }
}

// A symmetric matrix is positive definite exactly when its three leading minors are all greater
// than zero; a minor of 0 already fails.
TEST(CholeskyParametrisation, PositiveDefinitenessTable)
{
    // Each comparison with NaN is false, so a test written as "minor > 0" rejects NaN while "not
    // minor <= 0" would accept it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        Eigen::VectorXd c;
        bool pd;
    } cases[] = {
        {vec({1, 1, 0, 0, 0, 0, kC6}), false},   // determinant 0
        {vec({1, 1, 1, 1, 0, 0, kC6}), false},   // second minor 0
        {vec({-1, -1, -1, 0, 0, 0, kC6}), false}, // first minor
        {vec({1, 1, 1, 0.5, 0, 0, kC6}), true},
        {vec({1, 1, 1, 0, 0, 0.999, kC6}), true},
        {vec({1, 1, 1, -0.6, -0.6, -0.6, kC6}), false}, // minors 1, 0.64, det -0.512
        {vec({1, nan, 1, 0, 0, 0, kC6}), false},
        {vec({1, 1, nan, 0, 0, 0, kC6}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base().isPD(c.c), c.pd) << c.c.transpose();
}

// For the diagonal (1, -2, 3) the pivot -2 is replaced by its magnitude 2, so E = 2 - (-2) = 4.
// With (2, 1, 1) and 1.5 off the diagonal, L10 = 0.75 and the second pivot is 1 - 1.5 * 0.75 =
// -0.125, which gives D = 0.125 and E = 0.25.
TEST(CholeskyParametrisation, ModifiedFactorisationTable)
{
    // 2^-52 is the smallest pivot allowed. Its root 2^-26 is therefore the diagonal of the factor
    // for the zero tensor.
    const double tiny = std::ldexp(1.0, -52);
    const struct
    {
        Eigen::VectorXd c;
        Eigen::Vector3d D, E;
        Eigen::VectorXd p;
    } cases[] = {
        {vec({1, 1, 1, 0, 0, 0, kC6}), {1, 1, 1}, {0, 0, 0}, vec({1, 1, 1, 0, 0, 0, kC6})},
        {vec({1, -2, 3, 0, 0, 0, kC6}), {1, 2, 3}, {0, 4, 0}, vec({1, std::sqrt(2.0), std::sqrt(3.0), 0, 0, 0, kC6})},
        {vec({-1, -1, -1, 0, 0, 0, kC6}), {1, 1, 1}, {2, 2, 2}, vec({1, 1, 1, 0, 0, 0, kC6})},
        {vec({0, 0, 0, 0, 0, 0, kC6}), {tiny, tiny, tiny}, {tiny, tiny, tiny},
         vec({std::ldexp(1.0, -26), std::ldexp(1.0, -26), std::ldexp(1.0, -26), 0, 0, 0, kC6})},
        {vec({2, 1, 1, 1.5, 0, 0, kC6}), {2, 0.125, 1}, {0, 0.25, 0},
         vec({std::sqrt(2.0), std::sqrt(0.125), 1, 0.75 * std::sqrt(2.0), 0, 0, kC6})},
        {vec({1, 1, 1, -0.9, 0, 0, kC6}), {1, 0.19, 1}, {0, 0, 0}, vec({1, std::sqrt(0.19), 1, -0.9, 0, 0, kC6})},
        {vec({1, 1, 1, 0.9, 0, 0, kC6}), {1, 0.19, 1}, {0, 0, 0}, vec({1, std::sqrt(0.19), 1, 0.9, 0, 0, kC6})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.c.transpose());
        Eigen::MatrixXd A = choleskyTensorOf(c.c);
        // Kept to show that the factorisation leaves its input unchanged.
        const Eigen::MatrixXd original = A;
        // The outputs start with a wrong size and wrong contents, so the call has to resize them
        // and write every entry.
        Eigen::MatrixXd D = Eigen::MatrixXd::Constant(5, 5, 9.0), L = D, E = D;
        base().modifiedCholeskyFactorization(A, D, L, E);
        EXPECT_EQ(A, original);
        ASSERT_EQ(D.rows(), 3);
        ASSERT_EQ(L.cols(), 3);
        ASSERT_EQ(E.rows(), 3);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(D(i, i), c.D[i], 1e-15);
            EXPECT_NEAR(E(i, i), c.E[i], 1e-15);
            EXPECT_EQ(L(i, i), 1.0);
            for (int j = i + 1; j < 3; ++j)
            {
                EXPECT_EQ(L(i, j), 0.0);
                EXPECT_EQ(D(i, j), 0.0);
                EXPECT_EQ(E(i, j), 0.0);
            }
        }
        // A + E = L D L^T.
        EXPECT_LT((A + E - L * D * L.transpose()).norm(), 1e-14);
        // The parameters are the columns of L scaled by the roots of D, for example 0.75 * sqrt(2)
        // for L10 = 0.75 and D = 2.
        expectVectorNear(base().getModifiedCholeskyDecomposition(c.c), c.p, 1e-15);
    }
}

// The repaired factor of any symmetric tensor reproduces M + E, is bounded as
// Gill, Murray and Wright state, and every parameter vector gives a positive
// semi-definite tensor.
TEST(CholeskyParametrisation, ModifiedFactorisationInvariantsOnRandomTensors)
{
    std::mt19937 engine(11);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 200; ++trial)
    {
        // Nothing forces these coefficients to form a positive definite tensor, so the repair has
        // to cope with whatever is drawn.
        Eigen::VectorXd c(7);
        for (int i = 0; i < 7; ++i)
            c[i] = normal(engine);
        Eigen::MatrixXd A = choleskyTensorOf(c);
        Eigen::MatrixXd D, L, E;
        base().modifiedCholeskyFactorization(A, D, L, E);
        const Eigen::MatrixXd rebuilt = L * D * L.transpose();
        EXPECT_LT((A + E - rebuilt).norm(), 1e-12 * (1.0 + A.norm() + E.norm()));
        Eigen::MatrixXd offDiagonal = A;
        // Clearing the diagonal keeps it out of the off-diagonal maximum, which is then at least
        // 0.
        offDiagonal.diagonal().setZero();
        // Square of the bound on the factor's entries. The 8 is n * n - 1 for n = 3, and 1e-15
        // keeps the bound above zero.
        const double beta2 =
            std::max({A.diagonal().maxCoeff(), offDiagonal.maxCoeff() / std::sqrt(8.0), 1e-15});
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_GE(D(j, j), std::ldexp(1.0, -52));
            // The repair may only raise the diagonal; the margin is for rounding.
            EXPECT_GE(E(j, j), -1e-15);
            for (int i = j + 1; i < 3; ++i)
                EXPECT_LE(std::abs(L(i, j)) * std::sqrt(D(j, j)), std::sqrt(beta2) * (1.0 + 1e-12));
        }
        const Eigen::VectorXd p = base().getModifiedCholeskyDecomposition(c);
        EXPECT_EQ(p[6], c[6]);
        const Eigen::VectorXd back = base().getTensorCoeffFromCholesky(p);
        // Compared with the repaired matrix and not with A, since the parameters describe A + E.
        EXPECT_LT((choleskyTensorOf(back) - rebuilt).norm(), 1e-12 * (1.0 + rebuilt.norm()));
        EXPECT_TRUE(base().isPD(back)) << c.transpose();
        EXPECT_GE(Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(choleskyTensorOf(back)).eigenvalues().minCoeff(), 0.0);
    }
}

TEST(CholeskyParametrisation, PartialFactorOfIndefiniteTensorKeepsItsOwnValues)
{
    // Pivot of column 1 is 1 - 4 = -3: column 0 is factored, the rest is the tensor's.
    const Eigen::VectorXd p = base().getCholeskyDecomposition(vec({1, 1, 5, 2, 0.5, 0.25, kC6}));
    // The first pivot is 1, so dividing column 0 by its root changes no number and the result
    // equals the input.
    expectVectorNear(p, vec({1, 1, 5, 2, 0.5, 0.25, kC6}), 1e-15);
    // Here the first pivot is 4: its root is 2, and column 0 becomes 4 / 2 = 2 and 2 / 2 = 1. The
    // next pivot is 1 - 2 * 2 = -3, so 1, 5 and 0.25 stay as they were.
    const Eigen::VectorXd q = base().getCholeskyDecomposition(vec({4, 1, 5, 4, 2, 0.25, kC6}));
    expectVectorNear(q, vec({2, 1, 5, 2, 1, 0.25, kC6}), 1e-15);
}
