/*
 * Checks the DTI tensor field from end to end: synthetic series with known tensors go through
 * init, and the coefficients, eigenvectors, scalar maps, printed lines and error texts that result
 * are compared with known values, an independent computation or a second field. The acquisition
 * scheme and the voxel-dependent tensors are shared by many tests, while the fields are local to
 * their tests. A recording progress object counts slice updates and can abort a fit by throwing.
 * Output capture is confined to short scopes because googletest allows one capturer per stream at
 * a time, so a capture has to end before the next begins. Tests that change the OpenMP thread
 * count put it back, since later tests run in the same process.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorProgress.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include "tests/tensor/TensorSeries.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <cmath>
#include <cstring>
#include <functional>

namespace
{

using tensortest::SyntheticSeries;

/// Records what the field asks of its progress dialog; throws at one slice.
class RecordingProgress : public TensorProgress
{
public:
    void setMinPercentage(int v) override { minimum = v; }
    void setMaxPercentage(int v) override { maximum = v; }
    void setCurrentPercentage(int v) override { current = v; }
    void setLabelText(const std::string& t) override { label = t; }
    void start() override { ++starts; }
    // Relies on setCurrentPercentage having been called first, as the value stored is the one last
    // set there. The value is recorded before the throw, so with cancelAtUpdate = 3 the third
    // update still appears in values.
    void onProgressUpdate(bool labelChanged) override
    {
        EXPECT_FALSE(labelChanged);
        values.push_back(current);
        // values is not cleared between fits, so the count runs over the life of the object. A
        // test that cancels a later fit has to add the updates already recorded. The default of -1
        // matches no size and therefore never cancels.
        if (int(values.size()) == cancelAtUpdate)
            throw Cancelled();
    }
    void finish() override { ++finishes; }

    // An empty type of its own lets EXPECT_THROW tell this cancellation from other exceptions that
    // a fit might raise.
    struct Cancelled
    {
    };
    // The percentages start at -1 so that a reported 0 can be told from a setter that was not
    // called.
    int minimum = -1, maximum = -1, current = -1, starts = 0, finishes = 0, cancelAtUpdate = -1;
    std::string label;
    std::vector<int> values;
};

/// Silences the per-slice lines of a computation.
struct QuietStdout
{
    QuietStdout() { testing::internal::CaptureStdout(); }
    // Ends the capture and drops the text. As a destructor it also runs when a failed ASSERT
    // returns from the test or when a cancelled fit throws, so the next capture can start.
    ~QuietStdout() { testing::internal::GetCapturedStdout(); }
};

// Varied tensors: orientation and FA change with the voxel, S0 near the top
// of the 16-bit range so that rounding stays small.
Eigen::Matrix3d variedTensor(int x, int y, int z, double& S0)
{
    // The widest grid here has x up to 22, which gives 52000 and stays below 65535, the largest
    // 16-bit sample.
    S0 = 30000.0 + 1000.0 * x;
    // Grows by 0.15 per step of x + y and is capped from x + y = 6 on. The voxel at x = y = 0
    // starts from an isotropic tensor.
    const double fa = std::min(0.9, 0.15 * (x + y));
    const Eigen::Vector3d l = tensortest::prolateEigenvalues(fa, 0.7e-3 + 0.1e-3 * z);
    // A prolate tensor has two equal minor eigenvalues. The factors 1.05 and 0.95 separate them,
    // so the second and third eigenvectors have a definite direction; even at FA 0 the three
    // values become l, 1.05 l and 0.95 l.
    return tensortest::makeTensor(l[0], l[1] * 1.05, l[2] * 0.95, tensortest::rotation(0.7 * x, 0.5 * y - 0.3, 0.9 * z));
}

// 5 measures without diffusion weighting and 60 at b = 1000, 65 in total. The sample counts and
// the messages expected further down depend on this sum.
const tensortest::Scheme kDtiScheme = tensortest::makeScheme(5, 60, 1000.0f);

// Takes magnitudes first because the field stores and orders its eigenvalues by magnitude.
double faOf(const Eigen::Vector3d& l)
{
    return tensortest::fractionalAnisotropy(std::abs(l[0]), std::abs(l[1]), std::abs(l[2]));
}

} // namespace

TEST(DTI, SortEigenvaluesByMagnitude)
{
    struct Case
    {
        double l[3];
        uint16_t order[3];
    };
    // The order lists the indices from the largest magnitude to the smallest. On a tie the higher
    // index comes first: {2, 2, 1} gives 1, 0, 2 and three equal values give 2, 1, 0. The sign is
    // ignored, so in {-4, 1, 2} the -4 leads.
    const std::vector<Case> cases = {
        {{3, 2, 1}, {0, 1, 2}}, {{3, 1, 2}, {0, 2, 1}}, {{2, 1, 3}, {2, 0, 1}}, {{1, 3, 2}, {1, 2, 0}},
        {{1, 3, 0.5}, {1, 0, 2}}, {{0.5, 3, 1}, {1, 2, 0}}, {{1, 2, 3}, {2, 1, 0}}, {{0, 0, 0}, {2, 1, 0}},
        {{-4, 1, 2}, {0, 2, 1}}, {{1, 1, 1}, {2, 1, 0}}, {{2, 2, 1}, {1, 0, 2}}, {{1, 2, 2}, {2, 1, 0}},
    };
    for (const Case& c : cases)
    {
        // Left uninitialised because sortEigenvalues has to write the three outputs for each
        // input, ties and zeros included.
        uint16_t a, b, d;
        DTI::sortEigenvalues(c.l, a, b, d);
        EXPECT_EQ(a, c.order[0]) << c.l[0] << " " << c.l[1] << " " << c.l[2];
        EXPECT_EQ(b, c.order[1]) << c.l[0] << " " << c.l[1] << " " << c.l[2];
        EXPECT_EQ(d, c.order[2]) << c.l[0] << " " << c.l[1] << " " << c.l[2];
    }
}

TEST(DTI, EmptyFieldStartValues)
{
    const DTI field;
    EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::NONE);
    // The minima start at the largest finite float, so a finite value found later can lower them.
    for (float v : {field.getMinMeanDiffusivity(), field.getMinRadialDiffusivity(), field.getMinL1(), field.getMinL2(),
                    field.getMinL3()})
        EXPECT_EQ(v, 3.4028235e38f);
    // The maxima start at the smallest positive normal float rather than at 0 or a negative
    // number, which suits maps made of magnitudes.
    for (float v : {field.getMaxMeanDiffusivity(), field.getMaxRadialDiffusivity(), field.getMaxL1(), field.getMaxL2(),
                    field.getMaxL3()})
        EXPECT_EQ(v, 1.1754944e-38f);
    EXPECT_EQ(field.getTensorCoefficients(), nullptr);
}

TEST(DTI, MapsOfTheWorkedExample)
{
    // Tensor diag(3, 2, 1) with b = 1: FA sqrt(3 * 2 / 28), MD 2, RD 1.5, the
    // eigenvectors along x, y, z. A second voxel has a negative eigenvalue.
    tensortest::Scheme scheme = tensortest::makeScheme(1, 30, 1.0f);
    // With b = 1 the weakest sample is about 40000 * exp(-3) = 1991 and the strongest about 40000
    // * exp(0.3) = 53994. Both fit 16 bits, and the rounding is small enough for the tolerance of
    // 2e-4.
    const SyntheticSeries s = tensortest::makeSeries(scheme, 2, 1, 1, [](int x, int, int, double& S0) {
        S0 = 40000.0;
        return Eigen::Matrix3d(x == 0 ? Eigen::Vector3d(3, 2, 1).asDiagonal() : Eigen::Vector3d(0.5, 1, -0.3).asDiagonal());
    });
    DTI field;
    {
        QuietStdout quiet;
        ASSERT_TRUE(field.init(s.view(), TensorFitter::LLS));
    }
    EXPECT_NEAR(field.getEigenValue01(0), 3.0, 2e-4);
    EXPECT_NEAR(field.getEigenValue02(0), 2.0, 2e-4);
    EXPECT_NEAR(field.getEigenValue03(0), 1.0, 2e-4);
    EXPECT_NEAR(field.getFractionalAnisotropy(0), 0.4629, 1e-4);
    // The squared differences of 3, 2, 1 add up to 1 + 1 + 4 = 6, and twice the sum of squares is
    // 28, which gives sqrt(6 / 28) = 0.4629.
    EXPECT_NEAR(field.getFractionalAnisotropy(0), std::sqrt(3.0 * 2.0 / 28.0), 1e-4);
    EXPECT_NEAR(field.getMeanDiffusivity(0), 2.0, 2e-4);
    // The radial value is the mean of the two smaller eigenvalues, (2 + 1) / 2.
    EXPECT_NEAR(field.getRadialDiffusivity(0), 1.5, 2e-4);
    float x, y, z;
    field.getEigenVector01(0, x, y, z);
    // An eigenvector is defined up to its sign, so its component is compared by magnitude.
    EXPECT_NEAR(std::abs(x), 1.0, 1e-4);
    field.getEigenVector02(0, x, y, z);
    EXPECT_NEAR(std::abs(y), 1.0, 1e-4);
    field.getEigenVector03(0, x, y, z);
    EXPECT_NEAR(std::abs(z), 1.0, 1e-4);

    // Negative eigenvalue: its magnitude is stored and ordered by magnitude.
    EXPECT_NEAR(field.getEigenValue01(1), 1.0, 2e-4);
    // The input diagonal 0.5, 1, -0.3 is stored as 1, 0.5, 0.3, so the order of the axes becomes
    // y, x, z.
    EXPECT_NEAR(field.getEigenValue02(1), 0.5, 2e-4);
    EXPECT_NEAR(field.getEigenValue03(1), 0.3, 2e-4);
    EXPECT_NEAR(field.getFractionalAnisotropy(1), tensortest::fractionalAnisotropy(1.0, 0.5, 0.3), 1e-4);
    field.getEigenVector03(1, x, y, z);
    EXPECT_NEAR(std::abs(z), 1.0, 1e-4);

    // The caller owns the returned array, hence the unique_ptr. The argument counts eigenvalues
    // from 1, so 0 and 4 lie just outside the range and give null.
    std::unique_ptr<float[]> l2(field.getEigenValueBuffer(2));
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(l2[0], field.getEigenValue02(0));
    EXPECT_EQ(l2[1], field.getEigenValue02(1));
    EXPECT_EQ(field.getEigenValueBuffer(0), nullptr);
    EXPECT_EQ(field.getEigenValueBuffer(4), nullptr);

    // The extremes cover both voxels and are available straight after init, without asking for a
    // map first.
    EXPECT_EQ(field.getMaxL1(), std::max(field.getEigenValue01(0), field.getEigenValue01(1)));
    EXPECT_EQ(field.getMinL3(), std::min(field.getEigenValue03(0), field.getEigenValue03(1)));
    EXPECT_EQ(field.getDimensions(0), 2);
    EXPECT_EQ(field.getPixelSpacing(2), 2.5f);
    // One unweighted measure and 30 weighted ones.
    EXPECT_EQ(field.getNumMeasures(), 31);
}

TEST(DTI, MaskedVoxelHasZeroTensorAndTheFixedFrame)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 3, 2, 2, variedTensor);
    std::vector<short> mask(s.voxelCount(), 1);
    mask[4] = 0;
    DTI field;
    {
        QuietStdout quiet;
        ASSERT_TRUE(field.init(s.view(mask.data()), TensorFitter::IWLLS));
    }
    // Six coefficients are stored per voxel, one voxel after the other, so voxel 4 starts at index
    // 24.
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(field.getTensorCoefficients()[6 * 4 + j], 0.0f);
    EXPECT_EQ(field.getEigenValue01(4), 0.0f);
    EXPECT_EQ(field.getEigenValue02(4), 0.0f);
    EXPECT_EQ(field.getEigenValue03(4), 0.0f);
    // A zero tensor has three equal eigenvalues, and the tie rule of sortEigenvalues orders them
    // 2, 1, 0. That puts z first and y second. The third vector is -x and not x because z cross y
    // is -x, which keeps the frame right-handed.
    const float expected[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    float v[3][3];
    field.getEigenVector01(4, v[0][0], v[0][1], v[0][2]);
    field.getEigenVector02(4, v[1][0], v[1][1], v[1][2]);
    field.getEigenVector03(4, v[2][0], v[2][1], v[2][2]);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(v[a][b], expected[a][b]) << a << "," << b;
    EXPECT_EQ(field.getFractionalAnisotropy(4), 0.0f);
    EXPECT_EQ(field.getMeanDiffusivity(4), 0.0f);
    EXPECT_EQ(field.getRadialDiffusivity(4), 0.0f);
    // The neighbouring voxel must still be fitted, which shows that the mask removed voxel 4 and
    // did not empty the field.
    EXPECT_GT(field.getFractionalAnisotropy(5), 0.0f);
}

TEST(DTI, FieldAgreesWithIndependentComputation)
{
    // Noise-free: against the known tensors. With Rician noise: against an
    // independent pipeline in this test (dense LLS of the same 16-bit samples,
    // its own eigen decomposition and FA formula).
    for (double sigma : {0.0, 300.0})
    {
        SCOPED_TRACE(sigma);
        const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 6, 4, 3, variedTensor, sigma, 11);
        DTI field;
        {
            QuietStdout quiet;
            ASSERT_TRUE(field.init(s.view(), TensorFitter::LLS));
        }
        // One row per measure of the linear model ln S = ln S0 - b g'Dg, with the unknowns in the
        // order Dxx, Dyy, Dzz, Dxy, Dxz, Dyz, ln S0.
        Eigen::MatrixXd B(kDtiScheme.size(), 7);
        for (unsigned i = 0; i < kDtiScheme.size(); ++i)
        {
            const double b = kDtiScheme.bValues[i];
            const double gx = kDtiScheme.gradients[3 * i], gy = kDtiScheme.gradients[3 * i + 1], gz = kDtiScheme.gradients[3 * i + 2];
            // The off-diagonal terms carry a factor 2 because Dxy and Dyx both occur in g'Dg but
            // share one unknown. The last column, 1, belongs to ln S0.
            B.row(i) << -b * gx * gx, -b * gy * gy, -b * gz * gz, -2 * b * gx * gy, -2 * b * gx * gz, -2 * b * gy * gz, 1;
        }
        // Solving against the identity gives the 7 by 65 pseudo-inverse once, so a voxel's least
        // squares fit is then a single matrix product.
        const Eigen::MatrixXd P = B.colPivHouseholderQr().solve(Eigen::MatrixXd::Identity(kDtiScheme.size(), kDtiScheme.size()));

        for (uint32_t i = 0; i < s.voxelCount(); ++i)
        {
            Eigen::Matrix3d D = s.tensors[i];
            if (sigma > 0)
            {
                Eigen::VectorXd y(kDtiScheme.size());
                // Samples are raised to at least 1 before the logarithm, so that a 0 gives 0 and
                // not minus infinity, which would spoil the whole fit.
                for (unsigned k = 0; k < kDtiScheme.size(); ++k)
                    y[k] = std::log(std::max<double>(s.volumes[k][i], 1.0));
                const Eigen::VectorXd c = P * y;
                // Fills the symmetric matrix row by row: c[3] is xy, c[4] is xz and c[5] is yz,
                // matching the columns of B. The seventh value, ln S0, is not used.
                D << c[0], c[3], c[4], c[3], c[1], c[5], c[4], c[5], c[2];
            }
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(D);
            const Eigen::Vector3d l = eig.eigenvalues();
            int principal;
            // Eigen sorts the eigenvalues in increasing signed order, so its last column need not
            // be the one of largest magnitude. The principal axis is picked by magnitude to match
            // the order kept by the field.
            l.cwiseAbs().maxCoeff(&principal);
            const Eigen::Vector3d e1 = eig.eigenvectors().col(principal);

            // The noisy case compares two fits of the same samples, so little more than float
            // rounding separates them. The noise-free case compares with the true tensor and also
            // has to absorb the rounding of the samples to 16 bits, hence the wider bound.
            const double tolerance = sigma > 0 ? 1e-4 : 2e-3;
            EXPECT_NEAR(field.getFractionalAnisotropy(i), faOf(l), tolerance) << "voxel " << i;
            // The diffusivities are around 1e-3, so the tolerance is scaled by the same factor to
            // stay a relative one.
            EXPECT_NEAR(field.getMeanDiffusivity(i), l.cwiseAbs().sum() / 3.0, tolerance * 1e-3) << "voxel " << i;
            float x, y, z;
            field.getEigenVector01(i, x, y, z);
            // In a nearly isotropic tensor the eigenvalues almost coincide and small errors can
            // turn the principal direction freely, so the direction is compared only above FA 0.1.
            if (faOf(l) > 0.1)
            {
                EXPECT_GT(std::abs(e1.dot(Eigen::Vector3d(x, y, z))), 1.0 - 1e-4) << "voxel " << i;
            }

            // The stored frame is orthonormal and right-handed.
            float a[3], b[3], c[3];
            field.getEigenVector01(i, a[0], a[1], a[2]);
            field.getEigenVector02(i, b[0], b[1], b[2]);
            field.getEigenVector03(i, c[0], c[1], c[2]);
            const Eigen::Vector3d va(a[0], a[1], a[2]), vb(b[0], b[1], b[2]), vc(c[0], c[1], c[2]);
            // For unit vectors this triple product reaches 1 when they are mutually perpendicular
            // and right-handed. A left-handed frame would give -1.
            EXPECT_NEAR(va.cross(vb).dot(vc), 1.0, 1e-5);
        }
    }
}

TEST(DTI, AcquisitionAdapterGivesTheSameField)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 4, 3, 2, variedTensor, 100.0, 5);
    // Offers the same samples through an acquisition object instead of plain arrays, to exercise
    // the other overload of init.
    const auto acquisition = s.acquisition();
    DTI fromView, fromAcquisition;
    {
        QuietStdout quiet;
        ASSERT_TRUE(fromView.init(s.view(), TensorFitter::WLLS));
        ASSERT_TRUE(fromAcquisition.init(acquisition.get(), TensorFitter::WLLS));
    }
    // Compared byte by byte: both ways in must feed the estimator identical numbers in the same
    // order, so no tolerance is needed.
    EXPECT_EQ(std::memcmp(fromView.getTensorCoefficients(), fromAcquisition.getTensorCoefficients(),
                          6 * sizeof(float) * s.voxelCount()),
              0);
    // The coefficients do not depend on the voxel spacing, so its passage through the acquisition
    // is checked separately.
    EXPECT_EQ(fromAcquisition.getPixelSpacing(1), 2.0f);
    EXPECT_EQ(fromAcquisition.getCurrentTensorEstimationAlgorithm(), TensorFitter::WLLS);
}

namespace
{

/// Every stored value of a field: coefficients, then per voxel the three
/// eigenvectors and the three magnitudes.
std::vector<float> storedValues(const DTI& field, uint32_t voxels)
{
    // The cast to size_t comes before the multiplication, so the product is not formed in 32 bits.
    // With the 12 values added per voxel below, the result holds 18 floats per voxel.
    std::vector<float> all(field.getTensorCoefficients(), field.getTensorCoefficients() + 6 * size_t(voxels));
    for (uint32_t i = 0; i < voxels; ++i)
    {
        float v[9];
        field.getEigenVector01(i, v[0], v[1], v[2]);
        field.getEigenVector02(i, v[3], v[4], v[5]);
        field.getEigenVector03(i, v[6], v[7], v[8]);
        all.insert(all.end(), v, v + 9);
        all.push_back(field.getEigenValue01(i));
        all.push_back(field.getEigenValue02(i));
        all.push_back(field.getEigenValue03(i));
    }
    return all;
}

std::vector<float> iwllsFieldOn(int threads, const SyntheticSeries& s)
{
    // omp_get_max_threads returns the setting that omp_set_num_threads changes, so the saved value
    // can be handed back unchanged.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    DTI field;
    {
        QuietStdout quiet;
        // EXPECT and not ASSERT: a fatal assertion needs a function returning void, and leaving
        // here would skip the restoring of the thread count.
        EXPECT_TRUE(field.init(s.view(), TensorFitter::IWLLS));
    }
    omp_set_num_threads(saved);
    return storedValues(field, s.voxelCount());
}

} // namespace

TEST(DTI, IdenticalWithOneAndEightThreads)
{
    // The 13 rows of a slice share out evenly among none of 8, 3 and 6 threads, so an error that
    // depends on how work is divided has a chance to show.
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 9, 13, 3, variedTensor, 200.0, 9);
    const std::vector<float> one = iwllsFieldOn(1, s);
    for (int threads : {8, 3, 6})
    {
        const std::vector<float> many = iwllsFieldOn(threads, s);
        ASSERT_EQ(many.size(), one.size());
        // Bitwise equality is stricter than a tolerance: even a change in the order of additions,
        // harmless in size, would be caught.
        EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0) << threads << " threads";
    }
}

// The field fits each run of voxels inside the mask at once; every voxel's
// coefficients are still the estimator's own fit of its signal, on any
// number of threads, and the voxels outside are zero. Runs of 1 to 9 voxels,
// rows that start and end inside and outside.
TEST(DTI, RunsBetweenMaskedVoxelsGiveEachVoxelsOwnFit)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 23, 5, 2, variedTensor, 400.0, 21);
    std::vector<short> mask(s.voxelCount(), 1);
    // In the first row the voxels 0, 3, 13 and 22 are masked, which leaves runs of 2 (1 to 2), 9
    // (4 to 12) and 8 (14 to 21) voxels. Because 10, 13 and 23 share no factor, the pattern shifts
    // from row to row.
    for (uint32_t v = 0; v < s.voxelCount(); ++v)
        mask[v] = (v % 10 == 3 || v % 13 == 0 || v % 23 == 22) ? 0 : 1;
    const TensorFitter fitter(kDtiScheme.bValues.data(), kDtiScheme.gradients.data(), kDtiScheme.size(), TensorFitter::IWLLS);
    // Starts at zero because the loop below skips masked voxels, and zero is what the field has to
    // hold there.
    std::vector<float> expected(6 * size_t(s.voxelCount()), 0.0f);
    std::vector<float> signal(kDtiScheme.size());
    for (uint32_t v = 0; v < s.voxelCount(); ++v)
    {
        if (mask[v] == 0)
            continue;
        // Gathers one voxel's samples across the volumes, since the series is stored volume by
        // volume and the fitter wants one signal at a time.
        for (unsigned k = 0; k < kDtiScheme.size(); ++k)
            signal[k] = float(s.volumes[k][v]);
        const Eigen::VectorXd c = fitter.fit(signal.data(), signal[0]);
        // The fit returns doubles and the field stores floats. Narrowing here in the same way is
        // what makes a bitwise comparison possible; entries of the fit beyond the sixth are not
        // part of the stored tensor.
        for (int j = 0; j < 6; ++j)
            expected[6 * v + j] = float(c[j]);
    }
    // Saved outside the loop, so that the value restored at the end is the one from before the
    // test and not that of the previous round.
    const int saved = omp_get_max_threads();
    for (int threads : {1, 3, 6, 8})
    {
        omp_set_num_threads(threads);
        DTI field;
        {
            QuietStdout quiet;
            ASSERT_TRUE(field.init(s.view(mask.data()), TensorFitter::IWLLS));
        }
        // The comparison goes voxel by voxel so that a failure names the voxel and whether it lay
        // inside the mask.
        for (uint32_t v = 0; v < s.voxelCount(); ++v)
            ASSERT_EQ(std::memcmp(field.getTensorCoefficients() + 6 * v, expected.data() + 6 * v, 6 * sizeof(float)), 0)
                << threads << " threads, voxel " << v << (mask[v] ? " inside" : " outside");
    }
    omp_set_num_threads(saved);
}

TEST(DTI, ProgressReportsOncePerSlice)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 2, 2, 7, variedTensor);
    RecordingProgress progress;
    DTI field;
    field.setProgressBar(&progress);
    // Captured directly instead of through QuietStdout because the printed text is checked below.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(field.init(s.view(), TensorFitter::LLS));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(progress.minimum, 0);
    EXPECT_EQ(progress.maximum, 100);
    EXPECT_EQ(progress.label, "Computing tensors...");
    EXPECT_EQ(progress.starts, 1);
    EXPECT_EQ(progress.finishes, 1);
    // The value for slice z of 7 is 100 * z / 7 cut to an integer, so slice 2 gives 28 (from
    // 28.57). It counts from the slice index, which is why the last update reads 85 and not 100.
    EXPECT_EQ(progress.values, (std::vector<int>{0, 14, 28, 42, 57, 71, 85}));
    EXPECT_NE(out.find("DTI::init --> Calculating slice 0...\n"), std::string::npos);
    EXPECT_NE(out.find("DTI::init --> Calculating slice 6...\n"), std::string::npos);
    EXPECT_NE(out.find("DTI::init --> Time elapsed: "), std::string::npos);
}

TEST(DTI, CancelledFitLeavesAnEmptyFieldThatFitsAgain)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 3, 3, 5, variedTensor);
    DTI reference;
    {
        QuietStdout quiet;
        ASSERT_TRUE(reference.init(s.view(), TensorFitter::LLS));
    }

    RecordingProgress progress;
    // The third of five slices, so the fit is interrupted with work both done and outstanding.
    progress.cancelAtUpdate = 3;
    DTI field;
    field.setProgressBar(&progress);
    {
        QuietStdout quiet;
        // init has to pass the exception on to its caller, and the lines below check that it
        // tidied up on the way.
        EXPECT_THROW(field.init(s.view(), TensorFitter::LLS), RecordingProgress::Cancelled);
    }
    // finish must run even though the fit was left by an exception, otherwise the dialog would
    // stay open.
    EXPECT_EQ(progress.finishes, 1);
    EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::NONE);
    EXPECT_EQ(field.getTensorCoefficients(), nullptr);
    EXPECT_EQ(field.getMaxL1(), DTI::kInitialMax);

    // The same field and the same progress object are used again, so leftovers of the cancelled
    // run would show as a difference from the reference.
    progress.cancelAtUpdate = -1;
    {
        QuietStdout quiet;
        ASSERT_TRUE(field.init(s.view(), TensorFitter::LLS));
    }
    EXPECT_EQ(std::memcmp(field.getTensorCoefficients(), reference.getTensorCoefficients(), 6 * sizeof(float) * s.voxelCount()),
              0);
}

// A second estimator that is cancelled, refused or short of memory leaves the
// first field whole: its code, coefficients and cached maps, and the reason
// of a refusal for the user.
TEST(DTI, CancelledOrRefusedSecondFitKeepsTheFirstField)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 3, 3, 4, variedTensor);
    RecordingProgress progress;
    DTI field;
    field.setProgressBar(&progress);
    {
        QuietStdout quiet;
        ASSERT_TRUE(field.init(s.view(), TensorFitter::LLS));
    }
    const float* coefficients = field.getTensorCoefficients();
    // A copy is needed beside the pointer: an unchanged address alone would not reveal that a
    // cancelled fit had written into the old array.
    const std::vector<float> before(coefficients, coefficients + 6 * s.voxelCount());
    const auto fa = field.getFractionalAnisotropy();
    EXPECT_TRUE(field.getLastError().empty());

    // The first fit has left one value for each of its 4 slices, so this becomes 6 and the throw
    // comes at the second slice of the next fit.
    progress.cancelAtUpdate = int(progress.values.size()) + 2;
    {
        QuietStdout quiet;
        EXPECT_THROW(field.init(s.view(), TensorFitter::WLLS), RecordingProgress::Cancelled);
    }
    EXPECT_EQ(progress.finishes, 2) << "the cancelled run closes its dialog";
    EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::LLS);
    // Fatal on failure, because the next check reads through the old pointer, which would be
    // invalid if the array had been replaced.
    ASSERT_EQ(field.getTensorCoefficients(), coefficients);
    EXPECT_EQ(std::vector<float>(coefficients, coefficients + before.size()), before);
    EXPECT_EQ(field.getFractionalAnisotropy(), fa) << "the cached map stays";

    // RESTORE built from plain arrays has no background to estimate the noise from.
    progress.cancelAtUpdate = -1;
    // A refusal also writes diagnostics. They are captured to keep the test log short, while the
    // reason is read from getLastError.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(field.init(s.view(), TensorFitter::RESTORE));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(field.getLastError(), "The RESTORE estimator estimates the noise level from the acquisition's voxels: "
                                    "it needs the acquisition!");
    EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::LLS);
    EXPECT_EQ(field.getTensorCoefficients(), coefficients);

    // The same estimator as the cancelled one then runs and replaces the field.
    {
        QuietStdout quiet;
        // init skips the work when asked for the estimator the field already has. If the cancelled
        // run had left WLLS recorded, this call would return true without fitting.
        ASSERT_TRUE(field.init(s.view(), TensorFitter::WLLS));
    }
    // A successful fit clears the reason left by the earlier refusal.
    EXPECT_TRUE(field.getLastError().empty());
    EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::WLLS);
    EXPECT_NE(field.getFractionalAnisotropy(), fa) << "maps of the new field";
}

TEST(DTI, SameCodeComputesOnceAndNewCodeRebuildsTheMaps)
{
    // Strong noise makes the estimators disagree. On noise-free samples LLS and IWLLS would give
    // nearly the same maps, and the comparison below would prove little.
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 3, 3, 2, variedTensor, 600.0, 21);
    DTI field;
    {
        QuietStdout quiet;
        ASSERT_TRUE(field.init(s.view(), TensorFitter::LLS));
    }
    const float* coefficients = field.getTensorCoefficients();
    const auto faLLS = field.getFractionalAnisotropy();
    EXPECT_EQ(field.getFractionalAnisotropy(), faLLS) << "cached";
    // Called for its effect, since building the array is what sets the maximum read on the next
    // line.
    field.getMeanDiffusivity();
    const float mdMaxLLS = field.getMaxMeanDiffusivity();

    testing::internal::CaptureStdout();
    EXPECT_TRUE(field.init(s.view(), TensorFitter::LLS));
    // A fit prints a line per slice, so empty output shows that nothing was computed again.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(field.getTensorCoefficients(), coefficients);
    // NONE is not a request to clear the field: it is refused, and the LLS result stays.
    EXPECT_FALSE(field.init(s.view(), TensorFitter::NONE));
    EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::LLS);

    {
        QuietStdout quiet;
        ASSERT_TRUE(field.init(s.view(), TensorFitter::IWLLS));
    }
    const auto faIWLLS = field.getFractionalAnisotropy();
    // The map handed out earlier has to remain readable with its old values, because the loop
    // below compares it with the new one.
    ASSERT_NE(faIWLLS, faLLS);
    bool anyDifferent = false;
    for (uint32_t i = 0; i < s.voxelCount(); ++i)
    {
        // The whole map and the per-voxel getter must agree after the change of estimator. A stale
        // cache would make them differ.
        EXPECT_EQ(*faIWLLS->at(i), field.getFractionalAnisotropy(i));
        anyDifferent |= *faIWLLS->at(i) != *faLLS->at(i);
    }
    EXPECT_TRUE(anyDifferent);
    EXPECT_EQ(field.getMaxMeanDiffusivity(), DTI::kInitialMax) << "extremes reset until the array is rebuilt";
    field.getMeanDiffusivity();
    EXPECT_NE(field.getMaxMeanDiffusivity(), mdMaxLLS);
}

TEST(DTI, RefusedCodeOrSeriesLeavesTheFieldAsItWas)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 2, 2, 2, variedTensor);
    DTI field;
    {
        QuietStdout quiet;
        ASSERT_TRUE(field.init(s.view(), TensorFitter::WLLS));
    }
    const float* coefficients = field.getTensorCoefficients();

    // Changes a copy of the series description. The pointer is cleared there and s keeps its
    // samples.
    DiffusionSeries broken = s.view();
    broken.volumes[3] = nullptr;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(field.init(broken, TensorFitter::LLS));
    EXPECT_FALSE(field.init(s.view(), TensorFitter::ALGORITHM(42)));
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Both refusals share one capture, so the order of the lines matters: the first comes from the
    // broken series, the other two from the unknown code.
    EXPECT_EQ(err, "DTI::init --> Volume 3 of the diffusion series has no voxels!\n"
                   "DTI::init --> Unknown estimator code 42!\n"
                   "DTI::init --> No tensor computed!\n");
    EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::WLLS);
    EXPECT_EQ(field.getTensorCoefficients(), coefficients);

    // A grid whose voxel count does not fit the 32-bit voxel index.
    DiffusionSeries huge = s.view();
    // 65535 * 65535 is 4294836225, which still fits the 32-bit index. The second slice doubles it
    // to 8589672450 and crosses the limit. Only validate is called, so no memory of that size is
    // needed.
    huge.dimensions[0] = huge.dimensions[1] = 65535;
    huge.dimensions[2] = 2;
    EXPECT_EQ(huge.validate(), "The diffusion series has more than 4294967295 voxels per volume!");
}

// A refused design matrix reaches the user as the reason alone, without the
// class names of the diagnostic lines ("LSFitterBase -> ").
TEST(DTI, RefusedSchemeGivesTheReasonWithoutClassNames)
{
    tensortest::Scheme coplanar = tensortest::makeScheme(1, 0, 0.0f);
    // Twelve directions at angles from 0 to 2.75 radians in the xy plane. There are enough
    // measures for seven unknowns, but with z = 0 the columns of Dzz, Dxz and Dyz are zero, so the
    // matrix lacks rank.
    for (int i = 0; i < 12; ++i)
    {
        coplanar.bValues.push_back(1000.0f);
        coplanar.gradients.insert(coplanar.gradients.end(), {float(std::cos(0.25 * i)), float(std::sin(0.25 * i)), 0.0f});
    }
    tensortest::Scheme negative = kDtiScheme;
    negative.bValues[7] = -1000.0f;
    const struct
    {
        // Held by reference, so the two schemes above have to outlive the table.
        const tensortest::Scheme& scheme;
        const char* reason;
    } cases[] = {
        {coplanar, "Rank-deficient design matrix: the gradient directions do not span the tensor (too few or "
                   "coplanar directions)!"},
        {negative, "Measure 7 has the b-value -1000: b-values are 0 or more!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        const SyntheticSeries s = tensortest::makeSeries(c.scheme, 2, 2, 2, variedTensor);
        DTI field;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(field.init(s.view(), TensorFitter::LLS));
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(field.getLastError(), c.reason);
        // The diagnostic line keeps the class of the operation that refused.
        EXPECT_NE(err.find(std::string("felnTensorFitter -> ") + c.reason), std::string::npos) << err;
    }
}

// A fit that gives no voxel a tensor is a failure with its reason, and the
// field stays as it was: a series whose samples are all 0, and the Barmpoutis
// estimator on a scheme with no measure to take its reference signal from.
TEST(DTI, AFitThatGivesNoVoxelATensorIsAFailure)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 2, 2, 2, variedTensor);
    // The tensor itself is an ordinary isotropic one. With S0 = 0 the samples vanish, so the
    // failure comes from the signal alone.
    const SyntheticSeries dark = tensortest::makeSeries(kDtiScheme, 2, 2, 2, [](int, int, int, double& S0) {
        S0 = 0.0;
        return Eigen::Matrix3d(1e-3 * Eigen::Matrix3d::Identity());
    });
    // No unweighted measure at all, against 30 weighted ones.
    const tensortest::Scheme weightedOnly = tensortest::makeScheme(0, 30, 1000.0f);
    const SyntheticSeries unreferenced = tensortest::makeSeries(weightedOnly, 2, 2, 2, variedTensor);
    const struct
    {
        const SyntheticSeries& series;
        TensorFitter::ALGORITHM code;
        const char* reason;
    } cases[] = {
        {dark, TensorFitter::LLS, "The LLS estimator gave no voxel a tensor: no field computed!"},
        {dark, TensorFitter::BARM, "The BARM estimator gave no voxel a tensor: no field computed!"},
        {unreferenced, TensorFitter::BARM,
         "The BARM estimator takes its reference signal from a measure without diffusion weighting (b = 0 or no "
         "direction): the series has none!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        DTI field;
        {
            QuietStdout quiet;
            // The field first receives a valid WLLS result so that "stays as it was" can be
            // observed. WLLS is not used by the cases, so none of them is skipped as already
            // computed.
            ASSERT_TRUE(field.init(s.view(), TensorFitter::WLLS));
        }
        const float* coefficients = field.getTensorCoefficients();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The refused series is a different one from that behind the stored field, and it must
        // leave no trace in it.
        EXPECT_FALSE(field.init(c.series.view(), c.code));
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(field.getLastError(), c.reason);
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::WLLS);
        EXPECT_EQ(field.getTensorCoefficients(), coefficients);
    }
}

TEST(DTI, NormalisedMeanDiffusivity)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 3, 2, 2, variedTensor);
    // Every voxel masked: nothing to fit, so no field (and no map of zeros).
    DTI field;
    std::vector<short> none(s.voxelCount(), 0);
    {
        QuietStdout quiet;
        // Standard error is a separate stream with its own capturer, so it can be captured while
        // QuietStdout holds standard output.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(field.init(s.view(none.data()), TensorFitter::LLS));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "DTI::init --> The series' mask leaves no voxel to fit: no field computed!\n");
    }
    EXPECT_EQ(field.getLastError(), "The series' mask leaves no voxel to fit: no field computed!");
    EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::NONE);
    EXPECT_EQ(field.getVoxelCount(), 0u);

    DTI full;
    {
        QuietStdout quiet;
        ASSERT_TRUE(full.init(s.view(), TensorFitter::LLS));
    }
    // Asked for before the plain map, so the normalisation has to obtain its maximum without help
    // from an earlier call.
    const auto normalised = full.MeanDiffusivityNormalized();
    EXPECT_NE(normalised, full.MeanDiffusivityNormalized()) << "a new image on every call";
    const float* md = full.getMeanDiffusivity();
    // The maximum is recomputed here so that the field's own extreme is checked and not simply
    // trusted as the divisor.
    float largest = 0.0f;
    for (uint32_t i = 0; i < s.voxelCount(); ++i)
        largest = std::max(largest, md[i]);
    EXPECT_EQ(full.getMaxMeanDiffusivity(), largest);
    // Dividing by the largest value brings the map into 0 to 1, with 1 at the voxel of highest
    // mean diffusivity.
    for (uint32_t i = 0; i < s.voxelCount(); ++i)
        EXPECT_FLOAT_EQ(*normalised->at(i), md[i] / largest);
}

TEST(DTI, ColourCodedFAUsesTheAbsoluteMapOfTheScaledPrincipalDirection)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 3, 2, 1, variedTensor);
    DTI field;
    {
        QuietStdout quiet;
        ASSERT_TRUE(field.init(s.view(), TensorFitter::LLS));
    }
    // The caller owns this array. It holds red, green and blue side by side, three floats per
    // voxel.
    std::unique_ptr<float[]> rgb(field.ColorCodedFractionalAnisotropy());
    for (uint32_t i = 0; i < s.voxelCount(); ++i)
    {
        float x, y, z;
        field.getEigenVector01(i, x, y, z);
        const float fa = field.getFractionalAnisotropy(i);
        // Taking the magnitude gives a direction and its opposite the same colour, as the sign of
        // an eigenvector carries no meaning. The product is formed first, as in the field, so
        // exact equality holds.
        EXPECT_EQ(rgb[3 * i], std::fabs(fa * x));
        EXPECT_EQ(rgb[3 * i + 1], std::fabs(fa * y));
        EXPECT_EQ(rgb[3 * i + 2], std::fabs(fa * z));
    }
}

TEST(DTI, OutOfRangeVoxelsAreReportedWithNeutralValues)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 2, 1, 1, variedTensor);
    DTI field;
    {
        QuietStdout quiet;
        ASSERT_TRUE(field.init(s.view(), TensorFitter::LLS));
    }
    // The grid has two voxels, so 2 is the first index past the end and tests the boundary itself.
    const uint32_t bad = 2;
    struct Case
    {
        const char* message;
        std::function<float()> call;
    };
    // The calls are wrapped to return one float. The eigenvector getters start from 9, 9, 9 and
    // return the sum, so outputs left untouched would give 27 instead of the expected 0.
    const std::vector<Case> cases = {
        {"DTI::FractionalAnisotropy --> Index out of range!  Value = 2\n", [&] { return field.getFractionalAnisotropy(bad); }},
        {"DTI::getEigenValue01 --> Index out of range!  Value = 2\n", [&] { return field.getEigenValue01(bad); }},
        {"DTI::getEigenValue02 --> Index out of range!  Value = 2\n", [&] { return field.getEigenValue02(bad); }},
        {"DTI::getEigenValue03 --> Index out of range!  Value = 2\n", [&] { return field.getEigenValue03(bad); }},
        {"DTI::getMeanDiffusivity --> Index out of range!  Value = 2\n", [&] { return field.getMeanDiffusivity(bad); }},
        {"DTI::getRadialDiffusivity --> Index out of range!  Value = 2\n", [&] { return field.getRadialDiffusivity(bad); }},
        {"DTI::getEigenVector01 --> Index out of range!  Value = 2\n",
         [&] { float x = 9, y = 9, z = 9; field.getEigenVector01(bad, x, y, z); return x + y + z; }},
        {"DTI::getEigenVector02 --> Index out of range!  Value = 2\n",
         [&] { float x = 9, y = 9, z = 9; field.getEigenVector02(bad, x, y, z); return x + y + z; }},
        {"DTI::getEigenVector03 --> Index out of range!  Value = 2\n",
         [&] { float x = 9, y = 9, z = 9; field.getEigenVector03(bad, x, y, z); return x + y + z; }},
        {"DTI::getPixelSpacing -> Index out of range! Value = 3\n", [&] { return field.getPixelSpacing(3); }},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(), 0.0f) << c.message;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    // Unlike the eigenvector getters, which zero their outputs, this one leaves them alone: 7 + 8
    // + 9 is still 24 afterwards.
    float r = 7, g = 8, b = 9;
    testing::internal::CaptureStderr();
    field.ColorCodedFractionalAnisotropy(bad, r, g, b);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DTI::ColorCodedFractionalAnisotropy --> Index out of range!  Value = 2\n");
    EXPECT_EQ(r + g + b, 24.0f) << "outputs unchanged";
}

TEST(DTI, ColourSchemeMessages)
{
    // No fit is made, since choosing a colour scheme does not require a computed field.
    DTI field;
    const std::vector<std::pair<DTI::felnColorCodeAlgorithm, const char*>> cases = {
        {DTI::Absolute, "AbsoluteColorMap"},
        {DTI::NoSymmetry, "NoSymmetryColorMap"},
        {DTI::MirrorSymmetry, "MirrorSymmetryColorMap"},
        {DTI::RotationalSymmetry, "RotationalSymmetryColorMap"},
        {DTI::New, "NewColorMap"},
        {DTI::BoySurface, "BoySurfaceColorMap"},
    };
    for (const auto& [scheme, name] : cases)
    {
        testing::internal::CaptureStdout();
        field.setColorCodeAlgorithm(scheme);
        // The complete output is compared, so a second line or a different name would fail.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("DTI::setColorCodeAlgorithm-> ") + name + " Algorithm!\n");
    }
}

TEST(DTI, AcquisitionWithMoreMeasuresThanVolumesIsRefused)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 2, 2, 1, variedTensor);
    const auto acquisition = s.acquisition();
    // Announces one measure more than there are volumes, 66 against 65. Such a count has to be
    // refused before the fit, which would otherwise look for a 66th volume.
    acquisition->setNumGradientVol(uint16_t(acquisition->getNumGradientVol() + 1));
    DTI field;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(field.init(acquisition.get(), TensorFitter::LLS));
    // No slice line was printed, so the refusal came before the fit started.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DTI::init --> The acquisition has 66 diffusion measures for 65 volumes!\n");
    EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::NONE);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(field.init(nullptr, TensorFitter::LLS));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DTI::init --> No diffusion acquisition!\n");
}

TEST(DTI, AcquisitionWhoseVolumesAreEmptyOrShortIsRefusedBeforeTheFit)
{
    // 12 voxels of two bytes need 24 bytes per volume, the number in the messages below. The
    // length of 22 is exactly one voxel short.
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 3, 2, 2, variedTensor);
    struct Case
    {
        const char* name;
        std::function<void(felnDiffAcquisition&)> spoil;
        const char* error;
    };
    const Case cases[] = {
        {"no length recorded", [](felnDiffAcquisition& a) { a.setImageBufferLength(0); },
         "DTI::init --> The acquisition's volumes hold 0 bytes, 24 needed!\n"},
        {"shorter than the dimensions", [](felnDiffAcquisition& a) { a.setImageBufferLength(22); },
         "DTI::init --> The acquisition's volumes hold 22 bytes, 24 needed!\n"},
        {"a volume without voxels",
         [](felnDiffAcquisition& a) {
             // The buffer is freed before its pointer is overwritten, as the address would be lost
             // afterwards.
             delete[] a.getImageBuffer(4);
             a.setImageBuffer(4, nullptr);
         },
         "DTI::init --> Volume 4 of the diffusion series has no voxels!\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new acquisition for each case, so that one case's damage does not reach the next.
        const auto acquisition = s.acquisition();
        c.spoil(*acquisition);
        DTI field;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(field.init(acquisition.get(), TensorFitter::LLS));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no slice was computed";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        EXPECT_EQ(field.getCurrentTensorEstimationAlgorithm(), TensorFitter::NONE);
        EXPECT_EQ(field.getTensorCoefficients(), nullptr);
    }
}

// A robust field tells its fits in one line once complete, none per voxel.
TEST(DTI, ARobustFieldPrintsOneSummaryLine)
{
    const SyntheticSeries s = tensortest::makeSeries(kDtiScheme, 4, 3, 2, variedTensor, 100.0, 5);
    // A robust estimator needs a noise level, and the plain arrays of view() have no background to
    // take it from. The series is therefore passed as an acquisition.
    const auto acquisition = s.acquisition();
    DTI field;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(field.init(acquisition.get(), TensorFitter::CRESTORE));
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    const std::size_t at = out.find("CRESTOREFitter -> sigma ");
    ASSERT_NE(at, std::string::npos) << out;
    // The search resumes one character after the first match, so it finds a second summary line if
    // there is one.
    EXPECT_EQ(out.find("CRESTOREFitter -> sigma ", at + 1), std::string::npos) << "one line";
    // With 4 * 3 * 2 voxels and no mask, the line must report 24 fits.
    EXPECT_NE(out.find(": " + std::to_string(s.voxelCount()) + " voxels fitted", at), std::string::npos) << out;
    // Positions in the captured text stand for the order of printing. A missing line gives npos,
    // the largest value, and fails the check too.
    EXPECT_LT(out.find("DTI::init --> Time elapsed: "), at) << "told once the field is complete";
    EXPECT_EQ(out.find("s0 is outlier"), std::string::npos);
}
