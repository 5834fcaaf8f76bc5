// Generalized q-sampling against two implementations written apart from the
// program: the same formulas in numpy (gqi_reference.py, within 1e-4) and
// dipy's GeneralizedQSamplingModel (Debian's python3-dipy, same sampling
// length, same directions: the ODF shapes must agree).
//
// dipy gives every b0 volume the weight sinc(0) = 1, the program gives it 0,
// so dipy's ODF is the program's projection plus the voxel's b0 signal: a
// constant per voxel, which the stretch to [0, 1] removes. What remains is the
// clamp of negative projections to 0 before the stretch, which dipy does not
// do; the correlation after normalisation stays above 0.99.

#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"
#include "tests/hardi/GQITestSeries.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "tests/acquisitions/LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{

struct Voxel
{
    const char* name;
    std::vector<Eigen::Vector3d> fibres; // true directions, empty for none
    std::vector<uint16_t> signal;
};

std::vector<Voxel> syntheticVoxels(const gqitest::Scheme& s)
{
    const Eigen::Vector3d a = Eigen::Vector3d(0.8, 0.5, 0.33).normalized();
    const Eigen::Vector3d b = a.cross(Eigen::Vector3d(0.0, 0.1, 1.0)).normalized(); // 90 degrees from a
    const Eigen::Vector3d c = Eigen::Vector3d(0.1, 0.95, -0.2).normalized();
    const Eigen::Matrix3d iso = 0.9e-3 * Eigen::Matrix3d::Identity();
    std::vector<Voxel> voxels = {
        {"single fibre", {a}, gqitest::mixtureSignal(s, {gqitest::fibre(a)}, {1.0}, 1000.0)},
        {"single fibre, other direction", {c}, gqitest::mixtureSignal(s, {gqitest::fibre(c)}, {1.0}, 1200.0)},
        {"90-degree crossing", {a, b},
         gqitest::mixtureSignal(s, {gqitest::fibre(a), gqitest::fibre(b)}, {0.5, 0.5}, 1000.0)},
        {"isotropic", {}, gqitest::mixtureSignal(s, {iso}, {1.0}, 1000.0)},
        {"zero", {}, std::vector<uint16_t>(s.size(), 0)},
    };
    return voxels;
}

struct ReferenceOutput
{
    bool ok = false;
    std::string error;
    std::vector<double> numbers; // every number of the output, in order
    std::vector<std::string> lines;
};

/// The reference script on the program's directions, triangles, gradient
/// table and signals.
ReferenceOutput runReference(const char* mode, const GQI& gqi, const gqitest::Scheme& s, const std::vector<Voxel>& voxels)
{
    std::ostringstream in;
    in.precision(9);
    const auto& dirs = gqi.getSamplingDirections();
    const std::vector<unsigned> tri = gqi.getIndexBuffer(unsigned(gqi.getIcoResolution()));
    in << dirs.size() << ' ' << s.size() << ' ' << voxels.size() << ' ' << gqi.getSamplingLength() << ' '
       << tri.size() / 3 << '\n';
    for (const glm::vec3& d : dirs)
        in << d.x << ' ' << d.y << ' ' << d.z << '\n';
    for (size_t t = 0; t < tri.size(); t += 3)
        in << tri[t] << ' ' << tri[t + 1] << ' ' << tri[t + 2] << '\n';
    for (unsigned k = 0; k < s.size(); ++k)
        in << s.bValues[k] << ' ' << s.gradients[3 * k] << ' ' << s.gradients[3 * k + 1] << ' '
           << s.gradients[3 * k + 2] << '\n';
    for (const Voxel& v : voxels)
    {
        for (uint16_t value : v.signal)
            in << value << ' ';
        in << '\n';
    }

    ReferenceOutput run;
    QProcess python;
    python.start("/usr/bin/python3", QStringList{FELN_GQI_REFERENCE_SCRIPT, mode});
    if (!python.waitForStarted(60000))
    {
        run.error = "python3 did not start";
        return run;
    }
    const std::string text = in.str();
    python.write(text.data(), qint64(text.size()));
    python.closeWriteChannel();
    if (!python.waitForFinished(300000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
    {
        run.error = "the reference failed: " + python.readAllStandardError().toStdString();
        return run;
    }
    std::istringstream out(python.readAllStandardOutput().toStdString());
    std::string line;
    while (std::getline(out, line))
    {
        run.lines.push_back(line);
        std::istringstream words(line);
        double value;
        while (words >> value)
            run.numbers.push_back(value);
    }
    run.ok = true;
    return run;
}

bool dipyInstalled()
{
    QProcess python;
    python.start("/usr/bin/python3", QStringList{"-c", "import dipy.reconst.gqi"});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = a.size();
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i)
        ma += a[i] / n, mb += b[i] / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i)
    {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

class GQIReference : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!dipyInstalled())
            GTEST_SKIP() << "/usr/bin/python3 with python3-dipy and python3-numpy is not installed";
        m_voxels = syntheticVoxels(m_scheme);
        std::vector<std::vector<uint16_t>> voxelSignals;
        for (const Voxel& v : m_voxels)
            voxelSignals.push_back(v.signal);
        m_acquisition = gqitest::makeAcquisition(m_scheme, voxelSignals, int(voxelSignals.size()), 1, 1);
        testing::internal::CaptureStdout();
        m_gqi = std::make_unique<GQI>(m_acquisition.get(), 3);
        m_gqi->computeAllSamplesGQI();
        m_gqi->computeAllSamplesPeaks();
        testing::internal::GetCapturedStdout();
    }

    const gqitest::Scheme m_scheme = tensortest::makeScheme(1, 64, 1000.0f);
    std::vector<Voxel> m_voxels;
    std::unique_ptr<felnDiffAcquisition> m_acquisition;
    std::unique_ptr<GQI> m_gqi;
};

} // namespace

