// Damaged DICOM files found by fuzzing the import (kept in
// tests/fuzz-regressions, where the fuzz run replays them too): each is refused
// with its reason before GDCM could end the process or allocate what the file
// cannot justify, alone and inside a folder whose other files still load.

#include "DicomFixture.h"

#include "acquisitions/dicom/felnAcquisitionFactory.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/preprocessing/GDCMFunctions.h"

#include <gtest/gtest.h>

#include <gdcmReader.h>
#include <gdcmScanner.h>
#include <gdcmWriter.h>

#include <malloc.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{

const std::filesystem::path kRegressions = std::filesystem::path(FELN_FUZZ_REGRESSIONS) / "feln_fuzz_dicom_file";

/// The reason each kept file must be refused for; files added later need
/// only be refused.
const std::map<std::string, std::string> kReasons = {
    {"huge-element-length.dcm", "(the element (0020,000D) has no valid value representation"},
    {"meta-explicit-element.dcm", "(the file meta element (0002,0003) claims 16384 bytes"},
    {"meta-truncated.dcm", "(the element (0028,0008) claims 1024 bytes"},
    {"enhanced-without-orientation.dcm", "no valid Image Orientation (Patient)"},
    {"no-bits-allocated.dcm", "(no Bits Allocated)"},
    {"planar-configuration-as-text.dcm", "(the element (0028,0006) has the value representation CS"},
    {"jpeg-precision-7.dcm", "(GDCM's decoder crashes on its compressed Pixel Data (signal"},
    {"jpeg-precision-17.dcm", "(GDCM's decoder crashes on its compressed Pixel Data (signal"},
    {"elements-out-of-order.dcm", "the elements are not in ascending order"},
    {"rle-division-by-zero.dcm", "(GDCM's decoder crashes on its compressed Pixel Data (signal 8)"},
    {"rle-read-past-its-segment.dcm", "(GDCM's decoder crashes on its compressed Pixel Data (signal 11)"},
    {"pixel-data-without-bits-allocated.dcm", "(no Bits Allocated)"},
    {"file-meta-group-only.dcm", "(the file holds its file meta information and no data set)"},
    {"jpeg2000-header-leaks.dcm", "(GDCM's decoder cannot decode its compressed Pixel Data)"},
    {"palette-colour-cut-short-without-its-tables.dcm", "(a palette colour image without its palette)"},
    {"enhanced-class-only-in-the-meta-group-without-orientation.dcm", "no valid Image Orientation (Patient)"},
    // GDCM reads the functional groups' orientation up to the letter and leaves
    // the rest of its six numbers as the stack held them.
    {"enhanced-orientation-with-a-letter.dcm", "no valid Image Orientation (Patient)"},
    {"jpeg-lossless-decoder-never-ends.dcm",
     "(GDCM's decoder does not finish decoding its compressed Pixel Data (stopped after 2 s))"},
    {"unknown-sop-class-with-a-text-report-in-the-meta-group.dcm",
     "(an unknown SOP class, its file meta group naming one without an image (1.2.840.10008.5.1.4.1.1.88.11))"},
    {"rows-and-columns-claim-2-5-gb-over-24-bytes.dcm", "(its Pixel Data hold 24 bytes, its image needs 2484942360)"},
    {"fragments-delimiter-claims-1-4-gb.dcm",
     "(the delimiter of the encapsulated Pixel Data has the length 1426063360, not 0 (byte 1098))"},
};

/// Kept files that load: damaged streams GDCM still decodes.
const std::set<std::string> kLoading = {"jpeg-lossless-decoder-leaks.dcm"};

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::unique_ptr<felnAcquisitionAbstract> import(const std::filesystem::path& path)
{
    felnAcquisitionParameters parameters;
    parameters.path = path.string();
    return std::unique_ptr<felnAcquisitionAbstract>(felnAcquisitionFactory::createAcquisition(parameters));
}

std::string quietImportError(const std::filesystem::path& path)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::string error = "(loaded)";
    try
    {
        import(path);
    }
    catch (const std::runtime_error& exception)
    {
        error = exception.what();
    }
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    return error;
}

feln_test::DicomSlice goodSlice()
{
    feln_test::DicomSlice slice;
    slice.ramp(-50, 10);
    return slice;
}

