#include "NonNegativeLeastSquares.h"

#include <Eigen/QR>

#include <algorithm>
#include <vector>

namespace feln
{
namespace optimization
{
namespace
{

// Least-squares solution on the passive columns; false when they are not
// numerically independent (rank-revealing QR with column pivoting).
bool solvePassive(const Eigen::MatrixXd& A, const Eigen::VectorXd& b, const std::vector<int>& passive,
                  Eigen::MatrixXd& columns, Eigen::VectorXd& z)
{
    const int p = static_cast<int>(passive.size());
    columns.resize(A.rows(), p);
    for (int k = 0; k < p; ++k)
        columns.col(k) = A.col(passive[k]);
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(columns);
    if (qr.rank() < p)
        return false;
    z = qr.solve(b);
    return z.allFinite();
}

} // namespace

NonNegativeLeastSquaresReport nonNegativeLeastSquares(const Eigen::MatrixXd& A, const Eigen::VectorXd& b,
                                                      Eigen::VectorXd& x, int maxIterations, double tolerance)
{
    NonNegativeLeastSquaresReport report;
    const Eigen::Index n = A.cols();
    x = Eigen::VectorXd::Zero(n);
    if (A.rows() != b.size() || !A.allFinite() || !b.allFinite())
    {
        report.stop = NonNegativeLeastSquaresStop::InvalidInput;
        return report;
    }

    std::vector<char> isPassive(n, 0);
    std::vector<char> rejected(n, 0);
    std::vector<int> passive;
    passive.reserve(std::min<Eigen::Index>(n, A.rows()) + 1);
    Eigen::MatrixXd columns;
    Eigen::VectorXd z, gradient(n), residual = b;
    double residualNorm = residual.norm();

    while (static_cast<Eigen::Index>(passive.size()) < n)
    {
        if (maxIterations >= 0 && report.iterations >= maxIterations)
        {
            report.stop = NonNegativeLeastSquaresStop::IterationLimit;
            break;
        }
        gradient.noalias() = A.transpose() * residual;
        std::fill(rejected.begin(), rejected.end(), 0);

        // Find a free variable whose entry gives a positive passive solution;
        // a dependent column or one whose weight comes out non-positive is
        // skipped for this step (Lawson and Hanson's test on the new column).
        int entering = -1;
        while (true)
        {
            int best = -1;
            double bestValue = tolerance;
            for (Eigen::Index j = 0; j < n; ++j)
                if (!isPassive[j] && !rejected[j] && gradient[j] > bestValue)
                {
                    bestValue = gradient[j];
                    best = static_cast<int>(j);
                }
            if (best < 0)
                break;
            passive.push_back(best);
            if (solvePassive(A, b, passive, columns, z) && z[z.size() - 1] > 0.0)
            {
                entering = best;
                break;
            }
            passive.pop_back();
            rejected[best] = 1;
        }
        if (entering < 0)
            break; // Kuhn-Tucker conditions hold within the tolerance
        ++report.iterations;
        isPassive[entering] = 1;

        const Eigen::VectorXd previous = x;
        // Inner loop: move from x towards z until every passive weight of the
        // passive solution is positive; each pass frees at least one variable.
        while (true)
        {
            Eigen::Index blocking = -1;
            double alpha = 1.0;
            for (Eigen::Index k = 0; k < z.size(); ++k)
            {
                if (z[k] <= 0.0)
                {
                    const double xk = x[passive[k]];
                    const double ratio = xk / (xk - z[k]);
                    if (blocking < 0 || ratio < alpha)
                    {
                        alpha = ratio;
                        blocking = k;
                    }
                }
            }
            if (blocking < 0)
            {
                for (Eigen::Index k = 0; k < z.size(); ++k)
                    x[passive[k]] = z[k];
                break;
            }
            for (Eigen::Index k = 0; k < z.size(); ++k)
            {
                double& xk = x[passive[k]];
                xk += alpha * (z[k] - xk);
            }
            x[passive[blocking]] = 0.0;
            std::vector<int> kept;
            kept.reserve(passive.size());
            for (int j : passive)
            {
                if (x[j] <= 0.0)
                {
                    x[j] = 0.0;
                    isPassive[j] = 0;
                }
                else
                {
                    kept.push_back(j);
                }
            }
            passive.swap(kept);
            if (passive.empty())
                break;
            // A subset of independent columns stays independent; should rounding
            // say otherwise, x is still feasible and the outer step goes on from it.
            if (!solvePassive(A, b, passive, columns, z))
                break;
        }

        residual = b - A * x;
        const double norm = residual.norm();
        if (!(norm < residualNorm))
        {
            // In exact arithmetic every step lowers the residual; one that
            // does not is rounding, and the better point is kept.
            if (norm > residualNorm)
            {
                x = previous;
                residual = b - A * x;
            }
            report.stop = NonNegativeLeastSquaresStop::NoProgress;
            report.residualNorm = residual.norm();
            return report;
        }
        residualNorm = norm;
    }
    report.residualNorm = residual.norm();
    return report;
}

} // namespace optimization
} // namespace feln
