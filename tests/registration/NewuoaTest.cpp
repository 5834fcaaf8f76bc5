#include "modules/visualization/submodules/registration/optimizers/Newuoa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/// Fletcher's Chebyquad function, as in Powell's NEWUOA test runs: the mean of
/// the shifted Chebyshev polynomials T_i(2 x_j - 1) against their integrals over [0, 1].
double chebyquad(int n, const double* x)
{
    std::vector<std::vector<double>> y(static_cast<std::size_t>(n + 1), std::vector<double>(static_cast<std::size_t>(n)));
    for (int j = 0; j < n; ++j)
    {
        y[0][static_cast<std::size_t>(j)] = 1.0;
        y[1][static_cast<std::size_t>(j)] = 2.0 * x[j] - 1.0;
    }
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < n; ++j)
            y[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(j)] =
                2.0 * y[1][static_cast<std::size_t>(j)] * y[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] -
                y[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j)];
    double f = 0.0;
    for (int i = 0; i <= n; ++i)
    {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += y[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        sum /= n;
        if (i % 2 == 0)
            sum += 1.0 / (i * i - 1.0);
        f += sum * sum;
    }
    return f;
}

struct ChebyquadCase
{
    int n;
    double expected;
    double tolerance;
};

std::vector<double> powellStart(int n)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        x[static_cast<std::size_t>(j)] = (j + 1.0) / (n + 1.0);
    return x;
}
} // namespace

// Powell's published runs: x0_j = j / (n + 1), RHOBEG = 0.2 x0_1, RHOEND = 1e-6,
// NPT = 2n + 1. n = 2, 4 and 6 reach the global minimum 0; n = 8 stops at the
// local minimum F = 3.516873725677e-3.
TEST(Newuoa, ReproducesPowellsChebyquadResults)
{
    const ChebyquadCase cases[] = {{2, 0.0, 1e-10}, {4, 0.0, 1e-10}, {6, 0.0, 1e-10}, {8, 3.516873725677e-3, 1e-9}};
    for (const ChebyquadCase& c : cases)
    {
        std::vector<double> x = powellStart(c.n);
        int calls = 0;
        const newuoa::Result<double> result =
            newuoa::newuoa(c.n, 2 * c.n + 1, x.data(), 0.2 * x[0], 1e-6, 5000, [&](int n, const double* p) {
                ++calls;
                return chebyquad(n, p);
            });
        EXPECT_EQ(result.status, newuoa::Status::Converged) << "n = " << c.n;
        EXPECT_NEAR(result.f, c.expected, c.tolerance) << "n = " << c.n;
        EXPECT_DOUBLE_EQ(chebyquad(c.n, x.data()), result.f) << "the returned point carries the returned value";
        EXPECT_EQ(result.evaluations, calls);
        EXPECT_LT(calls, 5000);
        // The minimiser stays in the unit cube and is symmetric about 1/2.
        for (int j = 0; j < c.n; ++j)
            EXPECT_NEAR(x[static_cast<std::size_t>(j)] + x[static_cast<std::size_t>(c.n - 1 - j)], 1.0, 1e-4);
    }
}

TEST(Newuoa, NeverExceedsItsEvaluationCap)
{
    for (const int cap : {1, 5, 17, 30, 120})
    {
        std::vector<double> x = powellStart(8);
        int calls = 0;
        double best = 1e300;
        const newuoa::Result<double> result =
            newuoa::newuoa(8, 17, x.data(), 0.2 * x[0], 1e-6, cap, [&](int n, const double* p) {
                ++calls;
                const double f = chebyquad(n, p);
                best = std::min(best, f);
                return f;
            });
        EXPECT_EQ(calls, cap) << "cap " << cap;
        EXPECT_EQ(result.evaluations, cap);
        EXPECT_EQ(result.status, newuoa::Status::MaxEvaluations);
        EXPECT_DOUBLE_EQ(result.f, best) << "the best value seen is returned, cap " << cap;
        EXPECT_DOUBLE_EQ(chebyquad(8, x.data()), best);
    }
    // A cap of 0 or less still allows one evaluation, as published.
    std::vector<double> x = powellStart(3);
    int calls = 0;
    newuoa::newuoa(3, 7, x.data(), 0.1, 1e-6, 0, [&](int n, const double* p) {
        ++calls;
        return chebyquad(n, p);
    });
    EXPECT_EQ(calls, 1);
}

TEST(Newuoa, FirstEvaluationsAreTheStartAndItsCoordinateNeighbours)
{
    const int n = 3;
    std::vector<double> x = {0.5, -1.0, 2.0};
    const std::vector<double> start = x;
    const double rho = 0.25;
    std::vector<std::vector<double>> seen;
    newuoa::newuoa(n, 2 * n + 1, x.data(), rho, 1e-6, 7, [&](int count, const double* p) {
        seen.emplace_back(p, p + count);
        return (p[0] - 1) * (p[0] - 1) + 2 * p[1] * p[1] + (p[2] + 3) * (p[2] + 3);
    });
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0], start);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            EXPECT_DOUBLE_EQ(seen[static_cast<std::size_t>(1 + i)][static_cast<std::size_t>(j)],
                             start[static_cast<std::size_t>(j)] + (i == j ? rho : 0.0));
            EXPECT_DOUBLE_EQ(seen[static_cast<std::size_t>(1 + n + i)][static_cast<std::size_t>(j)],
                             start[static_cast<std::size_t>(j)] - (i == j ? rho : 0.0));
        }
}

