// Diffusion MR DICOM written by pydicom: enhanced multi-frame files and
// per-slice folders, their counts, b-values, gradients and refusals, and the
// same series written as NIfTI with .bval/.bvec, which must load to the same
// volumes, directions and tensor FA.

#include "DicomTestSupport.h"
#include "DiffusionFixture.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/NiftiFileLoaderDiffusionAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "tests/acquisitions/NiftiFixture.h"

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>

using namespace feln_test;

namespace
{
std::unique_ptr<felnDiffAcquisition> importSeries(const std::filesystem::path& path)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<felnAcquisitionAbstract> acquisition;
    std::string error;
    try
    {
        acquisition = importPath(path);
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    auto* series = dynamic_cast<felnDiffAcquisition*>(acquisition.get());
    EXPECT_NE(series, nullptr) << error << "\n" << errors;
    if (series)
        acquisition.release();
    return std::unique_ptr<felnDiffAcquisition>(series);
}

/// The import's error, with the diagnostics kept away.
std::string importFailure(const std::filesystem::path& path)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string error = importError(path);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return error;
}

uint16_t voxel(const felnDiffAcquisition& a, uint16_t volume, std::size_t index)
{
    uint16_t word = 0;
    std::memcpy(&word, a.getImageBuffer(volume) + 2 * index, 2);
    return word;
}

Vector gradientOf(const felnDiffAcquisition& a, uint16_t volume)
{
    float g[3];
    a.getGradientOrientation(volume, g[0], g[1], g[2]);
    return {g[0], g[1], g[2]};
}


struct DiffusionDicom : ::testing::Test
{
    void SetUp() override { folder = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};
} // namespace

