// The tensor field on the path a user takes: a diffusion NIfTI with its FSL
// gradient files, opened by the program's loader and fitted by DTI::init.
//
// - Every estimator's field holds, voxel for voxel, what that estimator's own
//   per-voxel fit gives, on one thread and on several.
// - Reference volumes written as b = 5 or 10 without a direction, and
//   directions that are not of unit length, change no estimator's field.
// - Against tools written apart from the program (tensor_reference.py):
//   FA and MD of the log-linear, non-linear and constrained non-linear fits
//   against dipy's OLS and NLLS on dipy's own series, and the principal
//   direction in world space against MRtrix's dwi2tensor and tensor2metric on
//   a phantom stored with either sign of the voxel-to-world determinant and on
//   dipy's small_25.

#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/FitterBase.h"
#include "tests/acquisitions/LoaderTestSupport.h"
#include "tests/tensor/TensorTestSignals.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <Eigen/Dense>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using feln_test::NiftiHeaderFields;
using feln_test::scratchFolder;
using feln_test::writeNifti;
using feln_test::writeText;

namespace
{

const std::string kDipyFiles = "/usr/lib/python3/dist-packages/dipy/data/files/";
const char* const kPython = "/usr/bin/python3";

std::unique_ptr<felnDiffAcquisition> loadSeries(const std::string& path, std::string* out = nullptr)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    felnAcquisitionAbstract* loaded = NiftiFileLoaderDiffusionAcquisition().loadImage(path);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    if (out)
        *out = printed;
    EXPECT_NE(loaded, nullptr) << path << ": " << errors;
    return std::unique_ptr<felnDiffAcquisition>(static_cast<felnDiffAcquisition*>(loaded));
}

/// The field of one estimator on `threads` threads; empty when init fails.
std::unique_ptr<DTI> fieldOf(const felnDiffAcquisition& series, TensorFitter::ALGORITHM code, int threads = 3)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    auto field = std::make_unique<DTI>();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool fitted = field->init(&series, code);
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    omp_set_num_threads(saved);
    EXPECT_TRUE(fitted) << TensorFitter::algorithmName(code) << ": " << errors;
    return fitted ? std::move(field) : nullptr;
}

std::vector<float> samplesAt(const felnDiffAcquisition& series, uint32_t voxel)
{
    std::vector<float> S;
    for (int k = 0; k < series.getNumDiffusionMeasures(); ++k)
        S.push_back(float(reinterpret_cast<const uint16_t*>(series.getImageBuffer(uint16_t(k)))[voxel]));
    return S;
}

const TensorFitter::ALGORITHM kEveryEstimator[] = {
    TensorFitter::LLS,  TensorFitter::CLLS, TensorFitter::WLLS,    TensorFitter::IWLLS,    TensorFitter::CWLLS,
    TensorFitter::NLS,  TensorFitter::CNLS, TensorFitter::RESTORE, TensorFitter::CRESTORE, TensorFitter::BARM};

// A small series on an oblique grid of 2.0 x 2.4 x 3.0 mm voxels: two b = 0
// volumes (the first and the twelfth), 24 directions at b = 1000 s/mm^2 and 6
// at b = 2000, tensors that turn from voxel to voxel with a few per cent of
// deterministic noise, a noise-only border (the robust estimators estimate
// their noise level from it), a voxel with two zero samples and an all-zero
// voxel.
struct GeneratedSeries
{
    static constexpr int X = 7, Y = 6, Z = 4;
    std::vector<float> b;
    std::vector<Eigen::Vector3d> g; // along the file's voxel axes, unit
    std::vector<int16_t> voxels;    // volume after volume, x fastest