TEST_F(GQIReference, TransformODFsGFAAndPeaksMatchTheFormulasInNumpy)
{
    const ReferenceOutput run = runReference("formulas", *m_gqi, m_scheme, m_voxels);
    ASSERT_TRUE(run.ok) << run.error;
    const size_t R = 321, G = m_scheme.size(), V = m_voxels.size();
    ASSERT_GE(run.numbers.size(), R * G + V * R + 2 * V);
    size_t at = 0;
    const Eigen::MatrixXd& T = m_gqi->getTransform();
    double worst = 0;
    for (size_t j = 0; j < R; ++j)
        for (size_t k = 0; k < G; ++k)
            worst = std::max(worst, std::fabs(T(Eigen::Index(j), Eigen::Index(k)) - run.numbers[at++]));
    EXPECT_LT(worst, 1e-4) << "transform";

    for (size_t v = 0; v < V; ++v)
    {
        SCOPED_TRACE(m_voxels[v].name);
        const float* odf = m_gqi->getVoxelODF(int(v));
        double largest = 0;
        for (size_t j = 0; j < R; ++j)
            largest = std::max(largest, std::fabs(double(odf[j]) - run.numbers[at++]));
        EXPECT_LT(largest, 1e-4) << "ODF";
    }
    // The peak pass without ODFs keeps the GFA before the normalisation.
    GQI peaksOnly(m_acquisition.get(), 3);
    testing::internal::CaptureStdout();
    peaksOnly.computeAllSamplesPeaks();
    testing::internal::GetCapturedStdout();
    for (size_t v = 0; v < V; ++v)
        EXPECT_NEAR(peaksOnly.getVoxelGFA(int(v)), run.numbers[at++], 1e-4) << m_voxels[v].name << " GFA";
    for (size_t v = 0; v < V; ++v)
        EXPECT_NEAR(m_gqi->getVoxelGFA(int(v)), run.numbers[at++], 1e-4) << m_voxels[v].name << " normalised GFA";

    // Peaks: the same directions, in the same order.
    const size_t firstPeakLine = R + V + 2;
    ASSERT_EQ(run.lines.size(), firstPeakLine + V);
    for (size_t v = 0; v < V; ++v)
    {
        std::istringstream words(run.lines[firstPeakLine + v]);
        size_t count = 0;
        words >> count;
        const auto& peaks = m_gqi->getPeakList(int(v));
        ASSERT_EQ(peaks.size(), count) << m_voxels[v].name;
        for (size_t p = 0; p < count; ++p)
        {
            size_t index = 0;
            words >> index;
            EXPECT_EQ(peaks[p], m_gqi->getSamplingDirections()[index]) << m_voxels[v].name << " peak " << p;
        }
    }
}

TEST_F(GQIReference, PeaksLieWithinOneMeshEdgeOfTheFibres)
{
    // The longest edge of the finest mesh, as an angle.
    const std::vector<glm::vec3> vertices = m_gqi->getBaseDirections();
    const std::vector<unsigned> tri = m_gqi->getIndexBuffer(3);
    float edge = 0.0f;
    for (size_t t = 0; t < tri.size(); t += 3)
        for (int e = 0; e < 3; ++e)
            edge = std::max(edge, std::acos(std::clamp(
                                      glm::dot(vertices[tri[t + e]], vertices[tri[t + (e + 1) % 3]]), -1.0f, 1.0f)));
    ASSERT_GT(edge, 0.05f);
    ASSERT_LT(edge, 0.2f);

    for (size_t v = 0; v < m_voxels.size(); ++v)
    {
        SCOPED_TRACE(m_voxels[v].name);
        const auto& peaks = m_gqi->getPeakList(int(v));
        const auto& fibres = m_voxels[v].fibres;
        if (fibres.empty())
        {
            if (std::string(m_voxels[v].name) == "zero")
            {
                EXPECT_TRUE(peaks.empty());
                EXPECT_EQ(m_gqi->getVoxelGFA(int(v)), 0.0f);
            }
            continue;
        }
        ASSERT_EQ(peaks.size(), fibres.size());
        for (const Eigen::Vector3d& f : fibres)
        {
            float best = 10.0f;
            for (const glm::vec3& p : peaks)
                best = std::min(best, std::acos(std::min(1.0f, std::fabs(glm::dot(
                                                                   p, glm::vec3(float(f.x()), float(f.y()),
                                                                                float(f.z()))))))); 
            EXPECT_LE(best, edge) << "fibre (" << f.transpose() << ")";
        }
    }
    // The single fibres are far more anisotropic than the isotropic voxel.
    EXPECT_GT(m_gqi->getVoxelGFA(0), m_gqi->getVoxelGFA(3));
}