TEST_F(DiffusionDicom, EnhancedFileCountsSlicesAndVolumes)
{
    struct Case
    {
        const char* name;
        uint16_t z;
        std::size_t volumes;
        bool privateSliceCount;
    };
    // (2001,1018) = 60 with 1980 frames: 60 slices of 33 volumes; without it,
    // 33 frames share In-Stack Position 1 before the 34th has 2.
    const Case cases[] = {
        {"private slice count", 60, 33, true},
        {"in-stack positions", 2, 33, false},
        {"one slice: every frame shares its position", 1, 5, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Series s;
        s.x = 2;
        s.y = 1;
        s.z = c.z;
        s.privateSliceCount = c.privateSliceCount;
        s.measures = directions(c.volumes - 1);
        s.measures.insert(s.measures.begin(), Measure{0, "NONE", std::nullopt});
        const auto path = folder / "enhanced.dcm";
        ASSERT_EQ(writeEnhanced(path, s), "");
        const auto series = importSeries(path);
        ASSERT_TRUE(series);
        EXPECT_EQ(series->getDimensions(2), c.z);
        EXPECT_EQ(series->getDimensions(3), c.volumes);
        EXPECT_EQ(series->getNumB0Vol(), 1);
        EXPECT_EQ(series->getNumGradientVol(), c.volumes - 1);
        EXPECT_EQ(series->m_type, MRI_DIFFUSION_ACQUISITION);
        EXPECT_EQ(series->m_path, path.string());
        // Volume v of slice k comes from frame k V + v.
        const uint16_t last = uint16_t(c.volumes - 1);
        EXPECT_EQ(voxel(*series, last, 0), s.value(last, 0, 0, 0));
        EXPECT_EQ(voxel(*series, 1, 2 * (c.z - 1) + 1), s.value(1, 1, 0, c.z - 1));
    }
}

TEST_F(DiffusionDicom, EnhancedFileMeasuresAndTheirClasses)
{
    Series s;
    s.measures = {
        {0, "NONE", std::nullopt},
        {999.9, "DIRECTIONAL", Vector{0, 1, 0}},
        {1000, "", std::nullopt},               // takes the class and direction of the frame before
        {1000, "ISOTROPIC", std::nullopt},      // no direction: left out
        {1500, "DIRECTIONAL", Vector{0, 0, 0}}, // a zero direction: left out
        {2000, "DIRECTIONAL", Vector{0, 0, 1}},
    };
    s.bitsStored = 12;
    s.value = [](std::size_t v, int i, int, int k) { return v == 5 && i == 0 && k == 0 ? 0xFFFF : int64_t(v + 1); };
    const auto path = folder / "measures.dcm";
    ASSERT_EQ(writeEnhanced(path, s), "");
    const auto series = importSeries(path);
    ASSERT_TRUE(series);
    ASSERT_EQ(series->getDimensions(3), 4) << "the two volumes without a direction are left out";
    EXPECT_EQ(series->getNumB0Vol(), 1);
    EXPECT_EQ(series->getNumGradientVol(), 3);
    const int32_t b[] = {0, 999, 1000, 2000};
    const Vector g[] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    const int64_t source[] = {0, 1, 2, 5}; // the file's volume each kept volume holds
    for (uint16_t v = 0; v < 4; ++v)
    {
        SCOPED_TRACE(v);
        EXPECT_EQ(series->getBValue(v), b[v]);
        EXPECT_EQ(gradientOf(*series, v), g[v]);
        EXPECT_EQ(series->isB0(v), v == 0);
        EXPECT_EQ(series->isDWI(v), v != 0);
        EXPECT_EQ(voxel(*series, v, 5), source[v] + 1);
    }
    // 12 bits stored: the high byte is masked, FF FF reads 4095.
    EXPECT_EQ(voxel(*series, 3, 0), 4095);
}

TEST_F(DiffusionDicom, GradientsAreTurnedOntoTheVoxelAxes)
{
    // An oblique acquisition whose rows are (0.8, 0.6, 0) and (-0.6, 0.8, 0):
    // its voxel axes keep their order, and a gradient (1, 0, 0) of the
    // patient axes is (0.8, -0.6, 0) on the voxel axes.
    Series s;
    s.row = {0.8, 0.6, 0};
    s.column = {-0.6, 0.8, 0};
    s.measures = {{0, "NONE", std::nullopt},
                  {1000, "DIRECTIONAL", Vector{1, 0, 0}},
                  {1000, "DIRECTIONAL", Vector{0, 0, 1}}};
    for (const bool enhanced : {true, false})
    {
        SCOPED_TRACE(enhanced ? "enhanced" : "per-slice");
        const auto path = enhanced ? folder / "oblique.dcm" : folder / "oblique";
        if (!enhanced)
            std::filesystem::create_directories(path);
        ASSERT_EQ(enhanced ? writeEnhanced(path, s) : writePerSlice(path, s), "");
        const auto series = importSeries(path);
        ASSERT_TRUE(series);
        ASSERT_EQ(series->getDimensions(3), 3);
        EXPECT_NEAR(series->getDirCos(0, 0), 0.8, 1e-12);
        EXPECT_NEAR(series->getDirCos(1, 0), -0.6, 1e-12);
        const Vector first = gradientOf(*series, 1), second = gradientOf(*series, 2);
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(first[a], (Vector{0.8, -0.6, 0})[a], 1e-7);
            EXPECT_NEAR(second[a], (Vector{0, 0, 1})[a], 1e-7);
        }
        EXPECT_EQ(gradientOf(*series, 0), (Vector{0, 0, 0})) << "b0 untouched";
        EXPECT_DOUBLE_EQ(series->getPixelSpacing(2), 3.0);
    }
}

