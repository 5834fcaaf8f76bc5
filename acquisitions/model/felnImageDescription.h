#pragma once

#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/model/felnVolumeGeometry.h"

#include <cstdint>
#include <string>
#include <vector>

/// What a structural volume and a diffusion series have in common: the voxel
/// grid and its placement in patient space (felnVolumeGeometry, world LPS
/// millimetres), the pixel format the voxels were read with, the rescale to
/// real values, the VOI windows and the stored value range.
///
/// The index-checked accessors name the concrete class in their message
/// ("felnAcquisition::getOrigin -> Index out of range! Value = 3"), write it
/// on standard error and answer 0 (getters) or change nothing (setters).
/// Dimensions here are the three axes of the grid; a diffusion series adds
/// the number of its volumes as dimension 3 through its own accessors.
class felnImageDescription : public felnAcquisitionAbstract
{
public:
    explicit felnImageDescription(const std::string& className);
    ~felnImageDescription() override;

    /// The grid and its placement, as one value.
    const felnVolumeGeometry& getGeometry() const { return m_geometry; }
    void setGeometry(const felnVolumeGeometry& geometry) { m_geometry = geometry; }

    uint16_t getDimensions(uint16_t i) const;
    void setDimensions(uint16_t i, uint16_t n);
    double getPixelSpacing(uint16_t i) const;
    void setPixelSpacing(uint16_t i, double millimetres);
    double getOrigin(uint16_t i) const;
    void setOrigin(uint16_t i, double millimetres);
    double getDirCos(uint16_t row, uint16_t column) const;
    void setDirCos(uint16_t row, uint16_t column, double value);

    /// 0 unsigned, 1 signed (the DICOM meaning).
    uint16_t getPixelRepresentation() const { return m_pixelRepresentation; }
    void setPixelRepresentation(uint16_t value) { m_pixelRepresentation = value; }
    uint16_t getSamplesPerPixel() const { return m_samplesPerPixel; }
    void setSamplesPerPixel(uint16_t value) { m_samplesPerPixel = value; }
    /// Width of one stored voxel: 8 or 16.
    uint16_t getBitsAllocated() const { return m_bitsAllocated; }
    void setBitsAllocated(uint16_t value) { m_bitsAllocated = value; }
    uint16_t getBitsStored() const { return m_bitsStored; }
    void setBitsStored(uint16_t value) { m_bitsStored = value; }
    uint16_t getHighBit() const { return m_highBit; }
    void setHighBit(uint16_t value) { m_highBit = value; }
    float getRescaleSlope() const { return m_rescaleSlope; }
    void setRescaleSlope(float value) { m_rescaleSlope = value; }
    float getRescaleIntercept() const { return m_rescaleIntercept; }
    void setRescaleIntercept(float value) { m_rescaleIntercept = value; }
    /// The Photometric Interpretation in GDCM's numbering (1 MONOCHROME1, 2 MONOCHROME2, ...).
    uint16_t getPhotometricInterpretation() const { return m_photometricInterpretation; }
    void setPhotometricInterpretation(uint16_t value) { m_photometricInterpretation = value; }
    /// MONOCHROME1: the lowest value is meant to be shown white.
    bool isMonochrome1() const { return m_photometricInterpretation == 1; }

    std::vector<int32_t>& getVOILUTWindowCenter() { return m_windowCenters; }
    std::vector<int32_t>& getVOILUTWindowWidth() { return m_windowWidths; }
    /// Appends every element of the list to the stored one.
    void setVOILUTWindowCenter(const std::vector<int32_t>& centres);
    void setVOILUTWindowWidth(const std::vector<int32_t>& widths);
    void clearVOILUTWindowCenter() { m_windowCenters.clear(); }
    void clearVOILUTWindowWidth() { m_windowWidths.clear(); }

    /// Length in bytes of the voxel buffer (of one volume, for a diffusion series).
    uint32_t getImageBufferLength() const { return m_imageBufferLength; }
    void setImageBufferLength(uint32_t bytes) { m_imageBufferLength = bytes; }

    /// Smallest and largest voxel value as the loader records it (over every
    /// volume, for a diffusion series).
    int32_t getRawUmin() const { return m_rawUmin; }
    void setRawUmin(int32_t value) { m_rawUmin = value; }
    int32_t getRawUmax() const { return m_rawUmax; }
    void setRawUmax(int32_t value) { m_rawUmax = value; }

protected:
    /// The lines of printAttributes from "Origin: (" to "umin : ", each
    /// ended by a newline; "Pixel Representation: " only when asked for.
    void printDescription(bool withPixelRepresentation) const;
    /// The message of an index-checked accessor for a bad index.
    void indexMessage(const char* operation, unsigned value) const;
    void indexMessage(const char* operation, unsigned row, unsigned column) const;
    /// True for a voxel axis (0-2); otherwise says so for `operation`.
    bool axisInRange(const char* operation, uint16_t i) const;

private:
    felnVolumeGeometry m_geometry;
    uint16_t m_pixelRepresentation = 0;
    uint16_t m_samplesPerPixel = 1;
    uint16_t m_bitsAllocated = 16;
    uint16_t m_bitsStored = 16;
    uint16_t m_highBit = 15;
    float m_rescaleSlope = 1.0f;
    float m_rescaleIntercept = 0.0f;
    uint16_t m_photometricInterpretation = 0;
    std::vector<int32_t> m_windowCenters;
    std::vector<int32_t> m_windowWidths;
    uint32_t m_imageBufferLength = 0;
    int32_t m_rawUmin = 2147483647;
    int32_t m_rawUmax = -2147483647 - 1;
};
