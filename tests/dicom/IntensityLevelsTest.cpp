// Real voxel values of files written by pydicom, nibabel and dcm2niix, opened
// through the DICOM import and the NIfTI loaders, against what pydicom
// (apply_modality_lut), nibabel (scaled data), MRtrix and dipy read from the
// same files: every distinct level kept, one affine map recorded as the
// volume's rescale slope and intercept, windows that follow the map,
// positions in world millimetres and the FA of diffusion series however
// their values are stored. intensity_levels.py writes the files of each kind
// into a folder of this test process when a test first needs them.

#include "DicomTestSupport.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoader3DAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

using namespace feln_test;

namespace
{
struct Generated
{
    std::string error;
    QJsonObject cases;
};

/// The cases of one kind, written once per test process.
const Generated& generated(const char* kind)
{
    static std::map<std::string, Generated> results;
    if (const auto found = results.find(kind); found != results.end())
        return found->second;
    Generated& g = results[kind];
    const std::filesystem::path folder = freshFolder(std::string("intensity_levels_") + kind);
    QProcess python;
    python.setProcessChannelMode(QProcess::SeparateChannels);
    python.start("/usr/bin/python3", QStringList{QStringLiteral(FELN_INTENSITY_LEVELS),
                                                 QString::fromStdString(folder.string()), QString(kind)});
    if (!python.waitForFinished(300000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
    {
        g.error = "intensity_levels.py failed: " + python.readAllStandardError().toStdString();
        return g;
    }
    std::ifstream in(folder / "cases.json");
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    g.cases = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    if (g.cases.isEmpty())
        g.error = "intensity_levels.py wrote no cases";
    return g;
}

std::vector<double> reals(const QJsonValue& path)
{
    std::ifstream in(path.toString().toStdString(), std::ios::binary);
    std::vector<double> values;
    double v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v))
        values.push_back(v);
    return values;
}

std::string text(const QJsonValue& value)
{
    return value.toString().toStdString();
}

/// The volume as the user opens it: the DICOM import for folders and DICOM
/// files, the structural NIfTI loader for .nii files.
std::unique_ptr<felnAcquisition> openVolume(const std::string& path)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<felnAcquisition> volume;
    std::string error;
    try
    {
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".nii") == 0)
            volume.reset(static_cast<felnAcquisition*>(NiftiFileLoader3DAcquisition().loadImage(path)));
        else
            volume = importVolume(path);
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(volume) << path << ": " << error;
    return volume;
}

std::unique_ptr<felnDiffAcquisition> openSeries(const std::string& path)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<felnDiffAcquisition> series(
        static_cast<felnDiffAcquisition*>(NiftiFileLoaderDiffusionAcquisition().loadImage(path)));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(series) << path;
    return series;
}

double realAt(const felnAcquisition& volume, std::size_t i)
{
    return double(wordAt(volume, i)) * double(volume.getRescaleSlope()) + double(volume.getRescaleIntercept());
}

struct IntensityLevels : ::testing::Test
{
    /// The cases of `kind`; the test fails when they could not be written.
    static QJsonArray cases(const char* kind)
    {
        const Generated& g = generated(kind);
        EXPECT_EQ(g.error, "");
        return g.cases[kind].toArray();
    }
};
} // namespace

