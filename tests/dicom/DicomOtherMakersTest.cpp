// Files of other makers packaged in Debian (python3-pydicom's test files),
// compared with pydicom as the independent reader.

#include "DicomTestSupport.h"

#include <array>
#include <map>
#include <vector>
#include <QProcess>
#include <QStringList>

#include <sstream>

using namespace feln_test;

namespace
{
const std::filesystem::path kPydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";

struct Reference
{
    int rows = 0, columns = 0;
    long minimum = 0, maximum = 0;
    long long sum = 0;
    /// Sum of value x (flat index mod 997): catches voxels out of place.
    long long weightedSum = 0;
    std::array<double, 3> position{};
    std::array<double, 2> pixelSpacing{};
};

// pydicom decodes each file in one run of a fixed script; the file names are its
// arguments (an argument list, no shell). Files it cannot decode here are left
// out of the result.
std::map<std::string, Reference> referencesOf(const std::vector<std::string>& names)
{
    const QString script = "import sys, pydicom, numpy\n"
                           "for n in sys.argv[1:]:\n"
                           "  try:\n"
                           "    d = pydicom.dcmread(n); a = d.pixel_array.astype('int64').ravel()\n"
                           "    w = int((a * (numpy.arange(a.size) % 997)).sum())\n"
                           "    p = [float(v) for v in d.ImagePositionPatient]; s = [float(v) for v in d.PixelSpacing]\n"
                           "    print(n, d.Rows, d.Columns, a.min(), a.max(), a.sum(), w, *p, *s)\n"
                           "  except Exception:\n"
                           "    pass\n";
    QStringList arguments{"-c", script};
    for (const std::string& name : names)
        arguments << QString::fromStdString((kPydicomFiles / name).string());
    std::map<std::string, Reference> references;
    QProcess python;
    python.setProcessChannelMode(QProcess::SeparateChannels);
    python.setStandardErrorFile(QProcess::nullDevice());
    python.start("/usr/bin/python3", arguments);
    if (!python.waitForFinished(120000))
        return references;
    std::istringstream lines(python.readAllStandardOutput().toStdString());
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream values(line);
        std::string path;
        Reference r;
        values >> path >> r.rows >> r.columns >> r.minimum >> r.maximum >> r.sum >> r.weightedSum >> r.position[0] >>
            r.position[1] >> r.position[2] >> r.pixelSpacing[0] >> r.pixelSpacing[1];
        if (values)
            references[std::filesystem::path(path).filename().string()] = r;
    }
    return references;
}
} // namespace

// CT_small: signed CT, 128 x 128, intercept -1024 (kept, not applied). MR_small:
// signed MR, 64 x 64, in several transfer syntaxes; the lossless JPEG-LS and
// JPEG 2000 copies, which pydicom cannot decode on this machine, are compared
// with pydicom's decoding of the uncompressed original.
TEST(DicomOtherMakers, PydicomFilesAgreeWithPydicom)
{
    const std::pair<const char*, const char*> files[] = {
        {"CT_small.dcm", "CT_small.dcm"},
        {"MR_small.dcm", "MR_small.dcm"},
        {"MR_small_implicit.dcm", "MR_small_implicit.dcm"},
        {"MR_small_bigendian.dcm", "MR_small_bigendian.dcm"},
        {"MR_small_expb.dcm", "MR_small_expb.dcm"},
        {"MR_small_RLE.dcm", "MR_small_RLE.dcm"},
        {"MR_small_jpeg_ls_lossless.dcm", "MR_small.dcm"},
        {"MR_small_jp2klossless.dcm", "MR_small.dcm"},
    };
    if (!std::filesystem::exists(kPydicomFiles / "CT_small.dcm"))
        GTEST_SKIP() << "python3-pydicom's test files are not installed";
    std::vector<std::string> names;
    for (const auto& [file, reference] : files)
        names.push_back(reference);
    const auto references = referencesOf(names);
    if (references.empty())
        GTEST_SKIP() << "pydicom does not run here";
    int compared = 0;
    for (const auto& [name, referenceName] : files)
    {
        SCOPED_TRACE(name);
        const auto found = references.find(referenceName);
        if (found == references.end())
        {
            ADD_FAILURE() << "pydicom did not decode " << referenceName;
            continue;
        }
        const Reference& reference = found->second;
        std::string error;
        const auto volume = importQuietly(kPydicomFiles / name, error);
        ASSERT_TRUE(volume) << error;
        EXPECT_EQ(volume->getDimensions(0), reference.columns);
        EXPECT_EQ(volume->getDimensions(1), reference.rows);
        EXPECT_EQ(volume->getDimensions(2), 1);
        // Slope 1 and intercept 0 (MR) or not applied (CT): the raw range is the stored range.
        EXPECT_EQ(volume->getRawUmin(), reference.minimum);
        EXPECT_EQ(volume->getRawUmax(), reference.maximum);
        const long long shift = reference.minimum < 0 ? reference.minimum : 0;
        long long sum = 0;
        long long weightedSum = 0;
        const std::size_t voxels = volume->getImageBufferLength() / 2;
        ASSERT_EQ(voxels, std::size_t(reference.rows) * reference.columns);
        for (std::size_t i = 0; i < voxels; ++i)
        {
            const long long value = wordAt(*volume, i) + shift;
            sum += value;
            weightedSum += value * (long long)(i % 997);
        }
        EXPECT_EQ(sum, reference.sum);
        EXPECT_EQ(weightedSum, reference.weightedSum);
        // Axial files already in LPS order: the geometry is the file's.
        for (uint16_t i = 0; i < 3; ++i)
            EXPECT_NEAR(volume->getOrigin(i), reference.position[i], 1e-4);
        EXPECT_NEAR(volume->getPixelSpacing(0), reference.pixelSpacing[1], 1e-6);
        EXPECT_NEAR(volume->getPixelSpacing(1), reference.pixelSpacing[0], 1e-6);
        ++compared;
    }
    EXPECT_EQ(compared, 8);
}

