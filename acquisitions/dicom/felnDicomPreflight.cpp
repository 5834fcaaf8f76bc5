#include "acquisitions/dicom/felnDicomPreflight.h"

#include "acquisitions/dicom/felnDicomDecoder.h"
#include "acquisitions/dicom/felnDicomStructure.h"
#include "acquisitions/dicom/felnDicomTags.h"
#include "acquisitions/dicom/felnDicomValues.h"

#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmMediaStorage.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <limits>

namespace felnDicomPreflight
{
using felnDicomValues::decimal;
using felnDicomValues::decimalList;
using felnDicomValues::text;
using namespace felnDicomTags;
using namespace felnDicomStacking;

bool readsFunctionalGroups(const gdcm::File& file)
{
    gdcm::MediaStorage mediaStorage;
    mediaStorage.SetFromFile(file);
    using M = gdcm::MediaStorage;
    switch (static_cast<M::MSType>(mediaStorage))
    {
    case M::EnhancedCTImageStorage:
    case M::EnhancedMRImageStorage:
    case M::EnhancedPETImageStorage:
    case M::EnhancedMRColorImageStorage:
    case M::LegacyConvertedEnhancedCTImageStorage:
    case M::LegacyConvertedEnhancedMRImageStorage:
    case M::LegacyConvertedEnhancedPETImageStorage:
    case M::MultiframeGrayscaleByteSecondaryCaptureImageStorage:
    case M::MultiframeGrayscaleWordSecondaryCaptureImageStorage:
    case M::XRay3DAngiographicImageStorage:
    case M::XRay3DCraniofacialImageStorage:
    case M::BreastTomosynthesisImageStorage:
    case M::SegmentationStorage:
    case M::VLWholeSlideMicroscopyImageStorage:
    case M::OphthalmicTomographyImageStorage:
    case M::EnhancedUSVolumeStorage:
    case M::EnhancedXAImageStorage:
        return true;
    default:
        return false;
    }
}

const gdcm::DataSet* firstItem(const gdcm::DataSet& dataSet, const gdcm::Tag& tag,
                               gdcm::SmartPointer<gdcm::SequenceOfItems>& keep)
{
    keep = felnDicomValues::sequence(dataSet, tag);
    if (!keep || keep->GetNumberOfItems() == 0)
        return nullptr;
    return &keep->GetItem(1).GetNestedDataSet();
}

std::string findFunctionalGroupTrap(const gdcm::File& file)
{
    if (!readsFunctionalGroups(file))
        return std::string();
    const gdcm::DataSet& dataSet = file.GetDataSet();
    const gdcm::Tag planeOrientation(0x0020, 0x9116);
    std::optional<std::vector<double>> cosines;
    for (const gdcm::Tag& groups : {gdcm::Tag(0x5200, 0x9229), gdcm::Tag(0x5200, 0x9230)})
    {
        gdcm::SmartPointer<gdcm::SequenceOfItems> keepGroups, keepPlane;
        const gdcm::DataSet* group = firstItem(dataSet, groups, keepGroups);
        const gdcm::DataSet* plane = group ? firstItem(*group, planeOrientation, keepPlane) : nullptr;
        if (plane)
        {
            cosines = felnDicomValues::wholeDecimalList(*plane, kImageOrientationPatient);
            break;
        }
    }
    if (!cosines)
        cosines = felnDicomValues::wholeDecimalList(dataSet, kImageOrientationPatient);
    bool usable = cosines && cosines->size() == 6;
    if (usable)
    {
        const double* c = cosines->data();
        const double row = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        const double column = c[3] * c[3] + c[4] * c[4] + c[5] * c[5];
        const double dot = c[0] * c[3] + c[1] * c[4] + c[2] * c[5];
        usable = std::fabs(row - 1) < 1e-3 && std::fabs(column - 1) < 1e-3 && std::fabs(dot) < 1e-3;
    }
    return usable ? std::string() : "an enhanced image whose functional groups give no valid Image Orientation (Patient)";
}

bool isPaletteColour(const gdcm::DataSet& dataSet)
{
    const auto value = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0028, 0x0004));
    if (!value)
        return false;
    // GDCM reads the value up to its first zero byte (and one byte before an
    // empty one: not asked here).
    const std::string upToZero = value->c_str();
    if (upToZero.find_first_not_of(' ') == std::string::npos)
        return false;
    return gdcm::PhotometricInterpretation::GetPIType(upToZero.c_str()) ==
           gdcm::PhotometricInterpretation::PALETTE_COLOR;
}

