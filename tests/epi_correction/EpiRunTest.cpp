// Whole corrections run by Debian's elastix and transformix programs: a
// phantom whose b0 is distorted along the phase-encoding axis, shifted and
// of another contrast is corrected onto the anatomical grid; failures and a
// stopped run leave no file behind and report what went wrong.
//
// The phantom runs with the correction's own two stages but smaller
// iteration and sample budgets (the full budgets take minutes; the
// benchmark runs them).
#include "tests/epi_correction/EpiPhantom.h"
#include "tests/epi_correction/EpiTestSupport.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/epi_correction/model/ModelEpiCorrection.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstring>

namespace
{
using feln::epi::Image;
using feln_test::EpiPhantom;
using feln_test::entriesOf;
using feln_test::readFile;
using feln_test::withBudget;

// Each test gets its own input, output, temporary and working folders; the
// temporary and working folders must be empty again when a run has ended.
class EpiRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char* name : {"in", "out", "tmp", "cwd"})
            ASSERT_TRUE(QDir(root.path()).mkdir(name));
        previousTmp = qgetenv("TMPDIR");
        previousDirectory = QDir::currentPath();
        qputenv("TMPDIR", QByteArray::fromStdString(folder("tmp")));
        QDir::setCurrent(QString::fromStdString(folder("cwd")));
        // The machine is shared: elastix's own threads are limited.
        qputenv("ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS", "2");
        output = folder("out");
    }

    void TearDown() override
    {
        QDir::setCurrent(previousDirectory);
        if (previousTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmp);
        qunsetenv("ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS");
    }

    std::string folder(const char* name) const { return root.path().toStdString() + "/" + name; }

    /// Runs the correction and returns the failure's text ("" when it completed).
    std::string failureOf(felnDiffAcquisition* series, std::string anatomical)
    {
        try
        {
            model.startEPICorrection(series, anatomical, output);
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return std::string();
    }

    void expectNothingLeft()
    {
        EXPECT_TRUE(entriesOf(output).empty());
        EXPECT_TRUE(entriesOf(folder("tmp")).empty()) << "the run's temporary folder stays";
        EXPECT_TRUE(entriesOf(folder("cwd")).empty()) << "something landed in the working directory";
        EXPECT_EQ(model.getDiffAcq(), nullptr);
    }

    QTemporaryDir root;
    QByteArray previousTmp;
    QString previousDirectory;
    std::string output;
    ModelEpiCorrection model;
};

// A float NIfTI volume of n^3 voxels of 2 mm with a bright cube in the middle.
std::string writeSmallAnatomical(const std::string& path, int n = 16, int dim0 = 3)
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[0] = int16_t(dim0);
    fields.dim[1] = fields.dim[2] = fields.dim[3] = int16_t(n);
    fields.dim[4] = int16_t(dim0 == 4 ? 2 : 1);
    fields.datatype = 16;
    fields.bitpix = 32;
    std::vector<float> voxels(std::size_t(n) * n * n * fields.dim[4], 0.0f);
    for (int k = n / 4; k < 3 * n / 4; ++k)
        for (int j = n / 4; j < 3 * n / 4; ++j)
            for (int i = n / 4; i < 3 * n / 4; ++i)
                voxels[i + n * (j + n * k)] = 100.0f + float(i + j);
    feln_test::writeNifti(path, fields, voxels);
    return path;
}

std::unique_ptr<felnDiffAcquisition> smallSeries(std::vector<float> bValues)
{
    return feln_test::makeSeries(8, 8, 8, bValues, [](unsigned v, unsigned x, unsigned y, unsigned z) {
        return std::uint16_t(x > 1 && x < 6 && y > 1 && y < 6 && z > 1 && z < 6 ? 300 + 10 * x + v : 0);
    });
}

