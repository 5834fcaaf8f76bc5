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

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QFile>
#include <QStringList>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <ios>
#include <optional>

using namespace feln_test;

namespace
{
// Imports `path` and hands over the result as a diffusion series. An exception or an acquisition
// of another type becomes a failed expectation that carries the error text and the captured
// stderr, and the caller gets null. Callers therefore assert on the pointer before using it.
std::unique_ptr<felnDiffAcquisition> importSeries(const std::filesystem::path& path)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<felnAcquisitionAbstract> acquisition;
    std::string error;
    try
    {
        // The exception is caught here because both captures must be ended on every path:
        // googletest aborts when a second capture of the same stream starts while the first is
        // still open.
        acquisition = importPath(path);
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    // Both captures end before the expectation below, so its message is printed and not swallowed.
    // The stdout text is dropped, while stderr is kept to explain a failure.
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    // A dynamic_cast of a null pointer gives null, so a failed import and an acquisition of the
    // wrong class both end in the same expectation.
    auto* series = dynamic_cast<felnDiffAcquisition*>(acquisition.get());
    EXPECT_NE(series, nullptr) << error << "\n" << errors;
    // Ownership leaves the abstract pointer only when the cast succeeded. After a failed cast
    // `acquisition` still owns the object and deletes it on return. Without the release two
    // unique_ptrs would delete the same series.
    if (series)
        acquisition.release();
    return std::unique_ptr<felnDiffAcquisition>(series);
}

/// The import's error, with the diagnostics kept away.
std::string importFailure(const std::filesystem::path& path)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The error is taken while both streams are captured and returned after they are given back.
    // An import that succeeds is expected to give an empty string, which the last row of the
    // refusals table relies on.
    const std::string error = importError(path);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return error;
}

// Reads the 16-bit voxel at `index` of one volume, counted with x fastest, then y, then slices: on
// 2 x 1 slices, index 2 k + 1 is the second voxel of slice k. There is no range check, so the
// index must lie within the volume.
uint16_t voxel(const felnDiffAcquisition& a, uint16_t volume, std::size_t index)
{
    // The buffer is addressed in bytes, hence the factor 2. Copying into a local word avoids
    // reading a uint16_t through a pointer of another type or alignment.
    uint16_t word = 0;
    std::memcpy(&word, a.getImageBuffer(volume) + 2 * index, 2);
    return word;
}

// The acquisition gives its gradient as three floats on the voxel axes. Components such as 0 and 1
// survive single precision and can be compared exactly, while 0.8 cannot, which is why the oblique
// tests use a tolerance.
Vector gradientOf(const felnDiffAcquisition& a, uint16_t volume)
{
    float g[3];
    a.getGradientOrientation(volume, g[0], g[1], g[2]);
    return {g[0], g[1], g[2]};
}


// Gives every test its own folder, named after the running test, so the files of one test cannot
// be picked up by the folder import of another.
struct DiffusionDicom : ::testing::Test
{
    void SetUp() override { folder = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
    // googletest runs this also after a failed ASSERT has left the test body early, so the files
    // go in that case too.
    void TearDown() override { std::filesystem::remove_all(folder); }

    /// The series written as one enhanced file (name.dcm) or as a folder of
    /// per-slice files (name/), then imported; empty when either step failed.
    std::unique_ptr<felnDiffAcquisition> writtenAndImported(const Series& s, bool enhanced, const std::string& name)
    {
        // The two forms of one name do not collide: "fine" gives the file fine.dcm or the folder
        // fine, so a test may write both in turn under the same name.
        const auto path = enhanced ? folder / (name + ".dcm") : folder / name;
        if (!enhanced)
            std::filesystem::create_directories(path);
        // The writers answer with an error text, empty on success. After a failed write the import
        // is skipped, so the test reports the write error and not a follow-up import error.
        const std::string written = enhanced ? writeEnhanced(path, s) : writePerSlice(path, s);
        EXPECT_EQ(written, "");
        return written.empty() ? importSeries(path) : nullptr;
    }

    std::filesystem::path folder;
};
} // namespace

// Checks how the frames are split into slices and volumes in three situations: a stated slice
// count, a count that must come from the stack positions, and a single slice where each frame is a
// volume.
TEST_F(DiffusionDicom, EnhancedFileCountsSlicesAndVolumes)
{
    struct Case
    {
        const char* name;
        uint16_t z;
        // Counts the reference volume as well: 33 volumes are one b0 followed by 32 weighted ones.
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
        // Slices of 2 x 1 voxels keep the 1980-frame file small and make the voxel index easy to
        // follow: voxel i of slice k has index 2 k + i.
        s.x = 2;
        s.y = 1;
        s.z = c.z;
        s.privateSliceCount = c.privateSliceCount;
        s.measures = directions(c.volumes - 1);
        s.measures.insert(s.measures.begin(), Measure{0, "NONE", std::nullopt});
        // Each case writes over the same file, and the import of the previous case is already gone
        // when the next one is written.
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
        // Two opposite corners of the frame order are probed. With 60 slices of 33 volumes the
        // first check reads frame 32 (slice 0, volume 32). The second reads frame 59 x 33 + 1 =
        // 1948 (slice 59, volume 1), at voxel index 2 x 59 + 1 = 119. Frames are counted from 0.
        EXPECT_EQ(voxel(*series, last, 0), s.value(last, 0, 0, 0));
        EXPECT_EQ(voxel(*series, 1, 2 * (c.z - 1) + 1), s.value(1, 1, 0, c.z - 1));
    }
}

// Follows six measures through the import: which volumes are kept, which class and direction each
// gets, and that voxels, b-values and gradients still belong together once two volumes are dropped
// from the middle.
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
    // Each voxel holds its volume number plus one, so a kept volume tells which volume of the file
    // it came from. The exception is the first column of slice 0 in volume 5, which is filled with
    // FF FF to test the masking of the unused bits.
    s.value = [](std::size_t v, int i, int, int k) { return v == 5 && i == 0 && k == 0 ? 0xFFFF : int64_t(v + 1); };
    const auto path = folder / "measures.dcm";
    ASSERT_EQ(writeEnhanced(path, s), "");
    const auto series = importSeries(path);
    ASSERT_TRUE(series);
    // An ASSERT, because the loop below reads volumes 0 to 3 and the arrays hold four entries
    // each.
    ASSERT_EQ(series->getDimensions(3), 4) << "the two volumes without a direction are left out";
    EXPECT_EQ(series->getNumB0Vol(), 1);
    EXPECT_EQ(series->getNumGradientVol(), 3);
    // The b-value is cut to a whole number and not rounded: 999.9 becomes 999.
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
        // Voxel 5 lies outside the column filled with FF FF, so it reads the volume number plus
        // one: kept volume 3 is volume 5 of the file and reads 6.
        EXPECT_EQ(voxel(*series, v, 5), source[v] + 1);
    }
    // 12 bits stored: the high byte is masked, FF FF reads 4095.
    EXPECT_EQ(voxel(*series, 3, 0), 4095);
}

