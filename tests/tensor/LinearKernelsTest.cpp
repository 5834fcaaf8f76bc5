#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LinearKernels.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LSFitterBase.h"
#include "tests/tensor/TensorTestSignals.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

TEST(LinearKernels, SquaredSignalMatchesTheLibraryExp)
{
    // Rows (c_i, 0, ..., 0) with c_i exact binary fractions and x = (1, 0, ...):
    // the exponents 2 c_i are exact, so only the exponential is compared. They
    // cover the whole fast range [-700, 700] with a step that is no multiple of ln 2.
    const long n = 2037;
    std::vector<double> columns(7 * n, 0.0), out(n); // column-major design matrix
    for (long i = 0; i < n; ++i)
        columns[i] = double(i - n / 2) * 0.34375;
    const double x7[7] = {1, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(linearkernels::predictSquaredSignal(n, columns.data(), x7, out.data()));
    for (long i = 0; i < n; ++i)
    {
        const double expected = std::exp(2.0 * columns[i]);
        // Within 2 ulp of the correctly rounded value the library gives.
        EXPECT_NEAR(out[i], expected, 4.5e-16 * expected) << "exponent " << 2.0 * columns[i];
    }

    // One measure (its row is the matrix): the dot product then the exponential.
    const double row[8] = {0.25, -0.5, 1.0, 0.125, 0.0, 2.0, 1.0, 0.0};
    const double x[8] = {1.5, 0.25, -0.75, 2.0, 9.0, 0.5, 3.0, 0.0};
    double v = 0;
    ASSERT_TRUE(linearkernels::predictSquaredSignal(1, row, x, &v));
    const double t = 0.25 * 1.5 - 0.5 * 0.25 - 0.75 + 0.125 * 2.0 + 2.0 * 0.5 + 3.0; // exact: 3.75
    EXPECT_NEAR(v, std::exp(2.0 * t), 4.5e-16 * std::exp(2.0 * t));
}

TEST(LinearKernels, ExponentsOutsideTheFastRangeAreHandedBack)
{
    const double row[8] = {1, 0, 0, 0, 0, 0, 1, 0};
    for (double a : {351.0, -351.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        const double x[8] = {a, 0, 0, 0, 0, 0, 0, 0};
        double v = 0;
        EXPECT_FALSE(linearkernels::predictSquaredSignal(1, row, x, &v)) << a;
    }
}

TEST(LinearKernels, CholeskySolveOfTheNormalEquations)
{
    std::mt19937 rng(2);
    std::normal_distribution<double> n(0.0, 1.0);
    for (int trial = 0; trial < 50; ++trial)
    {
        // Badly scaled like a design matrix: tensor columns ~1e3, last column 1.
        Eigen::MatrixXd B(40, 7);
        for (int i = 0; i < 40; ++i)
        {
            for (int k = 0; k < 6; ++k)
                B(i, k) = 1000.0 * n(rng);
            B(i, 6) = 1.0;
        }
        const Eigen::MatrixXd A = B.transpose() * B;
        const Eigen::VectorXd r = Eigen::VectorXd::Random(7);
        double packed[28];
        int k = 0;
        for (int a = 0; a < 7; ++a)
            for (int b = a; b < 7; ++b)
                packed[k++] = A(a, b);
        Eigen::VectorXd x(7);
        ASSERT_TRUE(linearkernels::choleskySolve7(packed, r.data(), x.data()));
        const Eigen::VectorXd expected = A.partialPivLu().solve(r);
        EXPECT_TRUE(x.isApprox(expected, 1e-9)) << x.transpose() << "\n" << expected.transpose();
    }
    // Not positive definite, and NaN: refused.
    double singular[28] = {};
    singular[0] = 1.0;
    const double r[7] = {1, 1, 1, 1, 1, 1, 1};
    double x[7];
    EXPECT_FALSE(linearkernels::choleskySolve7(singular, r, x));
    double withNaN[28];
    for (double& v : withNaN)
        v = 0.0;
    int diagonal = 0;
    for (int a = 0; a < 7; ++a)
    {
        withNaN[diagonal] = 1.0;
        diagonal += 7 - a;
    }
    withNaN[1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(linearkernels::choleskySolve7(withNaN, r, x));
}

namespace
{
// The tables of a design matrix that the kernels read: the products of each
// row (padded to the row-product stride) and the rows padded to 8 entries.
void rowTables(const Eigen::MatrixXd& B, std::vector<double>& q, std::vector<double>& rows)
{
    const long n = long(B.rows()), stride = linearkernels::kRowProductStride;
    q.assign(stride * n, 0.0);
    rows.assign(8 * n, 0.0);
    for (long i = 0; i < n; ++i)
    {
        int k = 0;
        for (int a = 0; a < 7; ++a)
        {
            rows[8 * i + a] = B(i, a);
            for (int b = a; b < 7; ++b)
                q[stride * i + k++] = B(i, a) * B(i, b);
        }
    }
}

// The square-root-free Cholesky solve written as plain loops, the formulation
// the unrolled kernel must reproduce operation for operation.
bool loopLdltSolve7(const double* packed, const double* r, double* x)
{
    double L[7][7];
    int k = 0;
    for (int a = 0; a < 7; ++a)
        for (int b = a; b < 7; ++b)
            L[b][a] = packed[k++];
    double inverseD[7];
    for (int j = 0; j < 7; ++j)
    {
        double work[7];
        double d = L[j][j];
        for (int m = 0; m < j; ++m)
        {
            work[m] = L[j][m];
            L[j][m] = work[m] * inverseD[m];
            d -= L[j][m] * work[m];
        }
        if (!(d > 0.0))
            return false;
        inverseD[j] = 1.0 / d;
        for (int i = j + 1; i < 7; ++i)
        {
            double v = L[i][j];
            for (int m = 0; m < j; ++m)
                v -= L[i][m] * L[j][m];
            L[i][j] = v;
        }
    }
    double z[7];
    for (int i = 0; i < 7; ++i)
    {
        double v = r[i];
        for (int m = 0; m < i; ++m)
            v -= L[i][m] * z[m];
        z[i] = v;
    }
    for (int i = 6; i >= 0; --i)
    {
        double v = z[i] * inverseD[i];
        for (int m = i + 1; m < 7; ++m)
            v -= L[m][i] * x[m];
        x[i] = v;
    }
    return true;
}
} // namespace

namespace
{
struct NormalEquations
{
    double packed[28];
    double rhs[8];
};

// The weighted normal equations of reweighting steps on noisy voxels (design
// of 5 b0 and 60 directions, weights exp(2 B x) of a perturbed estimate);
// every 8th has all but six measures' weights scaled near underflow, which
// leaves it (numerically) singular.
std::vector<NormalEquations> reweightingSystems(int count)
{
    const tensortest::Scheme scheme = tensortest::makeScheme(5, 60, 1000.0f);
    Eigen::MatrixXd B;
    LSFitterBase::constructBMatrix(scheme.bValues.data(), scheme.gradients.data(), scheme.size(), B);
    const long n = long(B.rows());
    std::vector<double> q, rows;
    rowTables(B, q, rows);
    std::mt19937 rng(47);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<NormalEquations> systems(count);
    for (int trial = 0; trial < count; ++trial)
    {
        const Eigen::Matrix3d D = tensortest::makeTensor(
            (1.0 + unit(rng)) * 1e-3, (0.2 + 0.5 * unit(rng)) * 1e-3, (0.1 + 0.4 * unit(rng)) * 1e-3,
            tensortest::rotation(6.3 * unit(rng), 3.1 * unit(rng), 6.3 * unit(rng)));
        Eigen::VectorXd x = tensortest::coefficients(D, 200.0 + 2000.0 * unit(rng));
        for (int k = 0; k < 6; ++k)
            x[k] += 1e-4 * noise(rng);
        std::vector<double> w(n), y(n);
        for (long i = 0; i < n; ++i)
        {
            w[i] = std::exp(2.0 * B.row(i).dot(x));
            y[i] = B.row(i).dot(x) + 0.05 * noise(rng);
        }
        if (trial % 8 == 7)
            for (long i = 6; i < n; ++i)
                w[i] *= 1e-300;
        NormalEquations& e = systems[trial];
        std::fill(e.packed, e.packed + 28, 0.0);
        std::fill(e.rhs, e.rhs + 8, 0.0);
        linearkernels::accumulateWeightedNormal(n, w.data(), y.data(), q.data(), rows.data(), e.packed, e.rhs);
    }
    return systems;
}
} // namespace

// The kernel's solution equals the loop formulation's bit for bit, and both
// refuse the same matrices.
TEST(LinearKernels, CholeskySolveIsTheLoopFormulationBitForBit)
{
    const std::vector<NormalEquations> systems = reweightingSystems(4000);
    int solved = 0, refused = 0;
    for (size_t trial = 0; trial < systems.size(); ++trial)
    {
        const NormalEquations& e = systems[trial];
        double fast[7], reference[7];
        const bool fastOk = linearkernels::choleskySolve7(e.packed, e.rhs, fast);
        const bool referenceOk = loopLdltSolve7(e.packed, e.rhs, reference);
        ASSERT_EQ(fastOk, referenceOk) << "trial " << trial;
        if (!referenceOk)
        {
            ++refused;
            continue;
        }
        ++solved;
        ASSERT_EQ(std::memcmp(fast, reference, sizeof fast), 0)
            << "trial " << trial << ": " << Eigen::Map<Eigen::Matrix<double, 1, 7>>(fast) << " vs "
            << Eigen::Map<Eigen::Matrix<double, 1, 7>>(reference);
    }
    EXPECT_GT(solved, 3000);
    EXPECT_GT(refused, 0) << "the near-singular trials were meant to reach the refusal";
}

// Four systems at once, in every lane position: each lane's solution and
// refusal are those of the single solve, bit for bit, whatever its
// neighbours are (refused ones among them).
TEST(LinearKernels, FourLaneCholeskySolveIsTheSingleSolveBitForBit)
{
    const std::vector<NormalEquations> systems = reweightingSystems(1001);
    int refusedLanes = 0;
    for (size_t first = 0; first + 4 <= systems.size(); first += 3) // overlapping groups: each system in several lanes
    {
        double packed4[28 * 4], rhs4[7 * 4], x4[7 * 4];
        for (int l = 0; l < 4; ++l)
        {
            for (int k = 0; k < 28; ++k)
                packed4[4 * k + l] = systems[first + l].packed[k];
            for (int k = 0; k < 7; ++k)
                rhs4[4 * k + l] = systems[first + l].rhs[k];
        }
        const unsigned solved = linearkernels::choleskySolve7x4(packed4, rhs4, x4);
        EXPECT_EQ(solved & ~0xfu, 0u);
        for (int l = 0; l < 4; ++l)
        {
            const NormalEquations& e = systems[first + l];
            double single[7];
            const bool ok = linearkernels::choleskySolve7(e.packed, e.rhs, single);
            ASSERT_EQ(bool(solved & (1u << l)), ok) << "system " << first + l << " in lane " << l;
            if (!ok)
            {
                ++refusedLanes;
                continue;
            }
            for (int k = 0; k < 7; ++k)
                ASSERT_EQ(std::memcmp(&x4[4 * k + l], &single[k], sizeof(double)), 0)
                    << "system " << first + l << " in lane " << l << ", coefficient " << k << ": " << x4[4 * k + l]
                    << " vs " << single[k];
        }
    }
    EXPECT_GT(refusedLanes, 0) << "the near-singular systems were meant to reach the refusal";
}

// Small integers everywhere: every sum is exact whatever its order, so each
// of the 36 sums must equal the plain sum over the rows, for even and odd
// row counts (the rows are summed in two interleaved sets) and counts below
// one pair.
TEST(LinearKernels, WeightedNormalSumsTakeEveryRowOnce)
{
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> small(-8, 8);
    for (long n : {1L, 2L, 3L, 6L, 7L, 64L, 65L})
    {
        const long stride = linearkernels::kRowProductStride;
        std::vector<double> w(n), y(n), q(stride * n), b(8 * n);
        for (long i = 0; i < n; ++i)
        {
            w[i] = double(small(rng) + 9); // positive
            y[i] = double(small(rng));
            for (int k = 0; k < stride; ++k) // the padding too: it must not reach the sums
                q[stride * i + k] = double(small(rng));
            for (int k = 0; k < 8; ++k)
                b[8 * i + k] = double(small(rng));
        }
        double packed[28], rhs[8];
        for (int k = 0; k < 28; ++k)
            packed[k] = double(k); // the sums start from the values given
        for (int k = 0; k < 8; ++k)
            rhs[k] = double(-k);
        linearkernels::accumulateWeightedNormal(n, w.data(), y.data(), q.data(), b.data(), packed, rhs);
        for (int k = 0; k < 28; ++k)
        {
            double expected = double(k);
            for (long i = 0; i < n; ++i)
                expected += w[i] * q[stride * i + k];
            EXPECT_EQ(packed[k], expected) << "n " << n << ", entry " << k;
        }
        for (int k = 0; k < 8; ++k)
        {
            double expected = double(-k);
            for (long i = 0; i < n; ++i)
                expected += w[i] * y[i] * b[8 * i + k];
            EXPECT_EQ(rhs[k], expected) << "n " << n << ", right-hand side " << k;
        }
    }
}

// Sums of full-precision terms, where the order of the additions shows in
// the last bits: the AVX-512 kernel (and the default entry point, whichever
// it takes) gives the bits of the AVX2 kernel, so the per-voxel fits do not
// depend on which of the two runs, for row counts of one, odd and even, and
// with a b0 block like a series'. The portable loop adds the same terms in
// the same order, but whether each of its multiply-adds is fused is the
// compiler's choice (GCC fuses them in its x86-64-v3 and v4 clones, clang 14
// does not): it must agree within the rounding of its terms.
TEST(LinearKernels, WeightedNormalSumsAreTheSameOnEveryInstructionSet)
{
    using linearkernels::KernelSet;
    if (!linearkernels::kernelSetAvailable(KernelSet::Avx2))
        GTEST_SKIP() << "no AVX2 and FMA on this processor: only the portable kernel runs";
    const tensortest::Scheme scheme = tensortest::makeScheme(5, 60, 1000.0f);
    Eigen::MatrixXd full;
    LSFitterBase::constructBMatrix(scheme.bValues.data(), scheme.gradients.data(), scheme.size(), full);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int compared = 0;
    for (long n : {1L, 2L, 7L, 30L, 64L, 65L})
    {
        const Eigen::MatrixXd B = full.topRows(n);
        std::vector<double> q, rows;
        rowTables(B, q, rows);
        std::vector<double> w(n), y(n);
        for (long i = 0; i < n; ++i)
        {
            w[i] = 1e5 * (0.1 + unit(rng)) / 3.0;
            y[i] = std::log(1.0 + 999.0 * unit(rng));
        }
        double start[28], startRhs[8];
        for (int k = 0; k < 28; ++k)
            start[k] = unit(rng) / 7.0;
        for (int k = 0; k < 8; ++k)
            startRhs[k] = unit(rng) / 3.0;
        double packedAvx2[28], rhsAvx2[8];
        std::memcpy(packedAvx2, start, sizeof start);
        std::memcpy(rhsAvx2, startRhs, sizeof startRhs);
        linearkernels::accumulateWeightedNormalWith(KernelSet::Avx2, n, w.data(), y.data(), q.data(), rows.data(),
                                                    packedAvx2, rhsAvx2);
        for (KernelSet set : {KernelSet::Portable, KernelSet::Avx512})
        {
            if (!linearkernels::kernelSetAvailable(set))
                continue;
            double packed[28], rhs[8];
            std::memcpy(packed, start, sizeof start);
            std::memcpy(rhs, startRhs, sizeof startRhs);
            linearkernels::accumulateWeightedNormalWith(set, n, w.data(), y.data(), q.data(), rows.data(), packed, rhs);
            if (set == KernelSet::Portable)
            {
                // Each of the n + 1 roundings of a sum is at most one unit of
                // the last place of the sum of the terms' magnitudes.
                const double units = double(n + 2) * std::numeric_limits<double>::epsilon();
                for (int k = 0; k < 28; ++k)
                {
                    double magnitude = std::fabs(start[k]);
                    for (long i = 0; i < n; ++i)
                        magnitude += std::fabs(w[i] * q[linearkernels::kRowProductStride * i + k]);
                    EXPECT_NEAR(packed[k], packedAvx2[k], units * magnitude) << "n " << n << ", entry " << k;
                }
                for (int k = 0; k < 8; ++k)
                {
                    double magnitude = std::fabs(startRhs[k]);
                    for (long i = 0; i < n; ++i)
                        magnitude += std::fabs(w[i] * y[i] * rows[8 * i + k]);
                    EXPECT_NEAR(rhs[k], rhsAvx2[k], units * magnitude) << "n " << n << ", right-hand side " << k;
                }
                ++compared;
                continue;
            }
            for (int k = 0; k < 28; ++k)
                EXPECT_EQ(packed[k], packedAvx2[k]) << "set " << int(set) << ", n " << n << ", entry " << k;
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(rhs[k], rhsAvx2[k]) << "set " << int(set) << ", n " << n << ", right-hand side " << k;
            ++compared;
        }
        // The default entry point is one of them.
        double packed[28], rhs[8];
        std::memcpy(packed, start, sizeof start);
        std::memcpy(rhs, startRhs, sizeof startRhs);
        linearkernels::accumulateWeightedNormal(n, w.data(), y.data(), q.data(), rows.data(), packed, rhs);
        EXPECT_EQ(std::memcmp(packed, packedAvx2, sizeof packed), 0) << "n " << n;
        EXPECT_EQ(std::memcmp(rhs, rhsAvx2, sizeof rhs), 0) << "n " << n;
    }
    EXPECT_GT(compared, 0);
}

TEST(LinearKernels, LogOfSamplesMatchesTheLibraryLog)
{
    // Every 16-bit sample value, then floats across many binades (including
    // values just below and above sqrt(2) times a power of two).
    std::vector<float> samples;
    for (int v = 0; v < 65536; ++v)
        samples.push_back(float(v));
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> exponent(-140.0, 120.0);
    for (int k = 0; k < 20000; ++k)
        samples.push_back(float(std::pow(2.0, exponent(rng))));
    for (float base : {1.41421354f, 1.41421342f, 0.707106769f, 1.0f, 2.0f})
        samples.push_back(base);
    const long n = long(samples.size());
    std::vector<double> y(n), w(n);
    ASSERT_TRUE(linearkernels::logSamples(n, samples.data(), y.data(), w.data()));
    EXPECT_EQ(y[0], 0.0) << "0 is taken as 1";
    EXPECT_EQ(w[0], 1.0);
    for (long i = 1; i < n; ++i)
    {
        const double s = samples[i];
        const double expected = std::log(s);
        EXPECT_NEAR(y[i], expected, 4.5e-16 * std::max(std::abs(expected), 1e-300) + 1e-300) << s;
        EXPECT_EQ(w[i], s * s);
    }
}

TEST(LinearKernels, NegativeOrNonFiniteSamplesAreHandedBack)
{
    for (float bad : {-1.0f, -0.0001f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        const float samples[3] = {5.0f, bad, 7.0f};
        double y[3];
        EXPECT_FALSE(linearkernels::logSamples(3, samples, y, nullptr)) << bad;
    }
    const float negativeZero[2] = {-0.0f, 3.0f};
    double y[2];
    ASSERT_TRUE(linearkernels::logSamples(2, negativeZero, y, nullptr)) << "-0 is exactly zero";
    EXPECT_EQ(y[0], 0.0);
}
