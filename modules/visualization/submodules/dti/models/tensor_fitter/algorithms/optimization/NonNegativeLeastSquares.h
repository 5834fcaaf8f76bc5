#pragma once

#include <Eigen/Core>

// Non-negative least squares min ||A x - b||^2 subject to x >= 0 by the
// active-set method of C. L. Lawson and R. J. Hanson, "Solving Least Squares
// Problems", Prentice-Hall 1974, chapter 23. Stateless: safe from many threads.

namespace feln
{
namespace optimization
{

/// How a solve ended.
enum class NonNegativeLeastSquaresStop
{
    Converged,      // every free gradient component at most the tolerance, or all variables passive
    NoProgress,     // a step no longer lowered the residual: optimal to rounding
    IterationLimit, // maxIterations outer steps taken
    InvalidInput    // A and b disagree in size, or hold values that are not finite
};

struct NonNegativeLeastSquaresReport
{
    int iterations = 0;        // outer steps (variables entering the passive set)
    double residualNorm = 0.0; // ||A x - b|| at the answer
    NonNegativeLeastSquaresStop stop = NonNegativeLeastSquaresStop::Converged;
};

/// Solves for x (resized to A's column count; starts from 0). A variable
/// enters the passive set while its gradient component (A^T (b - A x))_j
/// exceeds `tolerance`; the one with the largest component enters first.
/// maxIterations < 0 sets no limit of the caller's (the method ends in
/// finitely many steps; a step that fails to lower the residual also ends it).
NonNegativeLeastSquaresReport nonNegativeLeastSquares(const Eigen::MatrixXd& A, const Eigen::VectorXd& b,
                                                      Eigen::VectorXd& x, int maxIterations = -1,
                                                      double tolerance = 1e-10);

} // namespace optimization
} // namespace feln