// The Pixel Spacing of an enhanced file's Pixel Measures is taken in single
// precision: 0.7 mm is 0x1.666666p-1 = 0.699999988079071 mm, as dcm2niix's
// NIfTI header holds it. A per-slice folder keeps the spacing GDCM reads from
// each file's text, the double 0.7. z is the spacing between slices, 3 mm.
TEST_F(DiffusionDicom, EnhancedPixelMeasuresAreTakenInSinglePrecision)
{
    Series s;
    s.pixel = 0.7;
    s.measures = {{0, "NONE", std::nullopt}, {1000, "DIRECTIONAL", Vector{1, 0, 0}}};
    for (const bool enhanced : {true, false})
    {
        SCOPED_TRACE(enhanced ? "enhanced" : "per-slice");
        const auto series = writtenAndImported(s, enhanced, "fine");
        ASSERT_TRUE(series);
        // The comparison is exact on purpose. The two values differ by about 1.2e-8, so a usual
        // tolerance would accept either one for both kinds of file.
        const double inPlane = enhanced ? 0x1.666666p-1 : 0.7;
        // Hexfloat prints the value with all its bits, so a failure shows the difference that a
        // decimal print of six digits would hide.
        for (uint16_t a = 0; a < 2; ++a)
            EXPECT_EQ(series->getPixelSpacing(a), inPlane) << "axis " << a << ": " << std::hexfloat
                                                            << series->getPixelSpacing(a);
        EXPECT_EQ(series->getPixelSpacing(2), 3.0);
    }
}

// Gradients are written in patient axes but must come back along the voxel axes, from both kinds
// of file. The component on each voxel axis is the dot product of the gradient with that axis.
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
        const auto series = writtenAndImported(s, enhanced, "oblique");
        ASSERT_TRUE(series);
        ASSERT_EQ(series->getDimensions(3), 3);
        // The first index of getDirCos picks the voxel axis, the second the patient axis: (1, 0)
        // is the x component of the column vector, -0.6. This confirms the axes before the
        // gradients are judged on them.
        EXPECT_NEAR(series->getDirCos(0, 0), 0.8, 1e-12);
        EXPECT_NEAR(series->getDirCos(1, 0), -0.6, 1e-12);
        const Vector first = gradientOf(*series, 1), second = gradientOf(*series, 2);
        // For (1, 0, 0) the dot products with row, column and normal are 0.8, -0.6 and 0. The
        // second gradient, (0, 0, 1), lies along the slice normal and stays as it is. The
        // tolerance covers the rounding of 0.8 and 0.6 to float.
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(first[a], (Vector{0.8, -0.6, 0})[a], 1e-7);
            EXPECT_NEAR(second[a], (Vector{0, 0, 1})[a], 1e-7);
        }
        EXPECT_EQ(gradientOf(*series, 0), (Vector{0, 0, 0})) << "b0 untouched";
        EXPECT_DOUBLE_EQ(series->getPixelSpacing(2), 3.0);
    }
}

// Per-slice files in the order of their Instance Numbers run through all volumes of the first
// slice, then all of the second. The test checks that file n goes to volume (n - 1) mod 3 and
// slice (n - 1) / 3, whether the slice count is stated or has to come from the positions.
TEST_F(DiffusionDicom, PerSliceFilesAreDealtToTheVolumesInTurn)
{
    // Instance Numbers 1 to 6 with 2 slices: volumes {1, 4}, {2, 5}, {3, 6}.
    Series s;
    // With one voxel per slice, the voxel index within a volume is the slice number.
    s.x = 1;
    s.y = 1;
    s.measures = {{0, "", Vector{0, 0, 0}}, {1000, "", Vector{1, 0, 0}}, {1000, "", Vector{0, 1, 0}}};
    // The single voxel of each file holds that file's Instance Number: slice 1 of volume 2 gives 1
    // x 3 + 2 + 1 = 6.
    s.value = [](std::size_t v, int, int, int k) { return int64_t(k * 3 + int(v) + 1); };
    for (const bool privateSliceCount : {true, false})
    {
        SCOPED_TRACE(privateSliceCount ? "slice count (2001,1018)" : "slice positions");
        // A folder for each pass, since a folder is imported as a whole and files left by the
        // first pass would be read again in the second.
        const auto path = folder / (privateSliceCount ? "count" : "positions");
        std::filesystem::create_directories(path);
        ASSERT_EQ(writePerSlice(path, s, privateSliceCount), "");
        const auto series = importSeries(path);
        ASSERT_TRUE(series);
        ASSERT_EQ(series->getDimensions(3), 3);
        ASSERT_EQ(series->getDimensions(2), 2);
        for (uint16_t v = 0; v < 3; ++v)
        {
            // Volume v holds files v + 1 and v + 4, so volume 0 reads 1 and 4. Files dealt out
            // volume after volume would give it 1 and 2.
            EXPECT_EQ(voxel(*series, v, 0), v + 1);
            EXPECT_EQ(voxel(*series, v, 1), v + 4);
        }
        EXPECT_TRUE(series->isB0(0));
        EXPECT_EQ(series->getNumB0Vol(), 1);
        EXPECT_EQ(series->getNumGradientVol(), 2);
        EXPECT_EQ(series->m_path, path.string());
        // The largest value of the whole series, which lies in slice 1 of the last volume: a
        // maximum taken over volume 0 alone would be 4.
        EXPECT_EQ(series->getUmax(), 6);
    }
}

// These measures state no directionality, so b-value and gradient alone decide: a weighted volume
// without a direction is dropped, and one whose b-value is cut to 0 counts as a reference whatever
// its gradient.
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
    // The two references are the volume with b = 0 and the one with b = 0.5. The kept volumes are
    // 0, 2 and 3 of the file.
    EXPECT_EQ(series->getNumB0Vol(), 2);
    EXPECT_EQ(series->getNumGradientVol(), 1);
    // Volume 1 of the file is gone, so those behind it move up by one: series volume 1 holds file
    // volume 2, and series volume 2 holds file volume 3.
    EXPECT_EQ(voxel(*series, 1, 0), s.value(2, 0, 0, 0));
    EXPECT_EQ(voxel(*series, 2, 0), s.value(3, 0, 0, 0));
    EXPECT_TRUE(series->isB0(2));
}

