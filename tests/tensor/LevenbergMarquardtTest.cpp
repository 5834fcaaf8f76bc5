/*
 * Runs the Levenberg-Marquardt minimiser on small problems with known answers. Callbacks write
 * residuals, model minus data, and in some runs a Jacobian; the solver improves the parameter
 * array in place, returns its iteration count or -1 when it refuses, and fills an optional report
 * with errors and the reason for stopping. The tests go from certified and exact minima to
 * refusals, each stop rule, residuals that are not finite, and concurrent runs.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/optimization/LevenbergMarquardt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace feln::optimization;

namespace
{
// Data of the exponential-association problems of the NIST StRD non-linear
// regression set: y = b1 (1 - exp(-b2 x)).
struct Curve
{
    // Both vectors must have at least as many entries as the n passed to the solver, since the
    // callbacks index them without a check.
    std::vector<double> x, y;
};

// Writes the residual and not the model value, because the solver minimises the sum of squares of
// hx. The data pointer must point to a Curve; it arrives untyped and is cast back.
void exponentialAssociation(double* p, double* hx, int, int n, void* data)
{
    const auto* curve = static_cast<const Curve*>(data);
    for (int i = 0; i < n; ++i)
        hx[i] = p[0] * (1.0 - std::exp(-p[1] * curve->x[i])) - curve->y[i];
}

// Fills one row of m derivatives per measurement, so with m = 2 measurement 3 goes to jac[6] and
// jac[7]. The measured y is constant and drops out of the derivatives. The order of the columns
// must match that of p.
void exponentialAssociationJacobian(double* p, double* jac, int m, int n, void* data)
{
    const auto* curve = static_cast<const Curve*>(data);
    for (int i = 0; i < n; ++i)
    {
        const double e = std::exp(-p[1] * curve->x[i]);
        jac[m * i + 0] = 1.0 - e;
        jac[m * i + 1] = p[0] * curve->x[i] * e;
    }
}

// y = A exp(-lambda t) + c, three parameters.
void decay(double* p, double* hx, int, int n, void* data)
{
    // This model has no analytic Jacobian here, so it can be run only with the difference version
    // of the solver.
    const auto* curve = static_cast<const Curve*>(data);
    for (int i = 0; i < n; ++i)
        hx[i] = p[0] * std::exp(-p[1] * curve->x[i]) + p[2] - curve->y[i];
}

// The Rosenbrock function as two residuals, both zero at (1, 1). At the classic start (-1.2, 1)
// they are 10 * (1 - 1.44) = -4.4 and 2.2, a squared error of 24.2. The sizes are ignored, so
// callers must pass two parameters and two measurements.
void rosenbrock(double* p, double* hx, int, int, void*)
{
    hx[0] = 10.0 * (p[1] - p[0] * p[0]);
    hx[1] = 1.0 - p[0];
}

void rosenbrockJacobian(double* p, double* jac, int, int, void*)
{
    // Row by row: the first two entries belong to the first residual, the last two to the second.
    // At p[0] = -1.2 they are 24, 10, -1 and 0.
    jac[0] = -20.0 * p[0];
    jac[1] = 10.0;
    jac[2] = -1.0;
    jac[3] = 0.0;
}

// Residuals that are not finite everywhere.
void notFinite(double* p, double* hx, int, int n, void*)
{
    // The argument is at most -1 for any real p[0], so the logarithm is NaN wherever the solver
    // looks.
    for (int i = 0; i < n; ++i)
        hx[i] = std::log(-1.0 - p[0] * p[0]);
}

// Tolerances this small let a run go on until it has practically converged. The tests of the stop
// rules start from these options and loosen one at a time, so that the rule under test is the one
// that ends the run.
LevenbergMarquardtOptions tightOptions(double differenceStep)
{
    LevenbergMarquardtOptions options;
    options.tau = 1e-3;
    options.gradientTolerance = 1e-15;
    options.stepTolerance = 1e-15;
    options.residualTolerance = 1e-20;
    // The sign carries meaning too: a positive step asks for forward differences, a negative one
    // for central differences.
    options.differenceStep = differenceStep;
    return options;
}

// Six points, which the refusal test also relies on when it asks for seven parameters.
Curve boxBOD()
{
    return {{1, 2, 3, 5, 7, 10}, {109, 149, 149, 191, 213, 224}};
}

Curve misra1a()
{
    return {{77.6, 114.9, 141.1, 190.8, 239.9, 289.0, 332.8, 378.4, 434.8, 477.3, 536.8, 593.1, 689.1, 760.0},
            {10.07, 14.73, 17.94, 23.93, 29.61, 35.18, 40.02, 44.82, 50.76, 55.05, 61.01, 66.40, 75.47, 81.78}};
}
} // namespace

// Certified minima of the NIST StRD problems BoxBOD (start 2) and Misra1a
// (start 1), reached with the analytic Jacobian and with forward and central
// differences.
TEST(LevenbergMarquardt, ReachesCertifiedMinimaOfExponentialAssociation)
{
    struct Case
    {
        const char* name;
        Curve curve;
        double start[2];
        double certified[2];
        double residualSumOfSquares;
    };
    // The two Misra1a parameters differ in size by a factor of more than 400000, so this case also
    // tries how the solver copes with badly scaled unknowns.
    const Case cases[] = {
        {"BoxBOD", boxBOD(), {100.0, 0.75}, {2.1380940889e+02, 5.4723748542e-01}, 1.1680088766e+03},
        {"Misra1a", misra1a(), {500.0, 1e-4}, {2.3894212918e+02, 5.5015643181e-04}, 1.2455138894e-01},
    };
    for (const Case& c : cases)
    {
        for (int mode = 0; mode < 3; ++mode)
        {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            // The solver overwrites p, so each mode begins with a fresh copy of the start values.
            double p[2] = {c.start[0], c.start[1]};
            LevenbergMarquardtReport report;
            // The solver takes its data as a plain void pointer, which the const case cannot
            // supply; a local copy can.
            Curve curve = c.curve;
            const int n = static_cast<int>(curve.x.size());
            int iterations = 0;
            if (mode == 0)
                iterations = levenbergMarquardtDerivative(exponentialAssociation, exponentialAssociationJacobian, p,
                                                          2, n, 10000, tightOptions(1e-6), &report, &curve);
            else
                iterations = levenbergMarquardtDifference(exponentialAssociation, p, 2, n, 10000,
                                                          tightOptions(mode == 1 ? 1e-8 : -1e-6), &report, &curve);
            EXPECT_GT(iterations, 0);
            // Fewer than the allowed iterations means that a convergence rule ended the run and
            // not the limit.
            EXPECT_LT(iterations, 10000);
            // The tolerance is relative, as b1 is in the hundreds and b2 can be near 5e-4; one
            // absolute bound could not serve both.
            EXPECT_NEAR(p[0], c.certified[0], 1e-6 * std::abs(c.certified[0]));
            EXPECT_NEAR(p[1], c.certified[1], 1e-6 * std::abs(c.certified[1]));
            // The report holds the full sum of squared residuals, without a factor of one half, so
            // it compares directly with the certified value.
            EXPECT_NEAR(report.finalSquaredError, c.residualSumOfSquares, 1e-8 * c.residualSumOfSquares);
            EXPECT_LE(report.finalSquaredError, report.initialSquaredError);
        }
    }
}

TEST(LevenbergMarquardt, RecoversNoiseFreeDecayToZeroResidual)
{
    Curve curve;
    for (int i = 0; i < 40; ++i)
    {
        curve.x.push_back(i);
        curve.y.push_back(5.0 * std::exp(-0.1 * i) + 1.0);
    }
    // With a decay rate of 0 the exponential is 1 everywhere, so the derivatives for A and c are
    // the same and the undamped normal equations are singular. Only the damping makes the first
    // step solvable.
    double p[3] = {1.0, 0.0, 0.0};
    LevenbergMarquardtReport report;
    levenbergMarquardtDifference(decay, p, 3, 40, 1000, tightOptions(1e-6), &report, &curve);
    EXPECT_NEAR(p[0], 5.0, 1e-7);
    EXPECT_NEAR(p[1], 0.1, 1e-9);
    EXPECT_NEAR(p[2], 1.0, 1e-7);
    // The data come from the model itself without noise, so the error can fall to rounding level.
    EXPECT_LT(report.finalSquaredError, 1e-14);
}

TEST(LevenbergMarquardt, FindsRosenbrockMinimumFromClassicStart)
{
    // Two residuals for two parameters: equal numbers are accepted, while the refusal test covers
    // fewer measurements than parameters.
    for (bool analytic : {true, false})
    {
        SCOPED_TRACE(analytic ? "analytic" : "differences");
        double p[2] = {-1.2, 1.0};
        LevenbergMarquardtReport report;
        if (analytic)
            levenbergMarquardtDerivative(rosenbrock, rosenbrockJacobian, p, 2, 2, 1000, tightOptions(1e-6), &report,
                                         nullptr);
        else
            levenbergMarquardtDifference(rosenbrock, p, 2, 2, 1000, tightOptions(1e-6), &report, nullptr);
        EXPECT_NEAR(p[0], 1.0, 1e-8);
        EXPECT_NEAR(p[1], 1.0, 1e-8);
        EXPECT_LT(report.finalSquaredError, 1e-16);
        EXPECT_EQ(report.jacobianEvaluations > 0, true);
    }
}

TEST(LevenbergMarquardt, RefusesFewerMeasurementsThanParametersAndKeepsStart)
{
    Curve curve = boxBOD();
    // Seven different values, so that any write to the array, or a swap within it, would be seen.
    double p[7] = {1, 2, 3, 4, 5, 6, 7};
    // The refusal is reported on stderr as well as by the return value, and the exact text is
    // compared below.
    testing::internal::CaptureStderr();
    LevenbergMarquardtReport report;
    const int result = levenbergMarquardtDifference(exponentialAssociation, p, 7, 6, 1000, tightOptions(1e-6),
                                                    &report, &curve);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(report.stop, LevenbergMarquardtStop::Refused);
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(p[j], j + 1.0);
    EXPECT_EQ(err, "levenbergMarquardt -> cannot fit 7 parameters to 6 measurements\n");

    testing::internal::CaptureStderr();
    // The analytic version must refuse in the same way, here with a null report, which callers may
    // pass when they do not need one.
    EXPECT_EQ(levenbergMarquardtDerivative(exponentialAssociation, exponentialAssociationJacobian, p, 7, 6, 1000,
                                           tightOptions(1e-6), nullptr, &curve),
              -1);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(p[j], j + 1.0);
}

TEST(LevenbergMarquardt, StopsAtTheIterationLimit)
{
    double p[2] = {-1.2, 1.0};
    LevenbergMarquardtReport report;
    const int iterations =
        levenbergMarquardtDerivative(rosenbrock, rosenbrockJacobian, p, 2, 2, 3, tightOptions(1e-6), &report, nullptr);
    EXPECT_EQ(iterations, 3);
    EXPECT_EQ(report.iterations, 3);
    EXPECT_EQ(report.stop, LevenbergMarquardtStop::IterationLimit);
    // Three iterations do not reach the minimum, but the progress made up to the limit must be
    // kept.
    EXPECT_LT(report.finalSquaredError, report.initialSquaredError);
}

TEST(LevenbergMarquardt, StopRulesOfTheOptions)
{
    // A start that is already the minimum stops on the residual rule at once.
    {
        // Both residuals are exactly 0 at (1, 1), so the run ends with 0 iterations. That differs
        // from the -1 of a refusal.
        double p[2] = {1.0, 1.0};
        LevenbergMarquardtReport report;
        EXPECT_EQ(levenbergMarquardtDerivative(rosenbrock, rosenbrockJacobian, p, 2, 2, 100, tightOptions(1e-6),
                                               &report, nullptr),
                  0);
        EXPECT_EQ(report.stop, LevenbergMarquardtStop::SmallResidual);
    }
    // A loose gradient tolerance ends the run before the minimum.
    {
        double p[2] = {-1.2, 1.0};
        LevenbergMarquardtOptions options = tightOptions(1e-6);
        // At the start J^T e is (24 * -4.4 - 2.2, 10 * -4.4) = (-107.8, -44), already below 1000,
        // so the rule is met at the first gradient.
        options.gradientTolerance = 1e3;
        LevenbergMarquardtReport report;
        levenbergMarquardtDerivative(rosenbrock, rosenbrockJacobian, p, 2, 2, 100, options, &report, nullptr);
        EXPECT_EQ(report.stop, LevenbergMarquardtStop::SmallGradient);
        EXPECT_LE(report.gradientNorm, 1e3);
    }
    // A loose step tolerance ends it on the step rule.
    {
        double p[2] = {-1.2, 1.0};
        LevenbergMarquardtOptions options = tightOptions(1e-6);
        // Only the step rule is loosened; the gradient and residual limits stay tight.
        options.stepTolerance = 0.5;
        LevenbergMarquardtReport report;
        levenbergMarquardtDerivative(rosenbrock, rosenbrockJacobian, p, 2, 2, 100, options, &report, nullptr);
        EXPECT_EQ(report.stop, LevenbergMarquardtStop::SmallStep);
    }
    // A loose residual tolerance ends it as soon as ||e||^2 falls below it.
    {
        double p[2] = {-1.2, 1.0};
        LevenbergMarquardtOptions options = tightOptions(1e-6);
        // The squared error starts at 24.2, so the solver has to make progress before this rule
        // can apply.
        options.residualTolerance = 1.0;
        LevenbergMarquardtReport report;
        levenbergMarquardtDerivative(rosenbrock, rosenbrockJacobian, p, 2, 2, 100, options, &report, nullptr);
        EXPECT_EQ(report.stop, LevenbergMarquardtStop::SmallResidual);
        EXPECT_LE(report.finalSquaredError, 1.0);
        // The lower bound shows that the run stopped early and did not go on to the minimum, where
        // the error would be almost 0.
        EXPECT_GT(report.finalSquaredError, 1e-6);
    }
}

TEST(LevenbergMarquardt, LeavesStartWhenResidualsAreNotFinite)
{
    double p[1] = {0.5};
    LevenbergMarquardtReport report;
    // Bad values count as 0 iterations and not as a refusal, so a caller needs the report to tell
    // them from a start that was already good. The parameter must keep its start value exactly.
    EXPECT_EQ(levenbergMarquardtDifference(notFinite, p, 1, 3, 100, tightOptions(1e-6), &report, nullptr), 0);
    EXPECT_EQ(report.stop, LevenbergMarquardtStop::InvalidValues);
    EXPECT_EQ(p[0], 0.5);
}

TEST(LevenbergMarquardt, ConcurrentRunsGiveTheSerialAnswers)
{
    const int runs = 64;
    std::vector<double> serial(2 * runs), parallel(2 * runs);
    // Each run has its own start, from (-1.2, 1) for k = 0 to (-0.57, -0.26) for k = 63, and its
    // own two slots in the result. Report and data are null, so the runs share nothing of the
    // test's own, and a difference would have to come from state inside the solver.
    auto runOne = [](int k, double* p) {
        p[0] = -1.2 + 0.01 * k;
        p[1] = 1.0 - 0.02 * k;
        levenbergMarquardtDifference(rosenbrock, p, 2, 2, 1000, tightOptions(1e-6), nullptr, nullptr);
    };
    for (int k = 0; k < runs; ++k)
        runOne(k, &serial[2 * k]);
#pragma omp parallel for num_threads(8) schedule(dynamic)
    for (int k = 0; k < runs; ++k)
        runOne(k, &parallel[2 * k]);
    // Compared exactly and in order: the schedule decides which thread takes a run, but it must
    // not change a single bit of the result.
    EXPECT_EQ(serial, parallel);
}