TEST_F(DiffusionDicom, PerSliceFilesAreDealtToTheVolumesInTurn)
{
    // Instance Numbers 1 to 6 with 2 slices: volumes {1, 4}, {2, 5}, {3, 6}.
    Series s;
    s.x = 1;
    s.y = 1;
    s.measures = {{0, "", Vector{0, 0, 0}}, {1000, "", Vector{1, 0, 0}}, {1000, "", Vector{0, 1, 0}}};
    s.value = [](std::size_t v, int, int, int k) { return int64_t(k * 3 + int(v) + 1); };
    for (const bool privateSliceCount : {true, false})
    {
        SCOPED_TRACE(privateSliceCount ? "slice count (2001,1018)" : "slice positions");
        const auto path = folder / (privateSliceCount ? "count" : "positions");
        std::filesystem::create_directories(path);
        ASSERT_EQ(writePerSlice(path, s, privateSliceCount), "");
        const auto series = importSeries(path);
        ASSERT_TRUE(series);
        ASSERT_EQ(series->getDimensions(3), 3);
        ASSERT_EQ(series->getDimensions(2), 2);
        for (uint16_t v = 0; v < 3; ++v)
        {
            EXPECT_EQ(voxel(*series, v, 0), v + 1);
            EXPECT_EQ(voxel(*series, v, 1), v + 4);
        }
        EXPECT_TRUE(series->isB0(0));
        EXPECT_EQ(series->getNumB0Vol(), 1);
        EXPECT_EQ(series->getNumGradientVol(), 2);
        EXPECT_EQ(series->m_path, path.string());
        EXPECT_EQ(series->getUmax(), 6);
    }
}

TEST_F(DiffusionDicom, PerSliceIsotropicVolumeIsLeftOutAndTheOthersKeepTheirOrder)
{
    Series s;
    s.measures = {{0, "", std::nullopt},
                  {1000, "", std::nullopt}, // b without a direction
                  {1000, "", Vector{0, 0, 1}},
                  {0.5, "", Vector{0, 0, 0}}}; // truncates to 0: a reference volume
    ASSERT_EQ(writePerSlice(folder, s), "");
    const auto series = importSeries(folder);
    ASSERT_TRUE(series);
    ASSERT_EQ(series->getDimensions(3), 3);
    EXPECT_EQ(series->getNumB0Vol(), 2);
    EXPECT_EQ(series->getNumGradientVol(), 1);
    EXPECT_EQ(voxel(*series, 1, 0), s.value(2, 0, 0, 0));
    EXPECT_EQ(voxel(*series, 2, 0), s.value(3, 0, 0, 0));
    EXPECT_TRUE(series->isB0(2));
}

