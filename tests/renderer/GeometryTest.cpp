/*
 * Checks the geometry helpers of felnGeneralFunctions with hand-worked numbers and without an
 * OpenGL context. Most tests run a table of inputs and expected results through one helper; the
 * projection test instead builds matrices and looks at the depths they give. The expected values
 * pin conventions that callers can see: the direction of rotations and normals, which end of the
 * depth range is near, which viewport edges count as inside, and how odd sizes round.
 */
#include "renderer/felnGeneralFunctions.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>

using namespace felnGeneralFunctions;

namespace
{
void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}
} // namespace

// Each positive angle turns against the right-hand rule: 90 degrees about z takes +x to -y, where
// glm::rotate would give +y. The row with three angles also fixes the order, since another order
// can move the point elsewhere.
TEST(GeometryTest, RotationsFromEulerDegrees)
{
    struct Case
    {
        glm::vec3 angles;
        glm::vec3 point;
        glm::vec3 expected;
    };
    const Case cases[] = {
        {{0, 0, 90}, {1, 0, 0}, {0, -1, 0}},
        {{90, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 90, 0}, {0, 0, 1}, {-1, 0, 0}},
        // z first, then y, then x: (1,0,0) -> (0,-1,0) by z, unchanged by y, -> (0,0,1) by x.
        {{90, 90, 90}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 0}, {0.3f, -2, 5}, {0.3f, -2, 5}},
    };
    for (const Case& c : cases)
    {
        const glm::vec4 turned = rotationFromVectorDegrees(c.angles) * glm::vec4(c.point, 1.0f);
        expectNear(glm::vec3(turned), c.expected, 1e-6f, "rotation");
    }
}

// The range does not start empty: maxZ starts at -1 and minZ at 1, and the corners only widen it.
// Moved by -5, the cube spans -6 to -4, so minZ becomes -6 while maxZ stays -1.
TEST(GeometryTest, DepthRangeOfTheUnitCube)
{
    struct Case
    {
        glm::mat4 modelView;
        float maxZ, minZ;
    };
    const Case cases[] = {
        {glm::mat4(1.0f), 1.0f, -1.0f},
        {glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -5)), -1.0f, -6.0f}, // start value of maxZ kept
        {glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5)), 6.0f, 1.0f},    // start value of minZ kept
        {glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, 0.25f)), 0.25f, -0.25f},
        {glm::scale(glm::mat4(1.0f), glm::vec3(3, 3, 3)), 3.0f, -3.0f},
    };
    for (const Case& c : cases)
    {
        // These zeros must not leak into the result: the cube moved by +5 would then give a minZ
        // of 0 instead of 1.
        float maxZ = 0, minZ = 0;
        displacementToCameraFront(c.modelView, maxZ, minZ);
        EXPECT_FLOAT_EQ(maxZ, c.maxZ);
        EXPECT_FLOAT_EQ(minZ, c.minZ);
    }
}

