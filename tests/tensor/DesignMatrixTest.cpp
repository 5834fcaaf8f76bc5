/*
 * Checks the design matrix of the log-linear tensor model, with six b-weighted gradient products
 * and a constant per row, and the least-squares fitter built on it. Schemes of b-values and
 * gradients go through constructBMatrix or straight into the LLSFitter constructor, which has to
 * refuse those that cannot determine seven unknowns. The last two tests need no scheme: they use
 * FitterBase alone, for its default fit and its step from Cholesky parameters to tensor
 * coefficients.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/FitterBase.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LLSFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LSFitterBase.h"

#include "tests/tensor/TensorTestSignals.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <limits>

namespace
{

// One b0 and the six classic directions (Basser 1994 scheme, unnormalised
// so that the rows stay exact in single precision).
tensortest::Scheme sixDirections(float b)
{
    tensortest::Scheme s;
    s.bValues = {0, b, b, b, b, b, b};
    // Three numbers per measure: the b0 direction, then x, y, z, xy, xz and yz. The single axes
    // fix the diagonal coefficients and each pair adds one off-diagonal one, so the seven rows are
    // independent.
    s.gradients = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1};
    return s;
}

} // namespace

TEST(DesignMatrix, RowsFollowTheLogLinearModel)
{
    const tensortest::Scheme s = sixDirections(1000.0f);
    Eigen::MatrixXd B;
    LSFitterBase::constructBMatrix(s.bValues.data(), s.gradients.data(), s.size(), B);
    Eigen::MatrixXd expected(7, 7);
    // Columns are xx, yy, zz, xy, xz, yz and the constant for ln S0. An off-diagonal coefficient
    // occurs twice in g^T D g, so direction (1, 1, 0) at b = 1000 gives -1000 for xx and yy but
    // -2000 for xy.
    expected << 0, 0, 0, 0, 0, 0, 1,        //
        -1000, 0, 0, 0, 0, 0, 1,            //
        0, -1000, 0, 0, 0, 0, 1,            //
        0, 0, -1000, 0, 0, 0, 1,            //
        -1000, -1000, 0, -2000, 0, 0, 1,    //
        -1000, 0, -1000, 0, -2000, 0, 1,    //
        0, -1000, -1000, 0, 0, -2000, 1;
    EXPECT_EQ(B, expected);
}

TEST(DesignMatrix, SevenMeasuresGiveTheInverseAsPseudoInverse)
{
    const tensortest::Scheme s = sixDirections(800.0f);
    const LLSFitter fitter(s.bValues.data(), s.gradients.data(), s.size());
    const Eigen::MatrixXd& B = fitter.getBMatrix();
    // The inverse below exists only for a square matrix, so the test ends here if the row count is
    // not seven.
    ASSERT_EQ(B.rows(), 7);
    EXPECT_TRUE(B.col(6).isOnes());
    EXPECT_EQ(fitter.getBMatrixTransp(), B.transpose());
    const Eigen::MatrixXd product = fitter.getPseudoInverse() * B;
    EXPECT_TRUE(product.isIdentity(1e-12)) << product;
    EXPECT_TRUE(fitter.getPseudoInverse().isApprox(B.inverse(), 1e-12));
}

TEST(DesignMatrix, ProductsAreFormedInSinglePrecisionWithoutNormalisation)
{
    // A direction of length 2 gives a row four times as large; b0 rows are
    // (0, ..., 0, 1) whatever their direction; odd values show the float
    // rounding of each product.
    const float b = 1234.567f;
    // The squared length is 0.09 + 0.5041 + 0.4096 = 1.0037, not 1, so a hidden normalisation
    // would change the entries.
    const float gx = 0.3f, gy = -0.71f, gz = 0.64f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> bValues = {0.0f, b, b, 0.0f};
    const std::vector<float> gradients = {0.5f, 0.5f, 0.7f, gx, gy, gz, 2 * gx, 2 * gy, 2 * gz, nan, nan, nan};
    Eigen::MatrixXd B;
    LSFitterBase::constructBMatrix(bValues.data(), gradients.data(), 4, B);

    for (int row : {0, 3}) // b0 rows, the second with the NaN direction FSL files give b0 measures
    {
        // A NaN that leaked in through 0 * NaN would fail here, as NaN equals nothing; a negative
        // zero passes.
        EXPECT_TRUE((B.row(row).head<6>().array() == 0.0).all()) << B.row(row);
        EXPECT_EQ(B(row, 6), 1.0);
    }

    // The order of the products matters: (mb * gx) * gx and mb * (gx * gx) can round differently,
    // and the comparison below is exact.
    const float mb = -b, m2b = mb + mb;
    const float expected[6] = {(mb * gx) * gx, (mb * gy) * gy, (mb * gz) * gz,
                               (m2b * gx) * gy, (m2b * gx) * gz, (m2b * gy) * gz};
    for (int j = 0; j < 6; ++j)
    {
        EXPECT_EQ(B(1, j), double(expected[j])) << "column " << j;
        // Doubling a float is exact, so the factor 4 is 2 * 2 from the two gradient components in
        // each product.
        EXPECT_NEAR(B(2, j), 4.0 * B(1, j), 1e-6 * std::abs(B(1, j))) << "column " << j;
    }
    EXPECT_EQ(B(1, 6), 1.0);
}

TEST(DesignMatrix, RankDeficientSchemesAreRefused)
{
    struct Case
    {
        const char* name;
        tensortest::Scheme scheme;
    };
    std::vector<Case> cases;

    tensortest::Scheme coplanar; // every direction in the xy plane
    coplanar.bValues = {0, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    coplanar.gradients = {0, 0, 0};
    // With z = 0 the zz, xz and yz columns vanish and the rank is at most four. There are eight
    // rows, so a mere count of measures would not refuse this scheme.
    for (int i = 0; i < 7; ++i)
        coplanar.gradients.insert(coplanar.gradients.end(), {float(std::cos(0.4 * i)), float(std::sin(0.4 * i)), 0.0f});
    cases.push_back({"coplanar", coplanar});

    tensortest::Scheme fiveDirections = tensortest::makeScheme(1, 5, 1000.0f);
    for (int repeat = 0; repeat < 3; ++repeat) // repeated directions add rows, not rank
        for (int i = 1; i <= 5; ++i)
        {
            fiveDirections.bValues.push_back(1000.0f);
            fiveDirections.gradients.insert(fiveDirections.gradients.end(), fiveDirections.gradients.begin() + 3 * i,
                                            fiveDirections.gradients.begin() + 3 * i + 3);
        }
    // One b0 row and five distinct weighted rows give rank six at most, however often they are
    // repeated.
    cases.push_back({"five distinct directions", fiveDirections});

    cases.push_back({"six measures", tensortest::makeScheme(1, 5, 1000.0f)});

    // Each row is (0, ..., 0, 1), so the rank is one although there are more rows than unknowns.
    tensortest::Scheme onlyB0 = tensortest::makeScheme(10, 0, 0.0f);
    cases.push_back({"only b0", onlyB0});

    tensortest::Scheme nonFinite = tensortest::makeScheme(1, 12, 1000.0f);
    nonFinite.bValues[4] = std::numeric_limits<float>::quiet_NaN();
    cases.push_back({"NaN b-value", nonFinite});

    // The fitter took b = -1000 for a weighted measure that the loader had
    // called a reference, and gave FA above 1.
    tensortest::Scheme negative = tensortest::makeScheme(1, 12, 1000.0f);
    negative.bValues[3] = -1000.0f;
    cases.push_back({"negative b-value", negative});
    tensortest::Scheme slightlyNegative = tensortest::makeScheme(1, 12, 1000.0f);
    slightlyNegative.bValues[0] = -0.5f;
    cases.push_back({"b-value just below 0", slightlyNegative});

    // With unit directions the xx, yy and zz columns add up to -1000 in every row, which is -1000
    // times the constant column. That dependence leaves rank six at most for twelve rows.
    tensortest::Scheme singleShellNoB0 = tensortest::makeScheme(0, 12, 1000.0f);
    // ln S0 is confounded with the trace when every measure has the same b
    // and the directions are unit vectors.
    cases.push_back({"single shell without b0", singleShellNoB0});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(LLSFitter(c.scheme.bValues.data(), c.scheme.gradients.data(), c.scheme.size()), DesignMatrixError);
    }

    // The counterpart to the refusals: one b0 and six directions, the least number of measures
    // that can fix seven unknowns, must be accepted.
    const tensortest::Scheme good = tensortest::makeScheme(1, 6, 1000.0f);
    EXPECT_NO_THROW(LLSFitter(good.bValues.data(), good.gradients.data(), good.size()));
}

TEST(DesignMatrix, RankTestDoesNotDependOnTheBValueUnit)
{
    // b in s/m^2 instead of s/mm^2: a million times larger, same geometry.
    const tensortest::Scheme s = tensortest::makeScheme(1, 30, 1.0e9f);
    // Six columns now hold values up to about 1e9 beside a constant column of ones. A rank
    // threshold taken from the largest entry without scaling the columns could mistake the
    // constant column for zero.
    EXPECT_NO_THROW(LLSFitter(s.bValues.data(), s.gradients.data(), s.size()));
}

TEST(DesignMatrix, MatrixConstructorCopiesTheMatrix)
{
    const tensortest::Scheme s = tensortest::makeScheme(2, 28, 1000.0f);
    Eigen::MatrixXd B;
    LSFitterBase::constructBMatrix(s.bValues.data(), s.gradients.data(), s.size(), B);
    ASSERT_EQ(B.rows(), 30);
    const LLSFitter fitter(B);
    EXPECT_EQ(fitter.getNumDiffusionMeasures(), 30);
    EXPECT_EQ(fitter.getBMatrix(), B);
    const LLSFitter fromArrays(s.bValues.data(), s.gradients.data(), s.size());
    // Exact equality: a matrix handed in and one built from the arrays must lead to the same
    // pseudo-inverse, bit for bit.
    EXPECT_EQ(fitter.getPseudoInverse(), fromArrays.getPseudoInverse());
}

TEST(FitterBase, DefaultFitReturnsSevenZeros)
{
    const FitterBase base;
    const float S[3] = {100.0f, -5.0f, 7.0f};
    const Eigen::VectorXd c = base.fit(S, 100.0f);
    ASSERT_EQ(c.size(), 7);
    // Tolerance 0 accepts exact zeros only.
    EXPECT_TRUE(c.isZero(0.0));
}

TEST(FitterBase, TensorFromCholeskyParameters)
{
    const FitterBase base;
    struct Case
    {
        std::vector<double> p;
        std::vector<double> c;
    };
    // The first three parameters are the diagonal of an upper triangular R, the next three its xy,
    // xz and yz entries, and the last passes through unchanged. In the third case yy = 4^2 + 2^2 =
    // 20, zz = 5^2 + 6^2 + 3^2 = 70 and yz = 4 * 5 + 2 * 6 = 32.
    const std::vector<Case> cases = {
        {{1, 1, 1, 0, 0, 0, 4.5}, {1, 1, 1, 0, 0, 0, 4.5}},
        {{2, 0, 0, 1, 0, 0, 0}, {4, 1, 0, 2, 0, 0, 0}},
        {{1, 2, 3, 4, 5, 6, -1}, {1, 4 + 16, 9 + 25 + 36, 4, 5, 4 * 5 + 2 * 6, -1}},
    };
    for (const Case& k : cases)
    {
        const Eigen::VectorXd c = base.getTensorCoeffFromCholesky(Eigen::Map<const Eigen::VectorXd>(k.p.data(), 7));
        ASSERT_EQ(c.size(), 7);
        EXPECT_EQ(c, Eigen::Map<const Eigen::VectorXd>(k.c.data(), 7));
        // D = R^T R is positive semi-definite.
        Eigen::Matrix3d D;
        D << c[0], c[3], c[4], c[3], c[1], c[5], c[4], c[5], c[2];
        // The second case has eigenvalues 5, 0 and 0, and rounding may push a zero slightly below
        // 0, hence the small negative bound.
        EXPECT_GE(Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(D).eigenvalues().minCoeff(), -1e-12);
    }
}