TEST_F(GQIReference, ODFShapesAgreeWithDipysGeneralizedQSampling)
{
    const ReferenceOutput run = runReference("dipy", *m_gqi, m_scheme, m_voxels);
    ASSERT_TRUE(run.ok) << run.error;
    const size_t R = 321, V = m_voxels.size();
    ASSERT_EQ(run.numbers.size(), R * V);
    for (size_t v = 0; v < V; ++v)
    {
        SCOPED_TRACE(m_voxels[v].name);
        std::vector<double> ours(R), dipy(run.numbers.begin() + long(v * R), run.numbers.begin() + long((v + 1) * R));
        const float* odf = m_gqi->getVoxelODF(int(v));
        for (size_t j = 0; j < R; ++j)
            ours[j] = odf[j];
        if (std::string(m_voxels[v].name) == "zero")
        {
            EXPECT_EQ(*std::max_element(ours.begin(), ours.end()), 0.0);
            EXPECT_EQ(*std::max_element(dipy.begin(), dipy.end()), 0.0);
            continue;
        }
        const double r = correlation(ours, dipy);
        EXPECT_GT(r, 0.99);
        std::printf("%s: correlation with dipy %.6f\n", m_voxels[v].name, r);
        // The offset of dipy's b0 weight: its ODF minus the program's
        // projection is the b0 signal everywhere.
        if (v == 0)
        {
            const Eigen::MatrixXd& T = m_gqi->getTransform();
            Eigen::VectorXd s(m_scheme.size());
            for (unsigned k = 0; k < m_scheme.size(); ++k)
                s[k] = m_voxels[v].signal[k];
            const Eigen::VectorXd p = T * s;
            for (size_t j = 0; j < R; j += 40)
                EXPECT_NEAR(dipy[j] - p[Eigen::Index(j)], double(m_voxels[v].signal[0]), 1e-3 * m_voxels[v].signal[0]);
        }
    }
}

namespace
{

std::unique_ptr<felnDiffAcquisition> loadQuietly(const std::string& path)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    NiftiFileLoaderDiffusionAcquisition loader;
    felnAcquisitionAbstract* loaded = loader.loadImage(path);
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(loaded, nullptr) << path << ": " << errors;
    return std::unique_ptr<felnDiffAcquisition>(static_cast<felnDiffAcquisition*>(loaded));
}

