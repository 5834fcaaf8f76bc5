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
#include "tests/epi_correction/EpiWorldPhantom.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "modules/visualization/submodules/epi_correction/model/ModelEpiCorrection.h"
#include "utilities/Leftovers.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <Eigen/Geometry>

#include <csignal>
#include <cstring>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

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

// A float NIfTI volume of n^3 voxels of 1 mm (identity sform) with a bright
// cube in the middle.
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

// A series of 10 x 10 x 10 voxels of 2 mm (as dipy's small_64D) with a b0 and
// one weighted volume: a graded cube on a faintly textured background.
std::unique_ptr<felnDiffAcquisition> tenVoxelSeries()
{
    return feln_test::makeSeries(10, 10, 10, {0, 1000}, [](unsigned v, unsigned x, unsigned y, unsigned z) {
        const bool inside = x > 1 && x < 8 && y > 1 && y < 8 && z > 1 && z < 8;
        return std::uint16_t(inside ? 300 + 20 * x + 10 * y + 5 * z - 100 * v : 10 + (x + y + z) % 3);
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
    // Both stages settle well within these budgets (with a single B-spline
    // iteration a blob stays a voxel off; from 50 on all are within a third of
    // one): budgets several times as large move the blobs by less than a tenth of a
    // voxel, the NCC by less than 0.001 and the rigid turn by 0.02 degrees.
    model.setParameterMaps(withBudget(ModelEpiCorrection::rigidParameterMap(), "60", "1000"),
                           withBudget(ModelEpiCorrection::bsplineParameterMap(), "200", "2000"));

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
    // Three lines of one value per volume, the directions along the
    // anatomical grid's axes in FSL's convention: its voxel-to-world matrix
    // (L, P, S axes) has a positive determinant, so x is negated. The head
    // did not move: the rigid stage's turn is a small fraction of a degree.
    EXPECT_LT(model.getRigidMotion().degrees(), 1.0);
    const std::vector<std::vector<double>> bvec = feln_test::numberLines(readFile(output + "/dwi_epi_corr.bvec"));
    ASSERT_EQ(bvec.size(), 3u);
    const double expected[3][4] = {{0, -1, 0, 0}, {0, 0, 0, 0.6}, {0, 0, 0, 0.8}};
    for (int axis = 0; axis < 3; ++axis)
    {
        ASSERT_EQ(bvec[axis].size(), 4u) << axis;
        for (int v = 0; v < 4; ++v)
            EXPECT_NEAR(bvec[axis][v], expected[axis][v], 0.02) << "axis " << axis << ", volume " << v;
    }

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
    EXPECT_NEAR(g[0], 0.0f, 0.02f);
    EXPECT_NEAR(g[1], 0.6f, 0.02f);
    EXPECT_NEAR(g[2], 0.8f, 0.02f);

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
// With several threads elastix 5.0.1 now and then stops on this input in
// the rigid stage's coarsest level, while its step size is estimated
// ("Sampling gradients ..."), with "Index: [-9223372036854775808, 0] ... is
// outside of buffered region": a joint histogram bin of a sample value that
// is not a number. The same input and seed ran through when run again (a
// race between elastix's threads, not a property of this series' masks or
// pyramid: on one thread no seed tried gave it). One thread and a fixed seed:
// two runs give the same files byte for byte.
TEST_F(EpiRun, ASeriesOfTenVoxelsPerAxisIsCorrectedAndTwoRunsGiveOneResult)
{
    const std::string anatomical = writeSmallAnatomical(folder("in") + "/t1.nii", 24);
    auto series = tenVoxelSeries();
    // Placed on the anatomy's cube: its middle (voxel 11.5 of 1 mm of an
    // identity sform) lies at LPS (-11.5, -11.5, 11.5), the series' at voxel
    // 4.5 of 2 mm.
    for (std::uint16_t a = 0; a < 3; ++a)
        series->setOrigin(a, (a == 2 ? 11.5 : -11.5) - 2.0 * 4.5);
    model.setParameterMaps(withBudget(ModelEpiCorrection::rigidParameterMap(), "60", "1000"),
                           withBudget(ModelEpiCorrection::bsplineParameterMap(), "100", "1000"));
    std::vector<std::string> files;
    for (const char* run : {"first", "second"})
    {
        output = folder("out") + "/" + run;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(output)));
        const std::string failure = failureOf(series.get(), anatomical);
        EXPECT_EQ(failure, "") << run;
        EXPECT_EQ(entriesOf(output),
                  (std::vector<std::string>{"dwi_epi_corr.bval", "dwi_epi_corr.bvec", "dwi_epi_corr.nii"}));
        ASSERT_NE(model.getDiffAcq(), nullptr);
        EXPECT_EQ(model.getDiffAcq()->getDimensions(0), 24);
        EXPECT_EQ(model.getDiffAcq()->getDimensions(3), 2);
        // (Ten voxels give the B-spline stage little to hold on to: the check
        // may well find the result doubtful, and says so.)
        files.push_back(readFile(output + "/dwi_epi_corr.nii") + readFile(output + "/dwi_epi_corr.bvec"));
    }
    EXPECT_TRUE(files[0] == files[1]) << "two runs of one input gave two results";
}

// elastix runs with one thread and the parameter files carry a fixed seed
// (a stand-in for elastix records what it is given, then fails).
TEST_F(EpiRun, ElastixRunsWithOneThreadAndAFixedSeed)
{
    const std::string programs = folder("in") + "/programs";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(programs)));
    const std::string record = folder("in") + "/record";
    for (const char* name : {"elastix", "transformix"})
    {
        const std::string script = programs + "/" + name;
        feln_test::writeText(script, "#!/bin/sh\n"
                                     "echo \"$@\" > '" + record + ".arguments'\n"
                                     "for p in \"$@\"; do case \"$p\" in *parameters.*.txt) cat \"$p\" >> '" +
                                         record + ".parameters';; esac; done\n"
                                         "exit 3\n");
        QFile::setPermissions(QString::fromStdString(script), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const std::string anatomical = writeSmallAnatomical(folder("in") + "/t1.nii");
    auto series = smallSeries({0, 1000});
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(programs) + ":" + path);
    const std::string failure = failureOf(series.get(), anatomical);
    qputenv("PATH", path);
    EXPECT_NE(failure.find("The program elastix failed (exit code 3)"), std::string::npos) << failure;
    const std::string arguments = readFile(record + ".arguments");
    EXPECT_NE(arguments.find(" -threads 1"), std::string::npos) << arguments;
    const std::string parameters = readFile(record + ".parameters");
    std::size_t seeds = 0;
    for (std::size_t at = parameters.find("(RandomSeed 121212)"); at != std::string::npos;
         at = parameters.find("(RandomSeed 121212)", at + 1))
        ++seeds;
    EXPECT_EQ(seeds, 2u) << "a fixed seed in both stages";
    expectNothingLeft();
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

namespace
{
using feln_test::EpiWorldPhantom;
using feln_test::turnAbout;

// MRtrix's reading of a corrected series with its FSL gradient files: one
// world (RAS) direction and b-value per volume ("mrinfo -dwgrad").
std::vector<Eigen::Vector4d> mrtrixGradientTable(const std::string& nifti)
{
    const std::string stem = nifti.substr(0, nifti.size() - 4);
    QProcess mrinfo;
    mrinfo.start("mrinfo", {QString::fromStdString(nifti), "-fslgrad", QString::fromStdString(stem + ".bvec"),
                            QString::fromStdString(stem + ".bval"), "-dwgrad", "-quiet"});
    if (!mrinfo.waitForFinished(60000) || mrinfo.exitCode() != 0)
    {
        ADD_FAILURE() << "mrinfo (Debian's mrtrix3) did not run: " << mrinfo.readAllStandardError().toStdString();
        return {};
    }
    std::vector<Eigen::Vector4d> table;
    std::istringstream lines(mrinfo.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream numbers(line);
        Eigen::Vector4d row;
        if (numbers >> row[0] >> row[1] >> row[2] >> row[3])
            table.push_back(row);
    }
    return table;
}

double degreesBetween(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    return std::acos(std::min(1.0, std::abs(a.normalized().dot(b.normalized())))) * 180.0 / M_PI;
}

// The head turned 12 degrees and moved 11 mm between the scans, and the
// anatomical volume reaches 25 mm further below the head than the series
// (centring the two fields of view would start the registration that far
// off); oblique, anisotropic grids of both signs of the determinant.
EpiWorldPhantom movedHead()
{
    EpiWorldPhantom phantom;
    phantom.motion.turn = turnAbout({0.2, 0.4, 1.0}, 12.0);
    phantom.motion.shift = Eigen::Vector3d(6.0, -8.0, 4.5);
    phantom.anatomyBelow = 25.0;
    return phantom;
}

std::unique_ptr<felnDiffAcquisition> loadSeries(const std::string& path)
{
    NiftiFileLoaderDiffusionAcquisition loader;
    std::unique_ptr<felnAcquisitionAbstract> loaded(loader.loadImage(path));
    EXPECT_NE(dynamic_cast<felnDiffAcquisition*>(loaded.get()), nullptr) << loader.getError();
    return std::unique_ptr<felnDiffAcquisition>(dynamic_cast<felnDiffAcquisition*>(loaded.release()));
}

// The pair as the scanner's converter writes it (sform and qform alike, codes
// 1), then with both sforms moved by one translation and the qforms left
// where they were (sform codes 2, as SPM and FSL's tools write), which every
// NIfTI reader but ITK's places by the sform: the corrected series lies on
// the anatomy where the sforms place it, both times.
TEST_F(EpiRun, TheSamePairAtTwoPlacementsLandsOnTheAnatomyWithItsFibres)
{
    struct Placement
    {
        const char* name;
        EpiWorldPhantom phantom;
    };
    const EpiWorldPhantom scanned = [] {
        EpiWorldPhantom phantom = movedHead();
        phantom.forms = feln_test::HeaderForms{1, 1, Eigen::Vector3d::Zero()};
        return phantom;
    }();
    const Placement placements[] = {
        {"as scanned", scanned},
        {"both sforms moved by (40, -24, 12) mm, the qforms left", scanned.sformsMovedBy({40.0, -24.0, 12.0})}};
    int run = 0;
    for (const Placement& placement : placements)
    {
        SCOPED_TRACE(placement.name);
        const EpiWorldPhantom& phantom = placement.phantom;
        const std::string in = folder("in") + "/" + std::to_string(run);
        const std::string out = folder("out") + "/" + std::to_string(run++);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(in)) && QDir().mkpath(QString::fromStdString(out)));
        std::string anatomical = in + "/t1.nii";
        phantom.writeAnatomical(anatomical);
        phantom.writeSeries(in + "/dwi");
        std::unique_ptr<felnDiffAcquisition> series = loadSeries(in + "/dwi.nii");
        ASSERT_NE(series, nullptr);
        // Budgets two and three times as large find the turn within 0.2 degrees
        // of this one and the blobs within 0.15 mm.
        model.setParameterMaps(withBudget(ModelEpiCorrection::rigidParameterMap(), "100", "2000"),
                               withBudget(ModelEpiCorrection::bsplineParameterMap(), "100", "2000"));
        std::string outputFolder = out;
        const std::string written = model.startEPICorrection(series.get(), anatomical, outputFolder);
        EXPECT_EQ(model.getResultCheck().warning, "");
        std::cout << "Result check: " << model.getResultCheck().figures() << std::endl;

        // The rigid stage found the head's turn.
        Eigen::Matrix3d turn;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                turn(r, c) = model.getRigidMotion().turn[3 * r + c];
        const double turnError = Eigen::AngleAxisd(turn * phantom.motion.turn.transpose()).angle() * 180.0 / M_PI;
        std::cout << "rigid turn " << model.getRigidMotion().degrees() << " degrees, " << turnError
                  << " degrees from the head's" << std::endl;
        EXPECT_LT(turnError, 1.0);

        // Every blob of the corrected b0 lies where it lies in the anatomy
        // (in the written file's world millimetres), measured alike on the
        // anatomy seen with the b0's contrast on the same grid.
        const feln_test::WorldSeriesFile file = feln_test::WorldSeriesFile::read(written);
        ASSERT_EQ(file.volumes, 7);
        feln_test::WorldSeriesFile ideal = file;
        for (int k = 0; k < file.grid.size[2]; ++k)
            for (int j = 0; j < file.grid.size[1]; ++j)
                for (int i = 0; i < file.grid.size[0]; ++i)
                {
                    const Eigen::Vector3d p = file.grid.world({double(i), double(j), double(k)});
                    ideal.voxels[i + std::size_t(file.grid.size[0]) * (j + std::size_t(file.grid.size[1]) * k)] =
                        std::uint16_t(EpiPhantom::contrast(EpiPhantom::anatomy(phantom.asArray(p - phantom.centre))));
                }
        double worst = 0.0;
        for (const EpiPhantom::Blob& blob : EpiPhantom::blobs())
        {
            const double threshold = (EpiPhantom::contrast(600.0) + EpiPhantom::contrast(600.0 + blob.value)) / 2.0;
            const Eigen::Vector3d centre = phantom.blobCentre(blob);
            const Eigen::Vector3d expected = ideal.centroid(0, centre, 7.0, threshold);
            // The blob lies on the written grid (a grid beside the head holds none to compare).
            ASSERT_LT((expected - centre).norm(), 1.5) << "the corrected series' grid misses the anatomy's blob";
            worst = std::max(worst, (file.centroid(0, centre, 7.0, threshold) - expected).norm());
        }
        std::cout << "blobs at most " << worst << " mm from the anatomy's" << std::endl;
        EXPECT_LT(worst, 1.0);

        // The fibres of the corrected series run where they run in the
        // anatomy's world (their gradient directions turned with the head).
        const felnDiffAcquisition* result = model.getDiffAcq();
        ASSERT_NE(result, nullptr);
        double sum = 0.0, worstAngle = 0.0;
        int voxels = 0;
        ASSERT_EQ(result->getDimensions(0), file.grid.size[0]);
        ASSERT_EQ(result->getDimensions(2), file.grid.size[2]);
        for (int k = 0; k < file.grid.size[2]; k += 2)
            for (int j = 0; j < file.grid.size[1]; j += 2)
                for (int i = 0; i < file.grid.size[0]; i += 2)
                {
                    // Well inside the head (the file's voxels in the order read back).
                    const Eigen::Vector3d h = file.grid.world({double(i), double(j), double(k)}) - phantom.centre;
                    if (std::pow(h[0] / 30.0, 2) + std::pow(h[1] / 33.0, 2) + std::pow(h[2] / 27.0, 2) > 0.5)
                        continue;
                    const double angle = degreesBetween(feln_test::principalDirection(*result, i, j, k), phantom.fibre);
                    sum += angle;
                    worstAngle = std::max(worstAngle, angle);
                    ++voxels;
                }
        std::cout << "fibres " << sum / voxels << " degrees (mean), " << worstAngle << " (worst) from their direction"
                  << std::endl;
        EXPECT_LT(sum / voxels, 2.0);
        EXPECT_LT(worstAngle, 4.0);

        // MRtrix reads the written .bvec (FSL's convention) as these world directions.
        const std::vector<Eigen::Vector4d> table = mrtrixGradientTable(written);
        const std::vector<Eigen::Vector3d> scanned = EpiWorldPhantom::directions();
        ASSERT_EQ(table.size(), scanned.size() + 1);
        EXPECT_NEAR(table[0][3], 0.0, 0.01);
        for (std::size_t v = 0; v < scanned.size(); ++v)
        {
            const Eigen::Vector3d lps = phantom.motion.turn.transpose() * scanned[v];
            const Eigen::Vector3d ras(-lps[0], -lps[1], lps[2]);
            EXPECT_LT(degreesBetween(table[v + 1].head<3>(), ras), 1.0) << "volume " << v + 1;
            EXPECT_NEAR(table[v + 1][3], EpiWorldPhantom::B, 0.01);
        }
    }
}
} // namespace
namespace
{
// A folder of the corrected series' name stands in the output folder, beside
// the .bval and .bvec of an earlier run: the run fails, says that the files
// were left as they were, and they are, byte for byte.
TEST_F(EpiRun, TheOutputFilesAreReplacedTogetherOrNotAtAll)
{
    const std::string anatomical = writeSmallAnatomical(folder("in") + "/t1.nii");
    auto series = smallSeries({0, 1000});
    // On the anatomy's cube (its middle at LPS (-7.5, -7.5, 7.5), the series' at voxel 3.5 of 2 mm).
    for (std::uint16_t a = 0; a < 3; ++a)
        series->setOrigin(a, (a == 2 ? 7.5 : -7.5) - 7.0);
    feln_test::useQuickStages(model);
    feln_test::writeText(output + "/dwi_epi_corr.bval", "an earlier run's b-values\n");
    feln_test::writeText(output + "/dwi_epi_corr.bvec", "an earlier run's directions\n");
    ASSERT_TRUE(QDir(QString::fromStdString(output)).mkdir("dwi_epi_corr.nii"));
    feln_test::writeText(output + "/dwi_epi_corr.nii/inside", "kept");
    const std::string failure = failureOf(series.get(), anatomical);
    EXPECT_NE(failure.find("dwi_epi_corr.nii: it is a folder, not a file"), std::string::npos) << failure;
    EXPECT_NE(failure.find("The files dwi_epi_corr.bval, dwi_epi_corr.bvec and dwi_epi_corr.nii in " + output +
                           " were left as they were."),
              std::string::npos)
        << failure;
    EXPECT_EQ(readFile(output + "/dwi_epi_corr.bval"), "an earlier run's b-values\n");
    EXPECT_EQ(readFile(output + "/dwi_epi_corr.bvec"), "an earlier run's directions\n");
    EXPECT_EQ(readFile(output + "/dwi_epi_corr.nii/inside"), "kept");
    EXPECT_EQ(entriesOf(output), (std::vector<std::string>{"dwi_epi_corr.bval", "dwi_epi_corr.bvec", "dwi_epi_corr.nii"}));
    EXPECT_TRUE(entriesOf(folder("tmp")).empty());
    EXPECT_EQ(model.getDiffAcq(), nullptr);
}

// A run killed in the middle leaves its private folder (named with its
// process id) in the temporary folder; the clean-up of the next start
// removes it, and keeps the folder of a run that still goes on.
TEST_F(EpiRun, TheFolderOfAKilledRunGoesAtTheNextStartARunningOnesStays)
{
    const std::string anatomical = writeSmallAnatomical(folder("in") + "/t1.nii");
    auto series = smallSeries({0, 1000});
    // Each child starts a correction and, as elastix is about to start, is
    // killed or stops for good (it still runs).
    auto child = [&](bool killed) {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        model.setStageReport([killed](const std::string&) { ::raise(killed ? SIGKILL : SIGSTOP); });
        std::string path = anatomical, out = output;
        try
        {
            model.startEPICorrection(series.get(), path, out);
        }
        catch (...)
        {
        }
        ::_exit(0);
    };
    const pid_t killed = child(true);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const pid_t running = child(false);
    ASSERT_EQ(::waitpid(running, &status, WUNTRACED), running);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;

    auto folderOf = [&](pid_t pid) {
        std::vector<std::string> found;
        for (const std::string& name : entriesOf(folder("tmp")))
            if (name.rfind(std::string(ModelEpiCorrection::kWorkFolderPrefix) + std::to_string(pid) + "_", 0) == 0)
                found.push_back(name);
        return found;
    };
    ASSERT_EQ(folderOf(killed).size(), 1u);
    ASSERT_EQ(folderOf(running).size(), 1u);
    EXPECT_EQ(entriesOf(folder("tmp")).size(), 2u);
    const std::string left = folder("tmp") + "/" + folderOf(killed)[0];
    EXPECT_EQ(entriesOf(left), (std::vector<std::string>{"elastix", "result", "transformix"}));

    const std::vector<std::string> removed =
        Leftovers::removeOfEndedProcesses(folder("tmp"), {ModelEpiCorrection::kWorkFolderPrefix});
    EXPECT_EQ(removed, std::vector<std::string>{left});
    EXPECT_TRUE(folderOf(killed).empty());
    EXPECT_EQ(folderOf(running).size(), 1u) << "a running correction's folder was removed";
    ::kill(running, SIGKILL);
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_EQ(Leftovers::removeOfEndedProcesses(folder("tmp"), {ModelEpiCorrection::kWorkFolderPrefix}).size(), 1u);
    EXPECT_TRUE(entriesOf(folder("tmp")).empty());
    EXPECT_TRUE(entriesOf(output).empty());
}
} // namespace
namespace
{
// Two files whose scanner placements do not meet: elastix finds no sample to
// work with and ends as if it had converged; the user is told.
TEST_F(EpiRun, ASeriesThatMissesTheAnatomyIsTold)
{
    const std::string anatomical = writeSmallAnatomical(folder("in") + "/t1.nii", 16);
    auto series = tenVoxelSeries();
    for (std::uint16_t a = 0; a < 3; ++a)
        series->setOrigin(a, 300.0);
    model.setParameterMaps(withBudget(ModelEpiCorrection::rigidParameterMap(), "60", "1000"),
                           withBudget(ModelEpiCorrection::bsplineParameterMap(), "100", "1000"));
    EXPECT_EQ(failureOf(series.get(), anatomical), "");
    const ModelEpiCorrection::ResultCheck& check = model.getResultCheck();
    EXPECT_EQ(check.overlapAfter, 0.0);
    EXPECT_EQ(check.warning.rfind("The corrected b0 hardly overlaps the anatomy (head overlap (Dice) with the anatomy "
                                  "0.00 after the correction",
                                  0),
              0u)
        << check.warning;
}
} // namespace
