// The tensor field on a real acquisition: dipy's small_64D set (10 x 10 x 10
// voxels, one b0 and 64 directions near b = 1000 s/mm^2, FSL gradient files
// whose b0 direction is "nan nan nan"), installed by Debian's python3-dipy.

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{

// Reads a diffusion series from disk and checks the linear least-squares tensor field against two
// references. load() decodes the image and puts the b-values and directions into measure order;
// the test hands them to DTI as a DiffusionSeries and runs one fit. A few voxels are compared with
// stored reference values, then each voxel with a QR solution computed here from the same samples.
// If load() fails, the test is skipped, not failed.
const std::string kFolder = "/usr/lib/python3/dist-packages/dipy/data/files/";

// Flattens all lines into one list; blank lines add no length. A file that can't be opened gives
// an empty list, which load() catches by its size checks.
std::vector<float> readNumbers(const std::string& path, std::vector<int>* lineLengths)
{
    std::ifstream in(path);
    std::vector<float> numbers;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string word;
        int count = 0;
        while (words >> word)
        {
            numbers.push_back(std::strtof(word.c_str(), nullptr)); // strtof reads "nan"
            ++count;
        }
        if (count && lineLengths)
            lineLengths->push_back(count);
    }
    return numbers;
}

struct RealSeries
{
    int dims[4] = {0, 0, 0, 0};
    std::vector<uint16_t> voxels; // volume after volume
    std::vector<float> bValues, gradients;
};

// Minimal NIfTI-1 single-file reader for this one little-endian int16 file.
bool load(RealSeries& s)
{
    // A header cut short leaves zeros in the buffer, so the size test below rejects it, as it does
    // a file of the other byte order.
    std::ifstream in(kFolder + "small_64D.nii", std::ios::binary);
    if (!in)
        return false;
    std::vector<char> header(348);
    in.read(header.data(), 348);
    int32_t size;
    int16_t dim[8], datatype;
    float voxOffset;
    std::memcpy(&size, header.data(), 4);
    std::memcpy(dim, header.data() + 40, 16);
    std::memcpy(&datatype, header.data() + 70, 2);
    std::memcpy(&voxOffset, header.data() + 108, 4);
    if (size != 348 || dim[0] != 4 || datatype != 4)
        return false;
    for (int k = 0; k < 4; ++k)
        s.dims[k] = dim[k + 1];
    const size_t count = size_t(s.dims[0]) * s.dims[1] * s.dims[2] * s.dims[3];
    std::vector<int16_t> raw(count);
    // Voxels can't start before byte 352: the 348-byte header is followed by 4 extension bytes.
    in.seekg(std::max<long>(352, long(voxOffset))); // this file states 0
    in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(2 * count));
    if (!in)
        return false;
    // Negative samples become 0; a plain conversion would turn -1 into 65535.
    for (int16_t v : raw)
        s.voxels.push_back(uint16_t(std::max<int16_t>(v, 0)));

    s.bValues = readNumbers(kFolder + "small_64D.bval", nullptr);
    std::vector<int> lines;
    const std::vector<float> g = readNumbers(kFolder + "small_64D.bvec", &lines);
    const int N = s.dims[3];
    // The indexing below relies on these sizes.
    if (int(s.bValues.size()) != N || int(g.size()) != 3 * N)
        return false;
    s.gradients.resize(3 * N);
    // Gradient files hold either three rows of N values or one x y z row per measure. With three
    // rows and N = 65, the y of measure 2 is g[67] and goes to gradients[7].
    const bool threeRows = lines.size() == 3;
    for (int k = 0; k < N; ++k)
        for (int a = 0; a < 3; ++a)
            s.gradients[3 * k + a] = threeRows ? g[a * N + k] : g[3 * k + a];
    return true;
}

} // namespace