TEST(GeometryTest, NearProjectionFitsTheCubeDepth)
{
    const glm::mat4 identity = makeNearProjectionMatrix(glm::mat4(1.0f), -1, 1, -1, 1);
    // The largest z is nearest to the camera and maps to -1, the smallest to 1. An orthographic
    // matrix leaves w at 1, so z is compared without a division.
    EXPECT_NEAR((identity * glm::vec4(0, 0, 1, 1)).z, -1.0f, 1e-6f);
    EXPECT_NEAR((identity * glm::vec4(0, 0, -1, 1)).z, 1.0f, 1e-6f);
    EXPECT_NEAR((identity * glm::vec4(1, -1, 0, 1)).x, 1.0f, 1e-6f);

    // A cube rotated about y and zoomed: the nearest and farthest corners land on -1 and 1.
    const glm::mat4 modelView = glm::scale(glm::rotate(glm::mat4(1.0f), 0.6f, glm::vec3(0, 1, 0)), glm::vec3(2.0f));
    const glm::mat4 projection = makeNearProjectionMatrix(modelView, -1.3f, 1.3f, -1.3f, 1.3f);
    // Both start outside -1 to 1 on the wrong side, so corners have to replace them for the checks
    // to pass.
    float nearest = 2, farthest = -2;
    for (int corner = 0; corner < 8; ++corner)
    {
        // Bits 0, 1 and 2 of the counter choose the signs of x, y and z; corner 5 is (1, -1, 1).
        const glm::vec4 p((corner & 1) ? 1.f : -1.f, (corner & 2) ? 1.f : -1.f, (corner & 4) ? 1.f : -1.f, 1.f);
        const float depth = (projection * modelView * p).z;
        nearest = std::min(nearest, depth);
        farthest = std::max(farthest, depth);
    }
    EXPECT_NEAR(nearest, -1.0f, 1e-5f);
    EXPECT_NEAR(farthest, 1.0f, 1e-5f);

    // Translated behind the camera: the plain branch Ortho(.., maxZ, minZ).
    const glm::mat4 behind = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -5));
    const glm::mat4 expected = glm::ortho(-1.f, 1.f, -1.f, 1.f, -1.f, -6.f);
    const glm::mat4 actual = makeNearProjectionMatrix(behind, -1, 1, -1, 1);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            EXPECT_FLOAT_EQ(actual[col][row], expected[col][row]);
}

TEST(GeometryTest, NormalsPositionsAndViewports)
{
    // The normal is opposite to the cross product of the edges from the first point: x cross y is
    // +z, yet -z is expected. It has unit length whatever the triangle's size.
    expectNear(computeNormal({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {0, 0, -1}, 0.002f, "normal");
    expectNear(computeNormal({0, 0, 0}, {0, 5, 0}, {3, 0, 0}), {0, 0, 1}, 0.002f, "scaled normal");
    // With zero tolerance a NaN from normalizing a zero vector would fail here.
    expectNear(computeNormal({1, 1, 1}, {1, 1, 1}, {1, 1, 1}), {0, 0, 0}, 0.0f, "degenerate triangle");

    // The flip is height minus y, not height - 1 - y, so row 0 gives 400 and row 399 gives 1.
    EXPECT_EQ(orientedMousePosition({5, 0}, 400), glm::ivec2(5, 400));
    EXPECT_EQ(orientedMousePosition({7, 399}, 400), glm::ivec2(7, 1));

    struct ViewportCase
    {
        int x, y;
        bool inside;
    };
    // Both edges are inclusive: x runs from 10 to 10 + 100 = 110, so 110 is inside and 111 is not.
    const ViewportCase positions[] = {{110, 120, true}, {111, 120, false}, {10, 20, true},
                                      {9, 20, false},   {50, 121, false},  {50, 19, false}};
    for (const ViewportCase& c : positions)
        EXPECT_EQ(validatePositionOnViewport({10, 20, 100, 100}, c.x, c.y), c.inside) << c.x << "," << c.y;

    EXPECT_FLOAT_EQ(coordVertToCoordTex(-1.0f), 0.0f);
    EXPECT_EQ(coordVertToCoordTex(glm::vec3(1, 0, -1)), glm::vec3(1, 0.5f, 0));
    EXPECT_EQ(v4Tov3({2, 4, 6, 2}), glm::vec3(1, 2, 3));
}

// The square takes the shorter side and is centred along the longer one, with the offset rounded
// down: 600 x 801 leaves 201, hence 100, and 601 x 600 leaves 1, hence 0.
TEST(GeometryTest, SquareViewportTable)
{
    struct Case
    {
        int width, height;
        glm::ivec4 expected;
    };
    const Case cases[] = {
        {800, 600, {100, 0, 600, 600}}, {600, 801, {0, 100, 600, 600}}, {1, 1, {0, 0, 1, 1}},
        {601, 600, {0, 0, 600, 600}},   {600, 600, {0, 0, 600, 600}},   {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(squareViewport(c.width, c.height), c.expected) << c.width << " x " << c.height;
}