// The factored inverse of the interpolation system must keep satisfying the
// interpolation conditions through every update and base shift, on a problem
// whose iterates travel far from the start (Rosenbrock from (-1.2, 1)). A
// wrong update or shift formula breaks the conditions by O(1); rounding after
// updates with small denominators stays far below the bound.
TEST(Newuoa, UpdatesKeepTheInterpolationConditions)
{
    std::vector<double> x = {-1.2, 1.0};
    double worst = 0.0;
    int updates = 0;
    bool shifted = false;
    const newuoa::Result<double> result = newuoa::newuoa(
        2, 5, x.data(), 0.5, 1e-6, 2000,
        [](int, const double* p) { return 100 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1 - p[0], 2); },
        [&](const newuoa::State<double>& state) {
            ++updates;
            shifted = shifted || state.xbase[0] != -1.2 || state.xbase[1] != 1.0;
            worst = std::max(worst, state.interpolationResidual());
        });
    EXPECT_EQ(result.status, newuoa::Status::Converged);
    EXPECT_NEAR(x[0], 1.0, 1e-4);
    EXPECT_NEAR(x[1], 1.0, 1e-4);
    EXPECT_GT(updates, 20);
    EXPECT_TRUE(shifted) << "the run should have moved its base point";
    EXPECT_LT(worst, 1e-3);
}

// The factored update of Omega = Z S Z' is the rank-two change
// [alpha v v' - beta h h' + tau (h v' + v h')] / sigma restricted to Omega, for
// one sign group in row t as for two (the latter only arises from rounding).
TEST(Newuoa, FactoredUpdateMatchesTheExplicitFormula)
{
    const int n = 2, m = 5;
    struct Case
    {
        double signs[2];
        double beta;
    };
    const Case cases[] = {{{1, 1}, 0.7}, {{-1, 1}, 0.3}, {{-1, 1}, -2.0}, {{1, 1}, -5.0}};
    for (const Case& c : cases)
    {
        newuoa::State<double> s(n, m);
        const double zvalues[m][2] = {{0.9, -0.2}, {0.1, 0.5}, {-0.4, 0.3}, {0.25, -0.6}, {0.3, 0.8}};
        for (int k = 0; k < m; ++k)
            for (int j = 0; j < 2; ++j)
                s.z(k, j) = zvalues[k][j];
        s.zsign = {c.signs[0], c.signs[1]};
        std::vector<double> vlag = {0.2, -0.1, 0.45, 0.05, 0.3, 0.0, 0.0};
        const int t = 2;
        std::vector<double> omega(m * m), h(m);
        for (int k = 0; k < m; ++k)
            s.omegaColumn(k, omega.data() + k * m);
        s.omegaColumn(t, h.data());
        const double alpha = h[t], tau = vlag[t];
        const double sigma = alpha * c.beta + tau * tau;
        std::vector<double> v(m);
        for (int k = 0; k < m; ++k)
            v[k] = (k == t ? 1.0 : 0.0) - vlag[k];
        newuoa::update_(s, t, c.beta, vlag.data());
        for (int i = 0; i < m; ++i)
            for (int k = 0; k < m; ++k)
            {
                const double expected = omega[i * m + k] +
                                        (alpha * v[i] * v[k] - c.beta * h[i] * h[k] + tau * (h[i] * v[k] + v[i] * h[k])) /
                                            sigma;
                double got = 0.0;
                for (int j = 0; j < 2; ++j)
                    got += s.zsign[j] * s.z(i, j) * s.z(k, j);
                EXPECT_NEAR(got, expected, 1e-12) << "signs " << c.signs[0] << "," << c.signs[1] << " beta " << c.beta
                                                  << " entry " << i << "," << k;
            }
    }
}

TEST(Newuoa, RefusesWhatItCannotStart)
{
    std::vector<double> x = {1.0, 2.0};
    int calls = 0;
    auto f = [&](int, const double*) {
        ++calls;
        return 0.0;
    };
    EXPECT_EQ(newuoa::newuoa(0, 1, x.data(), 1.0, 1e-6, 10, f).status, newuoa::Status::InvalidArguments);
    EXPECT_EQ(newuoa::newuoa(2, 6, x.data(), 1.0, 1e-6, 10, f).status, newuoa::Status::InvalidArguments);
    EXPECT_EQ(newuoa::newuoa(2, 5, x.data(), 0.0, 1e-6, 10, f).status, newuoa::Status::InvalidArguments);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(x, (std::vector<double>{1.0, 2.0}));
}