std::string findAssertionTrap(const gdcm::File& file, bool pixelData)
{
    const gdcm::DataSet& dataSet = file.GetDataSet();
    if (const auto samples = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0002));
        samples && *samples != 1 && *samples != 3 && *samples != 4)
        return "Samples per Pixel " + std::to_string(*samples);
    if (isPaletteColour(dataSet))
    {
        for (uint16_t element = 0x1101; element <= 0x1103; ++element)
            if (!felnDicomValues::hasValue(dataSet, gdcm::Tag(0x0028, element)))
                return "a palette colour image without its palette";
    }
    // GDCM's image reading asserts on a data set whose SOP Class UID it does
    // not know when the file meta group names a class that holds no image.
    gdcm::MediaStorage fromFile, fromHeader;
    fromFile.SetFromFile(file);
    fromHeader.SetFromHeader(file.GetHeader());
    if (fromFile.IsUndefined() && !fromHeader.IsUndefined() && !gdcm::MediaStorage::IsImage(fromHeader))
        return std::string("an unknown SOP class, its file meta group naming one without an image (") +
               fromHeader.GetString() + ")";
    // GDCM's pixel format asserts that Bits Stored do not exceed Bits Allocated
    // (0 when the element is absent).
    const auto allocated = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0100));
    const auto stored = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0101));
    const bool imagePixels = pixelData || dataSet.FindDataElement(gdcm::Tag(0x0028, 0x0010)) ||
                             dataSet.FindDataElement(gdcm::Tag(0x0028, 0x0011));
    if (imagePixels && (!allocated || *allocated == 0))
        return "no Bits Allocated";
    if (allocated && stored && *stored > *allocated)
        return "Bits Stored (" + std::to_string(*stored) + ") beyond Bits Allocated (" + std::to_string(*allocated) +
               ")";
    if (dataSet.FindDataElement(gdcm::Tag(0x0028, 0x0009)) && !dataSet.FindDataElement(gdcm::Tag(0x0028, 0x0008)))
        return "a Frame Increment Pointer without Number of Frames";
    // GDCM reads an empty slope, one that is no number, or (MR) a missing slope
    // beside an intercept as 0, and asserts that it is not.
    const auto slope = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0028, 0x1053));
    if (slope && !felnDicomValues::firstDecimal(*slope))
        return "a Rescale Slope that is no number (\"" + felnDicomValues::firstText(*slope) + "\")";
    if (!slope && dataSet.FindDataElement(gdcm::Tag(0x0028, 0x1052)))
        return "a Rescale Intercept without Rescale Slope";
    return findFunctionalGroupTrap(file);
}

std::string findCutPixelData(const std::string& path, std::size_t valueStart, bool bigEndian,
                             const gdcm::DataSet& dataSet, bool encapsulated)
{
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(path, error);
    if (error || valueStart == std::size_t(-1) || valueStart < 12 || valueStart > fileSize)
        return std::string();
    std::ifstream file(path, std::ios::binary);
    unsigned char header[12];
    file.seekg(static_cast<std::streamoff>(valueStart - 12));
    if (!file.read(reinterpret_cast<char*>(header), 12))
        return std::string();
    const unsigned char littleTag[4] = {0xE0, 0x7F, 0x10, 0x00};
    const unsigned char bigTag[4] = {0x7F, 0xE0, 0x00, 0x10};
    const unsigned char* tag = bigEndian ? bigTag : littleTag;
    if (std::memcmp(header, tag, 4) != 0 && std::memcmp(header + 4, tag, 4) != 0)
        return std::string();
    const unsigned char* length = header + 8;
    const uint32_t valueLength = bigEndian ? (uint32_t(length[0]) << 24 | uint32_t(length[1]) << 16 |
                                              uint32_t(length[2]) << 8 | length[3])
                                           : (uint32_t(length[3]) << 24 | uint32_t(length[2]) << 16 |
                                              uint32_t(length[1]) << 8 | length[0]);
    if (valueLength != 0xFFFFFFFFu && valueStart + valueLength > fileSize)
        return "its Pixel Data end after " + std::to_string(fileSize - valueStart) + " of their " +
               std::to_string(valueLength) + " bytes";
    // Native Pixel Data shorter than the image its Rows, Columns, frames and
    // samples describe: the image's buffer would be asked for first (24 stored
    // bytes under Rows and Columns of 59 907 x 20 740 asked for 2.5 GB).
    if (encapsulated || valueLength == 0xFFFFFFFFu)
        return std::string();
    const auto rows = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0010));
    const auto columns = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0011));
    const auto allocated = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0100));
    if (!rows || !columns || !allocated)
        return std::string();
    const auto samples = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0002));
    uint64_t frames = 1;
    if (const auto count = felnDicomValues::decimal(dataSet, gdcm::Tag(0x0028, 0x0008)); count && *count >= 1)
        frames = static_cast<uint64_t>(std::min(*count, 65535.0));
    const uint64_t bits = uint64_t(*rows) * *columns * frames * (samples && *samples > 0 ? *samples : 1) * *allocated;
    const uint64_t needed = (bits + 7) / 8;
    if (valueLength >= needed)
        return std::string();
    return "its Pixel Data hold " + std::to_string(valueLength) + " bytes, its image needs " + std::to_string(needed);
}