TEST_F(DiffusionDicom, FilesThatCannotFormTheSeriesFailWithAMessage)
{
    Series s;
    s.measures = {{0, "NONE", std::nullopt}, {1000, "DIRECTIONAL", Vector{1, 0, 0}}};
    struct Case
    {
        const char* name;
        std::function<std::filesystem::path()> make;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"Pixel Data shorter than the frames",
         [&] {
             Series cut = s;
             cut.framesWritten = 3;
             cut.claimedFrames = 4;
             writeEnhanced(folder / "cut.dcm", cut);
             return folder / "cut.dcm";
         },
         "felnDicomReader::importDicomImage -> Failed to read: " + (folder / "cut.dcm").string() +
             " (its Pixel Data hold 72 bytes, its image needs 96)"},
        {"a slice count of 0",
         [&] {
             Series zero = s;
             zero.z = 0;
             zero.framesWritten = 4;
             writeEnhanced(folder / "zero.dcm", zero);
             return folder / "zero.dcm";
         },
         "felnDiffMRIDicomProcessor::processDicomFile -> The slice count (2001,1018) of " +
             (folder / "zero.dcm").string() + " is not a positive number!"},
        {"frames that are not whole volumes",
         [&] {
             Series odd = s;
             odd.z = 3;
             odd.framesWritten = 4;
             writeEnhanced(folder / "odd.dcm", odd);
             return folder / "odd.dcm";
         },
         "felnDiffMRIDicomProcessor::processDicomFile -> The 4 frames of " + (folder / "odd.dcm").string() +
             " are not 3 slices of whole volumes!"},
        {"a file missing from a per-slice folder",
         [&] {
             const auto missing = folder / "missing";
             std::filesystem::create_directories(missing);
             writePerSlice(missing, s);
             std::filesystem::remove(missing / "IM3");
             return missing;
         },
         "felnDicomProcessor::processDirectory -> The series 1.2.826.0.1.3680043.10.7.1 in " +
             (folder / "missing").string() + " holds 3 files, not a whole number of volumes of 2 slices!"},
        {"per-slice files numbered volume after volume",
         [&] {
             const auto major = folder / "major";
             std::filesystem::create_directories(major);
             writePerSlice(major, s, true, true);
             return major;
         },
         "felnDicomProcessor::processDirectory -> The file " + (folder / "major" / "IM3").string() +
             " does not carry the b-value and gradient of volume 0: the files are not ordered slice by slice with "
             "the volumes interleaved!"},
        {"a negative b-value in an enhanced file",
         [&] {
             Series negative = s;
             negative.measures[1].b = -1000;
             writeEnhanced(folder / "negative.dcm", negative);
             return folder / "negative.dcm";
         },
         "felnDiffMRIDicomProcessor::processDicomFile -> The file " + (folder / "negative.dcm").string() +
             " gives frame 2 the Diffusion b-value (0018,9087) -1000: b-values are 0 or more!"},
        {"a b-value no acquisition holds in a per-slice folder",
         [&] {
             const auto huge = folder / "huge";
             std::filesystem::create_directories(huge);
             Series big = s;
             big.measures[1].b = 1e30;
             writePerSlice(huge, big);
             return huge;
         },
         "felnDicomProcessor::processDirectory -> The file " + (folder / "huge" / "IM2").string() +
             " gives its volume the Diffusion b-value (0018,9087) 1e+30: b-values above 2147483647 cannot be held!"},
        {"a Pixel Spacing of 0 in an enhanced file",
         [&] {
             Series flat = s;
             flat.pixel = 0;
             writeEnhanced(folder / "flat.dcm", flat);
             return folder / "flat.dcm";
         },
         "felnDiffMRIDicomProcessor::getPixelSpacing -> The Pixel Spacing (0028,0030) of " +
             (folder / "flat.dcm").string() + " puts its rows 0 mm and its columns 0 mm apart: both spacings must be "
             "above 0!"},
        {"a negative Pixel Spacing in a per-slice folder",
         [&] {
             const auto inverted = folder / "inverted";
             std::filesystem::create_directories(inverted);
             Series negative = s;
             negative.pixel = -2;
             writePerSlice(inverted, negative);
             return inverted;
         },
         "felnDiffMRIDicomProcessor::getPixelSpacing -> The Pixel Spacing (0028,0030) of " +
             (folder / "inverted" / "IM1").string() + " puts its rows -2 mm and its columns -2 mm apart: both "
             "spacings must be above 0!"},
        {"a structural file of another series is passed over: no error",
         [&] {
             const auto other = folder / "structural";
             std::filesystem::create_directories(other);
             PydicomFile t1;
             t1.path = other / "t1.dcm";
             t1.elements.add(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.4").add(0x00080060, "CS", "MR")
                 .add(0x0020000E, "UI", "1.2.3.4").add(0x00200013, "IS", "1");
             t1.pixels.rows = 1;
             t1.pixels.columns = 1;
             t1.pixels.values = {7};
             writeWithPydicom({t1});
             writePerSlice(other, s);
             return other;
         },
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importFailure(c.make()), c.error);
    }
}

