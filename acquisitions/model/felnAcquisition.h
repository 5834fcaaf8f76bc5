#pragma once

#include "acquisitions/model/felnAcquisitionAbstract.h"

#include <cstdint>
#include <memory>
#include <vector>

/// One 3-D scalar volume in memory.
///
/// Geometry is in LPS millimetres: row r of the direction cosines is the
/// patient-space direction of voxel axis r (row 2 is the slice normal), the
/// origin is the position of the first stored voxel after the reorientation
/// to LPS: every reversal of an axis moves it to the new first voxel (a NIfTI
/// slice of 2 x 2 with an identity sform has origin (-1, -1, 0), not 0).
/// Anything that compares or combines the origins of two acquisitions (a
/// registration between them) works in this convention. Voxels are stored x fastest,
/// then y, then z, 8 or 16 bits each (bits allocated), shifted by the loader to
/// be non-negative; the real value of a stored voxel u is
/// u * rescale slope + rescale intercept.
class felnAcquisition : public felnAcquisitionAbstract
{
public:
    felnAcquisition();
    ~felnAcquisition() override;

    /// Index-checked geometry accessors: a bad index writes one line on
    /// standard error and answers 0 (getters) or changes nothing (setters).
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

    /// Length of the voxel buffer in bytes.
    uint32_t getImageBufferLength() const { return m_imageBufferLength; }
    void setImageBufferLength(uint32_t bytes) { m_imageBufferLength = bytes; }
    unsigned char* getImageBuffer() { return m_imageBuffer; }
    const unsigned char* getImageBuffer() const { return m_imageBuffer; }
    /// Takes ownership of a buffer allocated with new[]; a previous buffer is
    /// not released (the caller that swaps buffers disposes of the old one).
    void setImageBuffer(unsigned char* buffer);
    /// Uses a buffer that another object owns and keeps alive; it is never
    /// released by this acquisition.
    void setBorrowedImageBuffer(unsigned char* buffer);
    /// Uses a shared block (for example from felnVoxelStorage::allocate) as the
    /// voxel buffer and keeps it alive as long as this acquisition.
    void setSharedImageBuffer(std::shared_ptr<unsigned char> storage);

    /// Smallest and largest voxel value as the loader records it.
    int32_t getRawUmin() const { return m_rawUmin; }
    void setRawUmin(int32_t value) { m_rawUmin = value; }
    int32_t getRawUmax() const { return m_rawUmax; }
    void setRawUmax(int32_t value) { m_rawUmax = value; }
    /// Range of the stored (shifted) values: 0 .. max - min when the raw
    /// minimum is negative, else the raw range.
    int32_t getUmin() const;
    int32_t getUmax() const;

    void printAttributes() const;

private:
    uint16_t m_dimensions[3] = {0, 0, 0};
    double m_pixelSpacing[3] = {1.0, 1.0, 1.0};
    double m_origin[3] = {0.0, 0.0, 0.0};
    double m_dirCos[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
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
    unsigned char* m_imageBuffer = nullptr;
    bool m_ownsImageBuffer = true;
    std::shared_ptr<unsigned char> m_imageStorage;
    int32_t m_rawUmin;
    int32_t m_rawUmax;
};
