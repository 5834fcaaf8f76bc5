#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"

#include "modules/visualization/submodules/volume_renderer/felnGrayScale.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "utilities/DataBuffer.h"
#include "utilities/GrayscaleImage3DFloat.h"
#include "utilities/GrayscaleImage3DUshort.h"
#include "utilities/felnEqualizer.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

namespace
{
double maxTextureValue(std::uint16_t bits)
{
    return std::pow(2.0, bits) - 1.0;
}
} // namespace

ModelVolume::ModelVolume(const std::uint16_t dimensions[3], const double spacing[3])
{
    float extents[3];
    for (int i = 0; i < 3; ++i)
    {
        m_Dimensions[i] = dimensions[i];
        m_Spacing[i] = spacing[i];
        extents[i] = static_cast<float>(dimensions[i] * spacing[i]);
    }
    const float largest = std::max({extents[0], extents[1], extents[2]});
    for (int i = 0; i < 3; ++i)
    {
        m_ScaleFactors[i] = extents[i] / largest;
        m_PhyScale[i] = static_cast<float>(spacing[i] / static_cast<double>(largest));
    }
    m_ScaleFactors[3] = 1.0f;
}

ModelVolume::~ModelVolume() = default;

void ModelVolume::getScaleFactors(float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = m_ScaleFactors[i];
}

void ModelVolume::getPhyScale(float out[3]) const
{
    for (int i = 0; i < 3; ++i)
        out[i] = m_PhyScale[i];
}

void ModelVolume::getDimensions(std::uint16_t out[3]) const
{
    for (int i = 0; i < 3; ++i)
        out[i] = m_Dimensions[i];
}

ModelVolumeEvent ModelVolume::setGrayscaleVolumeData(const std::uint16_t* data, std::uint16_t bitsAllocated,
                                                     int maxValue)
{
    m_IntensityMap.reset();
    m_FloatData.reset();
    m_UshortData = data;
    m_BitsAllocated = bitsAllocated;
    m_MaxValue = maxValue;
    m_RGBData.reset();
    rebuildIntensityMap();
    m_VolumeType = GRAYSCALE_USHORT;
    m_LoadedAsTexture = false;
    return ModelVolumeEvent::USHORT_DATA;
}

ModelVolumeEvent ModelVolume::setGrayscaleVolumeData(std::shared_ptr<GrayscaleImage3DFloat> image)
{
    m_IntensityMap.reset();
    m_UshortData = nullptr;
    m_RGBData.reset();
    m_FloatData = std::move(image);
    m_VolumeType = GRAYSCALE_FLOAT;
    m_LoadedAsTexture = false;
    return ModelVolumeEvent::FLOAT_DATA;
}

ModelVolumeEvent ModelVolume::setRGBVolumeData(std::shared_ptr<const float[]> rgb)
{
    m_IntensityMap.reset();
    m_FloatData.reset();
    m_UshortData = nullptr;
    m_RGBData = std::move(rgb);
    m_VolumeType = RGB_FLOAT;
    m_LoadedAsTexture = false;
    return ModelVolumeEvent::RGB_DATA;
}

void ModelVolume::rebuildIntensityMap()
{
    // A negative maximum would make a map of (unsigned) billions of entries.
    const int maxValue = std::max(m_MaxValue, 0);
    const unsigned entries = static_cast<unsigned>(maxValue) + 1;
    if (m_Equalized && m_UshortData != nullptr && m_BitsAllocated >= 1 && m_BitsAllocated <= 16)
    {
        std::unique_ptr<std::uint16_t[]> table;
        felnEqualizer::EqualizeHistogram(m_Dimensions[0], m_Dimensions[1], m_Dimensions[2], m_UshortData,
                                         m_BitsAllocated, static_cast<unsigned>(maxValue), &table);
        m_IntensityMap = std::make_shared<DataBuffer>(std::move(table), DataBuffer::USHORT_TYPE, entries);
        return;
    }
    auto map = std::make_shared<DataBuffer>(DataBuffer::USHORT_TYPE, entries);
    unsigned short* values = map->getBuffer();
    const double top = maxTextureValue(m_BitsAllocated);
    values[0] = 0;
    for (int i = 1; i <= maxValue; ++i)
    {
        const float fraction = static_cast<float>(i) / static_cast<float>(maxValue);
        values[i] = static_cast<unsigned short>(static_cast<std::int64_t>(top * static_cast<double>(fraction)));
    }
    m_IntensityMap = std::move(map);
}

ModelVolumeEvent ModelVolume::useNormalizedVolume()
{
    if (!m_Equalized)
        return ModelVolumeEvent::NOTHING_CHANGED;
    m_Equalized = false;
    m_LoadedAsTexture = false;
    rebuildIntensityMap();
    return ModelVolumeEvent::USHORT_DATA;
}