// rtdose_1frame makes gdcm::ImageReader abort the process (inconsistent multi-frame
// attributes); in a folder it must be skipped and the CT beside it loaded.
TEST(DicomOtherMakers, FileThatAbortsGdcmIsSkippedInAFolder)
{
    const auto dose = kPydicomFiles / "rtdose_1frame.dcm";
    const auto ct = kPydicomFiles / "CT_small.dcm";
    if (!std::filesystem::exists(dose) || !std::filesystem::exists(ct))
        GTEST_SKIP() << "python3-pydicom's test files are not installed";
    const auto folder = freshFolder("otherstrays");
    std::filesystem::copy_file(dose, folder / "a_dose.dcm");
    std::filesystem::copy_file(ct, folder / "b_ct.dcm");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const auto volume = importVolume(folder);
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(volume->m_type, CT_ACQUISITION);
    EXPECT_EQ(volume->getDimensions(0), 128);
    EXPECT_NE(errors.find("a_dose.dcm: a Frame Increment Pointer without Number of Frames"), std::string::npos)
        << errors;
    EXPECT_NE(importError(dose).find("felnDicomReader::importDicomImage -> Failed to read: " + dose.string()),
              std::string::npos);
}

// pydicom's CT2 (axial slices at z = -99.48, 103.02, 104.27 and 105.52 mm, as
// pydicom reads them) opens with the spacing most of its gaps share and a
// notice naming the gaps; MR700 (7 radial slices, each turned about the
// column axis, no two parallel) is refused, naming its first two files.
TEST(DicomOtherMakers, PydicomSeriesThatAreNotEvenlySpacedOrNotParallel)
{
    const auto folder = kPydicomFiles / "dicomdirtests";
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "python3-pydicom's test files are not installed";
    // Read from copies: a folder import reads every file below the folder,
    // and anything may write into a folder installed for everyone.
    const auto ctFolder = copiedFolder(folder / "77654033" / "CT2", "pydicom_ct2");
    const auto mrFolder = copiedFolder(folder / "98892003" / "MR700", "pydicom_mr700");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto ct = importVolume(ctFolder);
    const std::string mr = importError(mrFolder);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();

    ASSERT_TRUE(ct);
    EXPECT_EQ(ct->getDimensions(2), 4);
    EXPECT_NEAR(ct->getPixelSpacing(2), 1.25, 1e-4);
    EXPECT_NEAR(ct->getOrigin(2), -99.48, 1e-4);
    ASSERT_EQ(ct->getLoadNotices().size(), 1u);
    EXPECT_EQ(ct->getLoadNotices()[0],
              "The 4 slices are not evenly spaced: the gaps between them are 202.5 mm (between slices 1 and 2), "
              "1.25 mm (2 gaps, the first between slices 2 and 3). The volume is built with 1.25 mm between all "
              "slices (the median gap), so lengths across the other gaps are wrong.");

    EXPECT_EQ(mr, "felnDicomProcessor::processDirectory -> The slices of the series are not parallel: 4528 is tilted "
                  "32.7 degrees from 4467. Only a stack of parallel slices can be read as one volume.");
}
