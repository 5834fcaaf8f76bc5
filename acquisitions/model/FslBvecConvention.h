#pragma once

/// FSL's b-vector files (".bvec", read and written so by FSL, MRtrix and
/// dcm2niix) give each gradient direction along the image's voxel axes as a
/// radiological voxel order holds them, one whose voxel-to-world matrix has a
/// negative determinant. For an image stored with a positive determinant the
/// file's x component is the negated component along the image's first voxel
/// axis; y and z are the components along the second and third axes as they
/// stand. The mapping is its own inverse.
///
/// `voxelToWorldDeterminant` is the determinant of the 3 x 3 part of the
/// image's voxel-to-world matrix as stored in the file (RAS or LPS: the two
/// differ by two negated rows, which keeps its sign).
namespace fslbvec
{

/// True when the image's file direction has x negated against its voxel axes.
bool negatesX(double voxelToWorldDeterminant);

/// A direction read from a ".bvec" file, along the image's own voxel axes
/// (the columns of its stored voxel-to-world matrix).
void fileToVoxelAxes(const float fileDirection[3], double voxelToWorldDeterminant, float voxelAxes[3]);

/// A direction along the image's voxel axes, as a ".bvec" file of that image
/// holds it.
void voxelAxesToFile(const float voxelAxes[3], double voxelToWorldDeterminant, float fileDirection[3]);

} // namespace fslbvec
