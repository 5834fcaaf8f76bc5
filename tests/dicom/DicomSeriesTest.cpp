// Folders read as one series: slice order, series choice, spacing, shift, skips.

#include "DicomTestSupport.h"

#include "acquisitions/dicom/felnDicomProcessor.h"
#include "utilities/MemoryAvailable.h"

#include <gdcmReader.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <fstream>
#include <sstream>

using namespace feln_test;

namespace
{
std::string position(double x, double y, double z)
{
    return std::to_string(x) + "\\" + std::to_string(y) + "\\" + std::to_string(z);
}

/// A 4 x 3 slice whose voxels all hold `value`.
DicomSlice sliceOf(int64_t value)
{
    DicomSlice slice;
    slice.values.assign(12, value);
    return slice;
}

gdcm::DataSet dataSetOf(const DicomSlice& slice)
{
    const auto file = freshFolder("sortkeys") / "slice.dcm";
    writeDicom(file, slice);
    gdcm::Reader reader;
    reader.SetFileName(file.string().c_str());
    if (!reader.Read())
        throw std::runtime_error("unreadable fixture");
    return reader.GetFile().GetDataSet();
}
} // namespace

TEST(DicomSeries, SortRulesInTheirOrder)
{
    struct Case
    {
        const char* name;
        DicomSlice a, b;
        bool aFirst, bFirst;
    };
    auto keyed = [](std::map<uint32_t, std::string> keys) {
        DicomSlice slice = sliceOf(0);
        for (const auto& [tag, value] : keys)
            slice.set(tag, value);
        return slice;
    };
    const uint32_t trigger = 0x00181060, ipp = 0x00200032, location = 0x00201041, number = 0x00200013;
    const uint32_t orientation = 0x00200037;
    const std::string sagittal = "0\\1\\0\\0\\0\\-1", coronal = "1\\0\\0\\0\\0\\-1";
    const std::string oblique = "0.8\\0.6\\0\\-0.36\\0.48\\0.8"; // normal (0.48, -0.64, 0.6)
    const Case cases[] = {
        // Trigger times do not order slices: their positions do.
        {"trigger time is no order", keyed({{trigger, "20"}, {ipp, position(0, 0, 1)}}),
         keyed({{trigger, "10"}, {ipp, position(0, 0, 2)}}), true, false},
        {"axial by z", keyed({{ipp, position(5, 5, -3)}, {number, "9"}}),
         keyed({{ipp, position(5, 5, 4)}, {number, "1"}}), true, false},
        // The normal of sagittal rows (0, 1, 0) and columns (0, 0, -1) is -x.
        {"sagittal along -x", keyed({{orientation, sagittal}, {ipp, position(7, 0, 0)}}),
         keyed({{orientation, sagittal}, {ipp, position(-7, 0, 0)}}), true, false},
        {"coronal along y", keyed({{orientation, coronal}, {ipp, position(0, 1.5, 0)}}),
         keyed({{orientation, coronal}, {ipp, position(0, 2.5, 0)}}), true, false},
        {"oblique along its normal, whatever its numbers and locations",
         keyed({{orientation, oblique}, {ipp, position(4.8, -6.4, 6)}, {location, "-8"}, {number, "1"}}),
         keyed({{orientation, oblique}, {ipp, position(0, 0, 0)}, {location, "8"}, {number, "2"}}), false, true},
        // Positions written to 4 decimals on a nearly axial stack: the pair
        // differs in two coordinates and is still ordered along the normal.
        {"rounded positions differing in two coordinates", keyed({{ipp, position(-80.2, -92.4999, 18.3)}, {number, "1"}}),
         keyed({{ipp, position(-80.2, -92.5, 17.3)}, {number, "2"}}), false, true},
        {"positions in the plane go to slice location", keyed({{ipp, position(1, 1, 0)}, {location, "8"}}),
         keyed({{ipp, position(2, 2, 0)}, {location, "-8"}}), false, true},
        {"then instance number", keyed({{ipp, position(1, 1, 0)}, {location, "3"}, {number, "2"}}),
         keyed({{ipp, position(2, 2, 0)}, {location, "3"}, {number, "1"}}), false, true},
        {"within the tolerance is no step", keyed({{ipp, position(0, 0, 1)}, {number, "2"}}),
         keyed({{ipp, "0\\0\\1.000001"}, {number, "1"}}), false, true},
        {"equal keys are equivalent, not an error", keyed({{number, "4"}}), keyed({{number, "4"}}), false, false},
        {"a key only one file holds is passed over", keyed({{trigger, "50"}, {number, "1"}}),
         keyed({{number, "2"}}), true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const gdcm::DataSet a = dataSetOf(c.a);
        const gdcm::DataSet b = dataSetOf(c.b);
        EXPECT_EQ(felnDicomProcessor::sortFunc(a, b), c.aFirst);
        EXPECT_EQ(felnDicomProcessor::sortFunc(b, a), c.bFirst);
    }
}

TEST(DicomSeries, SignedSeriesIsStoredLikeASingleFileInSliceOrder)
{
    // Slices written out of order; slice k holds -2000 + 1000 k and sits at z = 2.5 k.
    const auto folder = freshFolder("signedseries");
    const int order[] = {3, 0, 4, 1, 2};
    for (int k : order)
    {
        DicomSlice slice = sliceOf(-2000 + 1000 * k);
        slice.set(0x00200032, position(-5, 7, 2.5 * k)).set(0x00281050, std::to_string(40 + k)).set(0x00281051, "400");
        slice.set(0x00200013, std::to_string(10 - k)); // decoy: would reverse the order
        writeDicom(folder / ("slice" + std::to_string(k) + ".dcm"), slice);
    }
    const auto volume = importVolume(folder);
    EXPECT_EQ(volume->m_type, CT_ACQUISITION);
    EXPECT_EQ(volume->m_path, folder.string());
    EXPECT_EQ(volume->getDimensions(2), 5);
    EXPECT_EQ(volume->getImageBufferLength(), 5u * 24u);
    EXPECT_DOUBLE_EQ(volume->getPixelSpacing(2), 2.5);
    EXPECT_EQ(volume->getRawUmin(), -2000);
    EXPECT_EQ(volume->getRawUmax(), 2000);
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(wordAt(*volume, 12 * k + i), 1000 * k) << "slice " << k;
    EXPECT_EQ(volume->getVOILUTWindowCenter(), (std::vector<int32_t>{2040, 2041, 2042, 2043, 2044}));
    EXPECT_DOUBLE_EQ(volume->getOrigin(0), -5.0);
    EXPECT_DOUBLE_EQ(volume->getOrigin(2), 0.0);
}

// Two gaps of 3 and 7 mm: the lower median, with a notice naming both.
TEST(DicomSeries, SpacingIsTheMedianGapAndAnIrregularSliceIsNamed)
{
    const auto folder = freshFolder("spacing");
    const double z[] = {0.0, 3.0, 10.0};
    for (int k = 0; k < 3; ++k)
        writeDicom(folder / ("s" + std::to_string(k) + ".dcm"), sliceOf(k).set(0x00200032, position(0, 0, z[k])));
    testing::internal::CaptureStdout();
    const auto volume = importVolume(folder);
    testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(volume->getPixelSpacing(2), 3.0);
    ASSERT_EQ(volume->getLoadNotices().size(), 1u);
    EXPECT_NE(volume->getLoadNotices()[0].find("3 mm (between slices 1 and 2), 7 mm (between slices 2 and 3)"),
              std::string::npos)
        << volume->getLoadNotices()[0];
}

namespace
{
/// An oblique stack (row and column turned about an oblique axis, pixels of
/// 0.7 x 1.3 mm) with slice k at offset[k] mm along the normal from `first`;
/// tilt turns the last slice's orientation by that many degrees about the row.
void writeObliqueStack(const std::filesystem::path& folder, const std::vector<double>& offset, double tilt = 0.0)
{
    const double row[3] = {0.8, 0.6, 0.0};
    const double column[3] = {-0.36, 0.48, 0.8};
    const double normal[3] = {row[1] * column[2] - row[2] * column[1], row[2] * column[0] - row[0] * column[2],
                              row[0] * column[1] - row[1] * column[0]};
    const double first[3] = {-40.0, 12.5, 7.0};
    for (std::size_t k = 0; k < offset.size(); ++k)
    {
        double c[3] = {column[0], column[1], column[2]};
        if (k + 1 == offset.size() && tilt != 0.0)
        {
            const double t = tilt * M_PI / 180.0;
            for (int i = 0; i < 3; ++i)
                c[i] = std::cos(t) * column[i] + std::sin(t) * normal[i];
        }
        std::ostringstream orientation, where;
        orientation.precision(12);
        where.precision(12);
        orientation << row[0] << "\\" << row[1] << "\\" << row[2] << "\\" << c[0] << "\\" << c[1] << "\\" << c[2];
        where << first[0] + offset[k] * normal[0] << "\\" << first[1] + offset[k] * normal[1] << "\\"
              << first[2] + offset[k] * normal[2];
        DicomSlice slice = sliceOf(int64_t(10 * k));
        slice.set(0x00200037, orientation.str())
            .set(0x00200032, where.str())
            .set(0x00201041, std::to_string(offset[k]))
            .set(0x00280030, "1.3\\0.7");
        writeDicom(folder / ("s" + std::to_string(k) + ".dcm"), slice);
    }
}
} // namespace

TEST(DicomSeries, UnevenlySpacedStacksTakeTheMedianGapAndSaySo)
{
    struct Case
    {
        const char* name;
        std::vector<double> offsets; // mm along the normal
        double spacing;
        std::string notice;
    };
    const Case cases[] = {
        {"evenly spaced within the rounding of positions", {0.0, 2.004, 3.998, 6.0, 8.003}, 2.0, ""},
        {"a missing slice", {0.0, 2.0, 4.0, 8.0, 10.0}, 2.0,
         "The 5 slices are not evenly spaced: the gaps between them are 2 mm (3 gaps, the first between slices 1 "
         "and 2), 4 mm (between slices 3 and 4). The volume is built with 2 mm between all slices (the median gap), "
         "so lengths across the other gaps are wrong."},
        {"a stray first slice", {-150.0, 0.0, 1.25, 2.5}, 1.25,
         "The 4 slices are not evenly spaced: the gaps between them are 150 mm (between slices 1 and 2), 1.25 mm (2 "
         "gaps, the first between slices 2 and 3). The volume is built with 1.25 mm between all slices (the median "
         "gap), so lengths across the other gaps are wrong."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto folder = freshFolder("uneven");
        writeObliqueStack(folder, c.offsets);
        testing::internal::CaptureStdout();
        const auto volume = importVolume(folder);
        testing::internal::GetCapturedStdout();
        // After reorientation to LPS the slices step along the voxel axis whose
        // direction is the stack's normal (0.48, -0.64, 0.6).
        const double first[3] = {-40.0, 12.5, 7.0}, normal[3] = {0.48, -0.64, 0.6};
        uint16_t axis = 0;
        for (uint16_t a = 0; a < 3; ++a)
        {
            double dot = 0.0;
            for (uint16_t i = 0; i < 3; ++i)
                dot += volume->getDirCos(a, i) * normal[i];
            if (std::fabs(dot) > 0.999)
                axis = a;
        }
        EXPECT_EQ(volume->getDimensions(axis), c.offsets.size());
        EXPECT_NEAR(volume->getPixelSpacing(axis), c.spacing, 0.005);
        if (c.notice.empty())
            EXPECT_TRUE(volume->getLoadNotices().empty()) << volume->getLoadNotices()[0];
        else
        {
            ASSERT_EQ(volume->getLoadNotices().size(), 1u);
            EXPECT_EQ(volume->getLoadNotices()[0], c.notice);
        }
        // The origin is the corner the voxel order starts at: on the first
        // slice's plane, or on the last slice's plane as the spacing puts it.
        double along = -c.offsets[0];
        for (uint16_t i = 0; i < 3; ++i)
            along += (volume->getOrigin(i) - first[i]) * normal[i];
        const double end = volume->getPixelSpacing(axis) * double(c.offsets.size() - 1);
        EXPECT_TRUE(std::fabs(along) < 1e-6 || std::fabs(along - end) < 1e-6) << along;
    }
}

TEST(DicomSeries, ASliceNotParallelToTheStackIsLeftOutAndNamed)
{
    const std::vector<double> offsets = {0.0, 2.0, 4.0, 6.0};
    auto load = [](const std::filesystem::path& folder) {
        std::string error;
        auto volume = importQuietly(folder, error);
        EXPECT_EQ(error, "");
        return volume;
    };
    auto folder = freshFolder("tilted");
    writeObliqueStack(folder, offsets, 5.0);
    auto volume = load(folder);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->getDimensions(0) * volume->getDimensions(1) * volume->getDimensions(2), 12 * 3);
    EXPECT_EQ(volume->getLoadNotices(),
              std::vector<std::string>{"1 file of the series is not parallel to its stack of 3 slices and was left "
                                       "out: s3.dcm (turned 5.0 degrees)."});
    folder = freshFolder("nearlyparallel");
    writeObliqueStack(folder, offsets, 0.05); // within the 0.1 degree of written orientations
    volume = load(folder);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->getDimensions(0) * volume->getDimensions(1) * volume->getDimensions(2), 12 * 4);
    EXPECT_TRUE(volume->getLoadNotices().empty());
}

