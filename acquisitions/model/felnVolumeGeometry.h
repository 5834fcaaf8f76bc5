#pragma once

#include <array>
#include <cstdint>

/// A continuous voxel index of a grid: (0, 0, 0) is the centre of the first
/// stored voxel, integer values are voxel centres, axis 0 runs fastest in
/// memory.
struct felnVoxelIndex
{
    std::array<double, 3> ijk{0.0, 0.0, 0.0};

    double operator[](int axis) const { return ijk[std::size_t(axis)]; }
    double& operator[](int axis) { return ijk[std::size_t(axis)]; }
};

/// A point of patient space in millimetres, in LPS axes (x toward the
/// patient's left, y toward posterior, z toward superior).
struct felnWorldLPS
{
    std::array<double, 3> xyz{0.0, 0.0, 0.0};

    double operator[](int axis) const { return xyz[std::size_t(axis)]; }
    double& operator[](int axis) { return xyz[std::size_t(axis)]; }
};

/// Where a voxel grid lies in patient space: its dimensions, its voxel size,
/// the world position of its first voxel's centre and the world direction of
/// each voxel axis.
///
/// Row r of the direction cosines is the LPS direction of voxel axis r (row 2
/// is the slice normal of a stack); the rows need not be orthogonal. A voxel
/// at index u lies at
///     origin + sum over r of u[r] * spacing[r] * direction[r].
class felnVolumeGeometry
{
public:
    using Matrix3 = std::array<std::array<double, 3>, 3>;
    /// Row-major 4 x 4 matrix taking homogeneous voxel indices to world LPS mm.
    using Matrix4 = std::array<std::array<double, 4>, 4>;

    /// Voxel counts along axes 0, 1, 2.
    std::array<uint16_t, 3> dimensions{0, 0, 0};
    /// Voxel size along each axis, in millimetres.
    std::array<double, 3> spacing{1.0, 1.0, 1.0};
    /// World position of the first stored voxel (index 0, 0, 0).
    felnWorldLPS origin;
    /// Row r: the LPS direction of voxel axis r.
    Matrix3 direction{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

    felnWorldLPS voxelToWorld(const felnVoxelIndex& index) const;
    /// The inverse of voxelToWorld; every component NaN when the grid's axes
    /// are degenerate (determinant 0).
    felnVoxelIndex worldToVoxel(const felnWorldLPS& point) const;

    /// Voxel index to world LPS mm: column r is spacing[r] * direction[r],
    /// column 3 the origin, last row (0, 0, 0, 1).
    Matrix4 voxelToWorldMatrix() const;
    /// Determinant of the 3 x 3 part of voxelToWorldMatrix: the signed volume
    /// of one voxel in mm^3, negative for a left-handed voxel order.
    double determinant() const;

    /// Makes the last voxel along `axis` the first: the origin moves to it and
    /// the axis' direction is negated. The voxels are moved by the caller.
    void reverseAxis(int axis);
    /// New axis n is old axis order[n] (dimensions, spacing and directions
    /// follow; the first voxel and thus the origin stay). `order` must be a
    /// permutation of 0, 1, 2.
    void permuteAxes(const std::array<int, 3>& order);

    /// Number of voxels of the grid.
    std::size_t voxelCount() const
    {
        return std::size_t(dimensions[0]) * dimensions[1] * dimensions[2];
    }
};