// Every case: the voxels are real value = voxel x slope + intercept to half a
// level, every distinct finite value has a level of its own, whole numbers
// that fit 16 bits keep their values (slope 1), values that are not numbers
// share one level below all others and are counted in a notice, and the
// file's window is given in the same levels.
TEST_F(IntensityLevels, VoxelsAreOneAffineMapOfTheRealValuesWithEveryLevelKept)
{
    const QJsonArray all = cases("structural");
    ASSERT_EQ(all.size(), 17);
    for (const QJsonValue& entry : all)
    {
        const QJsonObject c = entry.toObject();
        SCOPED_TRACE(text(c["name"]));
        const std::vector<double> reference = reals(c["reference"]);
        const auto volume = openVolume(text(c["path"]));
        ASSERT_TRUE(volume);
        const QJsonArray dims = c["dims"].toArray();
        for (uint16_t a = 0; a < 3; ++a)
            ASSERT_EQ(volume->getDimensions(a), dims[a].toInt()) << "axis " << a;
        ASSERT_EQ(volume->getImageBufferLength() / 2, reference.size());

        const double slope = volume->getRescaleSlope();
        const double intercept = volume->getRescaleIntercept();
        ASSERT_GT(slope, 0.0);
        // Distinct values and levels, of the whole volume or of each slice.
        const std::size_t sliceVoxels = c["perSlice"].toBool() ? std::size_t(dims[0].toInt()) * dims[1].toInt()
                                                                 : reference.size();
        std::vector<std::set<double>> realLevels(reference.size() / sliceVoxels);
        std::vector<std::set<uint16_t>> finiteLevels(realLevels.size());
        std::set<uint16_t> otherLevels;
        double lowest = INFINITY, highest = -INFINITY;
        bool whole = true;
        for (std::size_t i = 0; i < reference.size(); ++i)
        {
            if (!std::isfinite(reference[i]))
            {
                otherLevels.insert(wordAt(*volume, i));
                continue;
            }
            realLevels[i / sliceVoxels].insert(reference[i]);
            finiteLevels[i / sliceVoxels].insert(wordAt(*volume, i));
            lowest = std::min(lowest, reference[i]);
            highest = std::max(highest, reference[i]);
            whole = whole && reference[i] == std::floor(reference[i]);
        }
        // Half a level, and the single precision of the recorded slope and intercept.
        const double tolerance = 0.5 * slope + 65535.0 * slope * 1.2e-7 + std::fabs(intercept) * 1.2e-7 + 1e-9;
        double worst = 0.0;
        for (std::size_t i = 0; i < reference.size(); ++i)
            if (std::isfinite(reference[i]))
                worst = std::max(worst, std::fabs(realAt(*volume, i) - reference[i]));
        EXPECT_LE(worst, tolerance) << "slope " << slope << ", intercept " << intercept;
        for (std::size_t k = 0; k < realLevels.size(); ++k)
        {
            EXPECT_EQ(finiteLevels[k].size(), std::min<std::size_t>(realLevels[k].size(), 65536))
                << "levels kept of the file's distinct values (slice " << k << ")";
            std::cout << "[ levels   ] " << text(c["name"]) << ": " << finiteLevels[k].size() << " of "
                      << realLevels[k].size() << " distinct values, slope " << slope << ", intercept " << intercept
                      << std::endl;
        }

        const int nonFinite = c["nonfinite"].toInt();
        const bool fits = whole && highest - std::min(0.0, lowest) + (nonFinite > 0 ? 1 : 0) <= 65535.0;
        if (fits)
        {
            EXPECT_EQ(slope, 1.0) << "whole numbers that fit are kept as they are";
            EXPECT_EQ(worst, 0.0);
        }
        if (nonFinite > 0)
        {
            ASSERT_EQ(otherLevels.size(), 1u) << "one level for every voxel that is not a number";
            for (const std::set<uint16_t>& levels : finiteLevels)
                EXPECT_LT(*otherLevels.begin(), *levels.begin());
            bool counted = false;
            for (const std::string& notice : volume->getLoadNotices())
                counted = counted || notice.find(std::to_string(nonFinite) + " voxels") != std::string::npos;
            EXPECT_TRUE(counted) << "the load says how many voxels are not numbers";
        }
        if (c.contains("window"))
        {
            const QJsonArray window = c["window"].toArray();
            const std::vector<int32_t>& centres = volume->getVOILUTWindowCenter();
            const std::vector<int32_t>& widths = volume->getVOILUTWindowWidth();
            ASSERT_FALSE(centres.empty());
            ASSERT_EQ(centres.size(), widths.size());
            for (std::size_t k = 0; k < centres.size(); ++k)
            {
                EXPECT_NEAR(centres[k], (window[0].toDouble() - intercept) / slope, 1.0) << "window " << k;
                EXPECT_NEAR(widths[k], window[1].toDouble() / slope, 1.0) << "window " << k;
            }
        }
    }
}