ModelVolumeEvent ModelVolume::useEqualizedVolume()
{
    if (m_Equalized)
        return ModelVolumeEvent::NOTHING_CHANGED;
    m_Equalized = true;
    m_LoadedAsTexture = false;
    rebuildIntensityMap();
    return ModelVolumeEvent::USHORT_DATA;
}

std::shared_ptr<GrayscaleImage3DUshort> ModelVolume::getMappedGrayscaleVolume()
{
    if (m_UshortData == nullptr || !m_IntensityMap)
        return {};
    auto image = std::make_shared<GrayscaleImage3DUshort>(m_Dimensions[0], m_Dimensions[1], m_Dimensions[2]);
    unsigned short* out = image->getData();
    const unsigned short* map = m_IntensityMap->getBuffer();
    const unsigned entries = m_IntensityMap->getCount();
    const std::size_t count = image->getPixelCount();
    bool reported = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::uint16_t value = m_UshortData[i];
        if (value < entries)
        {
            out[i] = map[value];
        }
        else
        {
            // Reported once through the map itself, not once per voxel.
            if (!reported)
                m_IntensityMap->getValueAsUshort(value);
            reported = true;
            out[i] = 0;
        }
    }
    // Not kept: the GL volume resource uploads it and lets it go, and nothing
    // else reads it, so a second reference would keep a whole copy of the
    // volume alive for the tab's life.
    return image;
}

ModelVolumeEvent ModelVolume::setThresholdInterval(int minimum, int maximum)
{
    if (minimum > maximum)
        minimum = maximum;
    m_IntervalMinimum = minimum;
    m_IntervalMaximum = maximum;
    if (m_Threshold < m_IntervalMinimum)
    {
        m_Threshold = m_IntervalMinimum;
        return ModelVolumeEvent::THRESHOLD;
    }
    return ModelVolumeEvent::NOTHING_CHANGED;
}

void ModelVolume::getThresholdInterval(int& minimum, int& maximum) const
{
    minimum = m_IntervalMinimum;
    maximum = m_IntervalMaximum;
}

ModelVolumeEvent ModelVolume::setThreshold(int threshold)
{
    if (isNotifying())
        std::cerr << "ModelVolume::setThreshold -->> A notification is in progress!" << std::endl;
    m_Threshold = threshold;
    return ModelVolumeEvent::THRESHOLD;
}

ModelVolumeEvent ModelVolume::setThresholdState(bool on)
{
    if (isNotifying())
        std::cerr << "ModelVolume::setThresholdState -->> A notification is in progress!" << std::endl;
    m_ThresholdState = on;
    return ModelVolumeEvent::THRESHOLD;
}

float ModelVolume::getMappedThreshold() const
{
    if (m_IntensityMap)
    {
        // A negative threshold lies outside the map like one beyond its end: it reads 0.
        const unsigned short mapped = m_IntensityMap->getValueAsUshort(static_cast<unsigned>(m_Threshold));
        return static_cast<float>(mapped / maxTextureValue(m_BitsAllocated));
    }
    if (m_FloatData)
        return 0.0f;
    // RGB data (a colour-coded FA map, whose colour magnitude is the FA): the
    // threshold's place in its interval, so that the ray caster can compare
    // it with the colour; the raw threshold lay far above every colour.
    if (m_RGBData != nullptr && m_IntervalMaximum > m_IntervalMinimum)
    {
        const double fraction = static_cast<double>(m_Threshold - m_IntervalMinimum) /
                                static_cast<double>(m_IntervalMaximum - m_IntervalMinimum);
        return static_cast<float>(std::min(1.0, std::max(0.0, fraction)));
    }
    return static_cast<float>(m_Threshold);
}

ModelVolumeEvent ModelVolume::setTransferFunction(std::shared_ptr<const felnTFBuffer> table)
{
    m_TransferFunction = std::move(table);
    return ModelVolumeEvent::TRANSFER_FUNCTION;
}

void ModelVolume::setTransferFunctionPoints(std::vector<float> red, std::vector<float> green, std::vector<float> blue,
                                            std::vector<float> alpha)
{
    m_RedPoints = std::move(red);
    m_GreenPoints = std::move(green);
    m_BluePoints = std::move(blue);
    m_AlphaPoints = std::move(alpha);
}

void ModelVolume::getTransferFunctionPoints(std::vector<float>& red, std::vector<float>& green,
                                            std::vector<float>& blue, std::vector<float>& alpha) const
{
    red = m_RedPoints;
    green = m_GreenPoints;
    blue = m_BluePoints;
    alpha = m_AlphaPoints;
}

