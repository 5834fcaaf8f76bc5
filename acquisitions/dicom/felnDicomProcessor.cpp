/*
 * Reads one DICOM file, or one series of a folder, into an acquisition: voxels, pixel format,
 * rescale, windows and the geometry that places them in patient space. For a folder, the headers
 * are summarized first, one series is chosen and ordered by planStack, the first readable slice
 * sets the attributes of the volume, and the later slices are checked against it and copied behind
 * it into one buffer. The file being read lives in m_readerObjs, so createGDCMDicomReader has to
 * succeed before the attribute getters run. Files left out of a folder collect in m_skippedFiles
 * and end up in a load notice. In-plane shifts of a tilted series wait in m_sliceOffsets until
 * placeSlicesInPlane resamples the volume.
 */
#include "acquisitions/dicom/felnDicomProcessor.h"

#include "acquisitions/dicom/felnDicomDecoder.h"
#include "acquisitions/dicom/felnDicomListing.h"
#include "acquisitions/dicom/felnDicomPreflight.h"
#include "acquisitions/dicom/felnDicomStacking.h"
#include "acquisitions/dicom/felnDicomTags.h"
#include "acquisitions/dicom/felnDicomStructure.h"
#include "acquisitions/dicom/felnDicomValues.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "utilities/Diagnostics.h"
#include "utilities/MemoryAvailable.h"

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmMediaStorage.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmPixelFormat.h>
#include <gdcmReader.h>
#include <gdcmSystem.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