// dcm2niix's NIfTI file of a series opens with the real values, geometry
// and voxel order of the series opened as DICOM: exactly for CT (int16 with
// scl_inter), to one level for PET (float32, since its files carry their
// own slopes), and with the same words wherever the real values agree.
TEST_F(IntensityLevels, SeriesAndTheirDcm2niixFilesGiveTheSameRealValues)
{
    const QJsonArray all = cases("pair");
    ASSERT_EQ(all.size(), 2);
    for (const QJsonValue& entry : all)
    {
        const QJsonObject c = entry.toObject();
        SCOPED_TRACE(text(c["name"]));
        const auto dicom = openVolume(text(c["dicom"]));
        const auto nifti = openVolume(text(c["nifti"]));
        ASSERT_TRUE(dicom && nifti);
        for (uint16_t a = 0; a < 3; ++a)
        {
            ASSERT_EQ(dicom->getDimensions(a), nifti->getDimensions(a)) << "axis " << a;
            EXPECT_NEAR(dicom->getPixelSpacing(a), nifti->getPixelSpacing(a), 1e-5) << "axis " << a;
            for (uint16_t k = 0; k < 3; ++k)
                EXPECT_NEAR(dicom->getDirCos(a, k), nifti->getDirCos(a, k), 1e-5) << a << ", " << k;
        }
        const std::size_t voxels = dicom->getImageBufferLength() / 2;
        ASSERT_EQ(voxels, nifti->getImageBufferLength() / 2);
        const double level = std::max(dicom->getRescaleSlope(), nifti->getRescaleSlope());
        double worst = 0.0;
        int32_t worstWords = 0;
        for (std::size_t i = 0; i < voxels; ++i)
        {
            worst = std::max(worst, std::fabs(realAt(*dicom, i) - realAt(*nifti, i)));
            worstWords = std::max(worstWords, std::abs(int32_t(wordAt(*dicom, i)) - int32_t(wordAt(*nifti, i))));
        }
        if (level == 1.0)
            EXPECT_EQ(worst, 0.0) << "DICOM intercept " << dicom->getRescaleIntercept() << ", NIfTI intercept "
                                  << nifti->getRescaleIntercept();
        else
            EXPECT_LE(worst, level) << "real values one level apart at most";
        EXPECT_LE(worstWords, 1) << "the grey levels of the two";
    }
}

// World positions of the voxel centres (LPS millimetres, relative to the
// first voxel of the file) against MRtrix and nibabel, through whatever
// reversal and permutation the load applies; the voxel values are their
// indices in the file, which tell where each voxel went.
TEST_F(IntensityLevels, PositionsAndSpacingsFollowTheHeaderAsNiftiDefinesIt)
{
    const QJsonArray all = cases("geometry");
    ASSERT_EQ(all.size(), 2);
    for (const QJsonValue& entry : all)
    {
        const QJsonObject c = entry.toObject();
        SCOPED_TRACE(text(c["name"]));
        const QJsonArray ras = c["ras"].toArray();
        const auto volume = openVolume(text(c["path"]));
        ASSERT_TRUE(volume);
        const uint16_t X = volume->getDimensions(0), Y = volume->getDimensions(1);
        const std::size_t voxels = volume->getImageBufferLength() / 2;
        ASSERT_EQ(voxels, 24u);
        for (uint16_t r = 0; r < 3; ++r)
        {
            const double length = std::hypot(volume->getDirCos(r, 0), volume->getDirCos(r, 1), volume->getDirCos(r, 2));
            EXPECT_NEAR(length, 1.0, 1e-6) << "direction of voxel axis " << r;
        }
        // Position of every file voxel in the loaded volume.
        std::vector<std::array<double, 3>> loaded(voxels);
        for (std::size_t p = 0; p < voxels; ++p)
        {
            const std::size_t index[3] = {p % X, (p / X) % Y, p / (std::size_t(X) * Y)};
            std::array<double, 3> world{};
            for (uint16_t axis = 0; axis < 3; ++axis)
                for (uint16_t k = 0; k < 3; ++k)
                    world[k] += double(index[axis]) * volume->getPixelSpacing(axis) * volume->getDirCos(axis, k);
            const uint16_t fileVoxel = wordAt(*volume, p);
            ASSERT_LT(fileVoxel, voxels);
            loaded[fileVoxel] = world;
        }
        for (std::size_t n = 0; n < voxels; ++n)
        {
            const double ijk[3] = {double(n % 4), double((n / 4) % 3), double(n / 12)};
            for (int k = 0; k < 3; ++k)
            {
                double expected = 0.0;
                for (int a = 0; a < 3; ++a)
                    expected += ras[k].toArray()[a].toDouble() * ijk[a];
                if (k < 2)
                    expected = -expected; // RAS to LPS
                EXPECT_NEAR(loaded[n][std::size_t(k)] - loaded[0][std::size_t(k)], expected, 1e-4)
                    << "voxel " << n << ", world axis " << k;
            }
        }
    }
}