    GeneratedSeries()
    {
        const tensortest::Scheme low = tensortest::makeScheme(0, 24, 1000.0f);
        const tensortest::Scheme high = tensortest::makeScheme(0, 6, 2000.0f);
        auto add = [&](float bValue, const float* d) {
            b.push_back(bValue);
            g.emplace_back(d[0], d[1], d[2]);
        };
        const float none[3] = {0, 0, 0};
        add(0.0f, none);
        for (int i = 0; i < 24; ++i)
        {
            if (i == 10)
                add(0.0f, none);
            add(1000.0f, &low.gradients[3 * i]);
        }
        for (int i = 0; i < 6; ++i)
            add(2000.0f, &high.gradients[3 * i]);

        uint32_t state = 12345u;
        auto noise = [&] {
            state = state * 1664525u + 1013904223u;
            return double(state >> 8) / double(1u << 24) - 0.5; // [-0.5, 0.5)
        };
        voxels.assign(size_t(X) * Y * Z * b.size(), 0);
        for (int z = 0; z < Z; ++z)
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x)
                {
                    const size_t voxel = size_t(x) + X * (size_t(y) + Y * size_t(z));
                    const bool border = x == 0 || y == 0;
                    const Eigen::Matrix3d D = tensortest::makeTensor(
                        1.2e-3 + 0.1e-3 * x, 0.5e-3, 0.25e-3 + 0.05e-3 * z,
                        tensortest::rotation(0.4 * x - 0.3 * z, 0.25 * y, 0.1 * (x + y)));
                    const double S0 = 900.0 + 40.0 * y;
                    for (size_t k = 0; k < b.size(); ++k)
                    {
                        double s = border ? 20.0 + 15.0 * noise()
                                          : S0 * std::exp(-b[k] * g[k].dot(D * g[k])) * (1.0 + 0.06 * noise());
                        if ((x == 3 && y == 2 && z == 1) && (k == 5 || k == 20))
                            s = 0.0;
                        if (x == 4 && y == 3 && z == 2)
                            s = 0.0;
                        voxels[k * X * Y * Z + voxel] = int16_t(std::lround(s));
                    }
                }
    }

    /// Writes stem.nii with the oblique grid and stem.bval / stem.bvec from
    /// the given b-values and directions (three rows).
    void write(const std::string& stem, const std::vector<double>& bFile, const std::vector<Eigen::Vector3d>& gFile) const
    {
        NiftiHeaderFields fields;
        const int16_t dims[8] = {4, X, Y, Z, int16_t(b.size()), 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        const float spacing[3] = {2.0f, 2.4f, 3.0f};
        for (int a = 0; a < 3; ++a)
            fields.pixdim[a + 1] = spacing[a];
        const Eigen::Matrix3d turn = tensortest::rotation(0.35, -0.2, 0.15);
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                fields.srow[r][c] = float(turn(r, c) * spacing[c]);
            fields.srow[r][3] = float(-10.0 + 3.0 * r);
        }
        writeNifti(stem + ".nii", fields, voxels);
        std::ostringstream bval, bvec;
        bval << std::setprecision(9);
        bvec << std::setprecision(9);
        for (double value : bFile)
            bval << value << ' ';
        for (int axis = 0; axis < 3; ++axis)
        {
            for (const Eigen::Vector3d& d : gFile)
                bvec << d[axis] << ' ';
            bvec << '\n';
        }
        writeText(stem + ".bval", bval.str() + "\n");
        writeText(stem + ".bvec", bvec.str());
    }

    void write(const std::string& stem) const { write(stem, std::vector<double>(b.begin(), b.end()), g); }
};

/// Index of the first voxel whose six coefficients differ from the other
/// field's, and their number.
struct FieldDifference
{
    uint32_t differing = 0;
    uint32_t first = 0;
};

FieldDifference compareCoefficients(const float* a, const float* b, uint32_t voxels)
{
    FieldDifference d;
    for (uint32_t v = 0; v < voxels; ++v)
        for (int j = 0; j < 6; ++j)
            if (a[6 * v + j] != b[6 * v + j])
            {
                if (d.differing++ == 0)
                    d.first = v;
                break;
            }
    return d;
}