// The centroid, in anatomical voxels, of the voxels brighter than halfway
// between the inner head and the blob within 5 voxels of the blob's centre.
std::array<double, 3> blobCentroid(const std::vector<float>& volume, const EpiPhantom::Blob& blob)
{
    const int A = EpiPhantom::A;
    const double threshold = (EpiPhantom::contrast(600.0) + EpiPhantom::contrast(600.0 + blob.value)) / 2.0;
    double sum[3] = {0, 0, 0};
    double count = 0;
    for (int k = 0; k < A; ++k)
        for (int j = 0; j < A; ++j)
            for (int i = 0; i < A; ++i)
            {
                if (std::abs(i - blob.centre[0]) > 5 || std::abs(j - blob.centre[1]) > 5 ||
                    std::abs(k - blob.centre[2]) > 5 || volume[i + A * (j + A * k)] <= threshold)
                    continue;
                sum[0] += i;
                sum[1] += j;
                sum[2] += k;
                count += 1;
            }
    if (count == 0)
        return {1e9, 1e9, 1e9};
    return {sum[0] / count, sum[1] / count, sum[2] / count};
}

double distanceBetween(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
}

int16_t headerShort(const std::string& bytes, std::size_t offset)
{
    int16_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

TEST_F(EpiRun, CorrectsTheDistortedB0OfAPhantomOntoTheAnatomicalGrid)
{
    const std::string anatomical = folder("in") + "/t1.nii";
    EpiPhantom::writeAnatomical(anatomical);
    auto series = EpiPhantom::series("/data/phantom/dwi.nii");
    model.setParameterMaps(withBudget(ModelEpiCorrection::rigidParameterMap(), "150", "3000"),
                           withBudget(ModelEpiCorrection::bsplineParameterMap(), "2000", "2000"));

    std::vector<std::string> stages;
    model.setStageReport([&stages](const std::string& stage) { stages.push_back(stage); });

    std::string anatomicalPath = anatomical;
    const std::string written = model.startEPICorrection(series.get(), anatomicalPath, output);

    // The progress told each stage as it started: elastix's two maps, then
    // transformix volume after volume.
    const std::vector<std::string> told = {"Correcting distortion: rigid registration (elastix) ...",
                                           "Correcting distortion: rigid registration (elastix) ...",
                                           "Correcting distortion: B-spline registration (elastix) ...",
                                           "Correcting distortion: transformix 1 of 4 ...",
                                           "Correcting distortion: transformix 2 of 4 ...",
                                           "Correcting distortion: transformix 3 of 4 ...",
                                           "Correcting distortion: transformix 4 of 4 ..."};
    EXPECT_EQ(stages, told);

    // Three files in the output folder, nothing anywhere else.
    EXPECT_EQ(written, output + "/dwi_epi_corr.nii");
    EXPECT_EQ(entriesOf(output),
              (std::vector<std::string>{"dwi_epi_corr.bval", "dwi_epi_corr.bvec", "dwi_epi_corr.nii"}));
    EXPECT_TRUE(entriesOf(folder("tmp")).empty());
    EXPECT_TRUE(entriesOf(folder("cwd")).empty());
    EXPECT_EQ(readFile(output + "/dwi_epi_corr.bval"), "0 1000 0 1000 ");
    EXPECT_EQ(readFile(output + "/dwi_epi_corr.bvec"), "0 1 0 0 \n0 0 0 0.6 \n0 0 0 0.8 \n");

    // A 4-D 16-bit unsigned series on the anatomical grid.
    const std::string header = readFile(written).substr(0, 348);
    ASSERT_EQ(header.size(), 348u);
    EXPECT_EQ(headerShort(header, 40), 4);
    for (int axis = 1; axis <= 3; ++axis)
        EXPECT_EQ(headerShort(header, 40 + 2 * axis), EpiPhantom::A) << axis;
    EXPECT_EQ(headerShort(header, 48), 4);
    EXPECT_EQ(headerShort(header, 70), 512) << "datatype";

    felnDiffAcquisition* corrected = model.getDiffAcq();
    ASSERT_NE(corrected, nullptr);
    EXPECT_EQ(corrected->m_path, written);
    EXPECT_EQ(corrected->m_modality, "MRI-DIFFUSION");
    EXPECT_EQ(corrected->m_type, MRI_DIFFUSION_ACQUISITION);
    for (std::uint16_t axis = 0; axis < 3; ++axis)
    {
        EXPECT_EQ(corrected->getDimensions(axis), EpiPhantom::A);
        EXPECT_DOUBLE_EQ(corrected->getPixelSpacing(axis), EpiPhantom::ANATOMICAL_SPACING);
        EXPECT_EQ(corrected->getOrigin(axis), 0.0);
    }
    ASSERT_EQ(corrected->getDimensions(3), 4);
    const bool b0[4] = {true, false, true, false};
    for (std::uint16_t v = 0; v < 4; ++v)
    {
        EXPECT_EQ(corrected->isB0(v), b0[v]) << v;
        EXPECT_EQ(corrected->isDWI(v), !b0[v]) << v;
        EXPECT_EQ(corrected->getBValue(v), b0[v] ? 0.0f : 1000.0f) << v;
    }
    EXPECT_EQ(corrected->getNumB0Vol(), 2);
    EXPECT_EQ(corrected->getNumGradientVol(), 2);
    float g[3];
    corrected->getGradientOrientation(3, g[0], g[1], g[2]);
    EXPECT_FLOAT_EQ(g[1], 0.6f);
    EXPECT_FLOAT_EQ(g[2], 0.8f);

    const std::size_t voxels = std::size_t(EpiPhantom::A) * EpiPhantom::A * EpiPhantom::A;
    auto volume = [&](std::uint16_t v) {
        const auto* data = reinterpret_cast<const std::uint16_t*>(corrected->getImageBuffer(v));
        return std::vector<float>(data, data + voxels);
    };
    const std::vector<float> reference = volume(2);
    const std::vector<float> anatomy = EpiPhantom::anatomicalVoxels();

    // The b0 looks more like the anatomy than it did before.
    const double before = feln_test::normalisedCrossCorrelation(anatomy, EpiPhantom::uncorrectedOnAnatomicalGrid());
    const double after = feln_test::normalisedCrossCorrelation(anatomy, reference);
    std::cout << "NCC with the anatomy: before " << before << ", after " << after << std::endl;
    EXPECT_GT(after, before + 0.05);

    // Each blob of the anatomy is found where it is in the anatomy seen with
    // the b0's contrast (the centroids of both measured alike); without the
    // correction some lie more than a voxel away.
    std::vector<float> ideal(anatomy.size());
    for (std::size_t i = 0; i < anatomy.size(); ++i)
        ideal[i] = float(EpiPhantom::contrast(anatomy[i]));
    const std::vector<float> uncorrected = EpiPhantom::uncorrectedOnAnatomicalGrid();
    double worstBefore = 0;
    for (const EpiPhantom::Blob& blob : EpiPhantom::blobs())
    {
        const auto truth = blobCentroid(ideal, blob);
        const double distance = distanceBetween(blobCentroid(reference, blob), truth);
        const double distanceBefore = distanceBetween(blobCentroid(uncorrected, blob), truth);
        worstBefore = std::max(worstBefore, distanceBefore);
        std::cout << "blob " << blob.centre[0] << " " << blob.centre[1] << " " << blob.centre[2] << ": off by "
                  << distance << " voxels, " << distanceBefore << " without the correction" << std::endl;
        EXPECT_LT(distance, 1.0);
    }
    EXPECT_GT(worstBefore, 1.5) << "the phantom's distortion is too small to tell";

    // Every volume went through the same transform: the weighted volume 1
    // (half the first b0) is half the corrected first b0, up to rounding.
    const std::vector<float> first = volume(0), half = volume(1);
    double worst = 0;
    for (std::size_t i = 0; i < voxels; ++i)
        worst = std::max(worst, std::abs(double(half[i]) - 0.5 * double(first[i])));
    EXPECT_LE(worst, 1.5);
}

TEST_F(EpiRun, FailuresLeaveNothingBehindAndSayWhy)
{
    const std::string anatomical = writeSmallAnatomical(folder("in") + "/t1.nii");
    const std::string series4D = writeSmallAnatomical(folder("in") + "/series.nii", 16, 4);
    feln_test::writeText(folder("in") + "/text.nii", "not an image\n");
    struct Case
    {
        const char* name;
        std::vector<float> bValues;
        std::string anatomical;
        std::string outputFolder;
        const char* words;
    };
    const Case cases[] = {
        {"no b0 volume", {1000, 1000}, anatomical, output, "no volume with b = 0"},
        {"anatomy not an image", {0, 1000}, folder("in") + "/text.nii", output, "cannot be read"},
        {"anatomy missing", {0, 1000}, folder("in") + "/none.nii", output, "none.nii cannot be read"},
        {"anatomy of four dimensions", {0, 1000}, series4D, output, "4 dimensions"},
        {"output folder missing", {0, 1000}, anatomical, output + "/none", "does not exist"},
        {"output folder is a file", {0, 1000}, anatomical, anatomical, "does not exist"},
    };
    for (const Case& c : cases)
    {
        auto series = smallSeries(c.bValues);
        std::string path = c.anatomical, out = c.outputFolder;
        try
        {
            model.startEPICorrection(series.get(), path, out);
            ADD_FAILURE() << c.name << ": no failure";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << c.name << ": " << error.what();
        }
        expectNothingLeft();
    }
}

TEST_F(EpiRun, AFailingElastixIsReportedWithItsReason)
{
    const std::string anatomical = writeSmallAnatomical(folder("in") + "/t1.nii");
    auto series = smallSeries({0, 1000});
    feln::epi::ParameterMap rigid = ModelEpiCorrection::rigidParameterMap();
    rigid["Transform"] = {"NoSuchTransform"};
    model.setParameterMaps(rigid, ModelEpiCorrection::bsplineParameterMap());
    const std::string failure = failureOf(series.get(), anatomical);
    EXPECT_NE(failure.find("The program elastix failed"), std::string::npos) << failure;
    EXPECT_NE(failure.find("NoSuchTransform"), std::string::npos) << failure;
    expectNothingLeft();
}

// dipy's small_64D series is 10 x 10 x 10 voxels: the rigid stage's four
// pyramid levels would shrink it to one voxel, on which elastix stopped at
// once with "ITK ERROR: Region ImageRegion ... is outside of buffered region".
TEST_F(EpiRun, ASeriesOfTenVoxelsPerAxisIsCorrected)
{
    const std::string anatomical = writeSmallAnatomical(folder("in") + "/t1.nii", 24);
    auto series = feln_test::makeSeries(10, 10, 10, {0, 1000}, [](unsigned v, unsigned x, unsigned y, unsigned z) {
        const bool inside = x > 1 && x < 8 && y > 1 && y < 8 && z > 1 && z < 8;
        return std::uint16_t(inside ? 300 + 20 * x + 10 * y + 5 * z - 100 * v : 10 + (x + y + z) % 3);
    });
    model.setParameterMaps(withBudget(ModelEpiCorrection::rigidParameterMap(), "60", "1000"),
                           withBudget(ModelEpiCorrection::bsplineParameterMap(), "100", "1000"));
    const std::string failure = failureOf(series.get(), anatomical);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(entriesOf(output),
              (std::vector<std::string>{"dwi_epi_corr.bval", "dwi_epi_corr.bvec", "dwi_epi_corr.nii"}));
    ASSERT_NE(model.getDiffAcq(), nullptr);
    EXPECT_EQ(model.getDiffAcq()->getDimensions(0), 24);
    EXPECT_EQ(model.getDiffAcq()->getDimensions(3), 2);
}

TEST_F(EpiRun, MissingProgramsAreNamed)
{
    const std::string anatomical = writeSmallAnatomical(folder("in") + "/t1.nii");
    auto series = smallSeries({0, 1000});
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(folder("in")));
    const std::string failure = failureOf(series.get(), anatomical);
    qputenv("PATH", path);
    EXPECT_NE(failure.find("The program elastix was not found"), std::string::npos) << failure;
    expectNothingLeft();
}

struct Stop
{
};

TEST_F(EpiRun, AStoppedRunEndsItsProgramAndLeavesNothing)
{
    const std::string anatomical = folder("in") + "/t1.nii";
    EpiPhantom::writeAnatomical(anatomical);
    auto series = EpiPhantom::series("/data/phantom/dwi.nii");
    // The full budgets: elastix would run for minutes.
    int checks = 0;
    model.setInterruptionCheck([&checks] {
        if (++checks == 20)
            throw Stop();
    });
    QElapsedTimer timer;
    timer.start();
    std::string path = anatomical;
    EXPECT_THROW(model.startEPICorrection(series.get(), path, output), Stop);
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_EQ(checks, 20) << "checked again after the stop";
    expectNothingLeft();
}
} // namespace