namespace
{
using felnDicomValues::decimal;
using felnDicomValues::decimalList;
using felnDicomValues::text;
using felnDicomValues::truncateToInt32;
using namespace felnDicomTags;
using namespace felnDicomStacking;
using namespace felnDicomPreflight;

// Large voxel buffers are filled once: ask for transparent huge pages so the
// first touch does not run at the speed of 4 KiB page faults.
std::unique_ptr<unsigned char[]> allocateVoxels(std::size_t bytes)
{
    // 2 MiB. The rounding masks below work only because this is a power of two.
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    // A series larger than the memory left would be granted and end the
    // process once filled: compared first (a slice is too small to matter).
    if (bytes >= 4 * kHugePage)
        if (const std::string refusal = feln::memory::shortage(bytes, "the voxels of the series"); !refusal.empty())
            throw feln::Failure("felnDicomProcessor::processDirectory", refusal);
    // new without parentheses leaves the bytes uninitialized, so callers must write a byte before
    // they read it. Zeroing here would touch every page before madvise had a chance to act.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes]);
    if (bytes >= 4 * kHugePage)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(buffer.get());
        // The start is rounded up and the end down, so the advice covers whole huge pages inside
        // the buffer and no neighbouring memory. A buffer of 9 MiB at address 5 MiB gives the
        // range 6 to 14 MiB. The result of madvise is ignored because it is a hint: without it the
        // buffer works the same, only slower to fill.
        const std::uintptr_t begin = (address + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t end = (address + bytes) & ~(kHugePage - 1);
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    return buffer;
}


/// The load notice that names the files of a folder left out (the first
/// ten of them; all are on standard error).
std::string skippedFilesNotice(const std::vector<std::pair<std::string, std::string>>& skipped)
{
    constexpr std::size_t kNamed = 10;
    std::string text = skipped.size() == 1 ? std::string("1 file of the folder was skipped and is not in the volume:")
                                           : std::to_string(skipped.size()) +
                                                 " files of the folder were skipped and are not in the volume:";
    for (std::size_t i = 0; i < skipped.size() && i < kNamed; ++i)
    {
        std::string problem = skipped[i].second;
        // The problem is put in parentheses, so its closing full stops and exclamation marks go:
        // "cut short." becomes "(cut short)".
        while (!problem.empty() && (problem.back() == '.' || problem.back() == '!'))
            problem.pop_back();
        text += "\n" + skipped[i].first + " (" + problem + ")";
    }
    // With 12 files skipped, ten are named and the last line reads "and 2 more."; with exactly ten
    // there is no such line.
    if (skipped.size() > kNamed)
        text += "\nand " + std::to_string(skipped.size() - kNamed) + " more.";
    return text;
}

} // namespace

felnDicomProcessor::ReaderObjs::~ReaderObjs() = default;

// The kind of path is settled here once, and processDicomImage and the window conversion both
// branch on it. No DICOM data are read yet.
felnDicomProcessor::felnDicomProcessor(const std::string& path)
    : m_path(path), m_isDirectory(gdcm::System::FileIsDirectory(path.c_str()))
{
}

felnDicomProcessor::~felnDicomProcessor()
{
    // The qualified call names this class's clean() without virtual dispatch; in a destructor the
    // derived parts are already gone.
    felnDicomProcessor::clean();
}

// Returns the text of the problem, empty when none was found. Compressed Pixel Data are decoded
// once by the decoder program for this check, but with no output pointers given the decoded bytes
// are not handed back.
std::string felnDicomProcessor::findProblemBeforeImageRead(const std::string& path, bool requireImage)
{
    return summarizeFile(path, requireImage, true).problem;
}

// Differs from findProblemBeforeImageRead in the last argument alone, which asks summarizeFile to
// probe native Pixel Data too.
std::string felnDicomProcessor::findProblemBeforeGdcmDecodes(const std::string& path, bool requireImage)
{
    return summarizeFile(path, requireImage, true, nullptr, nullptr, true).problem;
}

// The cheapest of the three checks: the decoder probe stays off, so compressed Pixel Data are not
// decoded. A file that passes may still fail in createGDCMDicomReader, which asks for the probe.
std::string felnDicomProcessor::findProblemBeforeHeaderRead(const std::string& path, bool requireImage)
{
    return summarizeFile(path, requireImage).problem;
}

// Loads one file into m_readerObjs, or throws and leaves it null. The preflight must come before
// Read(), since some of the files it refuses would end the process inside GDCM instead of
// returning an error.
void felnDicomProcessor::createGDCMDicomReader(const std::string& path)
{
    // The previous file is released before the next is loaded, so two files are not held at once,
    // and after a failure no getter can read the attributes of the file before.
    m_readerObjs.reset();
    auto objects = std::make_unique<ReaderObjs>();
    // Compressed Pixel Data come decoded from the decoder program.
    const std::string problem =
        summarizeFile(path, false, true, &objects->decodedPixels, &objects->decodedByProbe).problem;
    if (!problem.empty())
        throw feln::Failure("felnDicomProcessor::createGDCMDicomReader",
                            "Failed to read: " + path + " (" + problem + ")");
    auto reader = std::make_unique<gdcm::ImageReader>();
    reader->SetFileName(path.c_str());
    if (!reader->Read())
        throw feln::Failure("felnDicomProcessor::createGDCMDicomReader", "Failed to read: " + path);
    // These pointers are borrowed from the reader. Moving the unique_ptr below does not move the
    // reader itself, so they stay valid until m_readerObjs is reset, and no reference taken
    // through them may outlive that.
    objects->file = &reader->GetFile();
    objects->dataSet = &objects->file->GetDataSet();
    objects->image = &reader->GetImage();
    objects->path = path;
    objects->reader = std::move(reader);
    m_readerObjs = std::move(objects);
}

void felnDicomProcessor::clean()
{
    m_readerObjs.reset();
}

// Two outcomes are kept apart: an undefined storage class throws, while a known class that holds
// no image returns false and leaves the reaction to the caller.
bool felnDicomProcessor::validateMediaStorageIsImage(gdcm::ImageReader* reader)
{
    gdcm::MediaStorage mediaStorage;
    mediaStorage.SetFromFile(reader->GetFile());
    if (mediaStorage.IsUndefined())
        throw feln::Failure("felnDicomProcessor::validateMediaStorageIsImage", "Unknown MediaStorage!");
    return gdcm::MediaStorage::IsImage(mediaStorage);
}

// Works out the sort keys of both data sets at each call and leaves the order to sliceGoesBefore,
// the rule of the stacking code.
bool felnDicomProcessor::sortFunc(const gdcm::DataSet& a, const gdcm::DataSet& b)
{
    return sliceGoesBefore(sortKeysOf(a), sortKeysOf(b));
}

// Returns a new buffer that starts with the first bytesToKeep bytes of the old one; what follows
// them is uninitialized. On success the old buffer is freed and the new one belongs to the caller.
// For a scalar type other than 8 or 16 bits, null is returned and the old buffer remains the
// caller's, as it does when the allocation throws. m_stype must have been set by getPixelFormat
// before.
unsigned char* felnDicomProcessor::reallocMem(unsigned char* buffer, uint32_t bytesToKeep, uint32_t newSize)
{
    uint32_t size = 0;
    switch (m_stype)
    {
    case gdcm::PixelFormat::UINT8:
    case gdcm::PixelFormat::INT8:
        size = newSize;
        break;
    case gdcm::PixelFormat::UINT16:
    case gdcm::PixelFormat::INT16:
        // 16-bit voxels take two bytes, so an odd size is rounded down: 1001 becomes 1000.
        size = newSize & ~uint32_t(1);
        break;
    default:
        return nullptr;
    }
    std::unique_ptr<unsigned char[]> grown = allocateVoxels(size);
    // The old buffer is taken over once the new one exists, and goes after the copy.
    const std::unique_ptr<unsigned char[]> old(buffer);
    // A null buffer is allowed and makes this a plain allocation. The smaller of the two sizes is
    // copied, so shrinking does not write past the new end.
    if (old)
        std::memcpy(grown.get(), old.get(), std::min(bytesToKeep, size));
    return grown.release();
}

// Converts the current file's Pixel Data and copies them to memory the caller owns. False means
// that the conversion failed or that the result exceeds the capacity; nothing is copied then, and
// *length helps the caller tell the two cases apart. A result shorter than the capacity counts as
// success, so a caller that needs an exact size must compare *length itself.
bool felnDicomProcessor::processPixelDataInto(unsigned char* destination, uint32_t capacity, uint32_t* length)
{
    unsigned char* data = nullptr;
    *length = 0;
    const bool converted = processPixelData(&data, length);
    // The buffer handed out is this function's to release.
    const std::unique_ptr<unsigned char[]> owned(data);
    if (!converted)
        return false;
    const bool fits = *length <= capacity;
    if (fits)
        std::memcpy(destination, owned.get(), *length);
    return fits;
}

// Does nothing when no callback is set. processDirectory calls it once per file, outside the try
// blocks that skip unreadable files, so that a cancellation ends the import and is not taken for
// one more bad file.
void felnDicomProcessor::stopIfCancelled() const
{
    if (m_cancelled && m_cancelled())
        throw feln::Failure("felnDicomProcessor::processDirectory", "The import of " + m_path + " was cancelled.");
}

void felnDicomProcessor::skipFile(const char* operation, const std::string& path, const std::exception& error)
{
    // The line names the failure's location; the notice gives the user its words.
    const std::string problem = error.what();
    // A full stop is added only where the problem has none, so the line does not end in two.
    feln::console::err(operation, feln::arrow::kShort,
                       "Skipping " + path + ": " + problem + (problem.empty() || problem.back() != '.' ? "." : ""));
    // The list is turned into one load notice by processDicomImage, after the whole folder has
    // been handled.
    m_skippedFiles.emplace_back(path, feln::textOf(error));
}

// The variant for problems found by a check instead of thrown; here the console line and the
// notice carry the same words.
void felnDicomProcessor::skipFile(const char* operation, const std::string& path, const std::string& problem)
{
    feln::console::err(operation, feln::arrow::kShort,
                       "Skipping " + path + ": " + problem + (problem.empty() || problem.back() != '.' ? "." : ""));
    m_skippedFiles.emplace_back(path, problem);
}

// Runs the whole import for either kind of path. The acquisition of a folder is created before its
// files are read, that of a single file only after the file was read and found to hold an image.
void felnDicomProcessor::processDicomImage()
{
    if (m_isDirectory)
    {
        feln::console::outLine("The directory " + m_path + " is being processed...");
        createAcquisition();
        processDicomDirectory();
        // Added at the end because files can be skipped at any stage: while headers are
        // summarized, when the series is chosen, or when the slices are read.
        if (felnAcquisitionAbstract* acquisition = getAcquisition(); acquisition && !m_skippedFiles.empty())
            acquisition->addLoadNotice(skippedFilesNotice(m_skippedFiles));
    }
    else
    {
        feln::console::outLine("The file " + m_path + " is being processed...");
        createGDCMDicomReader(m_path);
        // Checked before createAcquisition, so a file that holds no image leaves no acquisition
        // behind from this call. The reader is released before the throw.
        if (!validateMediaStorageIsImage(m_readerObjs->reader.get()))
        {
            clean();
            throw feln::Failure("felnDicomProcessor::processDicomImage", "validateMediaStorageIsImage failed!");
        }
        createAcquisition();
        processDicomFile();
    }
    // Reached only when nothing above threw, so the flag stands for a complete import.
    m_processed = true;
}

// Needs a loaded file and returns quietly without one. The scalar type printed is m_stype, which
// holds the value of the last getPixelFormat call.
void felnDicomProcessor::printDicomInfo()
{
    if (!m_readerObjs)
        return;
    const gdcm::DataSet& dataSet = *m_readerObjs->dataSet;
    const gdcm::Image& image = *m_readerObjs->image;
    // An absent element prints no line at all, so a label never stands without its element.
    auto line = [&](const char* label, uint16_t group, uint16_t element) {
        if (const auto bytes = felnDicomValues::valueBytes(dataSet, gdcm::Tag(group, element)))
            feln::console::outLine(label + felnDicomValues::firstText(*bytes));
    };
    feln::console::outLine("************************* Dicom Info *************************");
    line("Acquisition Contrast: ", 0x0008, 0x9209);
    line("Serie Description: ", 0x0008, 0x103E);
    line("Modality Name: ", 0x0008, 0x0060);
    line("Patient Name: ", 0x0010, 0x0010);
    line("Patient Code: ", 0x0010, 0x0020);
    if (const auto location = felnDicomValues::valueBytes(dataSet, kSliceLocation); location && !location->empty())
        feln::console::outLine(
            feln::console::joined("Location :  ", static_cast<float>(felnDicomValues::textToNumber(*location))));
    feln::console::outLine(feln::console::joined("Number Of Dimensions: ", image.GetNumberOfDimensions()));
    feln::console::outLine(feln::console::joined("Pixel Representation: ",
                                                 image.GetPixelFormat().GetPixelRepresentation() != 0 ? 1 : 0));
    feln::console::outLine(
        feln::console::joined("Scalar Type: ", m_stype, ", ", image.GetPixelFormat().GetScalarTypeAsString()));
    feln::console::outLine(feln::console::joined("PhotometricInterpretation: ",
                                                 static_cast<int>(image.GetPhotometricInterpretation().GetType())));
    feln::console::outLine(std::string(62, '*'));
}

// ---------------------------------------------------------------- attributes

void felnDicomProcessor::getPixelFormat(felnImageDescription& acquisition)
{
    // GDCM's view of the format is used instead of the raw header elements, so the attributes
    // agree with the image that GDCM hands out.
    const gdcm::PixelFormat& format = m_readerObjs->image->GetPixelFormat();
    acquisition.setPixelRepresentation(format.GetPixelRepresentation() != 0 ? 1 : 0);
    acquisition.setSamplesPerPixel(format.GetSamplesPerPixel());
    acquisition.setBitsAllocated(format.GetBitsAllocated());
    acquisition.setBitsStored(format.GetBitsStored());
    acquisition.setHighBit(format.GetHighBit());
    // Kept as a member because reallocMem picks its voxel size by it; getPixelFormat therefore has
    // to run before any buffer is resized.
    m_stype = static_cast<uint32_t>(format.GetScalarType());
}

// Takes slope and intercept from the header text and falls back on GDCM's values. It must run
// before getPixelStorageValueInterpretation, which uses both to convert the windows.
void felnDicomProcessor::getRescaleSlopeIntercept(felnImageDescription& acquisition)
{
    const gdcm::DataSet& dataSet = *m_readerObjs->dataSet;
    const gdcm::Image& image = *m_readerObjs->image;
    // An element present without a value counts as absent.
    const auto slopeText = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0028, 0x1053));
    float slope = slopeText && !slopeText->empty() ? static_cast<float>(felnDicomValues::textToNumber(*slopeText))
                                                   : static_cast<float>(image.GetSlope());
    // A zero or negative slope would fold or flatten every value; fractional
    // slopes (0.5) are real scalings and are kept.
    if (!(slope > 0.0f) || !std::isfinite(slope))
        slope = 1.0f;
    // The slope is finite and above zero from here on. The negated comparison above also catches
    // NaN, for which every ordered comparison is false: "-1", "0" and NaN all become 1, while 0.5
    // passes unchanged.
    acquisition.setRescaleSlope(slope);
    const auto interceptText = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0028, 0x1052));
    acquisition.setRescaleIntercept(interceptText && !interceptText->empty()
                                        ? static_cast<float>(felnDicomValues::textToNumber(*interceptText))
                                        : static_cast<float>(image.GetIntercept()));
}