FieldDifference compareFields(const DTI& a, const DTI& b)
{
    return compareCoefficients(a.getTensorCoefficients(), b.getTensorCoefficients(), a.getVoxelCount());
}

// ---- the independent tools ----------------------------------------------

bool toolsInstalled(std::string& missing)
{
    QProcess probe;
    probe.start(kPython, {"-c", "import dipy, nibabel"});
    const bool dipy = probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    const bool mrtrix = !QStandardPaths::findExecutable("dwi2tensor").isEmpty() &&
                        !QStandardPaths::findExecutable("tensor2metric").isEmpty() &&
                        !QStandardPaths::findExecutable("mrconvert").isEmpty();
    missing = !dipy ? "python3-dipy" : !mrtrix ? "mrtrix3" : "";
    return dipy && mrtrix;
}

#define REQUIRE_TOOLS()                                                                                              \
    do                                                                                                               \
    {                                                                                                                \
        std::string missing;                                                                                         \
        if (!toolsInstalled(missing))                                                                                \
            GTEST_SKIP() << missing << " is not installed (scripts/setup.sh --test installs it)";                     \
    } while (0)

/// Runs the reference script; false with its output when it fails.
bool reference(const QStringList& arguments, std::string& output)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(kPython, QStringList{FELN_TENSOR_REFERENCE_SCRIPT} + arguments);
    const bool done = python.waitForFinished(240000);
    output = python.readAll().toStdString();
    return done && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

std::vector<double> readDoubles(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<double> values;
    for (double v; in.read(reinterpret_cast<char*>(&v), sizeof v);)
        values.push_back(v);
    return values;
}

/// Copies one of dipy's series (decompressing a .nii.gz) and its gradient
/// files into `folder`; returns the copy's .nii path.
std::string copyDipySeries(const std::string& name, const std::string& folder)
{
    const std::string target = folder + name + ".nii";
    for (const char* extension : {".bval", ".bvec"})
        std::filesystem::copy_file(kDipyFiles + name + extension, folder + name + extension,
                                   std::filesystem::copy_options::overwrite_existing);
    if (std::filesystem::exists(kDipyFiles + name + ".nii"))
    {
        std::filesystem::copy_file(kDipyFiles + name + ".nii", target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }
    QProcess python;
    python.start(kPython, {"-c", "import gzip, shutil, sys; shutil.copyfileobj(gzip.open(sys.argv[1]), open(sys.argv[2], 'wb'))",
                           QString::fromStdString(kDipyFiles + name + ".nii.gz"), QString::fromStdString(target)});
    EXPECT_TRUE(python.waitForFinished(60000) && python.exitCode() == 0) << name;
    return target;
}

/// For every voxel of a loaded series, the index (x fastest) of the file
/// voxel it holds, from the series of voxel numbers on the same header that
/// the reference script wrote beside its results, loaded by the same loader.
std::vector<uint32_t> fileVoxelOf(const std::string& ids)
{
    const std::unique_ptr<felnDiffAcquisition> loaded = loadSeries(ids);
    std::vector<uint32_t> index;
    if (!loaded)
        return index;
    int fileDims[3] = {0, 0, 0};
    const uint32_t voxels = uint32_t(loaded->getDimensions(0)) * loaded->getDimensions(1) * loaded->getDimensions(2);
    for (int a = 0; a < 3; ++a)
    {
        const auto* values = reinterpret_cast<const uint16_t*>(loaded->getImageBuffer(uint16_t(a)));
        fileDims[a] = *std::max_element(values, values + voxels);
    }
    for (uint32_t v = 0; v < voxels; ++v)
    {
        uint32_t file[3];
        for (int a = 0; a < 3; ++a)
            file[a] = uint32_t(reinterpret_cast<const uint16_t*>(loaded->getImageBuffer(uint16_t(a)))[v]) - 1u;
        index.push_back(file[0] + uint32_t(fileDims[0]) * (file[1] + uint32_t(fileDims[1]) * file[2]));
    }
    return index;
}

/// The principal eigenvector of a voxel in world RAS: the field's vector
/// lies along the series' (reoriented) voxel axes, whose directions in LPS
/// are the rows of the direction cosines.
Eigen::Vector3d principalInWorldRAS(const DTI& field, const felnDiffAcquisition& series, uint32_t voxel)
{
    float e[3];
    field.getEigenVector01(voxel, e[0], e[1], e[2]);
    Eigen::Vector3d lps = Eigen::Vector3d::Zero();
    for (int axis = 0; axis < 3; ++axis)
        for (int w = 0; w < 3; ++w)
            lps[w] += double(e[axis]) * series.getDirCos(uint16_t(axis), uint16_t(w));
    return Eigen::Vector3d(-lps[0], -lps[1], lps[2]).normalized();
}

double degreesBetweenAxes(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    return std::acos(std::min(1.0, std::abs(a.normalized().dot(b.normalized())))) * 180.0 / M_PI;
}

} // namespace