TEST(MalformedDicom, EachKeptFileIsRefusedWithItsReasonAndTakesNoMemory)
{
    ASSERT_TRUE(std::filesystem::is_directory(kRegressions)) << kRegressions;
    const auto folder = feln_test::freshFolder("malformed_single");
    const auto good = folder / "good.dcm";
    feln_test::writeDicom(good, goodSlice());
    // One sound import first, so that what GDCM sets up once is counted before.
    EXPECT_EQ(quietImportError(good), "(loaded)");
    const long before = peakResidentKiB();
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kRegressions))
    {
        const std::string name = entry.path().filename().string();
        if (kLoading.count(name) != 0)
            continue;
        const std::string error = quietImportError(entry.path());
        EXPECT_EQ(error.rfind("felnDicomReader::importDicomImage -> Failed to read: " + entry.path().string(), 0), 0u)
            << name << ": " << error;
        if (const auto reason = kReasons.find(name); reason != kReasons.end())
        {
            EXPECT_NE(error.find(reason->second), std::string::npos) << name << ": " << error;
            ++seen;
        }
        // The process goes on: a sound file still loads after each refusal.
        EXPECT_EQ(quietImportError(good), "(loaded)") << "after " << name;
    }
    EXPECT_EQ(seen, kReasons.size());
    // Before the checks, one of them made GDCM allocate and zero 4 GiB.
    EXPECT_LT(peakResidentKiB() - before, 64 * 1024) << "peak resident memory grew";
    std::filesystem::remove_all(folder);
}

// GDCM's 16-bit lossless JPEG decoder keeps its memory pools (about 0.7 MiB)
// on this damaged stream, which it still decodes. Compressed Pixel Data are
// decoded by the decoder program and handed back, so opening the file again and
// again leaves this process's heap as it was.
TEST(MalformedDicom, AFileWhoseDecoderLeaksLoadsAndLeavesTheHeapAsItWas)
{
    const auto path = kRegressions / "jpeg-lossless-decoder-leaks.dcm";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto first = import(path);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    const auto* volume = dynamic_cast<const felnAcquisition*>(first.get());
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->getDimensions(0), 16);
    EXPECT_EQ(volume->getDimensions(1), 16);
    EXPECT_EQ(volume->getImageBufferLength(), 16u * 16u * 2u);
    first.reset();

    // Heap in use: small blocks and the large ones malloc maps on its own.
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const std::size_t before = inUse();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(quietImportError(path), "(loaded)") << "open " << i;
    const std::size_t after = inUse();
    // Decoded here, the 20 opens would keep about 14 MiB.
    EXPECT_LT(after > before ? after - before : 0, std::size_t(1) << 20) << "bytes in use grew";
}

TEST(MalformedDicom, AFolderSkipsTheDamagedFilesAndLoadsItsSeries)
{
    const auto folder = feln_test::freshFolder("malformed_folder");
    std::vector<std::string> files;
    for (int k = 0; k < 2; ++k)
    {
        feln_test::DicomSlice slice = goodSlice();
        slice.set(0x00200032, "0\\0\\" + std::to_string(3 * k)).set(0x00200013, std::to_string(k + 1));
        files.push_back((folder / ("slice" + std::to_string(k) + ".dcm")).string());
        feln_test::writeDicom(files.back(), slice);
    }
    for (const auto& entry : std::filesystem::directory_iterator(kRegressions))
    {
        if (kLoading.count(entry.path().filename().string()) != 0)
            continue;
        files.push_back((folder / ("bad-" + entry.path().filename().string())).string());
        std::filesystem::copy_file(entry.path(), files.back());
    }
    // The folder dialog lists only what GDCM's scanner may read.
    ::testing::internal::CaptureStderr();
    const std::vector<std::string> listed = GDCMFunctions::structurallySoundFiles(files);
    const std::string skipped = ::testing::internal::GetCapturedStderr();
    // Files marked as DICOM are named with the reason; others pass silently,
    // as GDCM's scanner passes them over.
    EXPECT_NE(skipped.find("bad-meta-truncated.dcm: the element (0028,0008) claims 1024 bytes"), std::string::npos)
        << skipped;
    EXPECT_EQ(skipped.find("bad-huge-element-length.dcm"), std::string::npos) << skipped;
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[0], files[0]);
    EXPECT_EQ(listed[1], files[1]);
    for (const std::string& file : listed)
        for (const char* damaged : {"huge-element-length", "meta-explicit-element", "meta-truncated",
                                    "elements-out-of-order", "planar-configuration-as-text"})
            EXPECT_EQ(file.find(damaged), std::string::npos) << file;
    gdcm::Scanner scanner;
    GDCMFunctions::addingTagsFromVector(GDCMFunctions::seriesListingTags(), scanner);
    EXPECT_TRUE(scanner.Scan(listed));

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::unique_ptr<felnAcquisitionAbstract> acquisition;
    EXPECT_NO_THROW(acquisition = import(folder));
    ::testing::internal::GetCapturedStdout();
    const std::string lines = ::testing::internal::GetCapturedStderr();
    const auto* series = dynamic_cast<const felnAcquisition*>(acquisition.get());
    ASSERT_TRUE(series);
    EXPECT_EQ(series->getDimensions(2), 2);
    EXPECT_NE(lines.find("bad-meta-truncated.dcm: the element (0028,0008) claims 1024 bytes"), std::string::npos)
        << lines;
    std::filesystem::remove_all(folder);
}