void ModelVolume::estimateDefaultRanges(int rawMinimum, int maxValue, std::vector<std::int32_t> centres,
                                        std::vector<std::int32_t> widths)
{
    // The stored voxels run from `storedLow` to maxValue: value minus the raw
    // minimum when that is negative, else the value itself.
    const int storedLow = rawMinimum < 0 ? 0 : rawMinimum;
    if (centres.empty() || widths.empty())
    {
        m_DefaultLow = storedLow;
        m_DefaultHigh = maxValue;
        return;
    }
    // Bounds of the DICOM linear VOI function of window (c, w).
    auto lowerBound = [](double c, double w) { return (c - 0.5) - (w - 1.0) / 2.0; };
    auto upperBound = [](double c, double w) { return (c - 0.5) + (w - 1.0) / 2.0; };

    // The acquisition holds its window centres in stored units already (the
    // loaders shift them with the voxels), so they are compared with the
    // stored range and used as they are: shifting them again by a negative
    // raw minimum would put a CT soft-tissue window on bone.
    const std::size_t count = std::min(centres.size(), widths.size());
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < count; ++i)
    {
        const double c = centres[i];
        const double w = widths[i];
        if (w > widths[chosen] && lowerBound(c, w) > storedLow && upperBound(c, w) < maxValue)
            chosen = i;
    }
    const double centre = centres[chosen];
    const double width = widths[chosen];
    const double lower = lowerBound(centre, width);
    const double upper = upperBound(centre, width);
    m_DefaultLow = lower < 0.0 ? 0 : static_cast<int>(std::trunc(lower));
    m_DefaultHigh = upper < maxValue ? static_cast<int>(std::trunc(upper)) : maxValue;
}

void ModelVolume::getEstimateDefaultRanges(int& low, int& high) const
{
    low = m_DefaultLow;
    high = m_DefaultHigh;
}

void ModelVolume::createDefaultTransferFunctionBuffer(std::uint16_t tableSize, int maxValue)
{
    // The two map entries are read through the map's checked access, so a
    // default range beyond the map reads 0 instead of past its end.
    std::uint16_t bounds[2] = {0, 0};
    if (m_IntensityMap)
    {
        bounds[0] = m_IntensityMap->getValueAsUshort(static_cast<unsigned>(std::max(m_DefaultLow, 0)));
        bounds[1] = m_IntensityMap->getValueAsUshort(static_cast<unsigned>(std::max(m_DefaultHigh, 0)));
    }
    std::unique_ptr<unsigned char[]> table;
    felnGrayScale().GetGrayScaleTF(felnGrayScale::GRAYSCALE_RAMP, 0, 1, bounds, m_BitsAllocated, tableSize, &table);
    if (m_InvertedGrey && table)
    {
        const int entries = felnGrayScale::entryCountFor(tableSize);
        for (int i = 0; i < entries; ++i)
            for (int c = 0; c < 3; ++c)
                table[4 * i + c] = static_cast<unsigned char>(255 - table[4 * i + c]);
    }
    m_TransferFunction = std::make_shared<felnTFBuffer>(
        std::move(table), static_cast<std::uint16_t>(felnGrayScale::entryCountFor(tableSize)),
        felnTFBuffer::TF_FORMAT_RGBA_UBYTE);
    m_Threshold = m_DefaultLow + 1;
    m_ThresholdState = true;
    createDefaultTransferFunctionPoints(m_DefaultLow, m_DefaultHigh, maxValue);
}

void ModelVolume::createDefaultTransferFunctionPoints(int low, int high, int maxValue)
{
    // An empty value range (maximum 0) puts both ends at x 0 rather than NaN.
    const double range = maxValue;
    auto fraction = [range](int value) { return range > 0.0 ? static_cast<float>(value / range) : 0.0f; };
    std::vector<float> points;
    if (low > 0)
        points.insert(points.end(), {0.0f, 1.0f});
    points.push_back(fraction(low));
    points.push_back(1.0f);
    points.push_back(fraction(high));
    points.push_back(0.0f);
    if (high < maxValue)
        points.insert(points.end(), {1.0f, 0.0f});
    m_DefaultPoints = points;
    m_AlphaPoints = points;
    // Points are (x, y) pairs, y = 1 at the bottom of the editor.
    if (m_InvertedGrey)
        for (std::size_t i = 1; i < points.size(); i += 2)
            points[i] = 1.0f - points[i];
    m_RedPoints = points;
    m_GreenPoints = points;
    m_BluePoints = points;
}

ModelVolumeEvent ModelVolume::setSampleInterpolation(const SampleInterpolation& interpolation)
{
    if (interpolation == m_SampleInterpolation)
        return ModelVolumeEvent::NOTHING_CHANGED;
    m_SampleInterpolation = interpolation;
    return ModelVolumeEvent::SAMPLE_INTERPOLATION;
}