// Every estimator through the field against its own fit of each voxel's
// samples, bit for bit, on one thread and on three (the field hands runs of
// voxels to the estimator; a batched run must be the estimator's own).
TEST(SeriesThroughTheField, EveryEstimatorsFieldIsItsOwnFitOfEachVoxel)
{
    const std::string folder = scratchFolder();
    const GeneratedSeries generated;
    generated.write(folder + "oblique");
    const std::unique_ptr<felnDiffAcquisition> series = loadSeries(folder + "oblique.nii");
    ASSERT_TRUE(series);
    const uint32_t voxels = uint32_t(GeneratedSeries::X * GeneratedSeries::Y * GeneratedSeries::Z);
    for (TensorFitter::ALGORITHM code : kEveryEstimator)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const TensorFitter own(series.get(), code);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(own.hasEstimator()) << TensorFitter::algorithmName(code);
        std::vector<float> expected(6 * size_t(voxels));
        for (uint32_t v = 0; v < voxels; ++v)
        {
            const std::vector<float> S = samplesAt(*series, v);
            const Eigen::VectorXd c = own.getEstimator()->fit(S.data(), S[0]);
            for (int j = 0; j < 6; ++j)
                expected[6 * v + j] = float(c[j]);
        }
        for (int threads : {1, 3})
        {
            SCOPED_TRACE(std::string(TensorFitter::algorithmName(code)) + " on " + std::to_string(threads) +
                         " threads");
            const std::unique_ptr<DTI> field = fieldOf(*series, code, threads);
            ASSERT_TRUE(field);
            ASSERT_EQ(field->getVoxelCount(), voxels);
            const FieldDifference d = compareCoefficients(field->getTensorCoefficients(), expected.data(), voxels);
            EXPECT_EQ(d.differing, 0u) << "first at voxel " << d.first << ": Dxx "
                                       << field->getTensorCoefficients()[6 * d.first] << " in the field, "
                                       << expected[6 * d.first] << " by the own fit";
        }
    }
}

// Reference volumes listed as b = 5 or 10 without a direction (as some
// scanners write their b = 0 volumes) give every estimator the field it
// gives with b = 0.
TEST(SeriesThroughTheField, SmallBValuesOfReferenceVolumesChangeNoField)
{
    const std::string folder = scratchFolder();
    const GeneratedSeries generated;
    generated.write(folder + "zero");
    const std::unique_ptr<felnDiffAcquisition> zero = loadSeries(folder + "zero.nii");
    ASSERT_TRUE(zero);
    for (double small : {5.0, 10.0})
    {
        std::vector<double> b(generated.b.begin(), generated.b.end());
        for (double& value : b)
            value = value == 0.0 ? small : value;
        const std::string stem = folder + "small" + std::to_string(int(small));
        generated.write(stem, b, generated.g);
        const std::unique_ptr<felnDiffAcquisition> series = loadSeries(stem + ".nii");
        ASSERT_TRUE(series);
        for (TensorFitter::ALGORITHM code : kEveryEstimator)
        {
            SCOPED_TRACE(std::string(TensorFitter::algorithmName(code)) + " with b = " + std::to_string(int(small)));
            const std::unique_ptr<DTI> expected = fieldOf(*zero, code);
            const std::unique_ptr<DTI> field = fieldOf(*series, code);
            ASSERT_TRUE(expected && field);
            const FieldDifference d = compareFields(*field, *expected);
            EXPECT_EQ(d.differing, 0u) << "first at voxel " << d.first << ": FA "
                                       << field->getFractionalAnisotropy(d.first) << " against "
                                       << expected->getFractionalAnisotropy(d.first);
        }
    }
}

