/*
 * Splits the reader's voxel-to-RAS matrix into column lengths, kept as spacing, and unit columns,
 * kept as directions. The change to LPS touches only the directions, so the RAS matrices and the
 * determinant still describe the file's own axes.
 */
#include "acquisitions/nifti/felnNiftiGeometry.h"

#include "acquisitions/model/felnSinglePrecision.h"
#include "acquisitions/nifti/felnNiftiReader.h"

#include <cstdint>

namespace felnNiftiGeometry {

Grid lpsGrid(const felnNiftiReader& reader)
{
    Grid grid{};
    const felnNiftiReader::Header& h = reader.header();
    felnVolumeGeometry& g = grid.geometry;
    // dim[0] holds the number of dimensions, so axis a is read from dim[a + 1].
    for (int a = 0; a < 3; ++a)
        g.dimensions[std::size_t(a)] = uint16_t(h.dim[a + 1]);
    double voxelSize[3];
    reader.voxelSize(voxelSize);
    reader.orientation(grid.ras);
    for (int a = 0; a < 3; ++a) {
        g.origin[a] = 0.0;
        g.spacing[std::size_t(a)] = felnSinglePrecision(voxelSize[a]);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            grid.rasSingle[r][c] = float(grid.ras[r][c]);
            // A column (-2, 0, 0) has length 2 and becomes (-1, 0, 0), which the next loop stores
            // as LPS direction (1, 0, 0).
            grid.rasPerMillimetre[r][c] = grid.rasSingle[r][c] / float(voxelSize[c]);
        }
    for (int axis = 0; axis < 3; ++axis) {
        // Adding 0 turns the -0 of a negated 0 into 0.
        g.direction[std::size_t(axis)][0] = double(-grid.rasPerMillimetre[0][axis] + 0.0f);
        g.direction[std::size_t(axis)][1] = double(-grid.rasPerMillimetre[1][axis] + 0.0f);
        g.direction[std::size_t(axis)][2] = double(grid.rasPerMillimetre[2][axis]);
    }
    const double(&A)[3][3] = grid.ras;
    // Taken from the unrounded, unnegated matrix with its lengths in mm: diagonal (-2, 2, 2) gives
    // -8.
    grid.determinant = A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
                       A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
                       A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
    return grid;
}

} // namespace felnNiftiGeometry
