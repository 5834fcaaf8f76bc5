/*
 * Checks nonNegativeLeastSquares, which writes its answer to x and returns a report with the
 * residual norm, the iteration count and the reason for stopping. Small random problems are
 * compared with an exhaustive search over supports. Wide rank-deficient ones are held to the
 * optimality conditions instead, because their minimiser need not be unique, and hand-made
 * right-hand sides pin the edge cases. The random engines have fixed seeds, so a failing trial can
 * be repeated.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/optimization/NonNegativeLeastSquares.h"

#include <Eigen/QR>
#include <gtest/gtest.h>

#include <random>

using namespace feln::optimization;

namespace
{
// The answer by enumeration: the non-negative optimum is the unconstrained
// least-squares solution on its own support, so the best feasible support
// solution over all 2^n supports is the optimum.
Eigen::VectorXd bruteForce(const Eigen::MatrixXd& A, const Eigen::VectorXd& b)
{
    const int n = static_cast<int>(A.cols());
    Eigen::VectorXd best = Eigen::VectorXd::Zero(n);
    // The empty support is the first candidate: x = 0 leaves the residual b, which is why the loop
    // can start at mask 1.
    double bestNorm = b.norm();
    // Bit j of mask puts column j in the support, so mask 5 selects columns 0 and 2. The shift
    // needs n below the bit width of unsigned; n = 7, the largest used here, gives 127 masks.
    for (unsigned mask = 1; mask < (1u << n); ++mask)
    {
        std::vector<int> support;
        for (int j = 0; j < n; ++j)
            if (mask & (1u << j))
                support.push_back(j);
        if (static_cast<Eigen::Index>(support.size()) > A.rows())
            continue;
        Eigen::MatrixXd sub(A.rows(), support.size());
        for (std::size_t k = 0; k < support.size(); ++k)
            sub.col(k) = A.col(support[k]);
        const Eigen::VectorXd z = sub.colPivHouseholderQr().solve(b);
        // A support with a negative weight is dropped, not clipped, since the feasible optimum
        // turns up under its own mask.
        if ((z.array() < 0.0).any())
            continue;
        Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
        for (std::size_t k = 0; k < support.size(); ++k)
            x[support[k]] = z[k];
        const double norm = (A * x - b).norm();
        if (norm < bestNorm)
        {
            bestNorm = norm;
            best = x;
        }
    }
    return best;
}
} // namespace

TEST(NonNegativeLeastSquares, MatchesEnumerationOnRandomSmallProblems)
{
    std::mt19937 engine(20261215);
    std::normal_distribution<double> normal;
    const int shapes[][2] = {{8, 5}, {6, 6}, {10, 3}, {12, 7}};
    for (const auto& shape : shapes)
    {
        for (int trial = 0; trial < 40; ++trial)
        {
            SCOPED_TRACE(testing::Message() << shape[0] << "x" << shape[1] << " trial " << trial);
            Eigen::MatrixXd A(shape[0], shape[1]);
            Eigen::VectorXd b(shape[0]);
            // Gaussian entries in shapes with at least as many rows as columns give full column
            // rank with probability one. The minimiser is then unique, so x itself can be compared
            // and not just its residual.
            for (Eigen::Index i = 0; i < A.size(); ++i)
                A.data()[i] = normal(engine);
            for (Eigen::Index i = 0; i < b.size(); ++i)
                b[i] = normal(engine);
            Eigen::VectorXd x;
            const NonNegativeLeastSquaresReport report = nonNegativeLeastSquares(A, b, x);
            const Eigen::VectorXd expected = bruteForce(A, b);
            EXPECT_TRUE((x.array() >= 0.0).all());
            EXPECT_LT((x - expected).norm(), 1e-9 * (1.0 + expected.norm()));
            EXPECT_NEAR(report.residualNorm, (A * expected - b).norm(), 1e-10);
            EXPECT_NE(report.stop, NonNegativeLeastSquaresStop::IterationLimit);
        }
    }
}

// Rank-deficient wide systems like the Barmpoutis one (a rank-6 map of many
// non-negative weights): the answer satisfies the Kuhn-Tucker conditions.
TEST(NonNegativeLeastSquares, SatisfiesKuhnTuckerOnWideRankDeficientSystems)
{
    std::mt19937 engine(7);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 20; ++trial)
    {
        SCOPED_TRACE(trial);
        Eigen::MatrixXd left(30, 6), right(6, 200);
        for (Eigen::Index i = 0; i < left.size(); ++i)
            left.data()[i] = normal(engine);
        for (Eigen::Index i = 0; i < right.size(); ++i)
            right.data()[i] = normal(engine);
        // A 30x6 times a 6x200 matrix has rank at most 6, so many weight vectors share one
        // residual and no single x can be expected.
        const Eigen::MatrixXd A = left * right;
        Eigen::VectorXd b(30);
        for (Eigen::Index i = 0; i < b.size(); ++i)
            b[i] = normal(engine);
        Eigen::VectorXd x;
        const NonNegativeLeastSquaresReport report = nonNegativeLeastSquares(A, b, x, -1, 1e-10);
        ASSERT_EQ(x.size(), 200);
        EXPECT_TRUE((x.array() >= 0.0).all());
        // This is the descent direction of half the squared residual: a positive entry j means
        // that raising x[j] would still lower the residual. At the optimum no entry is positive,
        // and entries with x[j] > 0 are zero.
        const Eigen::VectorXd gradient = A.transpose() * (b - A * x);
        // The product of norms bounds the gradient at x = 0, so the tolerances follow the size of
        // the random data.
        const double scale = A.norm() * b.norm();
        for (Eigen::Index j = 0; j < x.size(); ++j)
        {
            EXPECT_LE(gradient[j], 1e-9 * scale);
            if (x[j] > 0.0)
            {
                EXPECT_NEAR(gradient[j], 0.0, 1e-9 * scale);
            }
        }
        EXPECT_NEAR(report.residualNorm, (A * x - b).norm(), 1e-12 * scale);
    }
}

TEST(NonNegativeLeastSquares, DegenerateRightHandSides)
{
    Eigen::MatrixXd A(3, 2);
    A << 1, 0, 0, 1, 1, 1;
    Eigen::VectorXd x;
    // b in the negative cone of the columns: x = 0.
    nonNegativeLeastSquares(A, Eigen::Vector3d(-1, -2, -3), x);
    // Here A^T b = (-4, -5), so raising either weight from 0 would only increase the residual.
    EXPECT_EQ(x, Eigen::VectorXd::Zero(2));
    // b = 0: x = 0, no step taken.
    const NonNegativeLeastSquaresReport zero = nonNegativeLeastSquares(A, Eigen::Vector3d::Zero(), x);
    EXPECT_EQ(x, Eigen::VectorXd::Zero(2));
    EXPECT_EQ(zero.iterations, 0);
    // An exact non-negative combination is found.
    nonNegativeLeastSquares(A, A * Eigen::Vector2d(2, 3), x);
    // The right-hand side is (2, 3, 5), which the weights 2 and 3 reproduce with residual 0.
    EXPECT_NEAR(x[0], 2.0, 1e-14);
    EXPECT_NEAR(x[1], 3.0, 1e-14);
    // Sizes that disagree are refused.
    EXPECT_EQ(nonNegativeLeastSquares(A, Eigen::Vector2d(1, 1), x).stop, NonNegativeLeastSquaresStop::InvalidInput);
    // An iteration limit of 1 takes one step.
    const NonNegativeLeastSquaresReport limited = nonNegativeLeastSquares(A, A * Eigen::Vector2d(2, 3), x, 1);
    EXPECT_EQ(limited.iterations, 1);
    EXPECT_EQ(limited.stop, NonNegativeLeastSquaresStop::IterationLimit);
}
