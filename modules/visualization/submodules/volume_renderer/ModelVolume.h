#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"

#include <cstdint>
#include <memory>
#include <vector>

class DataBuffer;
class GrayscaleImage3DFloat;
class GrayscaleImage3DUshort;
class felnTFBuffer;

/// Events of ModelVolume; no observer subscribes to NOTHING_CHANGED.
enum class ModelVolumeEvent
{
    NOTHING_CHANGED = 0,
    RGB_DATA = 1,
    FLOAT_DATA = 2,
    USHORT_DATA = 3, ///< 16-bit data set or intensity map rebuilt
    TRANSFER_FUNCTION = 4,
    THRESHOLD = 5,
    SAMPLE_INTERPOLATION = 6
};

/// What the volume passes of one visualization module show: the voxels (16-bit
/// grayscale, float grayscale or RGB float), the intensity map from stored
/// 16-bit values to texture values, the transfer-function table with the
/// editor's control points, the noise threshold and the sampling mode. Setters
/// return the event to notify; callers notify at once. GUI thread only.
///
/// Ownership: the 16-bit voxels belong to the acquisition; the RGB array and
/// the transfer-function table are shared with the GL volume resource they
/// are handed to, and go with the last of the two that holds them.
class ModelVolume : public NotificationAwareSubject<ModelVolume, ModelVolumeEvent>
{
public:
    enum SampleInterpolation
    {
        NEAREST = 0,
        LINEAR = 1
    };

    enum VolumeType
    {
        NO_DATA = 0,
        RGB_FLOAT = 1,
        GRAYSCALE_FLOAT = 2,
        GRAYSCALE_USHORT = 3
    };

    /// Voxel counts and spacing in millimetres along x, y, z.
    ModelVolume(const std::uint16_t dimensions[3], const double spacing[3]);
    ~ModelVolume() override;

    ModelVolume(const ModelVolume&) = delete;
    ModelVolume& operator=(const ModelVolume&) = delete;

    /// Physical extent of each axis / the largest extent; the fourth is 1.
    void getScaleFactors(float out[4]) const;
    /// Spacing of each axis / the largest extent.
    void getPhyScale(float out[3]) const;
    void getDimensions(std::uint16_t out[3]) const;

    /// 16-bit voxels (x fastest), not owned; rebuilds the intensity map.
    ModelVolumeEvent setGrayscaleVolumeData(const std::uint16_t* data, std::uint16_t bitsAllocated, int maxValue);
    ModelVolumeEvent setGrayscaleVolumeData(std::shared_ptr<GrayscaleImage3DFloat> image);
    /// Three floats per voxel, shared with the GL resource it is handed on to.
    ModelVolumeEvent setRGBVolumeData(std::shared_ptr<const float[]> rgb);

    int getVolumeType() const { return m_VolumeType; }
    const std::shared_ptr<const float[]>& getRGBVolumeData() const { return m_RGBData; }
    const std::uint16_t* getGrayscaleVolumeDataUshort() const { return m_UshortData; }
    std::shared_ptr<GrayscaleImage3DFloat> getGrayscaleVolumeDataFloat() const { return m_FloatData; }
    std::uint16_t getBitsAllocated() const { return m_BitsAllocated; }
    void setBitsAllocated(std::uint16_t bits) { m_BitsAllocated = bits; }
    int getMaxValue() const { return m_MaxValue; }

    std::shared_ptr<DataBuffer> getIntensityMap() const { return m_IntensityMap; }
    /// Replaces the map without rebuilding it (a registered partner's map).
    void setIntensityMap(std::shared_ptr<DataBuffer> map) { m_IntensityMap = std::move(map); }
    ModelVolumeEvent useNormalizedVolume();
    ModelVolumeEvent useEqualizedVolume();
    bool isEqualized() const { return m_Equalized; }
    /// A new image of the 16-bit voxels through the intensity map; empty
    /// without 16-bit data or map. The model keeps no reference to it.
    std::shared_ptr<GrayscaleImage3DUshort> getMappedGrayscaleVolume();

