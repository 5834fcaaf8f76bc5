// The register turned into each coordinated feature's matrix: equal grids
// with the identity, a translation in voxels, and a rotation between grids
// of different voxel sizes, where a reference landmark must land on the same
// anatomical point of the floating volume.
#include "modules/visualization/submodules/registered_pairs/RegisterViewMatrices.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include <cmath>

namespace
{
RegisterVolumeGeometry grid(double nx, double ny, double nz, double px, double py, double pz)
{
    RegisterVolumeGeometry g;
    g.dimensions = {nx, ny, nz};
    g.spacing = {px, py, pz};
    return g;
}

void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance, const char* what)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << what << " column " << c << " row " << r;
}

glm::mat4 diagonal(const std::array<float, 3>& v)
{
    return glm::scale(glm::mat4(1.0f), glm::vec3(v[0], v[1], v[2]));
}

/// Voxel coordinates (0 .. d) -> view coordinates of that grid.
glm::vec3 voxelToView(const RegisterVolumeGeometry& g, const glm::vec3& v)
{
    const std::array<float, 3> e = g.extents();
    glm::vec3 c;
    for (int i = 0; i < 3; ++i)
        c[i] = (2.0f * v[i] / static_cast<float>(g.dimensions[i]) - 1.0f) * e[i];
    return c;
}

glm::vec3 viewToVoxel(const RegisterVolumeGeometry& g, const glm::vec3& c)
{
    const std::array<float, 3> e = g.extents();
    glm::vec3 v;
    for (int i = 0; i < 3; ++i)
        v[i] = (c[i] / e[i] + 1.0f) / 2.0f * static_cast<float>(g.dimensions[i]);
    return v;
}

glm::vec3 apply(const glm::mat4& m, const glm::vec3& p)
{
    const glm::vec4 r = m * glm::vec4(p, 1.0f);
    return glm::vec3(r) / r.w;
}
} // namespace

TEST(RegisterViewMatrices, StoredRegisterIsTransposedOnLoading)
{
    // Row by row as the register model keeps it: translation (5, -3, 2).
    const float rows[16] = {1, 0, 0, 5, 0, 1, 0, -3, 0, 0, 1, 2, 0, 0, 0, 1};
    const glm::mat4 stored = glm::make_mat4(rows);
    const glm::vec3 moved = apply(registerFromStored(stored), glm::vec3(1, 1, 1));
    EXPECT_FLOAT_EQ(moved.x, 6.0f);
    EXPECT_FLOAT_EQ(moved.y, -2.0f);
    EXPECT_FLOAT_EQ(moved.z, 3.0f);
}

TEST(RegisterViewMatrices, EqualGridsWithTheIdentity)
{
    // The longest axis is y (48 x 1.5 = 72 mm): e = (64/72, 1, 64/72).
    const RegisterVolumeGeometry g = grid(64, 48, 32, 1.0, 1.5, 2.0);
    const std::array<float, 3> e = g.extents();
    EXPECT_FLOAT_EQ(e[1], 1.0f);
    EXPECT_NEAR(e[0], 64.0 / 72.0, 1e-6);
    const glm::mat4 one(1.0f);
    expectMatrixNear(registerViewMatrix3D(g, g, one), one, 1e-5f, "M3D");
    expectMatrixNear(registerViewMatrixMPR(g, g, one), diagonal(e), 1e-5f, "MMPR");
    expectMatrixNear(registerViewMatrixClipping(g, g, one), diagonal({1 / e[0], 1 / e[1], 1 / e[2]}), 1e-5f, "MCLIP");
    expectMatrixNear(registerViewMatrix2D(g, g, one), one, 1e-6f, "M2D");
}

TEST(RegisterViewMatrices, ATranslationInVoxelsMovesViewsAndTextures)
{
    const RegisterVolumeGeometry g = grid(64, 48, 32, 1.0, 1.5, 2.0);
    const float tx = 4, ty = -3, tz = 2; // voxels
    const glm::mat4 r = glm::translate(glm::mat4(1.0f), glm::vec3(tx, ty, tz));
    const glm::mat4 m3d = registerViewMatrix3D(g, g, r);
    const float e = 72.0f;
    glm::mat4 expected3D = glm::translate(glm::mat4(1.0f), glm::vec3(2 * tx * 1.0f / e, 2 * ty * 1.5f / e, 2 * tz * 2.0f / e));
    expectMatrixNear(m3d, expected3D, 1e-5f, "M3D");
    const glm::mat4 m2d = registerViewMatrix2D(g, g, glm::inverse(r));
    expectMatrixNear(m2d, glm::translate(glm::mat4(1.0f), glm::vec3(-tx / 64, -ty / 48, -tz / 32)), 1e-6f, "M2D");
}

