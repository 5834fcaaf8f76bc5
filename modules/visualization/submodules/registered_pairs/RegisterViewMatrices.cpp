/*
 * Builds the matrices that carry a register between two volumes into the spaces used by the 3D,
 * MPR, clipping and 2D views. The first three share cubeToReferenceView, a chain from the floating
 * cube through voxel coordinates to the reference view; the 2D one works between texture
 * coordinates and takes the inverse register. Products apply from right to left, so the factors
 * cannot be reordered.
 */
#include "modules/visualization/submodules/registered_pairs/RegisterViewMatrices.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <algorithm>

namespace
{
// Dimensions 512, 512, 100 with spacing 0.5, 0.5, 2 measure 256, 256, 200, so the result is 256.
// The callers divide by it, so at least one axis must have a positive size.
float largestExtent(const RegisterVolumeGeometry& g)
{
    double largest = 0.0;
    for (int i = 0; i < 3; ++i)
        largest = std::max(largest, g.dimensions[i] * g.spacing[i]);
    return static_cast<float>(largest);
}

glm::mat4 diagonal(float x, float y, float z)
{
    return glm::scale(glm::mat4(1.0f), glm::vec3(x, y, z));
}

glm::mat4 diagonal(const std::array<float, 3>& v)
{
    return diagonal(v[0], v[1], v[2]);
}

glm::mat4 translation(float x, float y, float z)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}

/// The register between voxel coordinates counted from the volume's faces
/// (0 .. d, the centre of voxel i at i + 1/2, as textures and views place
/// voxels) from the register between voxel indices (the centre of voxel i at
/// i, as the registration engine maps them): T(1/2) R T(-1/2).
glm::mat4 fromFaces(const glm::mat4& indexRegister)
{
    // If R doubles x, the centre of voxel 0 goes 0.5 -> 0 -> 0 -> 0.5 and stays a centre; without
    // the shifts it would land at 1.
    return translation(0.5f, 0.5f, 0.5f) * indexRegister * translation(-0.5f, -0.5f, -0.5f);
}

/// S(2) T(-e_ref / 2) D(s_ref) T(1/2) R T(-1/2) D(d_flt) T(1/2) S(1/2):
/// floating cube -> reference view.
glm::mat4 cubeToReferenceView(const RegisterVolumeGeometry& reference, const RegisterVolumeGeometry& floating,
                              const glm::mat4& registerMatrix)
{
    const std::array<float, 3> e = reference.extents();
    const std::array<float, 3> s = reference.spacingOverExtent();
    const glm::mat4 d = diagonal(static_cast<float>(floating.dimensions[0]), static_cast<float>(floating.dimensions[1]),
                                 static_cast<float>(floating.dimensions[2]));
    // On one axis with equal geometries and an identity register, cube coordinate 1 becomes
    // texture 1, voxel d, extent e, then e / 2 after centring and e after doubling; -1 likewise
    // ends at -e.
    return diagonal(2.0f, 2.0f, 2.0f) * translation(-e[0] / 2.0f, -e[1] / 2.0f, -e[2] / 2.0f) * diagonal(s) *
           fromFaces(registerMatrix) * d * translation(0.5f, 0.5f, 0.5f) * diagonal(0.5f, 0.5f, 0.5f);
}
} // namespace

std::array<float, 3> RegisterVolumeGeometry::extents() const
{
    const double largest = largestExtent(*this);
    std::array<float, 3> e{};
    for (int i = 0; i < 3; ++i)
        e[i] = static_cast<float>(dimensions[i] * spacing[i] / largest);
    return e;
}

std::array<float, 3> RegisterVolumeGeometry::spacingOverExtent() const
{
    const double largest = largestExtent(*this);
    std::array<float, 3> s{};
    // Voxel count times this value gives the extent: 100 * 2 / 256 = 0.78125.
    for (int i = 0; i < 3; ++i)
        s[i] = static_cast<float>(spacing[i] / largest);
    return s;
}

glm::mat4 registerFromStored(const glm::mat4& stored)
{
    // The products here need the translation in the fourth column, so the stored matrix must hold
    // it in the fourth row.
    return glm::transpose(stored);
}

glm::mat4 registerViewMatrix3D(const RegisterVolumeGeometry& reference, const RegisterVolumeGeometry& floating,
                               const glm::mat4& registerMatrix)
{
    const std::array<float, 3> e = floating.extents();
    // Dividing by the floating extents first turns floating view coordinates into cube
    // coordinates. Equal geometries and an identity register therefore give the identity.
    return cubeToReferenceView(reference, floating, registerMatrix) * diagonal(1.0f / e[0], 1.0f / e[1], 1.0f / e[2]);
}

glm::mat4 registerViewMatrixMPR(const RegisterVolumeGeometry& reference, const RegisterVolumeGeometry& floating,
                                const glm::mat4& registerMatrix)
{
    return cubeToReferenceView(reference, floating, registerMatrix);
}

glm::mat4 registerViewMatrixClipping(const RegisterVolumeGeometry& reference, const RegisterVolumeGeometry& floating,
                                     const glm::mat4& registerMatrix)
{
    // Runs from the reference view back to the floating cube, so the register must be invertible.
    return glm::inverse(cubeToReferenceView(reference, floating, registerMatrix));
}

glm::mat4 registerViewMatrix2D(const RegisterVolumeGeometry& reference, const RegisterVolumeGeometry& floating,
                               const glm::mat4& inverseRegisterMatrix)
{
    const glm::mat4 toFloatingTexture =
        diagonal(static_cast<float>(1.0 / floating.dimensions[0]), static_cast<float>(1.0 / floating.dimensions[1]),
                 static_cast<float>(1.0 / floating.dimensions[2]));
    const glm::mat4 fromReferenceTexture =
        diagonal(static_cast<float>(reference.dimensions[0]), static_cast<float>(reference.dimensions[1]),
                 static_cast<float>(reference.dimensions[2]));
    // Spacing plays no part, as the register works on voxels. With an identity register, 512
    // reference and 256 floating voxels, texture 0.5 becomes voxel 256 and then texture 1.
    return toFloatingTexture * fromFaces(inverseRegisterMatrix) * fromReferenceTexture;
}