std::string findDecoderProblem(const std::string& path, std::vector<char>* decoded, bool compressed)
{
    std::string problem = felnDicomDecoder::decode(felnDicomDecoder::programPath(), path, decoded);
    // The program's answers speak of compressed Pixel Data; a native file sent
    // to it is read there for what GDCM's reading itself does to this process.
    const std::string phrase = "compressed Pixel Data";
    if (!compressed)
        for (auto at = problem.find(phrase); at != std::string::npos; at = problem.find(phrase, at))
            problem.replace(at, phrase.size(), "Pixel Data");
    return problem;
}

FileSummary summarizeFile(const std::string& path, bool requireImage, bool probeDecoder,
                          std::vector<char>* decoded, bool* decodedByProbe,
                          bool probeNativePixelData)
{
    FileSummary summary;
    summary.path = path;
    // GDCM trusts the file's lengths and asserts on damaged structure: the
    // structure is walked first.
    summary.problem = felnDicomStructure::findFileProblem(path);
    if (!summary.problem.empty())
        return summary;
    gdcm::Reader reader;
    reader.SetFileName(path.c_str());
    // The header only: GDCM stops at the start of the Pixel Data value.
    if (!reader.ReadUpToTag(kPixelData, {kPixelData}))
    {
        summary.problem = "GDCM cannot read it";
        return summary;
    }
    const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
    // The header reading stops at the Pixel Data (or at the first element
    // after them): bytes left mean the file holds them.
    std::error_code sizeError;
    const auto fileSize = std::filesystem::file_size(path, sizeError);
    const bool pixelData = !sizeError && reader.GetStreamCurrentPosition() < fileSize;
    summary.problem = findAssertionTrap(reader.GetFile(), pixelData);
    if (summary.problem.empty())
        summary.problem = findCutPixelData(path, reader.GetStreamCurrentPosition(),
                                           reader.GetFile().GetHeader().GetDataSetTransferSyntax().GetSwapCode() ==
                                               gdcm::SwapCode::BigEndian,
                                           dataSet,
                                           reader.GetFile().GetHeader().GetDataSetTransferSyntax().IsEncapsulated());
    if (!summary.problem.empty())
        return summary;
    if (requireImage)
    {
        gdcm::MediaStorage mediaStorage;
        mediaStorage.SetFromFile(reader.GetFile());
        if (mediaStorage.IsUndefined())
            summary.problem = "its SOP class is unknown";
        else if (!gdcm::MediaStorage::IsImage(mediaStorage))
            summary.problem = std::string("it holds no image (") + mediaStorage.GetString() + ")";
        if (!summary.problem.empty())
            return summary;
    }
    // GDCM's reading of a palette colour image asserts on many palettes that do
    // not match their descriptors (a colour whose table is missing, a table of
    // another length, a first mapped value other than 0): such an image is read
    // by the decoder program first, and the real read only follows when the
    // program's read survived.
    const bool compressed = reader.GetFile().GetHeader().GetDataSetTransferSyntax().IsEncapsulated();
    if (probeDecoder && (probeNativePixelData || compressed || isPaletteColour(dataSet)))
    {
        summary.problem = findDecoderProblem(path, compressed ? decoded : nullptr, compressed);
        if (!summary.problem.empty())
            return summary;
        if (decodedByProbe)
            *decodedByProbe = compressed && decoded != nullptr;
    }
    if (const auto modality = felnDicomValues::valueBytes(dataSet, kModality))
        summary.modality = felnDicomValues::firstText(*modality);
    summary.seriesUID = text(dataSet, kSeriesInstanceUID);
    summary.keys = sortKeysOf(dataSet);
    if (const auto echo = felnDicomValues::valueBytes(dataSet, gdcm::Tag(0x0018, 0x0086)))
    {
        std::string number = felnDicomValues::firstText(*echo);
        number.erase(number.find_last_not_of(' ') + 1);
        if (!number.empty())
            summary.echoNumbers = number;
    }
    summary.gantryTilt = decimal(dataSet, gdcm::Tag(0x0018, 0x1120));
    summary.sliceThickness = decimal(dataSet, gdcm::Tag(0x0018, 0x0050));
    summary.spacingBetweenSlices = decimal(dataSet, gdcm::Tag(0x0018, 0x0088));
    summary.rows = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0010));
    summary.columns = felnDicomValues::unsignedShort(dataSet, gdcm::Tag(0x0028, 0x0011));
    return summary;
}

} // namespace felnDicomPreflight
