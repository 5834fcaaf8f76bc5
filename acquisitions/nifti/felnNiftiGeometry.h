#pragma once

#include "acquisitions/model/felnVolumeGeometry.h"

class felnNiftiReader;

/// The voxel grid of a NIfTI file as both NIfTI loaders place it before the
/// LPS reorientation.
namespace felnNiftiGeometry {

struct Grid
{
    /// Dimensions 1 to 3 of the header, the voxel sizes in single precision,
    /// the origin at 0 and the direction of each voxel axis in LPS: the
    /// voxel-to-RAS columns divided by their voxel size (single precision),
    /// with x and y negated (and written without a negative zero).
    felnVolumeGeometry geometry;
    /// The voxel-to-RAS transform's 3 x 3 part as read (row = RAS axis,
    /// column = voxel axis, in mm), in double and in single precision.
    double ras[3][3];
    float rasSingle[3][3];
    /// Column c of rasSingle divided by voxel size c: RAS per voxel-axis mm.
    float rasPerMillimetre[3][3];
    /// Determinant of `ras`: negative for the usual radiological order.
    double determinant;
};

/// The grid of a reader whose load succeeded; the header's dimensions must
/// fit 16 bits (the loaders refuse other files first).
Grid lpsGrid(const felnNiftiReader& reader);

} // namespace felnNiftiGeometry