namespace
{
/// The series' NIfTI twin: the same voxels, an sform placing them as the
/// DICOM does, b-values and directions on the voxel axes in .bval/.bvec.
std::string writeNiftiTwin(const std::filesystem::path& folder, const Series& s)
{
    std::vector<Measure> kept;
    for (const Measure& m : s.measures)
        if (m.b < 1 || (m.gradient && ((*m.gradient)[0] != 0 || (*m.gradient)[1] != 0 || (*m.gradient)[2] != 0)))
            kept.push_back(m);
    const double stepLength = std::sqrt(s.step[0] * s.step[0] + s.step[1] * s.step[1] + s.step[2] * s.step[2]);
    const Vector axes[3] = {s.row, s.column,
                            Vector{s.step[0] / stepLength, s.step[1] / stepLength, s.step[2] / stepLength}};
    const double sizes[3] = {s.pixel, s.pixel, stepLength};
    NiftiHeaderFields fields;
    const int16_t dims[8] = {4, int16_t(s.x), int16_t(s.y), int16_t(s.z), int16_t(kept.size()), 1, 1, 1};
    std::copy(dims, dims + 8, fields.dim);
    for (int a = 0; a < 3; ++a)
        fields.pixdim[a + 1] = float(sizes[a]);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) // RAS = LPS with x and y negated
            fields.srow[r][c] = float((r < 2 ? -1.0 : 1.0) * axes[c][std::size_t(r)] * sizes[c]);
    std::vector<int16_t> voxels;
    std::size_t source = 0;
    std::vector<std::size_t> sources;
    for (const Measure& m : s.measures)
    {
        if (m.b < 1 || (m.gradient && ((*m.gradient)[0] != 0 || (*m.gradient)[1] != 0 || (*m.gradient)[2] != 0)))
            sources.push_back(source);
        ++source;
    }
    for (const std::size_t v : sources)
        for (int k = 0; k < s.z; ++k)
            for (int j = 0; j < s.y; ++j)
                for (int i = 0; i < s.x; ++i)
                    voxels.push_back(int16_t(s.value(v, i, j, k)));
    const std::string path = (folder / "twin.nii").string();
    writeNifti(path, fields, voxels);
    std::ofstream bval(folder / "twin.bval"), bvec(folder / "twin.bvec");
    for (const Measure& m : kept)
        bval << m.b << " ";
    // FSL's b-vectors, as dcm2niix writes them: along the voxel axes, x
    // negated when the voxel-to-world determinant (that of the axes; RAS and
    // LPS differ by two negated rows) is positive.
    const double determinant = axes[0][0] * (axes[1][1] * axes[2][2] - axes[1][2] * axes[2][1]) -
                               axes[0][1] * (axes[1][0] * axes[2][2] - axes[1][2] * axes[2][0]) +
                               axes[0][2] * (axes[1][0] * axes[2][1] - axes[1][1] * axes[2][0]);
    for (int a = 0; a < 3; ++a)
    {
        const double sign = a == 0 && determinant > 0.0 ? -1.0 : 1.0;
        for (const Measure& m : kept)
        {
            const Vector g = m.gradient.value_or(Vector{0, 0, 0});
            bvec << sign * (axes[a][0] * g[0] + axes[a][1] * g[1] + axes[a][2] * g[2]) << " ";
        }
        bvec << "\n";
    }
    return path;
}

/// Signal of a tensor per voxel whose main axis turns across the volume.
Series tensorSeries()
{
    Series s;
    s.x = 5;
    s.y = 4;
    s.z = 3;
    s.pixel = 2.0;
    s.measures = directions(12);
    s.measures.insert(s.measures.begin(), Measure{0, "NONE", std::nullopt});
    s.measures.push_back(Measure{1000, "ISOTROPIC", std::nullopt}); // a trace volume, left out
    std::vector<Measure> measures = s.measures;
    s.value = [measures](std::size_t v, int i, int j, int k) {
        Eigen::Vector3d e1(1.0, 0.3 * i - 0.5, 0.2 * j + 0.4 * k);
        e1.normalize();
        const Eigen::Matrix3d D = 0.3e-3 * Eigen::Matrix3d::Identity() + 1.4e-3 * e1 * e1.transpose();
        const Measure& m = measures[v];
        if (!m.gradient)
            return int64_t(m.b > 0 ? 400 : 1000);
        const Eigen::Vector3d g((*m.gradient)[0], (*m.gradient)[1], (*m.gradient)[2]);
        return int64_t(std::lround(1000.0 * std::exp(-m.b * g.dot(D * g))));
    };
    return s;
}
} // namespace