// A b-vector of length |g| with the b-value b is read as b |g|^2 along
// g / |g| by every estimator: a table of lengths 0.5 and 2 gives the field of
// the unit table with the b-values scaled (exactly, in binary).
TEST(SeriesThroughTheField, DirectionsNotOfUnitLengthScaleTheirBValuesForEveryEstimator)
{
    const std::string folder = scratchFolder();
    const GeneratedSeries generated;
    generated.write(folder + "unit");
    std::vector<double> b(generated.b.begin(), generated.b.end());
    std::vector<Eigen::Vector3d> g = generated.g;
    for (size_t k = 0; k < b.size(); ++k)
    {
        if (b[k] == 0.0)
            continue;
        const double length = k % 3 == 0 ? 0.5 : k % 3 == 1 ? 2.0 : 1.0;
        g[k] = (g[k].cast<float>() * float(length)).cast<double>();
        b[k] /= length * length;
    }
    generated.write(folder + "scaled", b, g);
    const std::unique_ptr<felnDiffAcquisition> unit = loadSeries(folder + "unit.nii");
    std::string said;
    const std::unique_ptr<felnDiffAcquisition> scaled = loadSeries(folder + "scaled.nii", &said);
    ASSERT_TRUE(unit && scaled);
    EXPECT_NE(said.find("a direction whose length is not 1 (0.5 to 2): each is read as the b-value times the squared "
                        "length along the unit direction."),
              std::string::npos)
        << said;
    for (TensorFitter::ALGORITHM code : kEveryEstimator)
    {
        SCOPED_TRACE(TensorFitter::algorithmName(code));
        const std::unique_ptr<DTI> expected = fieldOf(*unit, code);
        const std::unique_ptr<DTI> field = fieldOf(*scaled, code);
        ASSERT_TRUE(expected && field);
        const FieldDifference d = compareFields(*field, *expected);
        EXPECT_EQ(d.differing, 0u) << "first at voxel " << d.first << ": FA " << field->getFractionalAnisotropy(d.first)
                                   << " against " << expected->getFractionalAnisotropy(d.first);
    }
}

namespace
{

struct Agreement
{
    double largestFa = 0.0;
    double largestMdRatio = 0.0; // |MD / MD_ref - 1|
    int compared = 0;
};

/// Compares the field's FA and MD with a dipy result (FA, MD, smallest
/// eigenvalue per file voxel); the voxels dipy left out are skipped, and so
/// are those whose reference tensor is not positive definite (dipy raises
/// its eigenvalues to a floor of about 1e-9 mm^2/s).
Agreement agreement(const DTI& field, const std::vector<uint32_t>& fileVoxel, const std::vector<double>& dipy)
{
    Agreement a;
    for (uint32_t v = 0; v < field.getVoxelCount(); ++v)
    {
        const double* r = dipy.data() + 3 * size_t(fileVoxel[v]);
        if (!std::isfinite(r[0]) || !(r[2] > 1e-8))
            continue;
        ++a.compared;
        a.largestFa = std::max(a.largestFa, std::abs(double(field.getFractionalAnisotropy(v)) - r[0]));
        if (r[1] > 0.0)
            a.largestMdRatio = std::max(a.largestMdRatio, std::abs(double(field.getMeanDiffusivity(v)) / r[1] - 1.0));
    }
    return a;
}

} // namespace