TEST(RegisterViewMatrices, GridsOfDifferentSizesAreNotTheIdentityEvenWithTheIdentityRegister)
{
    // The register relates voxel grids, not millimetres.
    const RegisterVolumeGeometry floating = grid(256, 256, 128, 1, 1, 1);
    const RegisterVolumeGeometry reference = grid(128, 128, 64, 2, 2, 2);
    const glm::mat4 m3d = registerViewMatrix3D(reference, floating, glm::mat4(1.0f));
    // Floating voxel (128, 128, 64), its centre, is reference voxel (128, 128, 64): the reference's far corner.
    const glm::vec3 centre = apply(m3d, voxelToView(floating, glm::vec3(128, 128, 64)));
    const glm::vec3 corner = voxelToView(reference, glm::vec3(128, 128, 64));
    EXPECT_NEAR(glm::length(centre - corner), 0.0f, 1e-5f);
    EXPECT_GT(glm::length(corner), 1.0f);
}

TEST(RegisterViewMatrices, ARotatedRegisterBetweenVoxelSizesCarriesAReferenceLandmarkToTheSameAnatomy)
{
    // Reference 96 x 96 x 60 at 2 mm, floating 128 x 100 x 50 at 1.5, 1.75,
    // 2.5 mm (its longest axis is x at 192 mm). The anatomy: a floating point
    // x_f (mm) is the reference point Q x_f + t (mm), Q turned 6 degrees about z
    // and 4 degrees about x.
    const RegisterVolumeGeometry reference = grid(96, 96, 60, 2, 2, 2);
    const RegisterVolumeGeometry floating = grid(128, 100, 50, 1.5, 1.75, 2.5);
    const glm::mat4 q = glm::rotate(glm::rotate(glm::mat4(1.0f), glm::radians(6.0f), glm::vec3(0, 0, 1)),
                                    glm::radians(4.0f), glm::vec3(1, 0, 0));
    const glm::mat4 rigid = glm::translate(glm::mat4(1.0f), glm::vec3(-3.0f, 7.5f, 4.0f)) * q;
    const glm::mat4 toMmRef = glm::scale(glm::mat4(1.0f), glm::vec3(2, 2, 2));
    const glm::mat4 toMmFlt = glm::scale(glm::mat4(1.0f), glm::vec3(1.5f, 1.75f, 2.5f));
    const glm::mat4 r = glm::inverse(toMmRef) * rigid * toMmFlt; // floating voxel -> reference voxel
    const glm::mat4 rInv = glm::inverse(r);

    const glm::mat4 m3d = registerViewMatrix3D(reference, floating, r);
    const glm::mat4 mmpr = registerViewMatrixMPR(reference, floating, r);
    const glm::mat4 mclip = registerViewMatrixClipping(reference, floating, r);
    const glm::mat4 m2d = registerViewMatrix2D(reference, floating, rInv);
    const glm::vec3 spacingFlt(1.5f, 1.75f, 2.5f);

    for (const glm::vec3 landmark : {glm::vec3(30.5f, 60.25f, 20.5f), glm::vec3(48, 48, 30), glm::vec3(70, 20, 45)})
    {
        SCOPED_TRACE(::testing::Message() << landmark.x << " " << landmark.y << " " << landmark.z);
        // The views count voxel coordinates from the faces (the centre of
        // voxel i at i + 1/2); the register maps voxel indices (that centre
        // at i), whose millimetres are index x spacing.
        const glm::vec3 anatomy = glm::vec3(toMmRef * glm::vec4(landmark - 0.5f, 1.0f)); // reference mm
        const glm::vec3 referenceView = voxelToView(reference, landmark);

        // 3D: reference view -> floating view through the inverse of M3D.
        const glm::vec3 floatingVoxel3D = viewToVoxel(floating, apply(glm::inverse(m3d), referenceView));
        const glm::vec3 reached = glm::vec3(rigid * glm::vec4((floatingVoxel3D - 0.5f) * spacingFlt, 1.0f));
        EXPECT_LT(glm::length(reached - anatomy), 1.5f) << "within one voxel of 1.5 mm (3D)";
        EXPECT_LT(glm::length(reached - anatomy), 0.01f) << "and in fact to rounding";

        // Clipping: reference view -> floating cube; MMPR back again.
        const glm::vec3 cube = apply(mclip, referenceView);
        glm::vec3 floatingVoxelClip;
        for (int i = 0; i < 3; ++i)
            floatingVoxelClip[i] = (cube[i] + 1.0f) / 2.0f * static_cast<float>(floating.dimensions[i]);
        EXPECT_LT(glm::length(floatingVoxelClip - floatingVoxel3D), 1e-2f);
        EXPECT_LT(glm::length(apply(mmpr, cube) - referenceView), 1e-4f);

        // 2D: reference texture -> floating texture.
        const glm::vec3 referenceTexture = landmark / glm::vec3(96, 96, 60);
        const glm::vec3 floatingVoxel2D = apply(m2d, referenceTexture) * glm::vec3(128, 100, 50);
        const glm::vec3 reached2D = glm::vec3(rigid * glm::vec4((floatingVoxel2D - 0.5f) * spacingFlt, 1.0f));
        EXPECT_LT(glm::length(reached2D - anatomy), 1.5f) << "within one voxel (2D)";
        EXPECT_LT(glm::length(reached2D - anatomy), 0.01f) << "and in fact to rounding (2D)";
        EXPECT_LT(glm::length(floatingVoxel2D - floatingVoxel3D), 1e-2f);
    }
}