// A three-dimensional image gets its origin from GDCM; a single plane gets it from Image Position
// (Patient) in the data set. Where neither applies, or the element is absent, the origin stays at
// 0, 0, 0.
void felnDicomProcessor::getImageOrigin(felnImageDescription& acquisition)
{
    const gdcm::Image& image = *m_readerObjs->image;
    double origin[3] = {0.0, 0.0, 0.0};
    if (image.GetNumberOfDimensions() == 3)
    {
        for (int i = 0; i < 3; ++i)
            origin[i] = image.GetOrigin(i);
    }
    else if (image.GetNumberOfDimensions() == 2)
    {
        // A list with fewer than three numbers fills the leading coordinates and leaves the others
        // at 0.
        if (const auto position = decimalList(*m_readerObjs->dataSet, kImagePositionPatient))
            for (std::size_t i = 0; i < 3 && i < position->size(); ++i)
                origin[i] = (*position)[i];
    }
    for (uint16_t i = 0; i < 3; ++i)
        acquisition.setOrigin(i, origin[i]);
}

// Sets the spacing in the order x, y, z. For single-slice files the z value is provisional:
// processDirectory overwrites it from the slice positions once the stack is known.
void felnDicomProcessor::getPixelSpacing(felnImageDescription& acquisition)
{
    const gdcm::DataSet& dataSet = *m_readerObjs->dataSet;
    const gdcm::Image& image = *m_readerObjs->image;
    double spacing[3] = {image.GetSpacing(0), image.GetSpacing(1), image.GetSpacing(2)};
    if (image.GetNumberOfDimensions() != 3)
    {
        // Pixel Spacing is the row spacing (between rows, along y) followed by the
        // column spacing (between columns, along x). Without it GDCM's own
        // in-plane spacing stands (it looks at the other spacing elements).
        if (const auto pixelSpacing = decimalList(dataSet, gdcm::Tag(0x0028, 0x0030)); pixelSpacing)
        {
            // The order is swapped on purpose: "0.7\0.5" gives 0.7 for y (index 1) and 0.5 for x
            // (index 0). With a single number only y is replaced, and x keeps GDCM's value.
            spacing[1] = static_cast<float>((*pixelSpacing)[0]);
            if (pixelSpacing->size() >= 2)
                spacing[0] = static_cast<float>((*pixelSpacing)[1]);
        }
        // One plane has no distance to a neighbour, so 1 mm stands in. It also keeps the volume
        // from being flat if no better spacing is found later.
        spacing[2] = 1.0;
    }
    // After the assignment above this can hold only for three-dimensional images whose z spacing
    // GDCM gives as zero. Slice Thickness is tried first, then Spacing Between Slices; with
    // neither, the value stays as it is.
    if (std::fabs(spacing[2]) < 1e-7)
    {
        const auto thickness = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0018, 0x0050));
        const auto between = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0018, 0x0088));
        if (thickness && !thickness->empty())
            spacing[2] = felnDicomValues::textToNumber(*thickness);
        else if (between && !between->empty())
            spacing[2] = felnDicomValues::textToNumber(*between);
    }
    // The check comes before anything is written to the acquisition. Later steps divide by the
    // in-plane spacings to turn millimetres into voxels, so unusable values have to stop here.
    if (const std::string refusal = felnDicomValues::inPlaneSpacingRefusal(spacing[0], spacing[1], m_readerObjs->path);
        !refusal.empty())
        throw feln::Failure("felnDicomProcessor::getPixelSpacing", refusal);
    for (uint16_t i = 0; i < 3; ++i)
        acquisition.setPixelSpacing(i, spacing[i]);
}