// FA and MD of the log-linear fit against dipy's OLS, of the non-linear fit
// against dipy's NLLS (the same objective, sum (S_i - exp((B x)_i))^2), and of
// the constrained non-linear fit against NLLS, on dipy's three series loaded
// as a user loads them, in every voxel where dipy's tensor is positive
// definite (elsewhere dipy clips the eigenvalues and the program takes their
// magnitudes). dipy is given the whole b-values the series holds
// (small_64D's file lists 992.88 and the like, held as 992; that alone moves
// FA by up to 3.5e-3 there).
TEST(SeriesThroughTheField, FaAndMdAgreeWithDipyOnDipysSeries)
{
    REQUIRE_TOOLS();
    for (const char* name : {"small_64D", "small_101D", "small_25"})
    {
        SCOPED_TRACE(name);
        const std::string folder = scratchFolder() + name + "/";
        std::filesystem::create_directories(folder);
        const std::string path = copyDipySeries(name, folder);
        const std::string stem = path.substr(0, path.size() - 4);
        std::ifstream bvalFile(stem + ".bval");
        std::ostringstream whole;
        for (double b; bvalFile >> b;)
            whole << std::trunc(b) << ' ';
        writeText(stem + ".whole.bval", whole.str() + "\n");
        std::string output;
        ASSERT_TRUE(reference({"dipy", QString::fromStdString(path), QString::fromStdString(stem + ".whole.bval"),
                               QString::fromStdString(stem + ".bvec"), QString::fromStdString(folder + "dipy"), "OLS",
                               "NLLS"},
                              output))
            << output;
        const std::vector<double> ols = readDoubles(folder + "dipy.OLS.f64");
        const std::vector<double> nlls = readDoubles(folder + "dipy.NLLS.f64");
        const std::unique_ptr<felnDiffAcquisition> series = loadSeries(path);
        ASSERT_TRUE(series);
        const std::vector<uint32_t> fileVoxel = fileVoxelOf(folder + "dipy.ids.nii");
        const uint32_t voxels = uint32_t(series->getDimensions(0)) * series->getDimensions(1) * series->getDimensions(2);
        ASSERT_EQ(fileVoxel.size(), voxels);
        ASSERT_EQ(ols.size(), 3 * size_t(voxels));
        ASSERT_EQ(nlls.size(), 3 * size_t(voxels));

        // FA within 1e-5 (one-voxel fits in single-precision samples and
        // 32-bit b-vectors) and 1e-4 (iterations stopped at their tolerances);
        // MD within 0.01 %.
        struct Pair
        {
            TensorFitter::ALGORITHM code;
            const std::vector<double>* dipy;
            const char* name;
            double faTolerance;
        };
        for (const Pair& p : {Pair{TensorFitter::LLS, &ols, "OLS", 1e-5}, Pair{TensorFitter::NLS, &nlls, "NLLS", 1e-4},
                              Pair{TensorFitter::CNLS, &nlls, "NLLS", 1e-4}})
        {
            const std::unique_ptr<DTI> field = fieldOf(*series, p.code);
            ASSERT_TRUE(field);
            const Agreement a = agreement(*field, fileVoxel, *p.dipy);
            std::cout << name << ": " << TensorFitter::algorithmName(p.code) << " against dipy " << p.name << " on "
                      << a.compared << " voxels: FA within " << a.largestFa << ", MD within "
                      << 100.0 * a.largestMdRatio << " %" << std::endl;
            EXPECT_GT(a.compared, int(voxels) / 2);
            EXPECT_LE(a.largestFa, p.faTolerance) << TensorFitter::algorithmName(p.code);
            EXPECT_LE(a.largestMdRatio, 1e-4) << TensorFitter::algorithmName(p.code);
        }
    }
}