TEST_F(DiffusionDicom, SeriesGivesTheVolumesDirectionsAndFaOfItsNiftiTwin)
{
    struct Case
    {
        const char* name;
        Vector row, column;
        /// Slices step along the normal row x column (1) or against it (-1).
        double stepSign;
        bool enhanced;
    };
    const double c = std::cos(0.3), s = std::sin(0.3);
    const Vector obliqueRow{c, s, 0}, obliqueColumn{-s * 0.8, c * 0.8, 0.6};
    // Sagittal rows (0, 1, 0) and columns (0, 0, -1) have the normal
    // (-1, 0, 0); their slices step toward the patient's left, against it.
    const Case cases[] = {
        {"enhanced, oblique", obliqueRow, obliqueColumn, 1, true},
        {"per-slice, oblique", obliqueRow, obliqueColumn, 1, false},
        {"enhanced, sagittal", {0, 1, 0}, {0, 0, -1}, -1, true},
        {"per-slice, sagittal", {0, 1, 0}, {0, 0, -1}, -1, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Series series = tensorSeries();
        series.row = test.row;
        series.column = test.column;
        const Eigen::Vector3d normal = Eigen::Vector3d(test.row[0], test.row[1], test.row[2])
                                           .cross(Eigen::Vector3d(test.column[0], test.column[1], test.column[2]));
        for (int a = 0; a < 3; ++a)
            series.step[std::size_t(a)] = 3.0 * test.stepSign * normal[a];
        const auto dicomPath = test.enhanced ? folder / "dwi.dcm" : folder / "dwi";
        std::filesystem::remove_all(dicomPath);
        if (!test.enhanced)
            std::filesystem::create_directories(dicomPath);
        ASSERT_EQ(test.enhanced ? writeEnhanced(dicomPath, series) : writePerSlice(dicomPath, series), "");
        const auto dicom = importSeries(dicomPath);
        const std::string niftiPath = writeNiftiTwin(folder, series);
        testing::internal::CaptureStdout();
        std::unique_ptr<felnAcquisitionAbstract> loaded(NiftiFileLoaderDiffusionAcquisition().loadImage(niftiPath));
        testing::internal::GetCapturedStdout();
        auto* nifti = dynamic_cast<felnDiffAcquisition*>(loaded.get());
        ASSERT_TRUE(dicom);
        ASSERT_NE(nifti, nullptr);

        for (uint16_t a = 0; a < 4; ++a)
            ASSERT_EQ(dicom->getDimensions(a), nifti->getDimensions(a)) << "axis " << a;
        for (uint16_t r = 0; r < 3; ++r)
        {
            EXPECT_NEAR(dicom->getPixelSpacing(r), nifti->getPixelSpacing(r), 1e-6);
            for (uint16_t col = 0; col < 3; ++col)
                EXPECT_NEAR(dicom->getDirCos(r, col), nifti->getDirCos(r, col), 1e-6) << r << "," << col;
        }
        const uint16_t volumes = dicom->getDimensions(3);
        EXPECT_EQ(volumes, 13);
        const std::size_t count = std::size_t(dicom->getDimensions(0)) * dicom->getDimensions(1) * dicom->getDimensions(2);
        for (uint16_t v = 0; v < volumes; ++v)
        {
            SCOPED_TRACE(v);
            EXPECT_EQ(dicom->getBValue(v), nifti->getBValue(v));
            EXPECT_EQ(dicom->isB0(v), nifti->isB0(v));
            EXPECT_EQ(dicom->isDWI(v), nifti->isDWI(v));
            const Vector gd = gradientOf(*dicom, v), gn = gradientOf(*nifti, v);
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(gd[a], gn[a], 1e-6);
            ASSERT_EQ(std::memcmp(dicom->getImageBuffer(v), nifti->getImageBuffer(v), 2 * count), 0)
                << "voxels of volume " << v;
        }
        EXPECT_EQ(dicom->getNumB0Vol(), nifti->getNumB0Vol());
        EXPECT_EQ(dicom->getNumGradientVol(), nifti->getNumGradientVol());

        DTI fromDicom, fromNifti;
        testing::internal::CaptureStdout();
        const bool fitted = fromDicom.init(dicom.get(), TensorFitter::LLS) && fromNifti.init(nifti, TensorFitter::LLS);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(fitted);
        double largest = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            ASSERT_NEAR(fromDicom.getFractionalAnisotropy(i), fromNifti.getFractionalAnisotropy(i), 1e-5) << i;
            largest = std::max<double>(largest, fromDicom.getFractionalAnisotropy(i));
        }
        EXPECT_GT(largest, 0.5) << "the phantom is anisotropic";
    }
}

