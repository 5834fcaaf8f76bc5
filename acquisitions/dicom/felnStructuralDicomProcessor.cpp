#include "acquisitions/dicom/felnStructuralDicomProcessor.h"

#include "acquisitions/dicom/felnDicomValues.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnReorientImageVolumeToLPS.h"

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmPixelFormat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{
const gdcm::Tag kPixelData(0x7FE0, 0x0010);
const gdcm::Tag kRescaleIntercept(0x0028, 0x1052);
const gdcm::Tag kRescaleSlope(0x0028, 0x1053);

int32_t truncateToInt32(float value)
{
    if (!(value > -2147483648.0f))
        return std::numeric_limits<int32_t>::min();
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

uint16_t checkedDimension(unsigned int size, const char* axis, const std::string& path)
{
    if (size > std::numeric_limits<uint16_t>::max())
        throw std::runtime_error("felnDicomProcessor::processDicomFile -> The image of " + path + " has " +
                                 std::to_string(size) + " voxels along " + axis + ", more than 65535!");
    return static_cast<uint16_t>(size);
}
} // namespace

felnStructuralDicomProcessor::felnStructuralDicomProcessor(const std::string& path, const Kind& kind)
    : felnDicomProcessor(path), m_kind(kind)
{
}

felnStructuralDicomProcessor::~felnStructuralDicomProcessor()
{
    felnStructuralDicomProcessor::clean();
    if (wasProcessed())
        static_cast<void>(m_acquisition.release());
}

felnAcquisitionAbstract* felnStructuralDicomProcessor::getAcquisition()
{
    return m_acquisition.get();
}

void felnStructuralDicomProcessor::createAcquisition()
{
    m_acquisition.reset();
    m_acquisition = std::make_unique<felnAcquisition>();
    m_acquisition->setRawUmax(std::numeric_limits<int32_t>::min());
    m_acquisition->setRawUmin(std::numeric_limits<int32_t>::max());
    m_acquisition->m_type = m_kind.acquisitionType;
}

void felnStructuralDicomProcessor::clean()
{
    felnDicomProcessor::clean();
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
        throw std::runtime_error(operation + " -> No file is open!");
    const gdcm::DataSet& dataSet = *objects->dataSet;
    const gdcm::Image& image = *objects->image;
    if (!dataSet.FindDataElement(gdcm::Tag(0x0020, 0x000E)))
        throw std::runtime_error(operation + " -> Series Instance UID attribute not found!");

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

    unsigned char* data = nullptr;
    uint32_t length = 0;
    if (!processPixelData(&data, &length))
        throw std::runtime_error(operation + " -> Can't process Pixel Data!");
    acquisition.setImageBuffer(data);
    acquisition.setImageBufferLength(length);
    stackFramesAlongNormal(acquisition);
    getPixelStorageValueInterpretation(acquisition);

    if (m_kind.printsAfterEachFile)
    {
        acquisition.printAttributes();
        printDicomInfo();
    }
    if (!isDirectory())
    {
        reportClampedVoxels();
        finishVoxelFormat();
        felnReorientImageVolumeToLPS::reorient(&acquisition);
    }
}

void felnStructuralDicomProcessor::processDicomDirectory()
{
    felnAcquisition& acquisition = *m_acquisition;
    acquisition.m_path = getFilePath();
    processDirectory(acquisition);
    shiftSeriesToStoredValues();
    placeSlicesInPlane(acquisition);
    reportClampedVoxels();
    finishVoxelFormat();
    if (m_kind.printsAfterSeries)
        acquisition.printAttributes();
    felnReorientImageVolumeToLPS::reorient(&acquisition);
}

// Every slice was stored relative to its own file's base; bring them all to the
// series minimum so the series is stored like a single file: value minus the
// (negative) raw minimum.
void felnStructuralDicomProcessor::shiftSeriesToStoredValues()
{
    felnAcquisition& acquisition = *m_acquisition;
    const uint32_t type = getStype();
    if (type != gdcm::PixelFormat::UINT16 && type != gdcm::PixelFormat::INT16 && type != gdcm::PixelFormat::UINT8 &&
        type != gdcm::PixelFormat::INT8)
        return;
    const int32_t rawMinimum = acquisition.getRawUmin();
    const int32_t seriesBase = std::min(rawMinimum, 0);
    const std::size_t sliceWords = m_sliceBases.empty() ? 0 : acquisition.getImageBufferLength() / 2 / m_sliceBases.size();
    auto* words = reinterpret_cast<uint16_t*>(acquisition.getImageBuffer());
    uint64_t clamped = 0;
    for (std::size_t slice = 0; slice < m_sliceBases.size(); ++slice)
    {
        const int32_t offset = m_sliceBases[slice] - seriesBase;
        if (offset == 0)
            continue;
        uint16_t* word = words + slice * sliceWords;
        for (std::size_t i = 0; i < sliceWords; ++i)
        {
            const int32_t shifted = int32_t(word[i]) + offset;
            if (shifted > 65535)
                ++clamped;
            word[i] = static_cast<uint16_t>(std::min(shifted, 65535));
        }
    }
    if (clamped > 0)
    {
        m_clampedVoxels += clamped;
        acquisition.setRawUmax(std::min(acquisition.getRawUmax(), seriesBase + 65535));
    }
    if (rawMinimum < 0)
        for (int32_t& centre : acquisition.getVOILUTWindowCenter())
            centre -= rawMinimum;
}

void felnStructuralDicomProcessor::reportClampedVoxels()
{
    if (m_valuesBelowZero > 0)
        std::cerr << m_kind.className << "::processPixelData -> menor que o limite: " << m_valuesBelowZero
                  << " voxel values are below 0; the volume holds them shifted by its minimum." << std::endl;
    m_valuesBelowZero = 0;
    if (m_clampedVoxels == 0)
        return;
    std::cerr << m_kind.className << "::processPixelData -> " << m_clampedVoxels
              << " voxel values did not fit the 16-bit range of the volume and were clamped to its maximum!"
              << std::endl;
    m_clampedVoxels = 0;
}

void felnStructuralDicomProcessor::finishVoxelFormat()
{
    felnAcquisition& acquisition = *m_acquisition;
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
    uint32_t needed = 0;
    if (!convertPixelData(nullptr, 0, &needed) && needed == 0)
        return false;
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
    return convertPixelData(destination, capacity, length);
}

namespace
{
// Stored samples (one byte, or two bytes low first) to voxel values, with the
// branches hoisted out of the loop.
template <int Bytes, bool Signed, bool Rescaled>
void storedToValues(const unsigned char* __restrict source, std::size_t voxels, uint32_t mask, int32_t signBit,
                    float slope, float intercept, int32_t* __restrict values, int32_t& minimum, int32_t& maximum)
{
    int32_t low = minimum;
    int32_t high = maximum;
    for (std::size_t i = 0; i < voxels; ++i)
    {
        const uint32_t sample = Bytes == 2 ? (uint32_t(source[2 * i + 1]) << 8 | source[2 * i]) : uint32_t(source[i]);
        const int32_t word = int32_t(sample & mask);
        // Two's complement within bits stored: a 12-bit FFF is -1.
        int32_t value = Signed ? word - ((word & signBit) << 1) : word;
        if (Rescaled)
            value = truncateToInt32(float(value) * slope + intercept);
        values[i] = value;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    minimum = low;
    maximum = high;
}

template <int Bytes>
void samplesToValues(const unsigned char* source, std::size_t voxels, uint32_t mask, int32_t signBit, bool isSigned,
                     bool rescaled, float slope, float intercept, int32_t* values, int32_t& minimum, int32_t& maximum)
{
    if (isSigned)
        rescaled ? storedToValues<Bytes, true, true>(source, voxels, mask, signBit, slope, intercept, values, minimum,
                                                     maximum)
                 : storedToValues<Bytes, true, false>(source, voxels, mask, signBit, slope, intercept, values, minimum,
                                                      maximum);
    else
        rescaled ? storedToValues<Bytes, false, true>(source, voxels, mask, signBit, slope, intercept, values, minimum,
                                                      maximum)
                 : storedToValues<Bytes, false, false>(source, voxels, mask, signBit, slope, intercept, values,
                                                       minimum, maximum);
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
    if (!eightBit && !sixteenBit)
        return false;
    const gdcm::Image& image = *objects->image;
    const std::string className = m_kind.className;
    // Colour data would be taken as three times as many grey voxels.
    if (image.GetPixelFormat().GetSamplesPerPixel() != 1)
    {
        std::cerr << className << "::processPixelData -> " << image.GetPixelFormat().GetSamplesPerPixel()
                  << " samples per pixel; only grey-level images are read." << std::endl;
        return false;
    }
    const std::size_t frames = image.GetNumberOfDimensions() == 3 ? image.GetDimension(2) : 1;
    const std::size_t voxels = std::size_t(acquisition.getDimensions(0)) * acquisition.getDimensions(1) * frames;
    // 8-bit samples are widened: every volume is held as 16-bit words.
    const std::size_t bytesPerSample = eightBit ? 1 : 2;
    const std::size_t expected = voxels * 2;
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
        source = reinterpret_cast<const unsigned char*>(objects->decodedPixels.data());
        available = objects->decodedPixels.size();
    }
    else
    {
        decoded.resize(image.GetBufferLength());
        if (decoded.empty() || !image.GetBuffer(decoded.data()))
        {
            std::cerr << className << "::processPixelData -> GDCM could not decode the Pixel Data." << std::endl;
            return false;
        }
        source = reinterpret_cast<const unsigned char*>(decoded.data());
        available = decoded.size();
    }
    if (available < voxels * bytesPerSample)
    {
        std::cerr << className << "::processPixelData -> The Pixel Data hold " << available << " bytes, the image needs "
                  << voxels * bytesPerSample << "." << std::endl;
        return false;
    }

    int32_t minimum = std::numeric_limits<int32_t>::max();
    int32_t maximum = std::numeric_limits<int32_t>::min();
    if (m_kind.pixelValues != PixelValues::RESCALED_BY_ACQUISITION)
    {
        // CT and PET take each file's own rescale values. A zero or negative slope
        // becomes 1; an absent value leaves the one read with the other attributes.
        if (const auto slope = felnDicomValues::decimal(*objects->dataSet, kRescaleSlope))
            acquisition.setRescaleSlope(*slope > 0.0 ? static_cast<float>(*slope) : 1.0f);
        if (const auto intercept = felnDicomValues::decimal(*objects->dataSet, kRescaleIntercept))
            acquisition.setRescaleIntercept(static_cast<float>(*intercept));
    }
    const float slope = acquisition.getRescaleSlope();
    const float intercept = acquisition.getRescaleIntercept();
    const unsigned bitsStored = std::clamp<unsigned>(acquisition.getBitsStored(), 1u, eightBit ? 8u : 16u);
    const uint32_t mask = bitsStored >= 16 ? 0xFFFFu : ((1u << bitsStored) - 1u);
    const int32_t signBit = int32_t(1) << (bitsStored - 1);
    const bool isSigned = acquisition.getPixelRepresentation() != 0;
    const bool rescaled = m_kind.pixelValues != PixelValues::STORED;
    m_values.resize(voxels);
    int32_t* values = m_values.data();
    if (eightBit)
        samplesToValues<1>(source, voxels, mask, signBit, isSigned, rescaled, slope, intercept, values, minimum,
                           maximum);
    else
        samplesToValues<2>(source, voxels, mask, signBit, isSigned, rescaled, slope, intercept, values, minimum,
                           maximum);
    if (m_kind.reportsValuesBelowZero && minimum < 0)
        m_valuesBelowZero += static_cast<uint64_t>(std::count_if(values, values + voxels, [](int32_t v) { return v < 0; }));

    // Words hold value - base; a file whose range exceeds 16 bits is clamped at the top.
    const int32_t base = std::min(minimum, 0);
    const int64_t top = int64_t(base) + 65535;
    uint16_t* __restrict words = reinterpret_cast<uint16_t*>(destination);
    const int32_t* __restrict converted = values;
    if (maximum > top)
    {
        uint64_t clamped = 0;
        for (std::size_t i = 0; i < voxels; ++i)
        {
            const int64_t shifted = int64_t(converted[i]) - base;
            clamped += shifted > 65535 ? 1 : 0;
            words[i] = static_cast<uint16_t>(std::min<int64_t>(shifted, 65535));
        }
        m_clampedVoxels += clamped;
        maximum = static_cast<int32_t>(top);
    }
    else
    {
        for (std::size_t i = 0; i < voxels; ++i)
            words[i] = static_cast<uint16_t>(converted[i] - base);
    }
    acquisition.setRawUmin(std::min(acquisition.getRawUmin(), minimum));
    acquisition.setRawUmax(std::max(acquisition.getRawUmax(), maximum));
    m_lastPixelBase = base;
    *length = static_cast<uint32_t>(expected);
    return true;
}