// The principal direction in world space: the log-linear fit against MRtrix's
// (dwi2tensor -ols with FSL gradient files, tensor2metric -vector) on a
// phantom with a bending bundle on an oblique grid of 2.0 x 2.4 x 3.0 mm
// voxels, stored once with a positive and once with a negative voxel-to-world
// determinant (gradient files written by MRtrix for each), against the
// phantom's own fibre directions too, and on dipy's small_25 (stored with a
// positive determinant).
TEST(SeriesThroughTheField, PrincipalDirectionsInWorldAgreeWithMRtrixAndTheTruth)
{
    REQUIRE_TOOLS();
    const std::string folder = scratchFolder();
    std::string output;
    ASSERT_TRUE(reference({"phantom", QString::fromStdString(folder + "phantom")}, output)) << output;
    const std::vector<double> truth = readDoubles(folder + "phantom_truth.f64");

    struct Case
    {
        std::string stem;
        bool phantom;
        bool reversedX; // the phantom's copy with x reversed
        double tolerance; // degrees against MRtrix
    };
    const std::string small25 = copyDipySeries("small_25", folder);
    const Case cases[] = {{folder + "phantom_pos", true, false, 0.1},
                          {folder + "phantom_neg", true, true, 0.1},
                          {small25.substr(0, small25.size() - 4), false, false, 0.01}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stem);
        const std::string path = c.stem + ".nii";
        ASSERT_TRUE(reference({"mrtrix", QString::fromStdString(path), QString::fromStdString(c.stem + ".bval"),
                               QString::fromStdString(c.stem + ".bvec"), QString::fromStdString(c.stem + "_mrtrix")},
                              output))
            << output;
        const std::vector<double> mrtrix = readDoubles(c.stem + "_mrtrix.f64");
        const std::unique_ptr<felnDiffAcquisition> series = loadSeries(path);
        ASSERT_TRUE(series);
        const std::vector<uint32_t> fileVoxel = fileVoxelOf(c.stem + "_mrtrix.ids.nii");
        const std::unique_ptr<DTI> field = fieldOf(*series, TensorFitter::LLS);
        ASSERT_TRUE(field);
        ASSERT_EQ(fileVoxel.size(), field->getVoxelCount());
        ASSERT_EQ(mrtrix.size(), 3 * size_t(field->getVoxelCount()));
        const int X = series->getDimensions(0);
        double largestToMRtrix = 0.0, largestToTruth = 0.0;
        int compared = 0;
        for (uint32_t v = 0; v < field->getVoxelCount(); ++v)
        {
            const double* m = mrtrix.data() + 3 * size_t(fileVoxel[v]);
            // Directions are asked only of anisotropic voxels.
            if (!std::isfinite(m[0]) || field->getFractionalAnisotropy(v) < 0.3f)
                continue;
            ++compared;
            const Eigen::Vector3d ours = principalInWorldRAS(*field, *series, v);
            largestToMRtrix = std::max(largestToMRtrix, degreesBetweenAxes(ours, Eigen::Vector3d(m[0], m[1], m[2])));
            if (c.phantom)
            {
                // The truth is listed on the positive copy's voxels; the
                // negative copy holds its x reversed.
                uint32_t file = fileVoxel[v];
                if (c.reversedX)
                    file = file - file % X + uint32_t(X - 1) - file % X;
                const double* t = truth.data() + 3 * size_t(file);
                largestToTruth = std::max(largestToTruth, degreesBetweenAxes(ours, Eigen::Vector3d(t[0], t[1], t[2])));
            }
        }
        std::cout << c.stem << ": LLS principal directions of " << compared << " voxels within " << largestToMRtrix
                  << " degrees of MRtrix's";
        if (c.phantom)
            std::cout << " and within " << largestToTruth << " degrees of the truth";
        std::cout << std::endl;
        EXPECT_GT(compared, c.phantom ? int(field->getVoxelCount()) * 9 / 10 : 15);
        EXPECT_LE(largestToMRtrix, c.tolerance);
        if (c.phantom)
        {
            EXPECT_LE(largestToTruth, 0.05);
        }
    }
}
