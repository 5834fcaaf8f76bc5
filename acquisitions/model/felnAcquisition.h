#pragma once

#include "acquisitions/model/felnImageDescription.h"
#include "acquisitions/model/felnVoxelBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

/// One 3-D scalar volume in memory: the grid, geometry and pixel format of
/// felnImageDescription and one voxel buffer.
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
class felnAcquisition final : public felnImageDescription
{
public:
    felnAcquisition();
    ~felnAcquisition() override;

    unsigned char* getImageBuffer() { return m_voxels.data(); }
    const unsigned char* getImageBuffer() const { return m_voxels.data(); }
    /// Takes ownership of a buffer allocated with new[]. A previous buffer
    /// this acquisition owned is given up, not released: the caller that
    /// swaps buffers disposes of the old one (replaceImageBuffer releases it).
    void setImageBuffer(unsigned char* buffer);
    /// Uses a buffer that another object owns and keeps alive; it is never
    /// released by this acquisition. A previous buffer this acquisition
    /// owned is released.
    void setBorrowedImageBuffer(unsigned char* buffer);
    /// Uses a shared block (for example from felnVoxelStorage::allocate) as the
    /// voxel buffer and keeps it alive as long as this acquisition. A previous
    /// buffer this acquisition owned is released.
    void setSharedImageBuffer(std::shared_ptr<unsigned char> storage);
    /// Takes the voxels and releases the buffer they replace.
    void replaceImageBuffer(felnVoxelBuffer voxels) { m_voxels = std::move(voxels); }
    /// How the voxel buffer is held.
    felnVoxelBuffer::Ownership getImageBufferOwnership() const { return m_voxels.ownership(); }

    /// Range of the stored (shifted) values: 0 .. max - min when the raw
    /// minimum is negative, else the raw range.
    int32_t getUmin() const;
    int32_t getUmax() const;

    void printAttributes() const;

private:
    felnVoxelBuffer m_voxels;
};