/// The files of a folder input found by fuzzing: its parts, cut where the
/// fuzz target cuts them, written as IM1, IM2, ... into `folder`.
std::vector<std::string> writeFolderInput(const std::filesystem::path& input, const std::filesystem::path& folder)
{
    std::ifstream in(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string separator = "\n--FELN-PART--\n";
    std::vector<std::string> files;
    std::size_t start = 0;
    while (files.size() < 3)
    {
        const std::size_t found = files.size() == 2 ? std::string::npos : bytes.find(separator, start);
        const std::string part = bytes.substr(start, found == std::string::npos ? std::string::npos : found - start);
        files.push_back((folder / ("IM" + std::to_string(files.size() + 1))).string());
        std::ofstream(files.back(), std::ios::binary).write(part.data(), std::streamsize(part.size()));
        if (found == std::string::npos)
            break;
        start = found + separator.size();
    }
    return files;
}

/// Each kept folder input: the file the dialog's listing must name with its
/// reason (every file of these folders is damaged; those of kFolderListed pass
/// the listing's structure check and are refused by the import).
const std::map<std::string, std::size_t> kFolderListed = {{"first-file-palette-colour-without-its-tables", 1},
                                                          {"second-file-rows-and-columns-claim-2-5-gb", 1}};
const std::map<std::string, std::string> kFolderReasons = {
    {"samples-per-pixel-after-a-later-tag",
     "IM1: the element (0020,000D) stands after (FFE7,9078): the elements are not in ascending order"},
    {"second-file-damaged", "IM2: the file meta group length says the group ends at byte 350"},
    {"second-file-ends-after-its-file-meta-group", "IM2: the file holds its file meta information and no data set"},
};

/// A palette colour slice of 8-bit indices whose three tables map 4 entries
/// from 0 to 16-bit colours, edited by `damage` before it is written.
void writePaletteSlice(const std::filesystem::path& file, const std::function<void(gdcm::DataSet&)>& damage)
{
    feln_test::DicomSlice slice;
    slice.bitsAllocated = slice.bitsStored = 8;
    slice.pixelRepresentation = 0;
    slice.set(0x00280004, "PALETTE COLOR").ramp(0, 1);
    for (int64_t& value : slice.values)
        value %= 4;
    feln_test::writeDicom(file, slice);
    gdcm::Reader reader;
    reader.SetFileName(file.string().c_str());
    ASSERT_TRUE(reader.Read()) << file;
    gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
    const auto put = [&dataSet](uint16_t element, gdcm::VR vr, const std::vector<uint16_t>& words) {
        gdcm::DataElement value(gdcm::Tag(0x0028, element));
        value.SetVR(vr);
        std::string bytes;
        for (const uint16_t word : words)
            bytes += {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
        value.SetByteValue(bytes.data(), static_cast<uint32_t>(bytes.size()));
        dataSet.Replace(value);
    };
    for (uint16_t colour = 0; colour < 3; ++colour)
    {
        put(0x1101 + colour, gdcm::VR::US, {4, 0, 16});
        put(0x1201 + colour, gdcm::VR::OW, {0, 0x5555, 0xAAAA, 0xFFFF});
    }
    damage(dataSet);
    gdcm::Writer writer;
    writer.SetFile(reader.GetFile());
    writer.SetFileName(file.string().c_str());
    ASSERT_TRUE(writer.Write()) << file;
}

// GDCM's reading of a palette asserts when its tables do not match their
// descriptors: such images are read by the decoder program before this process
// reads them, and refused with the way that read ended.
TEST(MalformedDicom, PaletteColourImagesAreReadByTheDecoderProgramFirst)
{
    const auto folder = feln_test::freshFolder("malformed_palettes");
    const auto without = [](uint16_t element) {
        return [element](gdcm::DataSet& dataSet) { dataSet.Remove(gdcm::Tag(0x0028, element)); };
    };
    const auto words = [](uint16_t element, gdcm::VR vr, std::vector<uint16_t> values) {
        return [=](gdcm::DataSet& dataSet) {
            gdcm::DataElement value(gdcm::Tag(0x0028, element));
            value.SetVR(vr);
            value.SetByteValue(reinterpret_cast<const char*>(values.data()), uint32_t(2 * values.size()));
            dataSet.Replace(value);
        };
    };
    const auto photometric = [](std::string text) {
        return [text](gdcm::DataSet& dataSet) {
            gdcm::DataElement value(gdcm::Tag(0x0028, 0x0004));
            value.SetVR(gdcm::VR::CS);
            value.SetByteValue(text.data(), uint32_t(text.size()));
            dataSet.Replace(value);
            for (uint16_t element : {0x1101, 0x1102, 0x1103})
                dataSet.Remove(gdcm::Tag(0x0028, element));
        };
    };
    const std::string crash = "(GDCM's decoder crashes on its Pixel Data (signal 6))";
    const struct
    {
        const char* name;
        std::function<void(gdcm::DataSet&)> damage;
        std::string expected;
    } cases[] = {
        {"sound", [](gdcm::DataSet&) {}, "(loaded)"},
        {"no blue table", without(0x1203), crash},
        {"red table longer than its descriptor", words(0x1201, gdcm::VR::OW, {0, 1, 2, 3, 4, 5}), crash},
        {"first mapped value 1", words(0x1102, gdcm::VR::US, {4, 1, 16}), crash},
        {"cut short, no descriptors", photometric(std::string("PALETTE CO\0\0", 12)),
         "(a palette colour image without its palette)"},
    };
    for (const auto& test : cases)
    {
        const auto file = folder / (std::string(test.name) + ".dcm");
        writePaletteSlice(file, test.damage);
        const std::string error = quietImportError(file);
        if (test.expected == "(loaded)")
            EXPECT_EQ(error, test.expected) << test.name;
        else
            EXPECT_NE(error.find(test.expected), std::string::npos) << test.name << ": " << error;
    }
    std::filesystem::remove_all(folder);
}

TEST(MalformedDicom, EachKeptFolderIsRefusedWithItsReasonsAndTheProcessGoesOn)
{
    const auto kept = std::filesystem::path(FELN_FUZZ_REGRESSIONS) / "feln_fuzz_dicom_folder";
    ASSERT_TRUE(std::filesystem::is_directory(kept)) << kept;
    const auto scratch = feln_test::freshFolder("malformed_kept_folders");
    const auto good = scratch / "good.dcm";
    feln_test::writeDicom(good, goodSlice());
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kept))
    {
        const std::string name = entry.path().filename().string();
        const auto folder = scratch / name;
        std::filesystem::create_directory(folder);
        const std::vector<std::string> files = writeFolderInput(entry.path(), folder);
        // Listed as the folder dialog lists a folder: the damaged files are
        // kept from GDCM's scanner, which asserted on them.
        ::testing::internal::CaptureStderr();
        const std::vector<std::string> listed = GDCMFunctions::structurallySoundFiles(files);
        const std::string skipped = ::testing::internal::GetCapturedStderr();
        const auto sound = kFolderListed.find(name);
        EXPECT_EQ(listed.size(), sound == kFolderListed.end() ? 0 : sound->second) << name;
        gdcm::Scanner scanner;
        GDCMFunctions::addingTagsFromVector(GDCMFunctions::seriesListingTags(), scanner);
        EXPECT_TRUE(scanner.Scan(listed)) << name;
        if (const auto reason = kFolderReasons.find(name); reason != kFolderReasons.end())
        {
            EXPECT_NE(skipped.find((folder / reason->second).string()), std::string::npos) << name << ": " << skipped;
            ++seen;
        }
        // Imported: refused with a message naming the folder.
        EXPECT_EQ(quietImportError(folder), "felnDicomReader::importDicomImage -> No readable DICOM image was found in " +
                                           folder.string() + "!")
            << name;
        EXPECT_EQ(quietImportError(good), "(loaded)") << "after " << name;
    }
    EXPECT_EQ(seen, kFolderReasons.size());
    std::filesystem::remove_all(scratch);
}

} // namespace