// Each row writes one input that breaks a single rule of the import and states the complete error,
// path and numbers included. A change to the wording of a message must be made here as well.
TEST_F(DiffusionDicom, FilesThatCannotFormTheSeriesFailWithAMessage)
{
    Series s;
    s.measures = {{0, "NONE", std::nullopt}, {1000, "DIRECTIONAL", Vector{1, 0, 0}}};
    struct Case
    {
        const char* name;
        // Writes the input and returns the path to import. It runs only when the loop reaches the
        // row, while the expected text is built with the table, so both must name the same file.
        std::function<std::filesystem::path()> make;
        std::string error;
    };
    // The lambdas refer to the local series `s` and copy it before changing it, so no row sees the
    // changes of another.
    const std::vector<Case> cases = {
        {"Pixel Data shorter than the frames",
         [&] {
             // Two slices of two volumes make 4 frames of 24 bytes. The file claims all 4 (96
             // bytes) but carries the pixels of 3 (72 bytes).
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
             // The number of frames is given explicitly here, so the file still holds 4 frames
             // although its slice count is 0. That leaves the count itself as the thing to refuse.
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
             // 4 frames over 3 slices leave a remainder of 1, so no whole number of volumes fits.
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
             // Two slices of two volumes give the files IM1 to IM4. Without IM3 there are 3 files,
             // which 2 slices do not divide.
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
             // With the volumes interleaved, IM3 is slice 1 of volume 0 and carries b = 0.
             // Numbered volume after volume, it is slice 0 of volume 1 and carries b = 1000, so
             // the message names it.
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
             // Measure 1 is the second volume, whose first frame is the second of the file. The
             // message counts frames from 1.
             Series negative = s;
             negative.measures[1].b = -1000;
             writeEnhanced(folder / "negative.dcm", negative);
             return folder / "negative.dcm";
         },
         "felnDiffMRIDicomProcessor::processDicomFile -> The file " + (folder / "negative.dcm").string() +
             " gives frame 2 the Diffusion b-value (0018,9087) -1000: b-values are 0 or more!"},
        {"a b-value no acquisition holds in a per-slice folder",
         [&] {
             // 1e30 is far above the largest 32-bit signed integer, 2147483647, so converting it
             // would not give a usable number. The volume's first file is IM2, the second file of
             // slice 0.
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
             // Both spacings come from the one `pixel` value, so the message shows -2 twice. It
             // names IM1, the first file of the folder.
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
             // The only row that must import. The extra file is a plain MR image with a Series
             // Instance UID of its own and a single voxel, so counting it in would spoil both the
             // number of files and the image size of the diffusion series.
             const auto other = folder / "structural";
             std::filesystem::create_directories(other);
             PydicomFile t1;
             t1.path = other / "t1.dcm";
             // The elements are, in order, SOP Class UID (MR Image Storage), Modality, Series
             // Instance UID and Instance Number. The Instance Number 1 is one a file of the
             // diffusion series has too, so only the series UID keeps them apart.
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
        // The argument c.make() is evaluated before importFailure starts its captures, so anything
        // printed while writing the input stays visible.
        EXPECT_EQ(importFailure(c.make()), c.error);
    }
}

namespace
{
/// The series' NIfTI twin: the same voxels, an sform placing them as the
/// DICOM does, b-values and directions on the voxel axes in .bval/.bvec.
std::string writeNiftiTwin(const std::filesystem::path& folder, const Series& s)
{
    // The same choice the import is expected to make: references (b below 1) and volumes with a
    // direction other than zero. The twin must drop the same volumes, or the two series could not
    // be compared volume by volume.
    std::vector<Measure> kept;
    for (const Measure& m : s.measures)
        if (m.b < 1 || (m.gradient && ((*m.gradient)[0] != 0 || (*m.gradient)[1] != 0 || (*m.gradient)[2] != 0)))
            kept.push_back(m);
    // `step` is the vector from one slice to the next, so its length is the slice spacing and its
    // direction the third voxel axis.
    const double stepLength = std::sqrt(s.step[0] * s.step[0] + s.step[1] * s.step[1] + s.step[2] * s.step[2]);
    const Vector axes[3] = {s.row, s.column,
                            Vector{s.step[0] / stepLength, s.step[1] / stepLength, s.step[2] / stepLength}};
    const double sizes[3] = {s.pixel, s.pixel, stepLength};
    NiftiHeaderFields fields;
    // NIfTI keeps the number of dimensions in dim[0], so x, y, z and the volumes follow at 1 to 4.
    // The last is the number of kept volumes, not of written ones.
    const int16_t dims[8] = {4, int16_t(s.x), int16_t(s.y), int16_t(s.z), int16_t(kept.size()), 1, 1, 1};
    std::copy(dims, dims + 8, fields.dim);
    for (int a = 0; a < 3; ++a)
        fields.pixdim[a + 1] = float(sizes[a]);
    // Column c of the sform is voxel axis c times its voxel size. The offset column is not set
    // here, which is why the test that uses this twin compares spacings and directions but no
    // origins.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) // RAS = LPS with x and y negated
            fields.srow[r][c] = float((r < 2 ? -1.0 : 1.0) * axes[c][std::size_t(r)] * sizes[c]);
    std::vector<int16_t> voxels;
    // Voxels have to be computed with the volume's number in the whole series, since `value` looks
    // its measure up by that number. The count therefore also advances over the volumes that are
    // dropped.
    std::size_t source = 0;
    std::vector<std::size_t> sources;
    for (const Measure& m : s.measures)
    {
        if (m.b < 1 || (m.gradient && ((*m.gradient)[0] != 0 || (*m.gradient)[1] != 0 || (*m.gradient)[2] != 0)))
            sources.push_back(source);
        ++source;
    }
    // NIfTI stores x fastest, then y, z and volume, so the loops nest the other way round. The
    // signals of the phantom reach at most 1000 and fit int16_t.
    for (const std::size_t v : sources)
        for (int k = 0; k < s.z; ++k)
            for (int j = 0; j < s.y; ++j)
                for (int i = 0; i < s.x; ++i)
                    voxels.push_back(int16_t(s.value(v, i, j, k)));
    const std::string path = (folder / "twin.nii").string();
    writeNifti(path, fields, voxels);
    // The .bval and .bvec share the base name of twin.nii. Both streams close when the function
    // returns, so the files are complete before the caller loads the image.
    std::ofstream bval(folder / "twin.bval"), bvec(folder / "twin.bvec");
    for (const Measure& m : kept)
        bval << m.b << " ";
    // FSL's b-vectors, as dcm2niix writes them: along the voxel axes, x
    // negated when the voxel-to-world determinant (that of the axes; RAS and
    // LPS differ by two negated rows) is positive.
    const double determinant = axes[0][0] * (axes[1][1] * axes[2][2] - axes[1][2] * axes[2][1]) -
                               axes[0][1] * (axes[1][0] * axes[2][2] - axes[1][2] * axes[2][0]) +
                               axes[0][2] * (axes[1][0] * axes[2][1] - axes[1][1] * axes[2][0]);
    // A .bvec has one line for each axis and one entry for each volume on it, so the axis is the
    // outer loop.
    for (int a = 0; a < 3; ++a)
    {
        // The determinant is (row x column) . slice axis. Slices that step along the normal give
        // +1 and have x negated, slices that step against it give -1 and keep x as it is. The test
        // covers both.
        const double sign = a == 0 && determinant > 0.0 ? -1.0 : 1.0;
        for (const Measure& m : kept)
        {
            // A reference without a gradient still needs its entry, written as 0 0 0, or the
            // columns behind it would move to the wrong volumes.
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
    // A 5 x 4 x 3 phantom with 14 written volumes: one b0, 12 directions and the trace volume at
    // the end, of which 13 are kept. Row, column and step keep their defaults until the test sets
    // them.
    Series s;
    s.x = 5;
    s.y = 4;
    s.z = 3;
    s.pixel = 2.0;
    s.measures = directions(12);
    s.measures.insert(s.measures.begin(), Measure{0, "NONE", std::nullopt});
    s.measures.push_back(Measure{1000, "ISOTROPIC", std::nullopt}); // a trace volume, left out
    // The lambda holds its own copy because `s` leaves this function by value. The copy is taken
    // after the last measure is added, so volume numbers and measures agree.
    std::vector<Measure> measures = s.measures;
    s.value = [measures](std::size_t v, int i, int j, int k) {
        // The axis changes from voxel to voxel, so an import that mixes up or flips voxel axes
        // gives other signals. At voxel (0, 0, 0) it points along (1, -0.5, 0).
        Eigen::Vector3d e1(1.0, 0.3 * i - 0.5, 0.2 * j + 0.4 * k);
        e1.normalize();
        // Diffusivity is 1.7e-3 along e1 and 0.3e-3 across it, in mm2/s, so the FA is 1.4 /
        // sqrt(1.7^2 + 0.3^2 + 0.3^2), about 0.80, in every voxel.
        const Eigen::Matrix3d D = 0.3e-3 * Eigen::Matrix3d::Identity() + 1.4e-3 * e1 * e1.transpose();
        const Measure& m = measures[v];
        // Without a direction the signal does not depend on the tensor: 1000 for the reference and
        // a flat 400 for the trace volume, which would disturb the fit if it were kept.
        if (!m.gradient)
            return int64_t(m.b > 0 ? 400 : 1000);
        const Eigen::Vector3d g((*m.gradient)[0], (*m.gradient)[1], (*m.gradient)[2]);
        // At b = 1000 a gradient along the main axis gives 1000 exp(-1.7), rounded to 183, and one
        // across it 1000 exp(-0.3), rounded to 741.
        return int64_t(std::lround(1000.0 * std::exp(-m.b * g.dot(D * g))));
    };
    return s;
}
} // namespace

// Writes one phantom as DICOM and as NIfTI, loads each through its own loader, and compares
// geometry, measures, voxels and finally the FA fitted from each. Agreement means that both
// loaders end on the same voxel axes and gradient signs.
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
    // The column is built to be perpendicular to the row (-0.8 c s + 0.8 s c = 0) and of length 1
    // (0.64 + 0.36), as an image orientation requires.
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
        // For the sagittal cases this is 3 x (-1) x (-1, 0, 0) = (3, 0, 0): DICOM's x axis points
        // to the patient's left.
        for (int a = 0; a < 3; ++a)
            series.step[std::size_t(a)] = 3.0 * test.stepSign * normal[a];
        const auto dicomPath = test.enhanced ? folder / "dwi.dcm" : folder / "dwi";
        // Two cases share dwi.dcm and two share the folder dwi, so what the earlier case left is
        // removed first.
        std::filesystem::remove_all(dicomPath);
        if (!test.enhanced)
            std::filesystem::create_directories(dicomPath);
        ASSERT_EQ(test.enhanced ? writeEnhanced(dicomPath, series) : writePerSlice(dicomPath, series), "");
        const auto dicom = importSeries(dicomPath);
        const std::string niftiPath = writeNiftiTwin(folder, series);
        testing::internal::CaptureStdout();
        std::unique_ptr<felnAcquisitionAbstract> loaded(NiftiFileLoaderDiffusionAcquisition().loadImage(niftiPath));
        testing::internal::GetCapturedStdout();
        // A plain view of the series: `loaded` stays the owner and keeps it alive to the end of
        // the pass.
        auto* nifti = dynamic_cast<felnDiffAcquisition*>(loaded.get());
        ASSERT_TRUE(dicom);
        ASSERT_NE(nifti, nullptr);

        // The loops below take their bounds from the DICOM series and index both with them, so
        // differing sizes must stop the test here.
        for (uint16_t a = 0; a < 4; ++a)
            ASSERT_EQ(dicom->getDimensions(a), nifti->getDimensions(a)) << "axis " << a;
        for (uint16_t r = 0; r < 3; ++r)
        {
            // The NIfTI header holds its geometry in single precision, hence the tolerance.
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
            // The .bvec text is written with the stream's default of six significant digits, which
            // can be off by 5e-7 for a component near 1.
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(gd[a], gn[a], 1e-6);
            // Comparing raw bytes, two for each voxel, passes only if both loaders arrange the
            // voxels in the same order.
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
            // The voxels are equal, so differences in FA can come only from the small differences
            // between the two sets of directions.
            ASSERT_NEAR(fromDicom.getFractionalAnisotropy(i), fromNifti.getFractionalAnisotropy(i), 1e-5) << i;
            largest = std::max<double>(largest, fromDicom.getFractionalAnisotropy(i));
        }
        // Two fits that both gave 0 everywhere would also agree. The phantom's FA is about 0.80,
        // so this shows that the comparison was about something.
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
    // Takes the part along the row out of a second vector and normalises the rest, so that the
    // column is exactly perpendicular to the row.
    const Eigen::Vector3d column = (Eigen::Vector3d(-0.3, 1.0, 0.4) - row.dot(Eigen::Vector3d(-0.3, 1.0, 0.4)) * row).normalized();
    const Eigen::Vector3d step = 3.0 * row.cross(column);
    s.row = {row.x(), row.y(), row.z()};
    s.column = {column.x(), column.y(), column.z()};
    s.step = {step.x(), step.y(), step.z()};
    s.pixel = 2.0;
    s.measures = directions(8);
    // The order of the two insertions matters: once the first reference stands at 0, position 5 of
    // the list is volume 5 of the series, with four weighted volumes between them. The two
    // references carry equal measures, so a b-value and gradient alone do not name a volume.
    s.measures.insert(s.measures.begin(), Measure{0, "NONE", std::nullopt});
    s.measures.insert(s.measures.begin() + 5, Measure{0, "NONE", std::nullopt});
    return s;
}

/// The slots k V + v of a series stored volume by volume.
std::vector<std::size_t> volumeByVolume(const Series& s)
{
    // A slot is a frame's place when the file is stored slice by slice. For 4 slices of 10 volumes
    // the result begins 0, 10, 20, 30, 1, 11.
    std::vector<std::size_t> order;
    for (std::size_t v = 0; v < s.volumes(); ++v)
        for (std::size_t k = 0; k < s.z; ++k)
            order.push_back(k * s.volumes() + v);
    return order;
}

// Sizes are asserted before anything is indexed by them. An ASSERT ends only this function, which
// must return void for that, and the calling test goes on to its next case.
void expectSameSeries(const felnDiffAcquisition& got, const felnDiffAcquisition& expected)
{
    for (uint16_t a = 0; a < 4; ++a)
        ASSERT_EQ(got.getDimensions(a), expected.getDimensions(a)) << "dimension " << a;
    for (uint16_t a = 0; a < 3; ++a)
    {
        // Equality within rounding, with no wider tolerance: both series come from the same
        // numbers, and only the order of the frames differs.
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
        // The buffer length serves as the bytes of one volume, and was asserted equal for both
        // series above.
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
    // Without a frame order the series is written slice by slice. It is the yardstick for the
    // reordered files, so its own counts and references are checked first against what
    // obliqueSeries builds.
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
        // The slots in the order in which the file stores them. The content of a slot stays the
        // same, so each case holds the same 40 frames.
        std::vector<std::size_t> order;
        bool privateSliceCount;
        bool planePositions;
    };
    // Slice by slice, the slices in the order 2, 0, 3, 1.
    std::vector<std::size_t> scrambled;
    // The slots run 20 to 29, 0 to 9, 30 to 39, 10 to 19. Within a slice the volumes keep their
    // order, so the file still shows volume 0 first.
    for (std::size_t k : {2, 0, 3, 1})
        for (std::size_t v = 0; v < sliceBySlice.volumes(); ++v)
            scrambled.push_back(k * sliceBySlice.volumes() + v);
    // Volume by volume, each from its top slice down.
    std::vector<std::size_t> downwards;
    // The slots begin 30, 20, 10, 0, 31. The test `k-- > 0` lets an unsigned counter run from 3
    // down to 0 and stop there without wrapping round.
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
            // The memcmp below reads this many bytes from both buffers, so they must be equally
            // long.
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
        // Applied to a fresh oblique series before it is written, so the rows do not affect each
        // other.
        std::function<void(Series&)> change;
        std::string error;
    };
    const auto path = folder / "frames.dcm";
    const std::string prefix = "felnDiffMRIDicomProcessor::processDicomFile -> ";
    const Case cases[] = {
        {"no position, no stack number, stored volume by volume",
         [](Series& s) {
             // Stored this way, the measures come as four frames of volume 0, then four of volume
             // 1, and so on. With position and stack number taken away as well, nothing is left to
             // tell one slice of a volume from another.
             s.frameOrder = volumeByVolume(s);
             s.planePositions = false;
             s.stackNumbers = false;
         },
         prefix + "The frames of " + path.string() +
             " say neither their position nor their place in the stack, and their b-values and gradients do not "
             "repeat slice by slice: the frames cannot be told apart!"},
        {"a slice without one of the volumes",
         [](Series& s) {
             // Slot V + 3 = 13 is slice 1, volume 3, counted from 0. Leaving it out gives 39
             // frames and 9 in that slice, which the message, counting from 1, calls slice 2.
             const std::size_t V = s.volumes();
             for (std::size_t slot = 0; slot < V * s.z; ++slot)
                 if (slot != V + 3)
                     s.frameOrder.push_back(slot);
             // The frame count has to follow the shortened order, so that the file is consistent
             // in itself and is refused for the gap, not for its pixel data.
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

namespace
{
/// dcm2niix_dipy.py's answers to `jobs` (each an argument list), or the
/// reason it gave none.
QJsonArray runReference(const QJsonArray& jobs, const std::filesystem::path& work, std::string& error)
{
    const std::filesystem::path file = work / "jobs.json";
    {
        // The file closes at the end of this block, so the jobs are on disk before Python starts
        // to read them.
        QFile out(QString::fromStdString(file.string()));
        if (!out.open(QIODevice::WriteOnly))
        {
            error = "cannot write " + file.string();
            return QJsonArray();
        }
        out.write(QJsonDocument(jobs).toJson());
    }
    QProcess python;
    python.start("/usr/bin/python3", QStringList{QStringLiteral(FELN_DCM2NIIX_DIPY), QString::fromStdString(file.string())});
    // A run of more than five minutes, a crash and a non-zero exit code are treated alike:
    // whatever the script wrote to stderr becomes the error, and the answers stay empty.
    if (!python.waitForFinished(300000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
    {
        error = QString::fromUtf8(python.readAllStandardError()).toStdString();
        return QJsonArray();
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Reads a JSON array of three numbers. Qt gives 0 for entries that are absent or not numbers, so a
// volume without a direction becomes the zero vector, which the caller skips by its length.
Eigen::Vector3d vectorOf(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    return {a[0].toDouble(), a[1].toDouble(), a[2].toDouble()};
}

/// The signal of a tensor phantom whose main axis turns across the volume,
/// for a measure given by its direction or its b-matrix (patient axes).
std::function<int64_t(std::size_t, int, int, int)> phantomSignal(const std::vector<Measure>& measures)
{
    // The returned function outlives the argument, so it captures the measures by value.
    return [measures](std::size_t v, int i, int j, int k) {
        Eigen::Vector3d e1(1.0, 0.3 * i - 0.5, 0.2 * j + 0.4 * k);
        e1.normalize();
        const Eigen::Matrix3d D = 0.3e-3 * Eigen::Matrix3d::Identity() + 1.4e-3 * e1 * e1.transpose();
        const Measure& m = measures[v];
        // The exponent b g^T D g. It stays 0 for a reference, also one written as b = 5, whose
        // signal is therefore the full 1000.
        double weighting = 0.0;
        if (m.gradient)
        {
            const Eigen::Vector3d g((*m.gradient)[0], (*m.gradient)[1], (*m.gradient)[2]);
            weighting = m.b * g.dot(D * g);
        }
        else if (m.bMatrix)
        {
            // The six entries are xx, xy, xz, yy, yz, zz. The exponent is the sum over all nine
            // products of B and D, so each off-diagonal entry counts twice. For B = b g g^T this
            // equals the direction branch above.
            const auto& b = *m.bMatrix;
            weighting = b[0] * D(0, 0) + b[3] * D(1, 1) + b[5] * D(2, 2) +
                        2 * (b[1] * D(0, 1) + b[2] * D(0, 2) + b[4] * D(1, 2));
        }
        else if (m.b >= 50)
            return int64_t(400); // a trace image
        return int64_t(std::lround(1000.0 * std::exp(-weighting)));
    };
}
} // namespace

// Diffusion series written as scanners write them: the b-values and world
// directions of every volume kept are those dcm2niix gives (where it gives
// them: it reads no b-matrix and drops reference volumes written as b = 5,
// so there the ones written stand), and the tensor FA of every voxel is
// dipy's of the same signal and measures (a NIfTI twin placed as the DICOM
// says). Volumes a tensor fit cannot use are left out and named.
TEST_F(DiffusionDicom, SeriesGiveTheBValuesAndDirectionsOfDcm2niixAndTheFaOfDipy)
{
    // Works on its own copy of the list and rewrites only the measures that have a direction.
    // References and the trace image pass through unchanged.
    auto bMatrixOnly = [](std::vector<Measure> measures) {
        for (Measure& m : measures)
            if (m.gradient)
            {
                const Vector g = *m.gradient;
                // The upper triangle of b g g^T, row by row. For b = 1000 and g = (0.6, 0.8, 0) it
                // is 360, 480, 0, 640, 0, 0.
                m.bMatrix = std::array<double, 6>{m.b * g[0] * g[0], m.b * g[0] * g[1], m.b * g[0] * g[2],
                                                  m.b * g[1] * g[1], m.b * g[1] * g[2], m.b * g[2] * g[2]};
                m.gradient.reset();
                m.directionality = "BMATRIX";
            }
        return measures;
    };
    // 14 volumes: the reference, 12 directions, and the trace image last. The check of the load
    // notice relies on that last place.
    std::vector<Measure> directional = directions(12);
    directional.insert(directional.begin(), Measure{0, "NONE", std::nullopt});
    directional.push_back(Measure{1000, "ISOTROPIC", std::nullopt}); // a trace image
    std::vector<Measure> lowReference = directions(12);
    lowReference.insert(lowReference.begin(), Measure{5, "NONE", std::nullopt});
    // The references stand at volumes 0 and 7, so one of them lies among the weighted volumes.
    // There is no trace image, and all 14 volumes are kept.
    lowReference.insert(lowReference.begin() + 7, Measure{5, "NONE", std::nullopt});
    struct Case
    {
        const char* name;
        bool enhanced;
        std::vector<Measure> measures;
        bool sagittal;
        // How far b-value and gradient drift between frames. With steps other than 0 the frames of
        // one volume no longer carry identical measures and must still be joined into one volume.
        double bStep = 0, gradientStep = 0;
    };
    const Case cases[] = {
        {"enhanced, b-matrix only", true, bMatrixOnly(directional), false},
        {"per-slice, b-matrix only", false, bMatrixOnly(directional), true},
        {"enhanced, frames 0.2 s/mm2 and 2e-6 apart", true, directional, false, 0.2, 2e-6},
        {"enhanced, reference volumes written as b = 5", true, lowReference, true},
        {"per-slice, reference volumes written as b = 5", false, lowReference, false},
    };
    const double c = std::cos(0.3), s = std::sin(0.3);
    // Each case: its series written, read by us, and its twin; then dcm2niix
    // and dipy on all of them in one process.
    struct Written
    {
        // The series is kept as well, since the second loop needs its sizes once the reference
        // tools have run.
        Series series;
        std::filesystem::path path;
        std::unique_ptr<felnDiffAcquisition> dicom;
        /// The volumes a tensor fit can use, in the file's order, and the
        /// direction each volume was written with (of a b-matrix b g g^T, g).
        std::vector<std::size_t> kept;
        std::vector<Eigen::Vector3d> written;
    };
    std::vector<Written> all;
    QJsonArray jobs;
    for (std::size_t n = 0; n < std::size(cases); ++n)
    {
        const Case& test = cases[n];
        SCOPED_TRACE(test.name);
        Written w;
        Series& series = w.series;
        series.x = 5;
        series.y = 4;
        series.z = 3;
        series.manufacturer = "Philips Medical Systems";
        series.dimensionIndices = true;
        // The private slice count is left out, so the number of slices has to come from the
        // standard elements.
        series.privateSliceCount = false;
        series.measures = test.measures;
        // The signal follows the listed measures without the drift between frames, as do the
        // measures handed to dipy.
        series.value = phantomSignal(test.measures);
        series.bStep = test.bStep;
        series.gradientStep = test.gradientStep;
        // Oblique slices stepping along their normal, or sagittal ones
        // stepping against it (the other sign of the voxel-to-world determinant).
        series.row = test.sagittal ? Vector{0, 1, 0} : Vector{c, s, 0};
        series.column = test.sagittal ? Vector{0, 0, -1} : Vector{-s * 0.8, c * 0.8, 0.6};
        const Eigen::Vector3d row(series.row[0], series.row[1], series.row[2]);
        const Eigen::Vector3d column(series.column[0], series.column[1], series.column[2]);
        // Sagittal slices step by -2.5 times the normal (-1, 0, 0), that is (2.5, 0, 0), and the
        // oblique ones by 3 mm along theirs.
        const Eigen::Vector3d step = (test.sagittal ? -2.5 : 3.0) * row.cross(column);
        series.step = {step[0], step[1], step[2]};
        const std::filesystem::path caseFolder = folder / ("case" + std::to_string(n));
        std::filesystem::create_directories(caseFolder / "dcm2niix");
        w.path = test.enhanced ? caseFolder / "dwi.dcm" : caseFolder / "dwi";
        if (!test.enhanced)
            std::filesystem::create_directories(w.path);
        ASSERT_EQ(test.enhanced ? writeEnhanced(w.path, series) : writePerSlice(w.path, series, false), "");
        for (std::size_t v = 0; v < test.measures.size(); ++v)
        {
            const Measure& m = test.measures[v];
            Eigen::Vector3d g(0, 0, 0);
            if (m.gradient)
                g = Eigen::Vector3d((*m.gradient)[0], (*m.gradient)[1], (*m.gradient)[2]);
            else if (m.bMatrix)
            {
                const auto& b = *m.bMatrix;
                // The diagonal b g_i^2 gives the size of each component, and the xy and xz entries
                // give the signs relative to x, so the direction needs an x part. The matrix is
                // the same for g and -g. x is taken as positive, and the checks below ignore the
                // overall sign.
                g = Eigen::Vector3d(std::sqrt(b[0] / m.b), std::copysign(std::sqrt(b[3] / m.b), b[1]),
                                    std::copysign(std::sqrt(b[5] / m.b), b[2]));
            }
            w.written.push_back(g);
            // A tensor fit can use references (below 50 s/mm2) and volumes with a direction or a
            // b-matrix. The trace image has neither and is not kept.
            if (m.b < 50 || m.gradient || m.bMatrix)
                w.kept.push_back(v);
        }
        w.dicom = importSeries(w.path);
        ASSERT_TRUE(w.dicom);

        // dipy's twin: the same signal and measures in a NIfTI placed where
        // the DICOM puts its voxels (RAS = LPS with x and y negated).
        NiftiHeaderFields fields;
        const int16_t dims[8] = {4, int16_t(series.x), int16_t(series.y), int16_t(series.z), int16_t(w.kept.size()),
                                 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        // The axes already carry their voxel sizes, so they are the columns of the affine as they
        // stand, and their lengths are the pixdim values.
        const Eigen::Vector3d axes[3] = {series.pixel * row, series.pixel * column, step};
        for (int r = 0; r < 3; ++r)
        {
            const double sign = r < 2 ? -1.0 : 1.0;
            for (int a = 0; a < 3; ++a)
                fields.srow[r][a] = float(sign * axes[a][r]);
            // Here the offset is set too, since the FA maps are matched through the world position
            // of each voxel.
            fields.srow[r][3] = float(sign * series.first[std::size_t(r)]);
        }
        for (int a = 0; a < 3; ++a)
            fields.pixdim[a + 1] = float(axes[a].norm());
        std::vector<int16_t> voxels;
        QJsonArray twinB, twinDirections;
        for (const std::size_t v : w.kept)
        {
            for (int k = 0; k < series.z; ++k)
                for (int j = 0; j < series.y; ++j)
                    for (int i = 0; i < series.x; ++i)
                        voxels.push_back(int16_t(series.value(v, i, j, k)));
            twinB.append(test.measures[v].b);
            // Directions go to dipy in patient axes as they were written, including those worked
            // out from a b-matrix. They do not pass through the import under test.
            twinDirections.append(QJsonArray{w.written[v][0], w.written[v][1], w.written[v][2]});
        }
        writeNifti((caseFolder / "twin.nii").string(), fields, voxels);
        QFile measures(QString::fromStdString((caseFolder / "twin.json").string()));
        ASSERT_TRUE(measures.open(QIODevice::WriteOnly));
        measures.write(QJsonDocument(QJsonObject{{"bvals", twinB}, {"directions", twinDirections}}).toJson());
        measures.close();
        // Each case adds two jobs, so the answers for case n stand at 2 n (dcm2niix) and 2 n + 1
        // (the fit).
        jobs.append(QJsonArray{"dcm2niix", QString::fromStdString(w.path.string()),
                               QString::fromStdString((caseFolder / "dcm2niix").string())});
        jobs.append(QJsonArray{"fit", QString::fromStdString((caseFolder / "twin.nii").string()),
                               QString::fromStdString((caseFolder / "twin.json").string())});
        // Moved because the imported series is held by a unique_ptr and cannot be copied.
        all.push_back(std::move(w));
    }
    std::string error;
    const QJsonArray answers = runReference(jobs, folder, error);
    ASSERT_EQ(error, "");
    // Output that is not a JSON array gives an empty list without an error text, so the count is
    // checked before the answers are indexed.
    ASSERT_EQ(answers.size(), jobs.size());

    // Each case runs in a lambda, so a failed ASSERT ends only that case and the others are still
    // checked.
    for (std::size_t n = 0; n < all.size(); ++n)
        [&] {
            const Case& test = cases[n];
            SCOPED_TRACE(test.name);
            const Written& w = all[n];
            const Series& series = w.series;
            const std::vector<std::size_t>& kept = w.kept;
            const std::vector<Eigen::Vector3d>& written = w.written;
            const felnDiffAcquisition* dicom = w.dicom.get();
            ASSERT_EQ(dicom->getDimensions(3), kept.size());
            // The rows of R are the voxel axes in patient coordinates. Its transpose therefore
            // turns a gradient on the voxel axes back into a patient direction.
            Eigen::Matrix3d R;
            for (uint16_t r = 0; r < 3; ++r)
                for (uint16_t col = 0; col < 3; ++col)
                    R(r, col) = dicom->getDirCos(r, col);

            // dcm2niix: each weighted volume it gives with a direction is one
            // of ours, with its b-value.
            const QJsonObject converted = answers[int(2 * n)].toObject();
            const QJsonArray bvals = converted["bvals"].toArray(), bvecs = converted["directions"].toArray();
            ASSERT_EQ(bvals.size(), bvecs.size());
            std::size_t fromDcm2niix = 0;
            for (int v = 0; v < bvals.size(); ++v)
            {
                const Eigen::Vector3d g = vectorOf(bvecs[v]);
                // References and volumes without a direction are skipped: a real direction has
                // length 1, an absent one 0.
                if (bvals[v].toDouble() < 50 || g.norm() < 0.5)
                    continue;
                bool found = false;
                for (uint16_t i = 0; i < dicom->getDimensions(3) && !found; ++i)
                {
                    const Vector ours = gradientOf(*dicom, i);
                    const Eigen::Vector3d world = R.transpose() * Eigen::Vector3d(ours[0], ours[1], ours[2]);
                    // Directions are compared without their sign, since g and -g weight the signal
                    // alike. 1e-5 on the cosine is about a quarter of a degree, and the b-value
                    // may differ by 1 because ours is cut to a whole number.
                    found = std::fabs(std::fabs(world.dot(g)) - 1.0) < 1e-5 &&
                            std::fabs(dicom->getBValue(i) - bvals[v].toDouble()) <= 1.0;
                }
                EXPECT_TRUE(found) << "dcm2niix's volume " << v << " (b = " << bvals[v].toDouble() << ", "
                                   << g.transpose() << ") is none of ours";
                ++fromDcm2niix;
            }
            // Every volume: the b-value and direction written (b = 0 below 50 s/mm^2).
            std::size_t weighted = 0;
            for (uint16_t i = 0; i < kept.size(); ++i)
            {
                SCOPED_TRACE(i);
                const Measure& m = test.measures[kept[i]];
                const bool reference = m.b < 50;
                weighted += reference ? 0 : 1;
                // References read 0 even when written as b = 5. The others give the listed b-value
                // as a whole number, also in the case where the frames drift by 0.2.
                EXPECT_EQ(dicom->getBValue(i), reference ? 0.0f : float(int(m.b)));
                EXPECT_EQ(dicom->isB0(i), reference);
                EXPECT_EQ(dicom->isDWI(i), !reference);
                const Vector g = gradientOf(*dicom, i);
                const Eigen::Vector3d world = R.transpose() * Eigen::Vector3d(g[0], g[1], g[2]);
                if (reference)
                    EXPECT_EQ(world.norm(), 0.0);
                else
                    EXPECT_NEAR(std::fabs(world.dot(written[kept[i]])), 1.0, 1e-5) << world.transpose();
            }
            // dcm2niix gives every direction but those of b-matrices.
            EXPECT_EQ(fromDcm2niix, test.measures[1].bMatrix ? 0u : weighted);
            // The trace volume is left out and named.
            if (kept.size() < test.measures.size())
            {
                // One notice for the one volume left out. It counts volumes from 1, so the trace
                // image, last of 14, is named as volume 14, which equals the size of the list.
                ASSERT_EQ(dicom->getLoadNotices().size(), 1u);
                EXPECT_NE(dicom->getLoadNotices()[0].find("left out: volume " + std::to_string(test.measures.size()) +
                                                          " (b = 1000, ISOTROPIC"),
                          std::string::npos)
                    << dicom->getLoadNotices()[0];
            }
            else
                EXPECT_TRUE(dicom->getLoadNotices().empty());

            // Our fit against dipy's of the twin, voxel by voxel through the
            // world position of each voxel.
            const QJsonObject dipy = answers[int(2 * n + 1)].toObject();
            Eigen::Matrix4d affine;
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 4; ++col)
                    affine(r, col) = dipy["affine"].toArray()[r].toArray()[col].toDouble();
            // Turns a world position into a voxel index of the twin. Going through the world keeps
            // the comparison valid when the import orders or flips the voxel axes in another way
            // than the file.
            const Eigen::Matrix4d toVoxel = affine.inverse();
            const QJsonArray fa = dipy["fa"].toArray();
            DTI fit;
            testing::internal::CaptureStdout();
            const bool fitted = fit.init(dicom, TensorFitter::LLS);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(fitted);
            double worst = 0.0;
            for (uint16_t k = 0; k < dicom->getDimensions(2); ++k)
                for (uint16_t j = 0; j < dicom->getDimensions(1); ++j)
                    for (uint16_t i = 0; i < dicom->getDimensions(0); ++i)
                    {
                        Eigen::Vector4d ras(0, 0, 0, 1);
                        // Starts at the origin and goes i, j and k steps along the three voxel
                        // axes, each with its own spacing. This is still in DICOM's patient axes,
                        // and the two sign changes below turn it into the RAS axes of NIfTI.
                        for (uint16_t a = 0; a < 3; ++a)
                            ras[a] = dicom->getOrigin(a) + i * dicom->getPixelSpacing(0) * R(0, a) +
                                     j * dicom->getPixelSpacing(1) * R(1, a) + k * dicom->getPixelSpacing(2) * R(2, a);
                        ras[0] = -ras[0];
                        ras[1] = -ras[1];
                        const Eigen::Vector4d index = toVoxel * ras;
                        int at[3];
                        const int sizes[3] = {series.x, series.y, series.z};
                        for (int a = 0; a < 3; ++a)
                        {
                            at[a] = int(std::lround(index[a]));
                            // The position must fall on a voxel centre of the twin to within a
                            // thousandth of a voxel. That also checks origin, spacing and
                            // directions of the import.
                            ASSERT_NEAR(index[a], at[a], 1e-3) << "voxel (" << i << ", " << j << ", " << k << ")";
                            // Checked before the index is used, since a position outside the twin
                            // would pick the FA of another voxel or none.
                            ASSERT_TRUE(at[a] >= 0 && at[a] < sizes[a]);
                        }
                        // dipy's map is a flat list with x fastest: in the 5 x 4 x 3 twin, voxel
                        // (1, 2, 1) is entry (1 x 4 + 2) x 5 + 1 = 31. Our own index below is
                        // formed the same way, but from the sizes of the imported series.
                        const double reference = fa[(at[2] * series.y + at[1]) * series.x + at[0]].toDouble();
                        const std::size_t ours =
                            (std::size_t(k) * dicom->getDimensions(1) + j) * dicom->getDimensions(0) + i;
                        worst = std::max(worst, std::fabs(fit.getFractionalAnisotropy(uint32_t(ours)) - reference));
                    }
            EXPECT_LE(worst, 1e-3);
            // With every voxel of ours inside the twin, equal totals show that the import covers
            // the whole volume and not a part of it.
            EXPECT_EQ(std::size_t(dicom->getDimensions(0)) * dicom->getDimensions(1) * dicom->getDimensions(2),
                      std::size_t(series.x) * series.y * series.z);
        }();
}