bool runScript(const QStringList& arguments, std::string& error)
{
    QProcess python;
    python.start("/usr/bin/python3", QStringList{FELN_GQI_REFERENCE_SCRIPT} + arguments);
    if (!python.waitForFinished(300000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
    {
        error = python.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

/// For every voxel of a loaded series, the index (x fastest) of the file
/// voxel it holds, from the series of voxel numbers i + 1, j + 1, k + 1 that
/// the reference wrote on the same header, opened by the same loader.
std::vector<uint32_t> fileVoxelOf(const std::string& ids)
{
    const std::unique_ptr<felnDiffAcquisition> loaded = loadQuietly(ids);
    std::vector<uint32_t> index;
    if (!loaded)
        return index;
    const uint32_t voxels = uint32_t(loaded->getDimensions(0)) * loaded->getDimensions(1) * loaded->getDimensions(2);
    const uint16_t* number[3];
    uint32_t fileDims[3];
    for (int a = 0; a < 3; ++a)
    {
        number[a] = reinterpret_cast<const uint16_t*>(loaded->getImageBuffer(uint16_t(a)));
        fileDims[a] = *std::max_element(number[a], number[a] + voxels);
    }
    for (uint32_t v = 0; v < voxels; ++v)
        index.push_back(uint32_t(number[0][v] - 1) +
                        fileDims[0] * (uint32_t(number[1][v] - 1) + fileDims[1] * uint32_t(number[2][v] - 1)));
    return index;
}

std::string copyDipyFile(const std::string& name, const std::string& folder)
{
    const std::string from = "/usr/lib/python3/dist-packages/dipy/data/files/" + name;
    std::filesystem::copy_file(from, folder + name, std::filesystem::copy_options::overwrite_existing);
    return folder + name;
}

} // namespace

// The GFA map of series opened by the diffusion loader against dipy's
// standard GQI on the same files: a tube in an isotropic background written
// by MRtrix on an oblique grid (both signs of the voxel-to-world determinant,
// FSL gradient files), and dipy's own small_64D acquisition. dipy takes the
// GFA of its ODF as it is (b0 volumes at sinc(0) = 1), so the two maps agree
// once both are stretched to [0, 1] over the volume as the program does; the
// sampling spheres differ (the program's lies along the loaded voxel axes).
TEST(GQIFiles, GFAMapAgreesWithDipyThroughTheLoader)
{
    if (!dipyInstalled())
        GTEST_SKIP() << "/usr/bin/python3 with python3-dipy is not installed";
    const std::string folder = feln_test::scratchFolder();
    std::string error;
    const bool haveMrtrix = !QStandardPaths::findExecutable("mrconvert").isEmpty();
    if (haveMrtrix)
        ASSERT_TRUE(runScript({"phantom", QString::fromStdString(folder + "tube")}, error)) << error;
    copyDipyFile("small_64D.nii", folder);
    copyDipyFile("small_64D.bval", folder);
    copyDipyFile("small_64D.bvec", folder);

    struct Case
    {
        std::string stem;
        bool tube;
    };
    std::vector<Case> cases = {{folder + "small_64D", false}};
    if (haveMrtrix)
        cases.insert(cases.begin(), {{folder + "tube_pos", true}, {folder + "tube_neg", true}});
    else
        std::printf("mrconvert is not installed: the tube phantom is left out\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stem);
        const std::unique_ptr<felnDiffAcquisition> series = loadQuietly(c.stem + ".nii");
        ASSERT_TRUE(series);
        testing::internal::CaptureStdout();
        GQI gqi(series.get(), 3);
        gqi.computeAllSamplesGQI();
        GQI unnormalised(series.get(), 3); // the peak pass alone keeps the GFA as it is
        unnormalised.computeAllSamplesPeaks();
        testing::internal::GetCapturedStdout();

        const QString out = QString::fromStdString(c.stem + "_dipy");
        ASSERT_TRUE(runScript({"gfa", QString::fromStdString(c.stem + ".nii"), QString::fromStdString(c.stem + ".bval"),
                               QString::fromStdString(c.stem + ".bvec"), out,
                               QString::number(gqi.getSamplingLength(), 'g', 9)},
                              error))
            << error;
        std::ifstream in(c.stem + "_dipy.f64", std::ios::binary);
        std::vector<double> dipy(gqi.getVoxelCount());
        in.read(reinterpret_cast<char*>(dipy.data()), std::streamsize(dipy.size() * sizeof(double)));
        ASSERT_TRUE(in) << "dipy's GFA";
        const std::vector<uint32_t> fileVoxel = fileVoxelOf(c.stem + "_dipy.ids.nii");
        ASSERT_EQ(fileVoxel.size(), gqi.getVoxelCount());

        const auto [lo, hi] = std::minmax_element(dipy.begin(), dipy.end());
        ASSERT_GT(*hi - *lo, 0.05);
        double worst = 0.0, worstRaw = 0.0, tubeSum = 0.0, backgroundSum = 0.0;
        int tubeCount = 0;
        for (std::size_t v = 0; v < gqi.getVoxelCount(); ++v)
        {
            worstRaw = std::max(worstRaw, std::fabs(unnormalised.getVoxelGFA(int(v)) - dipy[fileVoxel[v]]));
            const double expected = (dipy[fileVoxel[v]] - *lo) / (*hi - *lo);
            const double ours = gqi.getVoxelGFA(int(v));
            worst = std::max(worst, std::fabs(ours - expected));
            // The phantom holds two signals: the tube is dipy's upper value.
            if (expected > 0.5)
                tubeSum += ours, ++tubeCount;
            else
                backgroundSum += ours;
        }
        std::printf("%s: largest difference from dipy's GFA %.5f, normalised %.5f\n", c.stem.c_str(), worstRaw,
                    worst);
        // The spheres differ: on the uneven scheme the ODF ripples between
        // their directions, by some 0.004 in GFA.
        EXPECT_LT(worstRaw, c.tube ? 0.01 : 2e-3);
        EXPECT_LT(worst, c.tube ? 1e-3 : 5e-3);
        if (c.tube)
        {
            ASSERT_GT(tubeCount, 10);
            EXPECT_GT(tubeSum / tubeCount, backgroundSum / double(gqi.getVoxelCount() - std::size_t(tubeCount)) + 0.9)
                << "the tube is more anisotropic than the isotropic background";
        }
    }
}
