#pragma once

#include <glm/mat4x4.hpp>

#include <array>

/// The grid of one volume as the register matrices need it: voxel counts and
/// voxel sizes (mm) along x, y and z.
struct RegisterVolumeGeometry
{
    std::array<double, 3> dimensions{1.0, 1.0, 1.0};
    std::array<double, 3> spacing{1.0, 1.0, 1.0};

    /// Normalised extent of each axis: d p / E, E the largest d p (1 on the
    /// longest axis); the view coordinates of the volume span -e .. e.
    std::array<float, 3> extents() const;
    /// p / E, the voxel size in units of the largest extent.
    std::array<float, 3> spacingOverExtent() const;
};

/// A register as the register model hands it out: the 16 values row by row
/// in a mat4, so column k holds row k. Returns the matrix itself (acting on
/// column vectors, floating voxel -> reference voxel for the register).
glm::mat4 registerFromStored(const glm::mat4& stored);

/// The register R (floating voxel index -> reference voxel index, the centre
/// of voxel i at index i) as each coordinated feature needs it, in the spaces
/// its models use; textures and views count voxel coordinates from the
/// volume's faces (the centre of voxel i at i + 1/2), so R is applied as
/// T(1/2) R T(-1/2) between them:
/// floating view -> reference view (the floating 3D view's pre-transformation).
glm::mat4 registerViewMatrix3D(const RegisterVolumeGeometry& reference, const RegisterVolumeGeometry& floating,
                               const glm::mat4& registerMatrix);
/// Floating cube (-1 .. 1) -> reference view (the oblique plane).
glm::mat4 registerViewMatrixMPR(const RegisterVolumeGeometry& reference, const RegisterVolumeGeometry& floating,
                                const glm::mat4& registerMatrix);
/// Reference view -> floating cube: the inverse of the oblique-plane matrix
/// (the 3D clipping box).
glm::mat4 registerViewMatrixClipping(const RegisterVolumeGeometry& reference, const RegisterVolumeGeometry& floating,
                                     const glm::mat4& registerMatrix);
/// Reference texture -> floating texture, from the stored inverse register
/// (the 2D planes of the floating views).
glm::mat4 registerViewMatrix2D(const RegisterVolumeGeometry& reference, const RegisterVolumeGeometry& floating,
                               const glm::mat4& inverseRegisterMatrix);