namespace
{
/// An oblique series of 2 b0 and 8 weighted volumes (the b0s at volumes 0
/// and 5) on 2 x 2 x 3 mm voxels.
Series obliqueSeries()
{
    Series s;
    s.x = 3;
    s.y = 2;
    s.z = 4;
    const Eigen::Vector3d row = Eigen::Vector3d(1.0, 0.3, 0.1).normalized();
    const Eigen::Vector3d column = (Eigen::Vector3d(-0.3, 1.0, 0.4) - row.dot(Eigen::Vector3d(-0.3, 1.0, 0.4)) * row).normalized();
    const Eigen::Vector3d step = 3.0 * row.cross(column);
    s.row = {row.x(), row.y(), row.z()};
    s.column = {column.x(), column.y(), column.z()};
    s.step = {step.x(), step.y(), step.z()};
    s.pixel = 2.0;
    s.measures = directions(8);
    s.measures.insert(s.measures.begin(), Measure{0, "NONE", std::nullopt});
    s.measures.insert(s.measures.begin() + 5, Measure{0, "NONE", std::nullopt});
    return s;
}

/// The slots k V + v of a series stored volume by volume.
std::vector<std::size_t> volumeByVolume(const Series& s)
{
    std::vector<std::size_t> order;
    for (std::size_t v = 0; v < s.volumes(); ++v)
        for (std::size_t k = 0; k < s.z; ++k)
            order.push_back(k * s.volumes() + v);
    return order;
}

void expectSameSeries(const felnDiffAcquisition& got, const felnDiffAcquisition& expected)
{
    for (uint16_t a = 0; a < 4; ++a)
        ASSERT_EQ(got.getDimensions(a), expected.getDimensions(a)) << "dimension " << a;
    for (uint16_t a = 0; a < 3; ++a)
    {
        EXPECT_DOUBLE_EQ(got.getPixelSpacing(a), expected.getPixelSpacing(a)) << "spacing " << a;
        EXPECT_DOUBLE_EQ(got.getOrigin(a), expected.getOrigin(a)) << "origin " << a;
        for (uint16_t c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(got.getDirCos(a, c), expected.getDirCos(a, c)) << "direction " << a << ", " << c;
    }
    EXPECT_EQ(got.getNumB0Vol(), expected.getNumB0Vol());
    EXPECT_EQ(got.getNumGradientVol(), expected.getNumGradientVol());
    ASSERT_EQ(got.getImageBufferLength(), expected.getImageBufferLength());
    for (uint16_t v = 0; v < got.getDimensions(3); ++v)
    {
        EXPECT_EQ(got.getBValue(v), expected.getBValue(v)) << "volume " << v;
        EXPECT_EQ(got.isB0(v), expected.isB0(v)) << "volume " << v;
        EXPECT_EQ(gradientOf(got, v), gradientOf(expected, v)) << "volume " << v;
        EXPECT_EQ(std::memcmp(got.getImageBuffer(v), expected.getImageBuffer(v), got.getImageBufferLength()), 0)
            << "voxels of volume " << v;
    }
}
} // namespace

// The frames of an enhanced file are placed by what their functional groups
// say: stored volume by volume, with the slices out of order or from the top
// down, the file loads as the same series stored slice by slice (volumes in
// the order the file first shows them).
TEST_F(DiffusionDicom, EnhancedFramesArePlacedByTheirPositionAndMeasureWhateverTheirOrder)
{
    const Series sliceBySlice = obliqueSeries();
    ASSERT_EQ(writeEnhanced(folder / "slices.dcm", sliceBySlice), "");
    const auto expected = importSeries(folder / "slices.dcm");
    ASSERT_TRUE(expected);
    // The truth of the series, in patient millimetres.
    EXPECT_EQ(expected->getDimensions(2), 4);
    EXPECT_EQ(expected->getDimensions(3), 10);
    EXPECT_EQ(expected->getNumB0Vol(), 2);
    EXPECT_EQ(expected->getNumGradientVol(), 8);
    EXPECT_TRUE(expected->isB0(0));
    EXPECT_TRUE(expected->isB0(5));
    EXPECT_NEAR(expected->getPixelSpacing(2), 3.0, 1e-9);

    const std::vector<std::size_t> volumeMajor = volumeByVolume(sliceBySlice);
    struct Case
    {
        const char* name;
        std::vector<std::size_t> order;
        bool privateSliceCount;
        bool planePositions;
    };
    // Slice by slice, the slices in the order 2, 0, 3, 1.
    std::vector<std::size_t> scrambled;
    for (std::size_t k : {2, 0, 3, 1})
        for (std::size_t v = 0; v < sliceBySlice.volumes(); ++v)
            scrambled.push_back(k * sliceBySlice.volumes() + v);
    // Volume by volume, each from its top slice down.
    std::vector<std::size_t> downwards;
    for (std::size_t v = 0; v < sliceBySlice.volumes(); ++v)
        for (std::size_t k = sliceBySlice.z; k-- > 0;)
            downwards.push_back(k * sliceBySlice.volumes() + v);
    const Case cases[] = {
        {"volume by volume", volumeMajor, true, true},
        {"volume by volume, slices told by their stack numbers only", volumeMajor, false, false},
        {"slices out of order", scrambled, true, true},
        {"volume by volume from the top slice down", downwards, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Series s = obliqueSeries();
        s.frameOrder = c.order;
        s.privateSliceCount = c.privateSliceCount;
        s.planePositions = c.planePositions;
        const auto path = folder / "frames.dcm";
        ASSERT_EQ(writeEnhanced(path, s), "");
        const auto series = importSeries(path);
        ASSERT_TRUE(series);
        if (!c.planePositions)
        {
            // Without plane positions the slice spacing is the stated one;
            // the voxels and measures are compared.
            EXPECT_EQ(series->getNumB0Vol(), 2);
            ASSERT_EQ(series->getImageBufferLength(), expected->getImageBufferLength());
            for (uint16_t v = 0; v < 10; ++v)
            {
                EXPECT_EQ(series->isB0(v), expected->isB0(v)) << "volume " << v;
                EXPECT_EQ(gradientOf(*series, v), gradientOf(*expected, v)) << "volume " << v;
                EXPECT_EQ(std::memcmp(series->getImageBuffer(v), expected->getImageBuffer(v),
                                      series->getImageBufferLength()),
                          0)
                    << "voxels of volume " << v;
            }
            continue;
        }
        expectSameSeries(*series, *expected);
    }
}

TEST_F(DiffusionDicom, EnhancedFramesThatCannotBeToldApartAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void(Series&)> change;
        std::string error;
    };
    const auto path = folder / "frames.dcm";
    const std::string prefix = "felnDiffMRIDicomProcessor::processDicomFile -> ";
    const Case cases[] = {
        {"no position, no stack number, stored volume by volume",
         [](Series& s) {
             s.frameOrder = volumeByVolume(s);
             s.planePositions = false;
             s.stackNumbers = false;
         },
         prefix + "The frames of " + path.string() +
             " say neither their position nor their place in the stack, and their b-values and gradients do not "
             "repeat slice by slice: the frames cannot be told apart!"},
        {"a slice without one of the volumes",
         [](Series& s) {
             const std::size_t V = s.volumes();
             for (std::size_t slot = 0; slot < V * s.z; ++slot)
                 if (slot != V + 3)
                     s.frameOrder.push_back(slot);
             s.framesWritten = uint32_t(s.frameOrder.size());
         },
         prefix + "The 39 frames of " + path.string() +
             " do not form whole volumes: 4 slice positions and 10 different measures (b-value and gradient), but "
             "slice 2 has only 9 frames!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Series s = obliqueSeries();
        c.change(s);
        ASSERT_EQ(writeEnhanced(path, s), "");
        EXPECT_EQ(importFailure(path), c.error);
    }
}