    bool isVolumeLoadedAsTexture() const { return m_LoadedAsTexture; }
    void setIsVolumeLoadedAsTexture(bool loaded) { m_LoadedAsTexture = loaded; }

    /// Stored intensity units; a minimum above the maximum becomes the maximum.
    ModelVolumeEvent setThresholdInterval(int minimum, int maximum);
    void getThresholdInterval(int& minimum, int& maximum) const;
    ModelVolumeEvent setThreshold(int threshold);
    int getThreshold() const { return m_Threshold; }
    ModelVolumeEvent setThresholdState(bool on);
    bool getThresholdState() const { return m_ThresholdState; }
    /// The threshold in normalised texture units of the data now held.
    float getMappedThreshold() const;

    /// Shared with the GL resource (see the class comment).
    ModelVolumeEvent setTransferFunction(std::shared_ptr<const felnTFBuffer> table);
    const std::shared_ptr<const felnTFBuffer>& getTransferFunction() const { return m_TransferFunction; }
    void setTransferFunctionPoints(std::vector<float> red, std::vector<float> green, std::vector<float> blue,
                                   std::vector<float> alpha);
    void getTransferFunctionPoints(std::vector<float>& red, std::vector<float>& green, std::vector<float>& blue,
                                   std::vector<float>& alpha) const;

    /// Default window from the acquisition's VOI windows (stored units).
    void estimateDefaultRanges(int rawMinimum, int maxValue, std::vector<std::int32_t> centres,
                               std::vector<std::int32_t> widths);
    void getEstimateDefaultRanges(int& low, int& high) const;
    /// Whether the default grey ramp runs from white down to black (MONOCHROME1
    /// data: the lowest value is shown white); its opacity still rises.
    void setInvertedGrey(bool inverted) { m_InvertedGrey = inverted; }
    bool isInvertedGrey() const { return m_InvertedGrey; }
    /// Grey ramp over the default range, threshold low + 1 (on), default points. No event.
    void createDefaultTransferFunctionBuffer(std::uint16_t tableSize, int maxValue);
    void createDefaultTransferFunctionPoints(int low, int high, int maxValue);
    std::vector<float> getDefaultTransferFunctionPoints() const { return m_DefaultPoints; }

    /// 6 when the value changes, else 0.
    ModelVolumeEvent setSampleInterpolation(const SampleInterpolation& interpolation);
    SampleInterpolation getSampleInterpolation() const { return m_SampleInterpolation; }

private:
    void rebuildIntensityMap();

    std::uint16_t m_Dimensions[3];
    double m_Spacing[3];
    float m_PhyScale[3];
    float m_ScaleFactors[4];
    std::shared_ptr<const felnTFBuffer> m_TransferFunction;
    int m_Threshold = 0;
    int m_IntervalMaximum = 0;
    int m_IntervalMinimum = 0;
    bool m_ThresholdState = false;
    const std::uint16_t* m_UshortData = nullptr;
    std::shared_ptr<GrayscaleImage3DFloat> m_FloatData;
    std::shared_ptr<const float[]> m_RGBData;
    std::shared_ptr<DataBuffer> m_IntensityMap;
    std::uint16_t m_BitsAllocated = 0;
    int m_MaxValue = 0;
    int m_VolumeType = NO_DATA;
    SampleInterpolation m_SampleInterpolation = LINEAR;
    std::vector<float> m_RedPoints;
    std::vector<float> m_GreenPoints;
    std::vector<float> m_BluePoints;
    std::vector<float> m_AlphaPoints;
    int m_DefaultLow = 0;
    int m_DefaultHigh = 0;
    std::vector<float> m_DefaultPoints;
    bool m_LoadedAsTexture = false;
    bool m_InvertedGrey = false;
    bool m_Equalized = false;
};
