/*
 * Turns the pixel data of structural files into one volume of unsigned 16-bit words, with a slope
 * and intercept that lead back to real values. convertPixelData widens a file's samples to their
 * stored values and appends that file's rescale to m_fileRescales. Once all files are read,
 * mapToVolumeLevels measures the whole volume, rewrites the words under a single map and moves the
 * windows to the same levels; the format update and the reorientation follow. createAcquisition
 * has to run first, since it makes the volume and empties the per-file records.
 */
#include "acquisitions/dicom/felnStructuralDicomProcessor.h"

#include "acquisitions/dicom/felnDicomValues.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnLevelMap.h"
#include "acquisitions/model/felnReorientImageVolumeToLPS.h"
#include "utilities/Diagnostics.h"

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmPixelFormat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{
const gdcm::Tag kPixelData(0x7FE0, 0x0010);
const gdcm::Tag kRescaleIntercept(0x0028, 0x1052);
const gdcm::Tag kRescaleSlope(0x0028, 0x1053);

// Drops the fraction towards zero (-2.7 gives -2) and saturates at the ends of int32_t, because
// casting a float outside that range is undefined behaviour.
int32_t truncateToInt32(float value)
{
    // The negated test also catches NaN, which fails every comparison and so ends up as the
    // minimum.
    if (!(value > -2147483648.0f))
        return std::numeric_limits<int32_t>::min();
    // The bound is 2^31 itself: 2147483647 has no exact float, so the first value too large is the
    // one to compare with.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// Throws instead of narrowing, since a plain cast would wrap: 65537 voxels would become 1 and the
// buffer size would no longer match the image.
uint16_t checkedDimension(unsigned int size, const char* axis, const std::string& path)
{
    if (size > std::numeric_limits<uint16_t>::max())
        throw feln::Failure("felnDicomProcessor::processDicomFile", "The image of " + path + " has " +
                                                                        std::to_string(size) + " voxels along " + axis +
                                                                        ", more than 65535!");
    return static_cast<uint16_t>(size);
}
} // namespace

felnStructuralDicomProcessor::felnStructuralDicomProcessor(const std::string& path, const Kind& kind)
    : felnDicomProcessor(path), m_kind(kind)
{
}

felnStructuralDicomProcessor::~felnStructuralDicomProcessor()
{
    // The qualified call states that this class's clean runs, as virtual dispatch in a destructor
    // goes no further down. It deletes an unfinished volume.
    felnStructuralDicomProcessor::clean();
    // After completed processing the volume belongs to the taker of the getAcquisition pointer, so
    // the unique_ptr must let go of it without deleting.
    if (wasProcessed())
        static_cast<void>(m_acquisition.release());
}

felnAcquisitionAbstract* felnStructuralDicomProcessor::getAcquisition()
{
    return m_acquisition.get();
}

void felnStructuralDicomProcessor::createAcquisition()
{
    // Frees a previous volume before the new one is made, so the two don't exist side by side.
    m_acquisition.reset();
    m_acquisition = std::make_unique<felnAcquisition>();
    // The extremes start inverted, maximum at the lowest int32_t and minimum at the highest, so
    // that any first value compared with them replaces both.
    m_acquisition->setRawUmax(std::numeric_limits<int32_t>::min());
    m_acquisition->setRawUmin(std::numeric_limits<int32_t>::max());
    m_acquisition->m_type = m_kind.acquisitionType;
    // Records left from an earlier run would make the voxel sum in mapToVolumeLevels disagree with
    // the new buffer, and old windows would be added to the new ones.
    m_fileRescales.clear();
    m_fileWindows.clear();
    m_valuesBelowZero = 0;
}

void felnStructuralDicomProcessor::clean()
{
    felnDicomProcessor::clean();
    // A finished volume is kept here, because callers may already hold the pointer.
    if (!wasProcessed())
    {
        m_acquisition.reset();
    }
}

bool felnStructuralDicomProcessor::readModality(gdcm::Reader* reader, std::string& modality)
{
    const auto bytes = felnDicomValues::valueBytes(reader->GetFile().GetDataSet(), gdcm::Tag(0x0008, 0x0060));
    if (!bytes)
        return false;
    modality = felnDicomValues::firstText(*bytes);
    return true;
}

bool felnStructuralDicomProcessor::canHandleFile()
{
    const ReaderObjs* objects = getReaderObjs();
    if (!objects)
        return false;
    std::string modality;
    return readModality(objects->reader.get(), modality) && acceptsModality(modality);
}

void felnStructuralDicomProcessor::processDicomFile()
{
    const std::string operation = m_kind.fileOperation;
    const ReaderObjs* objects = getReaderObjs();
    if (!objects || !m_acquisition)
        throw feln::Failure(operation, "No file is open!");
    const gdcm::DataSet& dataSet = *objects->dataSet;
    const gdcm::Image& image = *objects->image;
    // Checked before the acquisition is touched, so a file refused here leaves it as it was.
    if (!dataSet.FindDataElement(gdcm::Tag(0x0020, 0x000E)))
        throw feln::Failure(operation, "Series Instance UID attribute not found!");

    felnAcquisition& acquisition = *m_acquisition;
    acquisition.m_path = getFilePath();
    getPatientInfo(acquisition);
    const std::string& path = objects->path;
    const unsigned int dimensions = image.GetNumberOfDimensions();
    if (dimensions >= 2)
    {
        acquisition.setDimensions(0, checkedDimension(image.GetDimension(0), "x", path));
        acquisition.setDimensions(1, checkedDimension(image.GetDimension(1), "y", path));
    }
    // A single frame is a volume of one slice.
    if (dimensions == 3)
        acquisition.setDimensions(2, checkedDimension(image.GetDimension(2), "z", path));
    else if (dimensions == 2)
        acquisition.setDimensions(2, 1);
    getImageOrigin(acquisition);
    getPixelSpacing(acquisition);
    getPixelFormat(acquisition);
    getOrientation(acquisition);
    getRescaleSlopeIntercept(acquisition);

    // The dimensions, bits stored, sign and fallback rescale have to be in the acquisition by now:
    // convertPixelData takes them from there to size, mask and sign-extend the samples.
    unsigned char* data = nullptr;
    uint32_t length = 0;
    if (!processPixelData(&data, &length))
        throw feln::Failure(operation, "Can't process Pixel Data!");
    acquisition.setImageBuffer(data);
    acquisition.setImageBufferLength(length);
    stackFramesAlongNormal(acquisition);
    getPixelStorageValueInterpretation(acquisition);

    if (m_kind.printsAfterEachFile)
    {
        acquisition.printAttributes();
        printDicomInfo();
    }
    // In a folder the range of the volume is unknown until the last file is read, so these steps
    // are left to processDicomDirectory.
    if (!isDirectory())
    {
        mapToVolumeLevels();
        reportValuesBelowZero();
        finishVoxelFormat();
        felnReorientImageVolumeToLPS::reorient(&acquisition);
    }
}

void felnStructuralDicomProcessor::processDicomDirectory()
{
    felnAcquisition& acquisition = *m_acquisition;
    acquisition.m_path = getFilePath();
    processDirectory(acquisition);
    // The levels come first: m_fileRescales pairs runs of voxels with their files by reading order
    // and count, so moving or adding voxels earlier would give them another file's rescale.
    mapToVolumeLevels();
    placeSlicesInPlane(acquisition);
    reportValuesBelowZero();
    finishVoxelFormat();
    if (m_kind.printsAfterSeries)
        acquisition.printAttributes();
    felnReorientImageVolumeToLPS::reorient(&acquisition);
}

void felnStructuralDicomProcessor::mapToVolumeLevels()
{
    felnAcquisition& acquisition = *m_acquisition;
    uint16_t* words = reinterpret_cast<uint16_t*>(acquisition.getImageBuffer());
    // Two bytes per voxel, also for 8-bit files, whose samples convertPixelData has widened.
    const std::size_t count = acquisition.getImageBufferLength() / 2;
    std::size_t converted = 0;
    // The per-file counts must add up to the volume exactly. eachVoxel walks the buffer by these
    // counts alone, and the code below reads entry 0, so a mismatch or an empty list ends the load
    // here.
    for (const FileRescale& file : m_fileRescales)
        converted += file.voxels;
    if (converted != count || m_fileRescales.empty())
        throw feln::Failure(m_kind.fileOperation, "The voxels read do not fill the volume!");
    const bool isSigned = acquisition.getPixelRepresentation() != 0;
    // The same word reads differently by sign: FFFF is -1 in signed data and 65535 in unsigned
    // data.
    auto stored = [&](std::size_t i) { return isSigned ? int32_t(int16_t(words[i])) : int32_t(words[i]); };
    // Runs fn(voxel, stored value, its file's rescale) over the volume.
    auto eachVoxel = [&](auto&& fn) {
        // The index lives outside the file loop and runs on from file to file; each file's end is
        // counted from where the previous one stopped.
        std::size_t i = 0;
        for (const FileRescale& file : m_fileRescales)
            for (const std::size_t end = i + file.voxels; i < end; ++i)
                fn(i, stored(i), file);
    };
    // The comparison is exact, so one file with a slightly different slope is enough to send a
    // STORED series through the real-value branch.
    const bool oneRescale = std::all_of(m_fileRescales.begin(), m_fileRescales.end(), [&](const FileRescale& file) {
        return file.slope == m_fileRescales[0].slope && file.intercept == m_fileRescales[0].intercept;
    });

    felnLevelMap map;
    if (m_kind.pixelValues == PixelValues::STORED && oneRescale)
    {
        // The stored values, shifted by a negative minimum; the files' rescale
        // beside them, its intercept taking the shift in.
        int32_t lowest = std::numeric_limits<int32_t>::max(), highest = std::numeric_limits<int32_t>::min();
        eachVoxel([&](std::size_t, int32_t value, const FileRescale&) {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        });
        // Only a negative minimum shifts the voxels: a lowest value of 5 gives base 0 and leaves
        // them alone, while -1024 gives base -1024 and turns -1024 into 0. Signed 16-bit data span
        // at most 65535, so the shifted values still fit a word.
        const int32_t base = std::min(lowest, 0);
        eachVoxel([&](std::size_t i, int32_t value, const FileRescale&) { words[i] = uint16_t(value - base); });
        map.slope = m_fileRescales[0].slope;
        // Undoes the shift in real values. With slope 2, intercept 10 and base -100 the new
        // intercept is -190, so word 0 gives -190, the same as -100 x 2 + 10.
        map.intercept = m_fileRescales[0].intercept + double(base) * map.slope;
        // These are the extremes before the shift, so the minimum can be negative although the
        // words are not.
        acquisition.setRawUmin(lowest);
        acquisition.setRawUmax(highest);
    }
    else
    {
        // The real values of every file under one map: a series whose files
        // carry their own slopes keeps the ratios between its slices.
        double lowest = INFINITY, highest = -INFINITY;
        bool wholeNumbers = true;
        // First pass, measuring only: the map depends on the range of all files together, so no
        // word may change until this has finished.
        eachVoxel([&](std::size_t, int32_t value, const FileRescale& file) {
            const double real = value * file.slope + file.intercept;
            lowest = std::min(lowest, real);
            highest = std::max(highest, real);
            // One fractional value settles it for the volume: a stored 3 with slope 0.5 is 1.5 and
            // clears the flag.
            wholeNumbers = wholeNumbers && real == std::floor(real);
            m_valuesBelowZero += real < 0.0 ? 1 : 0;
        });
        map = felnLevelMap::of(lowest, highest, wholeNumbers, false);
        // Second pass: eachVoxel reads the stored value before the word is overwritten, and
        // afterwards the stored values are gone, so this can run only once per load.
        eachVoxel([&](std::size_t i, int32_t value, const FileRescale& file) {
            words[i] = map.word(value * file.slope + file.intercept);
        });
        // Raw values are the real ones where the words keep them, else the words.
        acquisition.setRawUmin(map.keepsValues() ? int32_t(lowest) : map.word(lowest));
        acquisition.setRawUmax(map.keepsValues() ? int32_t(highest) : map.word(highest));
        if (!map.keepsValues())
            feln::console::out(std::string(m_kind.className) + "::processPixelData", feln::arrow::kShort,
                               feln::console::joined("The real values run from ", lowest, " to ", highest,
                                                     "; the volume holds them on 65536 levels: real value = voxel x ",
                                                     map.slope, " + ", map.intercept, "."));
    }
    // Replaces the rescale that convertPixelData left from a single file with the one that holds
    // for the whole volume.
    acquisition.setRescaleSlope(static_cast<float>(map.slope));
    acquisition.setRescaleIntercept(static_cast<float>(map.intercept));

    // Windows are given in real values.
    acquisition.clearVOILUTWindowCenter();
    acquisition.clearVOILUTWindowWidth();
    std::vector<int32_t> centres, widths;
    // A centre is a position and a width is a distance, so only the centre takes the intercept
    // off. With slope 1 and intercept -1024, centre 40 and width 400 become 1064 and 400.
    for (const auto& [centre, width] : m_fileWindows)
    {
        centres.push_back(truncateToInt32(static_cast<float>((centre - map.intercept) / map.slope)));
        widths.push_back(truncateToInt32(static_cast<float>(width / map.slope)));
    }
    acquisition.setVOILUTWindowCenter(centres);
    acquisition.setVOILUTWindowWidth(widths);
    // The real-value branch counts for any Kind; the count is dropped here for those that don't
    // report it.
    if (!m_kind.reportsValuesBelowZero)
        m_valuesBelowZero = 0;
}

void felnStructuralDicomProcessor::reportValuesBelowZero()
{
    if (m_valuesBelowZero > 0)
        feln::console::err(std::string(m_kind.className) + "::processPixelData", feln::arrow::kShort,
                           feln::console::joined("menor que o limite: ", m_valuesBelowZero,
                                                 " voxel values are below 0; the volume holds them shifted by its "
                                                 "minimum."));
    // Cleared so that a further call doesn't report the same voxels again.
    m_valuesBelowZero = 0;
}

void felnStructuralDicomProcessor::finishVoxelFormat()
{
    felnAcquisition& acquisition = *m_acquisition;
    // Only 8-bit types need the update, as 16-bit samples keep the format read from the file.
    const uint32_t type = getStype();
    if (type != gdcm::PixelFormat::UINT8 && type != gdcm::PixelFormat::INT8)
        return;
    // The 8-bit samples were widened to 16-bit words (value, or value minus a
    // negative minimum), as every other volume is held.
    acquisition.setBitsAllocated(16);
    acquisition.setBitsStored(16);
    acquisition.setHighBit(15);
}

bool felnStructuralDicomProcessor::processPixelData(unsigned char** data, uint32_t* length)
{
    *data = nullptr;
    *length = 0;
    // The first call passes no destination and returns false by design; a non-zero size means the
    // image can be read, while zero means it was refused. Only the second call converts and
    // records the file's rescale.
    uint32_t needed = 0;
    if (!convertPixelData(nullptr, 0, &needed) && needed == 0)
        return false;
    // The unique_ptr frees the buffer if conversion fails or throws; release hands it to the
    // caller only after success.
    std::unique_ptr<unsigned char[]> output(new unsigned char[needed]);
    if (!convertPixelData(output.get(), needed, length))
    {
        *length = 0;
        return false;
    }
    *data = output.release();
    return true;
}

bool felnStructuralDicomProcessor::processPixelDataInto(unsigned char* destination, uint32_t capacity,
                                                        uint32_t* length)
{
    // A capacity other than the exact byte count writes nothing and returns false, with the size
    // needed in length.
    return convertPixelData(destination, capacity, length);
}

namespace
{
// Stored samples (one byte, or two bytes low first) to 16-bit words of the
// stored values, with the branches hoisted out of the loop.
template <int Bytes, bool Signed>
void storedToWords(const unsigned char* __restrict source, std::size_t voxels, uint32_t mask, int32_t signBit,
                   uint16_t* __restrict words)
{
    for (std::size_t i = 0; i < voxels; ++i)
    {
        // Putting the bytes together by hand makes the result independent of the host's byte order
        // and of the alignment of source: bytes 34 12 give 1234 in hexadecimal.
        const uint32_t sample = Bytes == 2 ? (uint32_t(source[2 * i + 1]) << 8 | source[2 * i]) : uint32_t(source[i]);
        // Clears whatever lies above the stored bits, which would otherwise count as part of the
        // value.
        const int32_t word = int32_t(sample & mask);
        // Two's complement within bits stored: a 12-bit FFF is -1.
        const int32_t value = Signed ? word - ((word & signBit) << 1) : word;
        // A negative value is kept as its 16-bit two's complement, so a 12-bit -1 becomes FFFF and
        // mapToVolumeLevels gets it back through int16_t.
        words[i] = static_cast<uint16_t>(value);
    }
}

template <int Bytes>
void samplesToWords(const unsigned char* source, std::size_t voxels, uint32_t mask, int32_t signBit, bool isSigned,
                    uint16_t* words)
{
    // Turns the run-time sign into a template argument once per file, so the loop itself doesn't
    // test it.
    if (isSigned)
        storedToWords<Bytes, true>(source, voxels, mask, signBit, words);
    else
        storedToWords<Bytes, false>(source, voxels, mask, signBit, words);
}
} // namespace

bool felnStructuralDicomProcessor::convertPixelData(unsigned char* destination, uint32_t capacity, uint32_t* length)
{
    *length = 0;
    const ReaderObjs* objects = getReaderObjs();
    if (!objects || !m_acquisition)
        return false;
    felnAcquisition& acquisition = *m_acquisition;
    const uint32_t type = getStype();
    const bool eightBit = type == gdcm::PixelFormat::UINT8 || type == gdcm::PixelFormat::INT8;
    const bool sixteenBit = type == gdcm::PixelFormat::UINT16 || type == gdcm::PixelFormat::INT16;
    // Other sample types leave length at 0, which processPixelData takes as a refusal and not as a
    // size.
    if (!eightBit && !sixteenBit)
        return false;
    const gdcm::Image& image = *objects->image;
    const std::string className = m_kind.className;
    // Colour data would be taken as three times as many grey voxels.
    if (image.GetPixelFormat().GetSamplesPerPixel() != 1)
    {
        feln::console::err(className + "::processPixelData", feln::arrow::kShort,
                           feln::console::joined(image.GetPixelFormat().GetSamplesPerPixel(),
                                                 " samples per pixel; only grey-level images are read."));
        return false;
    }
    const std::size_t frames = image.GetNumberOfDimensions() == 3 ? image.GetDimension(2) : 1;
    // The first factor is widened before multiplying, because two uint16_t factors would be
    // multiplied as int, which 65535 x 65535 overflows.
    const std::size_t voxels = std::size_t(acquisition.getDimensions(0)) * acquisition.getDimensions(1) * frames;
    // 8-bit samples are widened: every volume is held as 16-bit words.
    const std::size_t bytesPerSample = eightBit ? 1 : 2;
    const std::size_t expected = voxels * 2;
    // The byte count has to fit the uint32_t length, so 2147483648 voxels (2^32 bytes) are already
    // too many; length stays 0.
    if (expected > std::numeric_limits<uint32_t>::max())
        return false;
    if (!destination || capacity != expected)
    {
        // Tells the caller the size it needs.
        *length = static_cast<uint32_t>(expected);
        return false;
    }

    // Native Pixel Data are used as stored (GDCM has already brought big-endian
    // files to little endian); anything else is decoded by GDCM.
    const gdcm::DataElement& pixelData = objects->dataSet->GetDataElement(kPixelData);
    // GDCM gives no byte value for encapsulated (compressed) Pixel Data, which then take one of
    // the two branches for decoded samples.
    const gdcm::ByteValue* raw = pixelData.GetByteValue();
    std::vector<char> decoded;
    const unsigned char* source = nullptr;
    std::size_t available = 0;
    if (raw && raw->GetPointer())
    {
        source = reinterpret_cast<const unsigned char*>(raw->GetPointer());
        available = raw->GetLength();
    }
    else if (objects->decodedByProbe)
    {
        // Pixels already decoded for the open file are reused, which spares a second decoding.
        source = reinterpret_cast<const unsigned char*>(objects->decodedPixels.data());
        available = objects->decodedPixels.size();
    }
    else
    {
        decoded.resize(image.GetBufferLength());
        if (decoded.empty() || !image.GetBuffer(decoded.data()))
        {
            feln::console::err(className + "::processPixelData", feln::arrow::kShort,
                               "GDCM could not decode the Pixel Data.");
            return false;
        }
        source = reinterpret_cast<const unsigned char*>(decoded.data());
        available = decoded.size();
    }
    // More bytes than needed are accepted, since DICOM pads values to even length: a 3 x 3 image
    // of 8-bit samples needs 9 bytes and is stored in 10.
    if (available < voxels * bytesPerSample)
    {
        feln::console::err(className + "::processPixelData", feln::arrow::kShort,
                           feln::console::joined("The Pixel Data hold ", available, " bytes, the image needs ",
                                                 voxels * bytesPerSample, "."));
        return false;
    }

    // Each file's own rescale values (a zero or negative slope becomes 1); an
    // absent one leaves the value read before, from the first file's attributes.
    const auto fileSlope = felnDicomValues::decimal(*objects->dataSet, kRescaleSlope);
    const auto fileIntercept = felnDicomValues::decimal(*objects->dataSet, kRescaleIntercept);
    // NaN fails the test for being positive and infinity the one for being finite, so both become
    // 1 as well; the slope is thus usable as a divisor.
    const double slope = fileSlope ? (*fileSlope > 0.0 && std::isfinite(*fileSlope) ? *fileSlope : 1.0)
                                   : double(acquisition.getRescaleSlope());
    // Unlike the slope, an intercept that is not finite counts as absent and falls back to the
    // acquisition's value.
    const double intercept =
        fileIntercept && std::isfinite(*fileIntercept) ? *fileIntercept : double(acquisition.getRescaleIntercept());
    acquisition.setRescaleSlope(static_cast<float>(slope));
    acquisition.setRescaleIntercept(static_cast<float>(intercept));
    // Keeps the shifts below defined: 0 bits would shift by -1, and more bits than the sample
    // holds would put the sign bit outside it.
    const unsigned bitsStored = std::clamp<unsigned>(acquisition.getBitsStored(), 1u, eightBit ? 8u : 16u);
    // With 12 bits stored the mask is FFF and the sign bit 800 in hexadecimal.
    const uint32_t mask = bitsStored >= 16 ? 0xFFFFu : ((1u << bitsStored) - 1u);
    const int32_t signBit = int32_t(1) << (bitsStored - 1);
    const bool isSigned = acquisition.getPixelRepresentation() != 0;
    uint16_t* words = reinterpret_cast<uint16_t*>(destination);
    if (eightBit)
        samplesToWords<1>(source, voxels, mask, signBit, isSigned, words);
    else
        samplesToWords<2>(source, voxels, mask, signBit, isSigned, words);
    // Added only once the voxels are written, so a refused file leaves no entry. Files must be
    // converted in the order their voxels lie in the volume, because mapToVolumeLevels matches
    // them by position in this list.
    m_fileRescales.push_back({slope, intercept, voxels});
    *length = static_cast<uint32_t>(expected);
    return true;
}
