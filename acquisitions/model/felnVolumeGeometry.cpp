/*
 * Converts between voxel indices and patient-space millimetres, and keeps a grid's geometry in
 * step when its axes are reversed or reordered. The inverse, the 4 x 4 matrix and the determinant
 * start from one 3 x 3 matrix of scaled axes, while voxelToWorld sums the same terms straight from
 * the fields. Nothing is cached, so a changed spacing, direction or origin counts from the next
 * call.
 */
#include "acquisitions/model/felnVolumeGeometry.h"

#include <limits>

namespace {

using Matrix3 = felnVolumeGeometry::Matrix3;

// Column r of the voxel-to-world part: voxel axis r scaled by its spacing.
Matrix3 linearPart(const felnVolumeGeometry& g)
{
    Matrix3 m{};
    for (int row = 0; row < 3; ++row)
        for (int axis = 0; axis < 3; ++axis)
            m[std::size_t(row)][std::size_t(axis)] = g.spacing[std::size_t(axis)] * g.direction[std::size_t(axis)][std::size_t(row)];
    return m;
}

double determinantOf(const Matrix3& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

} // namespace

felnWorldLPS felnVolumeGeometry::voxelToWorld(const felnVoxelIndex& index) const
{
    felnWorldLPS world = origin;
    for (int axis = 0; axis < 3; ++axis) {
        const double step = index[axis] * spacing[std::size_t(axis)];
        for (int c = 0; c < 3; ++c)
            world[c] += step * direction[std::size_t(axis)][std::size_t(c)];
    }
    return world;
}

felnVoxelIndex felnVolumeGeometry::worldToVoxel(const felnWorldLPS& point) const
{
    const Matrix3 m = linearPart(*this);
    const double det = determinantOf(m);
    felnVoxelIndex index;
    // A zero spacing or two parallel axes give 0; det != det holds only for NaN, which would
    // otherwise pass the first test.
    if (det == 0.0 || det != det) {
        index.ijk.fill(std::numeric_limits<double>::quiet_NaN());
        return index;
    }
    // The inverse by cofactors: inverse[i][j] = cofactor[j][i] / det.
    Matrix3 inverse{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Taking the indices cyclically builds the cofactor's sign in, so no (-1)^(i+j) factor
            // is needed: i = 0, j = 1 gives m[2][1] * m[0][2] - m[2][2] * m[0][1].
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inverse[std::size_t(i)][std::size_t(j)] =
                (m[std::size_t(r0)][std::size_t(c0)] * m[std::size_t(r1)][std::size_t(c1)] -
                 m[std::size_t(r0)][std::size_t(c1)] * m[std::size_t(r1)][std::size_t(c0)]) /
                det;
        }
    const double d[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
    for (int i = 0; i < 3; ++i)
        index[i] = inverse[std::size_t(i)][0] * d[0] + inverse[std::size_t(i)][1] * d[1] +
                   inverse[std::size_t(i)][2] * d[2];
    return index;
}

felnVolumeGeometry::Matrix4 felnVolumeGeometry::voxelToWorldMatrix() const
{
    const Matrix3 m = linearPart(*this);
    Matrix4 out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[std::size_t(r)][std::size_t(c)] = m[std::size_t(r)][std::size_t(c)];
        out[std::size_t(r)][3] = origin[r];
    }
    out[3] = {0.0, 0.0, 0.0, 1.0};
    return out;
}

double felnVolumeGeometry::determinant() const
{
    return determinantOf(linearPart(*this));
}

void felnVolumeGeometry::reverseAxis(int axis)
{
    const std::size_t a = std::size_t(axis);
    // The new first voxel is the old last one along this axis.
    const double span = double(dimensions[a] > 0 ? dimensions[a] - 1 : 0) * spacing[a];
    // The origin must move before the direction is negated, because the shift runs along the old
    // direction. With 5 voxels of 2 mm along (1, 0, 0), the span is 8: origin x grows by 8 and the
    // axis becomes (-1, 0, 0).
    for (int c = 0; c < 3; ++c) {
        origin[c] = origin[c] + span * direction[a][std::size_t(c)];
        direction[a][std::size_t(c)] = -direction[a][std::size_t(c)];
    }
}

void felnVolumeGeometry::permuteAxes(const std::array<int, 3>& order)
{
    // Reads come from a copy, since order {1, 0, 2} would otherwise overwrite entry 0 before entry
    // 1 takes it.
    const felnVolumeGeometry old = *this;
    for (std::size_t n = 0; n < 3; ++n) {
        const std::size_t p = std::size_t(order[n]);
        dimensions[n] = old.dimensions[p];
        spacing[n] = old.spacing[p];
        direction[n] = old.direction[p];
    }
}
