#pragma once

#include "acquisitions/model/felnImageDescription.h"
#include "acquisitions/model/felnVoxelBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

class felnAcquisition;
class peaksDWI;

/// One volume of a diffusion series: its weighting, its gradient direction,
/// its stored value range and its voxels (16-bit unsigned, x fastest).
struct felnDiffVolume
{
    int32_t bValue = 0;
    float gradientX = 0.0f;
    float gradientY = 0.0f;
    float gradientZ = 0.0f;
    int32_t umin = 2147483647;
    int32_t umax = -2147483647 - 1;
    /// Allocated with new[] and owned by the record, or a share of the
    /// series' voxel storage.
    felnVoxelBuffer buffer;
    bool isDWI = false;
    bool isB0 = false;
};

/// A diffusion-weighted MRI series: volumes that share one voxel grid and
/// one LPS placement (felnImageDescription), each with its own b-value
/// (s/mm^2) and gradient direction.
///
/// Dimension 3 is the number of volumes; setting it to a non-zero value
/// replaces the volume records. Per-volume and grid accessors check their
/// indices, write one line on standard error for a bad one and answer with a
/// neutral value; nothing is thrown.
class felnDiffAcquisition final : public felnImageDescription
{
public:
    felnDiffAcquisition();
    ~felnDiffAcquisition() override;

    /// Axes 0 to 2 of the grid, and 3: the number of volumes.
    uint16_t getDimensions(uint16_t i) const;
    void setDimensions(uint16_t i, uint16_t n);

    unsigned char* getImageBuffer(uint16_t i);
    const unsigned char* getImageBuffer(uint16_t i) const;
    /// Hands a new[]-allocated buffer to volume i; the replaced one is not released.
    void setImageBuffer(uint16_t i, unsigned char* buffer);
    /// Keeps a shared block (felnVoxelStorage::allocate) alive for the life of
    /// the series; volumes point into it with setStorageImageBuffer. The NIfTI
    /// loader stores its volumes so: a caller that replaces such a volume's
    /// buffer must not release the old one (it stays with the series).
    void setVoxelStorage(std::shared_ptr<unsigned char> storage) { m_voxelStorage = std::move(storage); }
    /// Gives volume i a buffer inside the voxel storage; it is never released
    /// on its own (the volume holds a share of the storage).
    void setStorageImageBuffer(uint16_t i, unsigned char* buffer);
    /// How volume i's buffer is held (Empty for a bad index).
    felnVoxelBuffer::Ownership getImageBufferOwnership(uint16_t i) const;

    /// Per-volume stored range.
    int32_t getUmin(uint16_t i) const;
    void setUmin(uint16_t i, int32_t value);
    int32_t getUmax(uint16_t i) const;
    void setUmax(uint16_t i, int32_t value);
    using felnImageDescription::getRawUmax;
    using felnImageDescription::getRawUmin;
    using felnImageDescription::setRawUmax;
    using felnImageDescription::setRawUmin;
    int32_t getRawUmin(uint16_t i) const { return getUmin(i); }
    void setRawUmin(uint16_t i, int32_t value) { setUmin(i, value); }
    int32_t getRawUmax(uint16_t i) const { return getUmax(i); }
    void setRawUmax(uint16_t i, int32_t value) { setUmax(i, value); }

    bool isDWI(uint16_t i) const;
    void setIsDWI(uint16_t i, bool flag);
    bool isB0(uint16_t i) const;
    void setIsB0(uint16_t i, bool flag);

    void setGradientOrientation(uint16_t i, float x, float y, float z);
    /// Copies the direction of volume i; all three are 0 for a bad index.
    void getGradientOrientation(uint32_t i, float& x, float& y, float& z) const;
    float getBValue(uint16_t i) const;
    /// Stored truncated toward zero.
    void setBValue(uint16_t i, float value);

    /// Overall stored range over every volume.
    int32_t getUmin() const { return getRawUmin(); }
    void setUmin(int32_t value) { setRawUmin(value); }
    int32_t getUmax() const { return getRawUmax(); }
    void setUmax(int32_t value) { setRawUmax(value); }

    uint16_t getNumB0Vol() const { return m_numB0Volumes; }
    void setNumB0Vol(uint16_t n) { m_numB0Volumes = n; }
    uint16_t getNumGradientVol() const { return m_numGradientVolumes; }
    void setNumGradientVol(uint16_t n) { m_numGradientVolumes = n; }
    /// Number of b0 volumes plus number of gradient volumes.
    int getNumDiffusionMeasures() const { return int(m_numB0Volumes) + int(m_numGradientVolumes); }

    short* getMask() const { return m_mask; }
    peaksDWI* getPeaksList() const { return m_peaksList; }

    /// Drops volume i; the former last volume takes its index. The b0 and
    /// gradient counts and the overall range follow the removal.
    void removeVolume(uint16_t i);
    /// Widens the overall and per-volume ranges over every voxel (one pass).
    void findMinMaxValues();
    /// New arrays, released by the caller with delete[]: getNumDiffusionMeasures()
    /// b-values, and 3 floats (x, y, z) per volume.
    float* getBValues() const;
    float* getGradientOrientations() const;
    /// A new structural acquisition over volume i's buffer (shared, not copied,
    /// never released by it); owned by the caller, it must not outlive this series.
    felnAcquisition* getSingleAcquisition(uint16_t i) const;

    void printAttributes() const;

private:
    /// Checks that records exist and that i names a volume; writes the
    /// diagnostic of `operation` otherwise.
    bool checkVolume(uint16_t i, const char* operation) const;
    void releaseVolumes();

    std::shared_ptr<unsigned char> m_voxelStorage;
    std::unique_ptr<felnDiffVolume[]> m_volumes;
    /// Number of records allocated (dimension 3 may be set to 0 while they stay).
    uint16_t m_volumeCapacity = 0;
    /// Dimension 3.
    uint16_t m_volumeCount = 0;
    uint16_t m_numB0Volumes = 0;
    uint16_t m_numGradientVolumes = 0;
    peaksDWI* m_peaksList = nullptr;
    short* m_mask = nullptr;
};