// Fills the three rows of the direction matrix: row 0 is the direction of growing x, row 1 that of
// growing y, row 2 the slice normal. Image Orientation (Patient) in the data set wins over GDCM's
// cosines if it has six numbers; without either, the axes of the patient system are used.
void felnDicomProcessor::getOrientation(felnImageDescription& acquisition)
{
    const gdcm::Image& image = *m_readerObjs->image;
    double r[3];
    double c[3];
    const double* library = image.GetDirectionCosines();
    for (int i = 0; i < 3; ++i)
    {
        r[i] = library ? library[i] : (i == 0 ? 1.0 : 0.0);
        c[i] = library ? library[3 + i] : (i == 1 ? 1.0 : 0.0);
    }
    if (const auto orientation = decimalList(*m_readerObjs->dataSet, kImageOrientationPatient);
        orientation && orientation->size() >= 6)
    {
        for (int i = 0; i < 3; ++i)
        {
            r[i] = (*orientation)[i];
            c[i] = (*orientation)[3 + i];
        }
    }
    // The cross product of row and column direction. Row (1, 0, 0) and column (0, 1, 0) give (0,
    // 0, 1). It is not normalized here, so its length is 1 only for orthogonal unit vectors;
    // stackFramesAlongNormal divides by the length itself.
    const double normal[3] = {r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
    for (uint16_t i = 0; i < 3; ++i)
    {
        acquisition.setDirCos(0, i, r[i]);
        acquisition.setDirCos(1, i, c[i]);
        acquisition.setDirCos(2, i, normal[i]);
    }
}

// Collects the display windows, from the top level of the data set if both elements are there,
// else frame by frame from the functional groups. Rescale values, the raw minimum (for a single
// file) and the frame count must already be set on the acquisition.
void felnDicomProcessor::getPixelStorageValueInterpretation(felnImageDescription& acquisition)
{
    const gdcm::DataSet& dataSet = *m_readerObjs->dataSet;
    const gdcm::Image& image = *m_readerObjs->image;
    acquisition.setPhotometricInterpretation(static_cast<uint16_t>(image.GetPhotometricInterpretation().GetType()));

    // Centres are expressed in the terms of the stored voxels (value minus the
    // negative raw minimum). A series is shifted as a whole once it is read.
    const int32_t rawMinimum = m_isDirectory ? 0 : acquisition.getRawUmin();
    // Only a negative minimum shifts the windows: with a raw minimum of -1024, a stored centre of
    // 40 becomes 40 + 1024 = 1064. A minimum of 0 or more gives a shift of 0.
    const int32_t shift = rawMinimum < 0 ? rawMinimum : 0;
    // Windows are given in rescaled units (Hounsfield units for CT); voxels
    // that hold the stored values need them in stored terms.
    const bool unrescale = !voxelsHoldRescaledValues();
    // When voxels already hold rescaled values, slope 1 and intercept 0 turn the conversion below
    // into a no-op. The test for a positive slope keeps the division defined.
    const double slope = unrescale && acquisition.getRescaleSlope() > 0.0f ? acquisition.getRescaleSlope() : 1.0;
    const double intercept = unrescale ? acquisition.getRescaleIntercept() : 0.0;
    auto append = [&](const std::vector<double>& centres, const std::vector<double>& widths) {
        // Centres and widths belong together by index, so unequal lists cannot be paired. The
        // windows gathered so far are dropped as well, and false tells the frame loop to stop.
        if (centres.size() != widths.size())
        {
            acquisition.clearVOILUTWindowCenter();
            acquisition.clearVOILUTWindowWidth();
            m_fileWindows.clear();
            feln::console::outLine("The number of window centers is different from the number of window widths.");
            return false;
        }
        // Deferred windows are kept as the file gives them, in its own units and with their
        // fractions. They accumulate over calls, so those of a whole series end up in one list.
        if (defersWindows())
        {
            for (std::size_t i = 0; i < centres.size(); ++i)
                m_fileWindows.emplace_back(centres[i], widths[i]);
            return true;
        }
        std::vector<int32_t> shiftedCentres;
        std::vector<int32_t> truncatedWidths;
        for (std::size_t i = 0; i < centres.size(); ++i)
        {
            // With slope 2 and intercept -1024, a centre of 40 becomes (40 + 1024) / 2 = 532 and a
            // width of 400 becomes 200. Widths are differences, so neither intercept nor shift
            // applies to them.
            shiftedCentres.push_back(truncateToInt32((centres[i] - intercept) / slope - shift));
            truncatedWidths.push_back(truncateToInt32(widths[i] / slope));
        }
        acquisition.setVOILUTWindowCenter(shiftedCentres);
        acquisition.setVOILUTWindowWidth(truncatedWidths);
        return true;
    };

    const gdcm::Tag centreTag(0x0028, 0x1050);
    const gdcm::Tag widthTag(0x0028, 0x1051);
    const auto centres = decimalList(dataSet, centreTag);
    const auto widths = decimalList(dataSet, widthTag);
    // Top-level windows hold for the whole file, and the functional groups are then not looked at.
    // If one of the two elements is missing, the search goes on below.
    if (centres && widths)
    {
        append(*centres, *widths);
        return;
    }

    // The frame count comes from the acquisition, so its third dimension must be set before this
    // call.
    const uint16_t frames = acquisition.getDimensions(2);
    if (frames == 0)
        return;
    const auto perFrame = felnDicomValues::sequence(dataSet, gdcm::Tag(0x5200, 0x9230));
    // A file without this sequence simply has no windows; that is not an error.
    if (!perFrame)
        return;
    // Fewer items than frames would make GetItem below run past the end. Surplus items are
    // tolerated and left unread.
    if (perFrame->GetNumberOfItems() < frames)
        throw feln::Failure("felnDicomProcessor::getPixelStorageValueInterpretation",
                            "The Per-frame Functional Groups Sequence has " +
                                std::to_string(perFrame->GetNumberOfItems()) + " items for " + std::to_string(frames) +
                                " frames!");
    // A frame without its own values repeats those of the frame before it.
    std::vector<double> frameCentres;
    std::vector<double> frameWidths;
    // GDCM counts sequence items from 1, hence the loop from 1 up to and including the frame
    // count.
    for (uint16_t frame = 1; frame <= frames; ++frame)
    {
        const gdcm::DataSet& item = perFrame->GetItem(frame).GetNestedDataSet();
        const auto voi = felnDicomValues::sequence(item, gdcm::Tag(0x0028, 0x9132));
        if (voi && voi->GetNumberOfItems() >= 1)
        {
            // Centre and width are taken over separately, so a frame may bring a new centre and go
            // on using the width of an earlier frame.
            const gdcm::DataSet& voiItem = voi->GetItem(1).GetNestedDataSet();
            if (const auto values = decimalList(voiItem, centreTag))
                frameCentres = *values;
            if (const auto values = decimalList(voiItem, widthTag))
                frameWidths = *values;
        }
        // Frames ahead of the first one with values pass two empty lists, which match in length
        // and are accepted.
        if (!append(frameCentres, frameWidths))
            return;
    }
}

// Copies descriptive texts to the acquisition. An element that is absent leaves the matching field
// as it was; one that is present but empty still calls its setter.
void felnDicomProcessor::getPatientInfo(felnAcquisitionAbstract& acquisition)
{
    const gdcm::DataSet& dataSet = *m_readerObjs->dataSet;
    auto typedText = [](const gdcm::DataSet& set, const gdcm::Tag& tag) {
        const auto bytes = felnDicomValues::valueBytes(set, tag);
        return bytes ? felnDicomValues::firstText(*bytes) : std::string();
    };
    const gdcm::Tag contrastTag(0x0008, 0x9209);
    // The contrast, where found, is joined to the modality with a hyphen, such as "MR-T1". The
    // top-level element is preferred, and the private sequence is searched only if that one is
    // absent.
    if (dataSet.FindDataElement(kModality))
    {
        const std::string modality = typedText(dataSet, kModality);
        std::string description = modality;
        if (dataSet.FindDataElement(contrastTag))
            description = modality + "-" + typedText(dataSet, contrastTag);
        else if (dataSet.FindDataElement(gdcm::Tag(0x2005, 0x140F)))
        {
            // Philips keeps the contrast in a private sequence.
            const auto privateSequence = felnDicomValues::sequence(dataSet, gdcm::Tag(0x2005, 0x140F));
            if (privateSequence && privateSequence->GetNumberOfItems() >= 1)
            {
                const gdcm::DataSet& item = privateSequence->GetItem(1).GetNestedDataSet();
                if (item.FindDataElement(contrastTag))
                    description = modality + "-" + typedText(item, contrastTag);
            }
        }
        acquisition.m_modality = description;
    }
    // Taking the setter as a member pointer keeps the presence test in one place for all the texts
    // below.
    auto copyText = [&](uint16_t group, uint16_t element, void (felnAcquisitionAbstract::*setter)(const std::string&)) {
        if (dataSet.FindDataElement(gdcm::Tag(group, element)))
            (acquisition.*setter)(typedText(dataSet, gdcm::Tag(group, element)));
    };
    copyText(0x0008, 0x0080, &felnAcquisitionAbstract::setInstitutionName);
    copyText(0x0008, 0x1090, &felnAcquisitionAbstract::setManufacturesModel);
    copyText(0x0008, 0x103E, &felnAcquisitionAbstract::setSeriesDescription);
    copyText(0x0010, 0x0020, &felnAcquisitionAbstract::setPatientID);
    if (const auto birthDate = text(dataSet, gdcm::Tag(0x0010, 0x0030)); birthDate && !birthDate->empty())
    {
        const std::string& date = *birthDate;
        // substr throws std::out_of_range if it starts beyond the end, and the day is read from
        // index 6. The length is therefore checked first, to give an error that quotes the value.
        if (date.size() < 6)
            throw feln::OutOfRangeFailure("felnDicomProcessor::getPatientInfo",
                                          "Patient's Birth Date \"" + date + "\" is too short to be read as YYYYMMDD!");
        // Turns YYYYMMDD into DD/MM/YYYY. A value of exactly six characters passes the check above
        // and gives an empty day part.
        acquisition.setPatientBirthDate(date.substr(6, 2) + "/" + date.substr(4, 2) + "/" + date.substr(0, 4));
    }
    copyText(0x0008, 0x1030, &felnAcquisitionAbstract::setStudyDescription);
}

// ---------------------------------------------------------------- series

void felnDicomProcessor::processDirectory(felnAcquisition& acquisition)
{
    // Builds one volume from the folder in fixed stages: summarize headers, choose a series, plan
    // the stack, read the first slice, append the others, then settle the geometry. An unreadable
    // file is skipped, but a readable one that does not fit the first slice ends the import.
    std::vector<std::string> workFolders;
    const std::vector<std::string> names = felnDicomListing::listFolder(m_path, &workFolders);
    for (const std::string& folder : workFolders)
        feln::console::out("felnDicomProcessor::processDirectory", feln::arrow::kShort,
                           "Skipping the work folder " + folder + ": it holds copies made by the DICOM folder dialog.");
    feln::console::outLine("Sorter:");
    feln::console::outLine(feln::console::joined("number of files:", names.size()));

    std::vector<FileSummary> images;
    for (const std::string& name : names)
    {
        stopIfCancelled();
        // Only the header is judged at this stage, without the decoder probe. Files of other
        // series then cost no decoding, and a compressed stream that cannot be decoded shows up
        // later, in createGDCMDicomReader.
        FileSummary summary = summarizeFile(name, true);
        // A file without rows or columns holds no slice to place.
        if (summary.problem.empty() &&
            (!summary.rows || !summary.columns || *summary.rows == 0 || *summary.columns == 0))
            summary.problem = "its image has no Rows or no Columns";
        if (!summary.problem.empty())
        {
            skipFile("felnDicomProcessor::processDirectory", name, summary.problem);
            continue;
        }
        // A foreign modality ends the import instead of being skipped. A file that names no
        // modality passes.
        if (summary.modality && !acceptsModality(*summary.modality))
        {
            clean();
            throw feln::Failure("felnDicomProcessor::processDirectory",
                                "A file of modality " + *summary.modality + " was found in this directory!");
        }
        images.push_back(std::move(summary));
    }

    // The set removes duplicates and sorts, which makes the choice below independent of the order
    // in which the files were listed.
    std::set<std::string> seriesUIDs;
    for (const FileSummary& image : images)
        if (image.seriesUID && !image.seriesUID->empty())
            seriesUIDs.insert(*image.seriesUID);
    feln::console::outLine(feln::console::joined("There are ", seriesUIDs.size(), " different volume data"));
    if (seriesUIDs.empty())
    {
        clean();
        throw feln::Failure("felnDicomProcessor::processDirectory",
                            "No DICOM image with a Series Instance UID was found in " + m_path + "!");
    }
    // The first UID in text order, not numeric order: "1.2.10" comes before "1.2.9".
    const std::string chosen = *seriesUIDs.begin();
    feln::console::outLine("Serie: " + chosen);

    // The series is chosen first and only its files are put in slice order.
    std::vector<FileSummary> members;
    // Files of the chosen series are moved out of the list, so images must not be used for them
    // afterwards. A file of another series is not reported as skipped.
    for (FileSummary& image : images)
    {
        if (image.seriesUID && *image.seriesUID == chosen)
            members.push_back(std::move(image));
        else if (!image.seriesUID)
            skipFile("felnDicomProcessor::processDirectory", image.path, "it has no Series Instance UID");
    }
    // Files are named by their path below the folder.
    const std::filesystem::path root = std::filesystem::path(m_path).lexically_normal();
    const auto shownName = [&root](const std::string& path) {
        // For the folder /data/a, the file /data/a/s1/x.dcm is shown as "s1/x.dcm". A path that
        // would have to climb out of the folder is shown by its file name alone.
        const std::filesystem::path relative = std::filesystem::path(path).lexically_normal().lexically_relative(root);
        return relative.empty() || *relative.begin() == ".." ? std::filesystem::path(path).filename().string()
                                                              : relative.string();
    };
    StackPlan plan;
    try
    {
        // Takes the summaries by move and returns them in slice order. The plan's slices,
        // positions and along are used with one common index below, so they must be kept in step.
        plan = planStack(std::move(members), shownName);
    }
    catch (const std::runtime_error& error)
    {
        clean();
        throw feln::Failure::wrapping("felnDicomProcessor::processDirectory", error);
    }
    for (const std::string& notice : plan.notices)
    {
        feln::console::out("felnDicomProcessor::processDirectory", feln::arrow::kShort, notice);
        acquisition.addLoadNotice(notice);
    }
    // A reference into the plan, and readSlices later holds pointers to its elements: plan.slices
    // must not be changed until the end of this method.
    const std::vector<FileSummary>& slicesToRead = plan.slices;

    // Offsets left by an earlier run must not reach placeSlicesInPlane, since the early returns
    // below do not set new ones.
    m_sliceOffsets.clear();
    // Where each slice read lies, for the spacing and the placement.
    std::vector<Vector3> slicePositions;
    // Which slices of the plan were read.
    std::vector<std::size_t> read;
    uint32_t sliceLength = 0;
    uint32_t slices = 0;
    uint16_t framesPerFile = 1;
    std::size_t next = 0;
    uint32_t firstColumns = 0, firstRows = 0;
    unsigned short firstBitsAllocated = 0, firstBitsStored = 0, firstRepresentation = 0;

    // The first slice that GDCM can read gives every attribute of the volume.
    for (; next < slicesToRead.size() && slices == 0; ++next)
    {
        stopIfCancelled();
        try
        {
            // If this file cannot be read, the next one in slice order takes over the role of
            // first slice.
            createGDCMDicomReader(slicesToRead[next].path);
        }
        catch (const std::runtime_error& error)
        {
            skipFile("felnDicomProcessor::processDirectory", slicesToRead[next].path, error);
            continue;
        }
        // Outside the try block on purpose: an error in the attributes ends the import, whereas an
        // unreadable file is only skipped.
        processDicomFile();
        const gdcm::Image& image = *m_readerObjs->image;
        framesPerFile = image.GetNumberOfDimensions() == 3 ? static_cast<uint16_t>(image.GetDimension(2)) : 1;
        firstColumns = image.GetDimension(0);
        firstRows = image.GetDimension(1);
        firstBitsAllocated = image.GetPixelFormat().GetBitsAllocated();
        firstBitsStored = image.GetPixelFormat().GetBitsStored();
        firstRepresentation = image.GetPixelFormat().GetPixelRepresentation();
        sliceLength = acquisition.getImageBufferLength();
        // Room is reserved for the remaining slices of the plan, even if some turn out unreadable.
        // The product is formed in 64 bits because the buffer length is held in 32: 8192 slices of
        // 524288 bytes make 4294967296, one more than uint32_t can hold. The frame count is
        // checked against 16 bits in the same way.
        const uint64_t total = uint64_t(sliceLength) * (slicesToRead.size() - next);
        if (total > std::numeric_limits<uint32_t>::max() ||
            uint64_t(framesPerFile) * (slicesToRead.size() - next) > std::numeric_limits<uint16_t>::max())
        {
            clean();
            throw feln::Failure("felnDicomProcessor::processDirectory",
                                "The series in " + m_path + " is too large to be held as one volume!");
        }
        // One allocation for the whole series instead of growing it slice by slice.
        std::unique_ptr<unsigned char[]> series = allocateVoxels(static_cast<std::size_t>(total));
        // The first file's buffer, which the acquisition held, is replaced by the series'.
        const std::unique_ptr<unsigned char[]> first(acquisition.getImageBuffer());
        std::memcpy(series.get(), first.get(), sliceLength);
        // Ownership passes to the acquisition; the old buffer is freed when this block ends, after
        // its bytes were copied.
        acquisition.setImageBuffer(series.release());
        slicePositions.push_back(plan.positions[next]);
        read.push_back(next);
        // Ends the loop through its condition, but only after ++next has run, so the following
        // loop starts with the slice behind this one.
        slices = 1;
    }
    if (slices == 0)
    {
        clean();
        throw feln::Failure("felnDicomProcessor::processDirectory",
                            "No file of the series " + chosen + " in " + m_path + " could be read!");
    }

    for (; next < slicesToRead.size(); ++next)
    {
        const std::string& path = slicesToRead[next].path;
        stopIfCancelled();
        try
        {
            createGDCMDicomReader(path);
        }
        catch (const std::runtime_error& error)
        {
            skipFile("felnDicomProcessor::processDirectory", path, error);
            continue;
        }
        const gdcm::Image& image = *m_readerObjs->image;
        const uint16_t frames = image.GetNumberOfDimensions() == 3 ? static_cast<uint16_t>(image.GetDimension(2)) : 1;
        // These comparisons come before the copy because the volume has a single size and pixel
        // format; a slice that differs would be read with the wrong layout.
        if (image.GetDimension(0) != firstColumns || image.GetDimension(1) != firstRows || frames != framesPerFile ||
            image.GetPixelFormat().GetBitsAllocated() != firstBitsAllocated ||
            image.GetPixelFormat().GetBitsStored() != firstBitsStored ||
            image.GetPixelFormat().GetPixelRepresentation() != firstRepresentation)
        {
            clean();
            throw feln::Failure("felnDicomProcessor::processDirectory",
                                "The file " + path +
                                    " does not have the image size and pixel format of the first slice!");
        }
        uint32_t length = 0;
        // The place follows from the number of slices read, not from the index in the plan. If
        // slice 1 of 0, 1, 2 is skipped, slice 2 goes to position 1 and no gap of uninitialized
        // voxels is left.
        unsigned char* destination = acquisition.getImageBuffer() + std::size_t(slices) * sliceLength;
        if (!processPixelDataInto(destination, sliceLength, &length))
        {
            clean();
            // A length that is neither 0 nor the expected one points to a size mismatch; otherwise
            // the conversion itself failed.
            if (length != 0 && length != sliceLength)
                throw feln::Failure("felnDicomProcessor::processDirectory",
                                    "The file " + path +
                                        " does not have the image size and pixel format of the first slice!");
            throw feln::Failure("felnDicomProcessor::processDirectory",
                                "Can't process Pixel Data from de the file " + path);
        }
        // processPixelDataInto accepts shorter data, which would leave the end of this slice
        // uninitialized.
        if (length != sliceLength)
        {
            clean();
            throw feln::Failure("felnDicomProcessor::processDirectory",
                                "The file " + path +
                                    " does not have the image size and pixel format of the first slice!");
        }
        // The length grows only once the slice is in place. It thus counts voxels that were read,
        // while the allocation may be larger if slices were skipped.
        acquisition.setImageBufferLength(acquisition.getImageBufferLength() + sliceLength);
        slicePositions.push_back(plan.positions[next]);
        read.push_back(next);
        ++slices;
        // Called while m_readerObjs still holds this slice, so that its windows are taken into
        // account as well.
        getPixelStorageValueInterpretation(acquisition);
    }
    // Slices read that share a position would be stacked on each other.
    std::vector<const FileSummary*> readSlices;
    std::vector<double> readAlong;
    // Built from the indices of the slices read, so a file that was skipped cannot cause a clash
    // of positions.
    for (const std::size_t i : read)
    {
        readSlices.push_back(&slicesToRead[i]);
        readAlong.push_back(plan.along[i]);
    }
    if (const std::string shared =
            findSharedPositions(readSlices, readAlong, plan.unit, plan.measure, plan.same, shownName);
        !shared.empty())
    {
        clean();
        throw feln::Failure("felnDicomProcessor::processDirectory", shared);
    }
    // Slices times frames fits into 16 bits: the larger number planned was checked when the buffer
    // was allocated.
    acquisition.setDimensions(2, static_cast<uint16_t>(slices * framesPerFile));
    if (!plan.placed)
    {
        // Not placed in patient space: the first slice lies at the origin.
        for (uint16_t i = 0; i < 3; ++i)
            acquisition.setOrigin(i, 0.0);
        for (uint16_t i = 0; i < 3; ++i)
            acquisition.setDirCos(2, i, plan.normal[i]);
    }
    // Files with several frames and single slices keep the z spacing that getPixelSpacing found,
    // and no in-plane offsets are worked out for them.
    if (framesPerFile != 1 || slicePositions.size() < 2)
        return;

    // The slice spacing from the positions of every slice along the normal.
    const Vector3 normal = {acquisition.getDirCos(2, 0), acquisition.getDirCos(2, 1), acquisition.getDirCos(2, 2)};
    if (const auto stack = stackSpacingOf(slicePositions, normal))
    {
        // Replaces the provisional z spacing. If stackSpacingOf gives no result, the spacing and
        // the normal stay as they were.
        acquisition.setPixelSpacing(2, stack->spacing);
        // The slices are in increasing position along the normal; row 2 must
        // be the direction slice k steps in.
        if (stack->reversed)
            for (uint16_t i = 0; i < 3; ++i)
                acquisition.setDirCos(2, i, -acquisition.getDirCos(2, i));
        if (!stack->notice.empty())
        {
            feln::console::out("felnDicomProcessor::processDirectory", feln::arrow::kShort, stack->notice);
            acquisition.addLoadNotice(stack->notice);
        }
    }
    if (!plan.placed)
        return;

    // Slices that do not lie on the normal through the first one (a tilted
    // gantry, a field of view moved between slices): how far each lies within
    // its plane from where the stack's grid puts it, in voxels.
    const Vector3 row = {acquisition.getDirCos(0, 0), acquisition.getDirCos(0, 1), acquisition.getDirCos(0, 2)};
    const Vector3 column = {acquisition.getDirCos(1, 0), acquisition.getDirCos(1, 1), acquisition.getDirCos(1, 2)};
    std::vector<std::array<double, 2>> offsets;
    double spread[2] = {0.0, 0.0};
    for (const Vector3& p : slicePositions)
    {
        // Displacements are measured from the first slice read, whose own offset is therefore 0 on
        // both axes.
        const Vector3 d = {p[0] - slicePositions[0][0], p[1] - slicePositions[0][1], p[2] - slicePositions[0][2]};
        const double alongRow = dot(d, row), alongColumn = dot(d, column);
        spread[0] = std::max(spread[0], std::fabs(alongRow));
        spread[1] = std::max(spread[1], std::fabs(alongColumn));
        // The spread stays in millimetres for the tolerance test, while offsets are in voxels: 1.5
        // mm along a row with a spacing of 0.5 mm is an offset of 3.
        offsets.push_back({alongRow / acquisition.getPixelSpacing(0), alongColumn / acquisition.getPixelSpacing(1)});
    }
    // An upright stack returns here with m_sliceOffsets empty, which makes placeSlicesInPlane
    // leave the volume alone.
    if (spread[0] <= kInPlaneTolerance && spread[1] <= kInPlaneTolerance)
        return;
    // Offsets within the rounding of positions are none.
    for (auto& offset : offsets)
        for (int axis = 0; axis < 2; ++axis)
            if (spread[axis] <= kInPlaneTolerance)
                offset[std::size_t(axis)] = 0.0;
    // Only stored here; the voxels do not move until placeSlicesInPlane runs.
    m_sliceOffsets = offsets;
    const std::size_t last = slicePositions.size() - 1;
    // The mean step from first to last slice. At least two positions exist at this point, so the
    // divisor is not 0.
    const Vector3 step = {(slicePositions[last][0] - slicePositions[0][0]) / double(last),
                          (slicePositions[last][1] - slicePositions[0][1]) / double(last),
                          (slicePositions[last][2] - slicePositions[0][2]) / double(last)};
    const double stepLength = std::sqrt(dot(step, step));
    const double inPlane = std::hypot(dot(step, row), dot(step, column));
    char angle[32];
    // The angle between the mean step and the normal: 1 mm along the normal and 1 mm within the
    // plane give 45.0. The absolute value keeps it between 0 and 90 degrees whichever way the
    // normal points.
    std::snprintf(angle, sizeof angle, "%.1f", std::atan2(inPlane, std::fabs(dot(step, normal))) * 180.0 / M_PI);
    std::string tilt;
    // The tilt in the header serves the wording of the notice alone; the geometry rests on the
    // slice positions.
    if (const auto& gantry = slicesToRead.front().gantryTilt; gantry && *gantry != 0.0)
        tilt = " (Gantry/Detector Tilt " + shortNumber(*gantry) + " degrees)";
    const std::string notice =
        "The series is tilted" + tilt + ": its slices step " + millimetres(stepLength) + ", " + angle +
        " degrees away from their normal, each one " + millimetres(inPlane) +
        " further within its plane than the one before. Every slice was moved within its plane (linear "
        "interpolation) to lie where its Image Position (Patient) puts it, in a volume of slices " +
        millimetres(acquisition.getPixelSpacing(2)) +
        " apart along their normal, widened to hold every slice whole; voxels that no slice covers hold the lowest "
        "value of the series.";
    feln::console::out("felnDicomProcessor::processDirectory", feln::arrow::kShort, notice);
    acquisition.addLoadNotice(notice);
}

// Resamples the slices onto one upright grid, using the offsets that processDirectory left behind.
// It takes those offsets out of the member, so a second call changes nothing.
void felnDicomProcessor::placeSlicesInPlane(felnAcquisition& acquisition)
{
    const std::vector<std::array<double, 2>> offsets = std::move(m_sliceOffsets);
    m_sliceOffsets.clear();
    const std::size_t n[2] = {acquisition.getDimensions(0), acquisition.getDimensions(1)};
    const std::size_t nz = acquisition.getDimensions(2);
    // There must be one offset per slice and two bytes per voxel, as the buffer is read as
    // uint16_t below. Otherwise the volume is left as it is.
    if (offsets.size() != nz || n[0] == 0 || n[1] == 0 || acquisition.getImageBufferLength() < 2 * n[0] * n[1] * nz)
        return;
    // The grid holds every slice whole: along each in-plane axis it runs from
    // the lowest offset (whole voxels below 0) to the highest beyond the last voxel.
    constexpr double kEdge = 1e-6;
    long low[2], size[2];
    for (int a = 0; a < 2; ++a)
    {
        // Both start at 0, so the grid always includes the place of the first slice.
        double least = 0.0, most = 0.0;
        for (const auto& offset : offsets)
        {
            least = std::min(least, offset[std::size_t(a)]);
            most = std::max(most, offset[std::size_t(a)]);
        }
        // Offsets from -2.5 to 0 on 512 voxels give low = -3 and a size of 0 + 512 + 3 = 515. The
        // small margin keeps rounding noise from adding a voxel: 2.0000001 counts as 2, not 3.
        low[a] = long(std::floor(least + kEdge));
        size[a] = long(std::ceil(most - kEdge)) + long(n[a]) - low[a];
        // Dimensions are stored in 16 bits on the acquisition.
        if (size[a] > std::numeric_limits<uint16_t>::max())
            throw feln::Failure("felnDicomProcessor::processDirectory",
                                "The slices of the series lie too far "
                                "apart within their planes to be held in one volume!");
    }
    const std::size_t width = std::size_t(size[0]), height = std::size_t(size[1]);
    // Widening the planes can push a volume that fitted before past the 32-bit buffer length, so
    // the size is checked again.
    if (2 * width * height * nz > std::numeric_limits<uint32_t>::max())
        throw feln::Failure("felnDicomProcessor::processDirectory",
                            "The series in " + m_path +
                                " is too large to be held as one volume once its slices are placed!");
    const uint16_t* words = reinterpret_cast<const uint16_t*>(acquisition.getImageBuffer());
    // The lowest voxel already present, so the filled margin does not widen the range of values.
    const uint16_t padding = *std::min_element(words, words + n[0] * n[1] * nz);
    std::unique_ptr<unsigned char[]> grid = allocateVoxels(2 * width * height * nz);
    auto* out = reinterpret_cast<uint16_t*>(grid.get());
    const std::size_t nx = n[0], ny = n[1];
    for (std::size_t k = 0; k < nz; ++k)
    {
        const uint16_t* source = words + k * nx * ny;
        // Voxel (i, j) of the grid is the point (i + low x - offset x, j + low y - offset y) of slice k.
        const double shiftX = double(low[0]) - offsets[k][0], shiftY = double(low[1]) - offsets[k][1];
        for (std::size_t j = 0; j < height; ++j)
            for (std::size_t i = 0; i < width; ++i)
            {
                // The position in slice k that lands on this grid voxel. With low = -3 and an
                // offset of -2.5 the shift is -0.5, so grid column 3 reads from x = 2.5, between
                // voxels 2 and 3.
                double x = double(i) + shiftX, y = double(j) + shiftY;
                uint16_t value = padding;
                if (x >= -kEdge && y >= -kEdge && x <= double(nx - 1) + kEdge && y <= double(ny - 1) + kEdge)
                {
                    // Positions within the margin outside the slice are pulled onto its edge; a
                    // negative x could not be converted to an unsigned index.
                    x = std::clamp(x, 0.0, double(nx - 1));
                    y = std::clamp(y, 0.0, double(ny - 1));
                    // The left neighbour is at most nx - 2, so the right one stays inside the
                    // slice. For nx = 512 and x = 511, x0 is 510 and tx is 1, which picks voxel
                    // 511 exactly. In a slice one voxel wide both neighbours are voxel 0.
                    const std::size_t x0 = std::min(std::size_t(x), nx > 1 ? nx - 2 : 0);
                    const std::size_t y0 = std::min(std::size_t(y), ny > 1 ? ny - 2 : 0);
                    const std::size_t x1 = std::min(x0 + 1, nx - 1), y1 = std::min(y0 + 1, ny - 1);
                    const double tx = x - double(x0), ty = y - double(y0);
                    const double top = (1 - tx) * source[y0 * nx + x0] + tx * source[y0 * nx + x1];
                    const double bottom = (1 - tx) * source[y1 * nx + x0] + tx * source[y1 * nx + x1];
                    // The weights lie between 0 and 1 and add up to 1, so the result stays within
                    // the four source values and fits into 16 bits.
                    value = static_cast<uint16_t>(std::lround((1 - ty) * top + ty * bottom));
                }
                // Written for every voxel, padding included, because allocateVoxels does not clear
                // the memory.
                out[(k * height + j) * width + i] = value;
            }
    }
    // The grid's first voxel moves with its lowest offsets.
    for (uint16_t c = 0; c < 3; ++c)
        acquisition.setOrigin(c, acquisition.getOrigin(c) +
                                     double(low[0]) * acquisition.getPixelSpacing(0) * acquisition.getDirCos(0, c) +
                                     double(low[1]) * acquisition.getPixelSpacing(1) * acquisition.getDirCos(1, c));
    // The old buffer is taken over only now, since words and source pointed into it until here.
    // Buffer, length and dimensions have to change together, or later readers would walk the grid
    // with the wrong layout.
    const std::unique_ptr<unsigned char[]> old(acquisition.getImageBuffer());
    acquisition.setImageBuffer(grid.release());
    acquisition.setImageBufferLength(static_cast<uint32_t>(2 * width * height * nz));
    acquisition.setDimensions(0, static_cast<uint16_t>(width));
    acquisition.setDimensions(1, static_cast<uint16_t>(height));
}

// Puts the frames of one multi-frame file in order along the slice normal and derives origin and
// spacing from their positions. If the frames do not all carry a position, or the counts disagree,
// the volume stays as GDCM delivered it. It needs the loaded file as well as the voxels, frame
// count and direction cosines already on the acquisition.
void felnDicomProcessor::stackFramesAlongNormal(felnAcquisition& acquisition)
{
    const ReaderObjs& objects = *m_readerObjs;
    const gdcm::Image& image = *objects.image;
    const std::size_t frames = image.GetNumberOfDimensions() == 3 ? image.GetDimension(2) : 0;
    const auto perFrame = felnDicomValues::sequence(*objects.dataSet, gdcm::Tag(0x5200, 0x9230));
    if (frames < 2 || !perFrame || perFrame->GetNumberOfItems() < frames || acquisition.getDimensions(2) != frames)
        return;
    std::vector<Vector3> positions;
    for (std::size_t f = 0; f < frames; ++f)
    {
        gdcm::SmartPointer<gdcm::SequenceOfItems> keep;
        // Items are counted from 1, so frame f is item f + 1. plane points into the sequence held
        // by keep, which must therefore live as long as plane is used.
        const gdcm::DataSet* plane =
            firstItem(perFrame->GetItem(f + 1).GetNestedDataSet(), gdcm::Tag(0x0020, 0x9113), keep);
        const auto p = plane ? decimalList(*plane, kImagePositionPatient) : std::nullopt;
        if (!p || p->size() < 3)
            return; // the frames do not say where they lie
        positions.push_back({(*p)[0], (*p)[1], (*p)[2]});
    }
    Vector3 normal = {acquisition.getDirCos(2, 0), acquisition.getDirCos(2, 1), acquisition.getDirCos(2, 2)};
    const double length = std::sqrt(dot(normal, normal));
    // Written so that a NaN length returns too. Beyond this point the normal has unit length, and
    // the dot products below are distances in millimetres.
    if (!(length > 0.0))
        return;
    for (double& c : normal)
        c /= length;
    // order[r] is the index in the file of the frame that belongs at place r.
    std::vector<std::size_t> order(frames);
    for (std::size_t f = 0; f < frames; ++f)
        order[f] = f;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) {
                         return dot(positions[a], normal) < dot(positions[b], normal);
                     });
    // Once sorted, the frames closest to each other are neighbours, so comparing adjacent pairs is
    // enough. The message counts frames from 1.
    for (std::size_t r = 1; r < frames; ++r)
        if (dot(positions[order[r]], normal) - dot(positions[order[r - 1]], normal) < kSamePosition)
            throw feln::Failure("felnDicomProcessor::processDicomFile",
                                "Frames " + std::to_string(order[r - 1] + 1) + " and " + std::to_string(order[r] + 1) +
                                    " of " + objects.path + " share one slice position (" +
                                    millimetres(dot(positions[order[r]], normal)) +
                                    " along the slice normal) and would be stacked on each other: the file holds "
                                    "repeated acquisitions of its slices, which cannot be read as one volume.");
    // Frames in increasing position along the normal, from the lowest.
    const std::size_t frameBytes = acquisition.getImageBufferLength() / frames;
    unsigned char* buffer = acquisition.getImageBuffer();
    bool ordered = true;
    for (std::size_t f = 0; f < frames; ++f)
        ordered = ordered && order[f] == f;
    if (!ordered)
    {
        // A full copy is needed because writing in place would overwrite frames that are still to
        // be moved. With order 2, 0, 1, frame 2 goes to place 0 while frame 0 is still needed for
        // place 1.
        const std::vector<unsigned char> copy(buffer, buffer + frameBytes * frames);
        for (std::size_t f = 0; f < frames; ++f)
            std::memcpy(buffer + f * frameBytes, copy.data() + order[f] * frameBytes, frameBytes);
    }
    std::vector<Vector3> sorted;
    for (const std::size_t f : order)
        sorted.push_back(positions[f]);
    // The lowest frame now comes first in the buffer, so its position becomes the origin of the
    // volume.
    for (uint16_t c = 0; c < 3; ++c)
        acquisition.setOrigin(c, sorted.front()[c]);
    if (const auto stack = stackSpacingOf(sorted, normal))
    {
        // Row 2 of the direction matrix needs no change of sign here, because the frames were
        // sorted to increase along that same normal.
        acquisition.setPixelSpacing(2, stack->spacing);
        if (!stack->notice.empty())
        {
            feln::console::out("felnDicomProcessor::processDicomFile", feln::arrow::kShort, stack->notice);
            acquisition.addLoadNotice(stack->notice);
        }
    }
}