TEST(RealDiffusionData, FieldMatchesAnIndependentFitOfDipysSmall64D)
{
    RealSeries s;
    if (!load(s))
        GTEST_SKIP() << "dipy's small_64D files are not installed";
    ASSERT_TRUE(std::isnan(s.gradients[0])) << "the b0 direction of this file is NaN";

    DiffusionSeries view;
    for (int a = 0; a < 3; ++a)
        view.dimensions[a] = uint16_t(s.dims[a]);
    const size_t volume = size_t(s.dims[0]) * s.dims[1] * s.dims[2];
    // These pointers lead into s.voxels, so s must stay alive and unresized while the view is
    // used.
    for (int k = 0; k < s.dims[3]; ++k)
        view.volumes.push_back(s.voxels.data() + k * volume);
    view.bValues = s.bValues;
    view.gradients = s.gradients;

    DTI field;
    testing::internal::CaptureStdout();
    const bool computed = field.init(view, TensorFitter::LLS);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(computed);

    // FA, MD and the principal direction of dipy 1.6's ordinary least-squares
    // fit (TensorModel(fit_method='OLS')) of four voxels of this file.
    struct Reference
    {
        uint32_t voxel;
        double fa, md, e1[3];
    };
    // Voxel indices run fastest in x: 123 is x = 3, y = 2, z = 1.
    const std::vector<Reference> dipy = {
        {0, 0.42849971119284885, 0.0008566823064751159, {-0.74874659, 0.52423589, 0.40565414}},
        {123, 0.35244691969968345, 0.0006546795759447495, {-0.66198537, -0.44418406, 0.60371839}},
        {555, 0.591905116603422, 0.0006539384347772672, {-0.77703897, -0.50636696, 0.37390232}},
        {777, 0.5229149494442893, 0.0013301840177261772, {-0.90211904, 0.42844547, 0.05114413}},
    };
    for (const Reference& r : dipy)
    {
        EXPECT_NEAR(field.getFractionalAnisotropy(r.voxel), r.fa, 1e-6) << r.voxel;
        EXPECT_NEAR(field.getMeanDiffusivity(r.voxel), r.md, 1e-6 * r.md) << r.voxel;
        float x, y, z;
        field.getEigenVector01(r.voxel, x, y, z);
        // An eigenvector's sign is arbitrary, hence the absolute value of the dot product.
        EXPECT_GT(std::abs(x * r.e1[0] + y * r.e1[1] + z * r.e1[2]), 1.0 - 1e-6) << r.voxel;
    }

    // Every voxel against a dense least-squares fit of its samples (QR, in
    // double, with the b0 direction taken as zero).
    const int N = s.dims[3];
    Eigen::MatrixXd B(N, 7);
    for (int k = 0; k < N; ++k)
    {
        const double b = s.bValues[k];
        double g[3];
        // 0 times NaN is NaN, so an unreplaced b0 direction would spoil the whole factorisation.
        for (int a = 0; a < 3; ++a)
            g[a] = b == 0 ? 0.0 : s.gradients[3 * k + a];
        // Row of ln S = ln S0 - b g^T D g, in the order xx, yy, zz, xy, xz, yz, ln S0;
        // off-diagonals occur twice in the product. For b = 1000 along x it is -1000, five zeros,
        // 1.
        B.row(k) << -b * g[0] * g[0], -b * g[1] * g[1], -b * g[2] * g[2], -2 * b * g[0] * g[1], -2 * b * g[0] * g[2],
            -2 * b * g[1] * g[2], 1;
    }
    // The design is the same for all voxels, so one factorisation serves every solve.
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(B);
    for (uint32_t i = 0; i < volume; ++i)
    {
        Eigen::VectorXd y(N);
        // The floor of 1 keeps the logarithm of a zero sample finite.
        for (int k = 0; k < N; ++k)
            y[k] = std::log(std::max<double>(s.voxels[k * volume + i], 1.0));
        const Eigen::VectorXd c = qr.solve(y);
        // The tolerance follows the voxel's largest tensor coefficient, since an off-diagonal near
        // zero has no useful relative error of its own.
        const double scale = c.head<6>().cwiseAbs().maxCoeff();
        for (int j = 0; j < 6; ++j)
            ASSERT_NEAR(field.getTensorCoefficients()[6 * i + j], c[j], 1e-6 * scale) << "voxel " << i;
        const float fa = field.getFractionalAnisotropy(i);
        EXPECT_GE(fa, 0.0f);
        EXPECT_LE(fa, 1.0f);
    }
}