TEST(DicomSeries, SagittalAndCoronalSeriesAreOrderedAlongTheirAxisAndReoriented)
{
    struct Case
    {
        const char* name;
        std::string orientation;
        int axis; // patient axis the slices step along
    };
    const Case cases[] = {{"sagittal", "0\\1\\0\\0\\0\\-1", 0}, {"coronal", "1\\0\\0\\0\\0\\-1", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto folder = freshFolder(c.name);
        for (int k : {2, 0, 1})
        {
            double p[3] = {0, 0, 0};
            p[c.axis] = 4.0 * k;
            DicomSlice slice = sliceOf(100 * k);
            slice.set(0x00200037, c.orientation).set(0x00200032, position(p[0], p[1], p[2]));
            writeDicom(folder / ("s" + std::to_string(k) + ".dcm"), slice);
        }
        const auto volume = importVolume(folder);
        // After reorientation the voxel axes run along L, P, S.
        for (uint16_t r = 0; r < 3; ++r)
            EXPECT_DOUBLE_EQ(volume->getDirCos(r, r), 1.0) << r;
        const uint16_t steps = volume->getDimensions(uint16_t(c.axis));
        EXPECT_EQ(steps, 3);
        EXPECT_DOUBLE_EQ(volume->getPixelSpacing(uint16_t(c.axis)), 4.0);
        // Walking the slice axis from the first voxel meets 0, 100, 200.
        std::size_t stride = 1;
        for (int a = 0; a < c.axis; ++a)
            stride *= volume->getDimensions(uint16_t(a));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(wordAt(*volume, k * stride), 100 * k);
        EXPECT_DOUBLE_EQ(volume->getOrigin(uint16_t(c.axis)), 0.0);
    }
}

TEST(DicomSeries, SmallestSeriesUidIsReadAndEqualKeysAreNoError)
{
    const auto folder = freshFolder("twoseries");
    // Two contrasts at the same positions with the same numbers: the order
    // cannot tell them apart, which no longer matters once one series is chosen.
    for (int k = 0; k < 3; ++k)
        for (const auto& [uid, value] : {std::pair<std::string, int>{"1.2.9", 500}, {"1.2.10", 700}})
        {
            DicomSlice slice = sliceOf(value + k);
            slice.set(0x0020000E, uid).set(0x00200032, position(0, 0, k)).set(0x00200013, std::to_string(k));
            writeDicom(folder / (uid + "_" + std::to_string(k) + ".dcm"), slice);
        }
    // A series whose UID starts with the chosen one is another series.
    writeDicom(folder / "prefix.dcm", sliceOf(9).set(0x0020000E, "1.2.100").set(0x00200032, position(0, 0, 9)));
    testing::internal::CaptureStdout();
    const auto volume = importVolume(folder);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("There are 3 different volume data\nSerie: 1.2.10\n"), std::string::npos);
    EXPECT_EQ(volume->getDimensions(2), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(wordAt(*volume, 12 * k), 700 + k);
}

TEST(DicomSeries, OneFileFolderIsASeriesOfOneSlice)
{
    const auto folder = freshFolder("onefile");
    writeDicom(folder / "only.dcm", sliceOf(3).set(0x00180050, "2.5"));
    const auto volume = importVolume(folder);
    EXPECT_EQ(volume->getDimensions(2), 1);
    EXPECT_EQ(volume->getImageBufferLength(), 24u);
    EXPECT_DOUBLE_EQ(volume->getPixelSpacing(2), 1.0);
}

TEST(DicomSeries, MalformedAndNonImageFilesAreSkippedWithAMessage)
{
    const auto folder = freshFolder("strays");
    std::filesystem::create_directories(folder / "sub");
    for (int k = 0; k < 3; ++k)
        writeDicom(folder / "sub" / ("s" + std::to_string(k) + ".dcm"), sliceOf(k).set(0x00200032, position(0, 0, k)));
    std::ofstream(folder / "DICOMDIR.txt") << "index\n";
    // An SR document: DICOM, but no image.
    writeDicom(folder / "report.dcm", sliceOf(0).set(0x00080016, "1.2.840.10008.5.1.4.1.1.88.11"));
    // Files GDCM's image reading would abort the process on.
    DicomSlice noSamples = sliceOf(0);
    noSamples.samplesPerPixel = 0;
    writeDicom(folder / "nosamples.dcm", noSamples);
    writeDicom(folder / "palette.dcm", sliceOf(0).set(0x00280004, "PALETTE COLOR"));
    // A header GDCM reads, an image it does not.
    DicomSlice noRows = sliceOf(0);
    noRows.rows = 0;
    noRows.values.clear();
    writeDicom(folder / "norows.dcm", noRows);
    writeDicom(folder / "dose.dcm", sliceOf(0).set(0x00080016, "1.2.840.10008.5.1.4.1.1.481.2").set(0x00280009, "")
                                        .set(0x3004000C, "0\\5"));
    // Truncated in the middle of its Pixel Data.
    writeDicom(folder / "cut.dcm", sliceOf(7).set(0x00200032, position(0, 0, 7)));
    std::filesystem::resize_file(folder / "cut.dcm", std::filesystem::file_size(folder / "cut.dcm") - 10);

    testing::internal::CaptureStderr();
    const auto volume = importVolume(folder);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(volume->getDimensions(2), 3);
    for (const char* name : {"DICOMDIR.txt", "report.dcm", "nosamples.dcm", "palette.dcm", "norows.dcm", "dose.dcm",
                             "cut.dcm"})
        EXPECT_NE(errors.find((folder / name).string()), std::string::npos) << name;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(wordAt(*volume, 12 * k), k);
    // The user is told which files are not in the volume, and why.
    ASSERT_EQ(volume->getLoadNotices().size(), 1u);
    const std::string& notice = volume->getLoadNotices()[0];
    EXPECT_EQ(notice.rfind("7 files of the folder were skipped and are not in the volume:\n", 0), 0u) << notice;
    for (const char* name : {"DICOMDIR.txt", "report.dcm", "nosamples.dcm", "palette.dcm", "norows.dcm", "dose.dcm",
                             "cut.dcm"})
        EXPECT_NE(notice.find("\n" + (folder / name).string() + " ("), std::string::npos) << name << "\n" << notice;
    // In the user's words: the class and operation that refused a file are on
    // standard error only.
    EXPECT_EQ(notice.find("felnDicom"), std::string::npos) << notice;
    EXPECT_EQ(notice.find(" -> "), std::string::npos) << notice;
}

// A file of the series that passes the folder's listing but is refused when
// its image is read (RLE-compressed Pixel Data whose header claims segments
// it does not hold, which only the decoder program finds) is left out: its
// line on standard error names the operation that refused it, the user's
// notice gives only the reason.
TEST(DicomSeries, AFileRefusedWhenItsImageIsReadIsNamedInTheUsersWords)
{
    const auto folder = freshFolder("refusedread");
    for (int k = 0; k < 3; ++k)
        writeDicom(folder / ("s" + std::to_string(k) + ".dcm"), sliceOf(k).set(0x00200032, position(0, 0, k)));
    const auto damaged = folder / "damaged.dcm";
    ASSERT_TRUE(writeDicom(damaged, sliceOf(3).set(0x00200032, position(0, 0, 3)), gdcm::TransferSyntax::RLELossless));
    {
        // The RLE header of 16-bit samples: 2 segments, the first at byte 64.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::string header("\x02\0\0\0\x40\0\0\0", 8);
        const std::size_t at = bytes.find(header);
        ASSERT_NE(at, std::string::npos);
        file.seekp(static_cast<std::streamoff>(at));
        file.put('\x0f'); // 15 segments claimed, their offsets 0
    }

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto volume = importVolume(folder);
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(volume->getDimensions(2), 3);
    const std::string path = damaged.string();
    const std::string skipped = "felnDicomProcessor::processDirectory -> Skipping " + path +
                                ": felnDicomProcessor::createGDCMDicomReader -> Failed to read: " + path + " (";
    const std::size_t line = errors.find(skipped);
    ASSERT_NE(line, std::string::npos) << errors;
    const std::size_t reasonStart = line + skipped.size();
    const std::string reason = errors.substr(reasonStart, errors.find(")", reasonStart) - reasonStart);
    ASSERT_EQ(volume->getLoadNotices().size(), 1u);
    EXPECT_EQ(volume->getLoadNotices()[0], "1 file of the folder was skipped and is not in the volume:\n" + path +
                                               " (Failed to read: " + path + " (" + reason + "))");
}

// The import asks its cancel check between the files of a folder; once it
// says yes the import stops.
TEST(DicomSeries, ACancelStopsTheImportBetweenTheFiles)
{
    const auto folder = freshFolder("cancelled");
    for (int k = 0; k < 4; ++k)
        writeDicom(folder / ("s" + std::to_string(k) + ".dcm"), sliceOf(k).set(0x00200032, position(0, 0, k)));
    int asked = 0;
    felnAcquisitionParameters parameters;
    parameters.path = folder.string();
    parameters.cancelled = [&] { return ++asked > 3; };
    testing::internal::CaptureStdout();
    std::string error;
    try
    {
        delete felnAcquisitionFactory::createAcquisition(parameters);
    }
    catch (const std::runtime_error& thrown)
    {
        error = thrown.what();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(asked, 4);
    EXPECT_NE(error.find("The import of " + folder.string() + " was cancelled."), std::string::npos) << error;
    // Nobody cancels: the four slices.
    parameters.cancelled = [] { return false; };
    testing::internal::CaptureStdout();
    EXPECT_EQ(importVolume(folder)->getDimensions(2), 4);
    testing::internal::GetCapturedStdout();
}

// A series larger than the memory available is refused with both sizes
// before its block is taken (here four 1024 x 1024 slices, 8 MiB, on a fake
// machine of 1 MB).
TEST(DicomSeries, ASeriesLargerThanTheMemoryAvailableIsRefusedWithBothSizes)
{
    const auto folder = freshFolder("toolarge");
    DicomSlice large;
    large.columns = 1024;
    large.rows = 1024;
    large.values.assign(std::size_t(1024) * 1024, 5);
    for (int k = 0; k < 4; ++k)
        writeDicom(folder / ("s" + std::to_string(k) + ".dcm"), large.set(0x00200032, position(0, 0, k)));
    feln::memory::setAvailableBytesSource([] { return std::optional<std::uint64_t>(1'000'000); });
    testing::internal::CaptureStdout();
    const std::string error = importError(folder);
    testing::internal::GetCapturedStdout();
    feln::memory::setAvailableBytesSource({});
    EXPECT_EQ(error, "felnDicomProcessor::processDirectory -> Not enough memory for the voxels of the series: 9 MB "
                     "are needed, 1 MB are available.");
}

TEST(DicomSeries, AFileOfAnotherModalityEndsTheLoad)
{
    const auto folder = freshFolder("mixed");
    writeDicom(folder / "a.dcm", sliceOf(0).set(0x00200032, position(0, 0, 0)));
    writeDicom(folder / "b.dcm", sliceOf(0).set(0x00200032, position(0, 0, 1)).set(0x00080060, "MR")
                                     .set(0x0020000E, "9.9"));
    const std::string error = importError(folder);
    EXPECT_TRUE(error == "felnDicomProcessor::processDirectory -> A file of modality MR was found in this directory!" ||
                error == "felnDicomProcessor::processDirectory -> A file of modality CT was found in this directory!")
        << error;
}

TEST(DicomSeries, SlicesOfAnotherSizeAreRefused)
{
    const auto folder = freshFolder("sizes");
    writeDicom(folder / "a.dcm", sliceOf(0).set(0x00200032, position(0, 0, 0)));
    DicomSlice wide = sliceOf(0);
    wide.columns = 6;
    wide.rows = 2;
    wide.set(0x00200032, position(0, 0, 1));
    writeDicom(folder / "b.dcm", wide);
    const std::string error = importError(folder);
    EXPECT_NE(error.find("does not have the image size and pixel format of the first slice!"), std::string::npos)
        << error;
}

TEST(DicomSeries, EightBitSeriesIsWidenedToWordsAndShiftedLikeSixteenBits)
{
    struct Case
    {
        const char* name;
        std::string modality;
        uint16_t pixelRepresentation;
        int64_t values[2];
        const char* intercept;
        int32_t rawMinimum, rawMaximum;
        uint16_t words[2];
        int32_t centre; ///< stored centre of the file's window 10
    };
    const Case cases[] = {
        // CT voxels hold the stored values; its window comes back from units of
        // value - 20 to stored ones: 10 + 20 = 30.
        {"unsigned CT keeps its values", "CT", 0, {10, 11}, "-20", 10, 11, {10, 11}, 30},
        // MR voxels hold value + intercept: -5 - 20 and 7 - 20; words are value
        // minus the series minimum -25, and so is the centre: 10 + 25.
        {"signed MR is rescaled and shifted", "MR", 1, {-5, 7}, "-20", -25, -13, {0, 12}, 35},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto folder = freshFolder("eightbit");
        for (int k = 0; k < 2; ++k)
        {
            DicomSlice slice = sliceOf(c.values[k]);
            slice.bitsAllocated = 8;
            slice.bitsStored = 8;
            slice.pixelRepresentation = c.pixelRepresentation;
            slice.set(0x00080060, c.modality).set(0x00200032, position(0, 0, k));
            slice.set(0x00281052, c.intercept).set(0x00281053, "1").set(0x00281050, "10").set(0x00281051, "50");
            writeDicom(folder / ("s" + std::to_string(k) + ".dcm"), slice);
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto volume = importVolume(folder);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(volume->getBitsAllocated(), 16);
        ASSERT_EQ(volume->getImageBufferLength(), 48u);
        EXPECT_EQ(volume->getRawUmin(), c.rawMinimum);
        EXPECT_EQ(volume->getRawUmax(), c.rawMaximum);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 12; ++i)
                ASSERT_EQ(wordAt(*volume, 12 * k + i), c.words[k]) << "slice " << k;
        EXPECT_EQ(volume->getVOILUTWindowCenter(), (std::vector<int32_t>{c.centre, c.centre}));
    }
}

TEST(DicomSeries, PetSeriesRescalesEachSliceWithItsOwnSlope)
{
    const auto folder = freshFolder("petseries");
    const char* slopes[] = {"0.5", "2", "4"};
    for (int k = 0; k < 3; ++k)
    {
        DicomSlice slice = sliceOf(100);
        slice.pixelRepresentation = 0;
        slice.set(0x00080060, "PT").set(0x00080016, "1.2.840.10008.5.1.4.1.1.128");
        slice.set(0x00200032, position(0, 0, 3.0 * k)).set(0x00281053, slopes[k]).set(0x00281052, "0");
        writeDicom(folder / ("s" + std::to_string(k) + ".dcm"), slice);
    }
    const auto volume = importVolume(folder);
    EXPECT_EQ(volume->m_type, PET_ACQUISITION);
    const int expected[] = {50, 200, 400};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(wordAt(*volume, 12 * k), expected[k]);
    EXPECT_EQ(volume->getRawUmin(), 50);
    EXPECT_EQ(volume->getRawUmax(), 400);
    // One map for the series: its real values are whole numbers that fit,
    // kept as they are.
    EXPECT_FLOAT_EQ(volume->getRescaleSlope(), 1.0f);
    EXPECT_FLOAT_EQ(volume->getRescaleIntercept(), 0.0f);
}

TEST(DicomSeries, MultiFrameFileIsOneVolumeOfItsFrames)
{
    DicomSlice slice;
    slice.frames = 3;
    slice.ramp(-5);
    const auto file = freshFolder("multiframe") / "frames.dcm";
    writeDicom(file, slice);
    const auto volume = importVolume(file);
    EXPECT_EQ(volume->getDimensions(2), 3);
    EXPECT_EQ(volume->getImageBufferLength(), 72u);
    EXPECT_EQ(volume->getRawUmin(), -5);
    for (int i = 0; i < 36; ++i)
        ASSERT_EQ(wordAt(*volume, i), i) << i;
}