// dipy's small_64D stored as int16, float32, float32 / max, float32 x 100,
// nibabel's scaled int16 save of the fractions and int16 with slope 0.01 and
// intercept 100: the tensor fit gives dipy's FA (least squares on the same
// real values) in every voxel whose samples are all positive.
TEST_F(IntensityLevels, DiffusionSeriesGiveDipysFaHoweverTheirValuesAreStored)
{
    const QJsonArray all = cases("diffusion");
    ASSERT_EQ(all.size(), 6);
    const auto indexVolume = openVolume(text(all[0].toObject()["index"]));
    ASSERT_TRUE(indexVolume);
    std::vector<std::unique_ptr<felnDiffAcquisition>> series;
    std::vector<std::vector<float>> fas;
    for (const QJsonValue& entry : all)
    {
        const QJsonObject c = entry.toObject();
        SCOPED_TRACE(text(c["name"]));
        series.push_back(openSeries(text(c["path"])));
        ASSERT_TRUE(series.back());
        const felnDiffAcquisition& s = *series.back();
        const std::size_t voxels = std::size_t(s.getDimensions(0)) * s.getDimensions(1) * s.getDimensions(2);
        ASSERT_EQ(voxels, indexVolume->getImageBufferLength() / 2);
        DTI dti;
        testing::internal::CaptureStdout();
        const bool fitted = dti.init(&s, TensorFitter::LLS);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(fitted) << dti.getLastError();
        const std::vector<double> dipy = reals(c["fa"]);
        const std::vector<double> usable = reals(c["usable"]);
        fas.emplace_back(voxels);
        double worst = 0.0;
        std::size_t compared = 0;
        for (std::size_t p = 0; p < voxels; ++p)
        {
            fas.back()[p] = dti.getFractionalAnisotropy(uint32_t(p));
            const uint16_t n = wordAt(*indexVolume, p);
            ASSERT_LT(n, dipy.size());
            if (usable[n] == 0.0)
                continue;
            worst = std::max(worst, std::fabs(double(fas.back()[p]) - dipy[n]));
            ++compared;
        }
        EXPECT_GT(compared, voxels * 9 / 10);
        EXPECT_LE(worst, c["tolerance"].toDouble()) << "largest FA difference to dipy's";
        std::cout << "[ FA       ] " << text(c["name"]) << ": largest difference to dipy " << worst << " over "
                  << compared << " voxels" << std::endl;
    }
    // Whole numbers that fit are kept as they are: float32 loads the int16 voxels.
    const std::size_t bytes = series[0]->getImageBufferLength();
    for (uint16_t v = 0; v < series[0]->getDimensions(3); ++v)
        ASSERT_EQ(std::memcmp(series[0]->getImageBuffer(v), series[1]->getImageBuffer(v), bytes), 0) << "volume " << v;
    // The four series whose real values are proportional give one FA.
    const std::vector<double> usable = reals(all[0].toObject()["usable"]);
    for (std::size_t k = 2; k < 5; ++k)
    {
        SCOPED_TRACE(text(all[int(k)].toObject()["name"]));
        float worst = 0.0f;
        for (std::size_t p = 0; p < fas[0].size(); ++p)
            if (usable[wordAt(*indexVolume, p)] != 0.0)
                worst = std::max(worst, std::fabs(fas[k][p] - fas[0][p]));
        EXPECT_LE(worst, 1e-3f) << "largest FA difference to the int16 series";
    }
}
