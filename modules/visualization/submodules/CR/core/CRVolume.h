#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class felnAcquisitionAbstract;

/// Number of layer slots (and border-loop slots) a layer computation fills.
constexpr int kCRLayerSlotCount = 631;

/// The layer or border-loop slots handed to a layer computation: slot k holds
/// x, y, z floats in view coordinates (nine per triangle of layer k, or three
/// per border vertex of loop k).
using CRLayerSlots = std::array<std::vector<float>, kCRLayerSlotCount>;

/// A curvilinear-reformatting computation that cannot give a usable result
/// (no structural voxels, no surface in the volume, a surface that the step
/// cannot work on). The message is one sentence for the user.
class CRError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Size and spacing of the volume CR works on, with the three coordinate
/// systems its operations share:
/// - physical: millimetres from the outer corner of voxel (0, 0, 0);
/// - view: v = (2 p / (d s) - 1) * scale per axis, scale = extent / largest
///   extent (extent = d s), a uniform scaling plus a shift of physical
///   coordinates, so unit normals point the same way in both;
/// - continuous voxel: w = (v / scale + 1) * 0.5 * d; voxel k spans [k, k + 1).
/// Arithmetic is single precision, as the layer positions are.
struct CRVolumeGeometry
{
    std::uint16_t dimensions[3] = {0, 0, 0};
    float dims[3] = {0.0f, 0.0f, 0.0f};
    float spacing[3] = {1.0f, 1.0f, 1.0f};
    float extent[3] = {0.0f, 0.0f, 0.0f};
    float largestExtent = 0.0f;
    /// extent / largest extent for x, y, z, then 1.
    float scale[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    /// Throws CRError when a dimension is 0 or a spacing is not a positive number.
    static CRVolumeGeometry make(std::uint16_t dx, std::uint16_t dy, std::uint16_t dz, double sx, double sy, double sz);

    std::size_t voxelCount() const
    {
        return std::size_t(dimensions[0]) * dimensions[1] * dimensions[2];
    }
    void toPhysical(const float view[3], float physical[3]) const;
    void toView(const float physical[3], float view[3]) const;
    void toContinuousVoxel(const float view[3], float voxel[3]) const;
    /// Index of the voxel holding a physical point (x fastest, then y, then
    /// z); false when the point is outside the volume. A coordinate between
    /// -1 and 0 voxel truncates to voxel 0 and counts as inside; anything at
    /// or beyond the far face is outside.
    bool voxelIndex(const float physical[3], std::size_t& index) const;
};

/// A zero-filled buffer of 16-bit voxels (x fastest), in memory mapped so
/// that its first writes run at memory speed (large volumes would otherwise
/// pay one page fault per 4 KiB). Throws CRError when the memory cannot be had.
class CRVoxelBuffer
{
public:
    CRVoxelBuffer() = default;
    explicit CRVoxelBuffer(std::size_t count);

    std::uint16_t* data() { return m_voxels; }
    const std::uint16_t* data() const { return m_voxels; }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    std::uint16_t operator[](std::size_t k) const { return m_voxels[k]; }
    const std::uint16_t* begin() const { return m_voxels; }
    const std::uint16_t* end() const { return m_voxels + m_count; }

private:
    std::shared_ptr<unsigned char> m_storage;
    std::uint16_t* m_voxels = nullptr;
    std::size_t m_count = 0;
};

/// The 16-bit voxels of a structural acquisition with its geometry. An 8-bit
/// acquisition is widened into a copy; a 16-bit one is read in place.
class CRVolume
{
public:
    /// Throws CRError when the acquisition is not a structural volume with a
    /// voxel buffer that holds all its voxels.
    explicit CRVolume(const felnAcquisitionAbstract* acquisition);

    const CRVolumeGeometry& geometry() const { return m_geometry; }
    const std::uint16_t* voxels() const { return m_voxels; }

private:
    CRVolumeGeometry m_geometry;
    const std::uint16_t* m_voxels = nullptr;
    std::vector<std::uint16_t> m_widened;
};
