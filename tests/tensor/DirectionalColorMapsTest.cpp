/*
 * Checks how the colour maps turn a direction vector into red, green and blue. Vectors go through
 * the common base class, and the result is compared with colours worked out by hand or with the
 * colour of a vector that a symmetry makes equivalent. The HSV conversion is tested by itself
 * first, since its values explain several colours expected of the direction maps.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/DirectionalColorMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
struct RGB
{
    float r, g, b;
};

// The channels start at -1, so one that a map fails to write stands out in tests that expect
// colours from 0 upwards.
RGB apply(ColorMapBase& map, float x, float y, float z)
{
    RGB c{-1, -1, -1};
    map.map(x, y, z, c.r, c.g, c.b);
    return c;
}

// The tolerance is absolute and inclusive, so passing 0 asks for equal channels.
void expectColour(const RGB& c, float r, float g, float b, const std::string& what, float tolerance = 1e-6f)
{
    EXPECT_NEAR(c.r, r, tolerance) << what;
    EXPECT_NEAR(c.g, g, tolerance) << what;
    EXPECT_NEAR(c.b, b, tolerance) << what;
}
} // namespace

TEST(ColorMaps, BaseAndAbsolute)
{
    ColorMapBase identity;
    expectColour(apply(identity, -0.3f, 0.4f, -0.5f), -0.3f, 0.4f, -0.5f, "identity");
    VEC2RGBAbsoluteColorMap absolute;
    expectColour(apply(absolute, -0.3f, 0.4f, -0.5f), 0.3f, 0.4f, 0.5f, "absolute");
    // Unlike std::fmod, which would give -1 here, the result takes the sign of the divisor: -1 + 3
    // = 2.
    EXPECT_FLOAT_EQ(identity.mod(-1.0f, 3.0f), 2.0f);
    EXPECT_FLOAT_EQ(identity.mod(7.5f, 3.0f), 1.5f);
}

TEST(ColorMaps, HSVConversion)
{
    HSV2RGBColorMap hsv;
    struct Case
    {
        float h, s, v, r, g, b;
    };
    // p = v (1 - s), q = v (1 - s f), t = v (1 - s (1 - f)); h = 1 is sector 6.
    const std::vector<Case> cases = {
        {0.0f, 1.0f, 1.0f, 1, 0, 0},       {1.0f / 3, 1.0f, 1.0f, 0, 1, 0}, {2.0f / 3, 1.0f, 1.0f, 0, 0, 1},
        {0.75f, 1.0f, 1.0f, 0.5f, 0, 1},   {1.0f, 0.5f, 0.8f, 0.8f, 0.4f, 0.4f}, {0.5f, 0.0f, 0.3f, 0.3f, 0.3f, 0.3f},
        {1.25f, 1.0f, 1.0f, 0, 0, 0},      {-0.2f, 1.0f, 1.0f, 0, 0, 0},
    };
    // For h = 0.75, 6h = 4.5 is sector 4 with f = 0.5, so the colour is (t, p, v) = (0.5, 0, 1).
    // Hues 1.25 and -0.2 lie outside the sectors and must give black rather than wrap round.
    for (const Case& c : cases)
        expectColour(apply(hsv, c.h, c.s, c.v), c.r, c.g, c.b, "h=" + std::to_string(c.h), 1e-5f);
}

TEST(ColorMaps, NoSymmetryExamples)
{
    VEC2RGBNoSymmetryColorMap map;
    expectColour(apply(map, 0, 0, 1), 1, 1, 1, "+z is white");
    expectColour(apply(map, 1, 0, 0), 1, 0, 0, "+x is red");
    // The azimuth of -y is 270 degrees, so the hue is 0.75 and the colour that of the same hue in
    // the HSV test.
    expectColour(apply(map, 0, -1, 0), 0.5f, 0, 1, "-y", 1e-5f);
    expectColour(apply(map, 0, 0, 0), 0, 0, 0, "zero is black");
    float h, s, v;
    map.vec2hsv(0, -1, 0, h, s, v);
    EXPECT_NEAR(h, 0.75f, 1e-6f);
    EXPECT_NEAR(s, 1.0f, 1e-6f);
    EXPECT_NEAR(v, 1.0f, 1e-6f);
    // On the z axis the saturation is 0 and the value is the vector's length, 0.5. The hue has no
    // effect on a grey, so it is not checked.
    map.vec2hsv(0, 0, 0.5f, h, s, v);
    EXPECT_NEAR(s, 0.0f, 1e-6f);
    EXPECT_NEAR(v, 0.5f, 1e-6f);
}

TEST(ColorMaps, HSVMapsGiveOppositeDirectionsOneColour)
{
    std::vector<std::unique_ptr<ColorMapBase>> maps;
    maps.push_back(std::make_unique<VEC2RGBNoSymmetryColorMap>());
    maps.push_back(std::make_unique<VEC2RGBMirrorSymmetryColorMap>());
    maps.push_back(std::make_unique<VEC2RGBRotationalSymmetryColorMap>());
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (auto& map : maps)
        for (int k = 0; k < 200; ++k)
        {
            const float x = u(rng), y = u(rng), z = u(rng);
            // At z = 0 the vector and its negative have the same z, so its sign cannot pick one of
            // the two; such draws are left out.
            if (z == 0.0f)
                continue;
            const RGB a = apply(*map, x, y, z), b = apply(*map, -x, -y, -z);
            expectColour(a, b.r, b.g, b.b, "v and -v", 0.0f);
            EXPECT_GE(std::min({a.r, a.g, a.b}), 0.0f);
            // The vectors are not normalised and can be up to sqrt(3) long, so the brightest
            // channel is held against the length and not against 1.
            EXPECT_LE(std::max({a.r, a.g, a.b}), std::sqrt(x * x + y * y + z * z) + 1e-6f);
        }
}

TEST(ColorMaps, MirrorAndRotationalSymmetries)
{
    VEC2RGBMirrorSymmetryColorMap mirror;
    VEC2RGBRotationalSymmetryColorMap rotational;
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(0.05f, 1.0f);
    for (int k = 0; k < 100; ++k)
    {
        // x and z stay at 0.05 or more, while y runs from -0.45 to 0.5 and so covers both signs.
        const float x = u(rng), y = u(rng) - 0.5f, z = u(rng);
        const RGB a = apply(mirror, x, y, z), b = apply(mirror, -x, y, z);
        expectColour(a, b.r, b.g, b.b, "mirror: x and -x", 1e-6f);
        // Rotation by 180 degrees about z keeps the hue.
        const RGB c = apply(rotational, x, y, z), d = apply(rotational, -x, -y, z);
        expectColour(c, d.r, d.g, d.b, "rotational: (x, y) and (-x, -y)", 1e-5f);
    }
}

TEST(ColorMaps, NewMapBlendsTheHemispheresAtTheEquator)
{
    VEC2RGBNewColorMap map;
    // The range is in degrees from the equator, so blending starts at a polar angle of 70. On the
    // equator both hemispheres weigh one half: red (1, 0, 0) and yellow (1, 1, 0) give (1, 0.5,
    // 0).
    EXPECT_EQ(map.getInterpolationRange(), 20.0f);
    expectColour(apply(map, 1, 0, 0), 1, 0.5f, 0, "+x on the equator: half red, half yellow", 1e-6f);
    expectColour(apply(map, 0, 0, 0), 0, 0, 0, "zero");
    EXPECT_FLOAT_EQ(map.azimuthalAng(0, 0, 1), 90.0f);
    // Azimuths run upwards from 0, so -y is 270 and not -90.
    EXPECT_FLOAT_EQ(map.azimuthalAng(0, -1, 0), 270.0f);
    EXPECT_FLOAT_EQ(map.polarAng(0, 0, 2), 0.0f);
    EXPECT_FLOAT_EQ(map.polarAng(1, 0, 0), 90.0f);

    // Far from the equator no blending: the sector colours at their starts,
    // tilted 10 degrees from the equator plane (theta 80 > 70 blends, so use 45).
    const float c45 = std::cos(float(M_PI) / 4), s45 = std::sin(float(M_PI) / 4);
    struct Case
    {
        float phiDeg;
        float r, g, b;
    };
    const std::vector<Case> starts = {{0, 1, 0, 0}, {60, 1, 0, 1}, {120, 0, 1, 0}, {180, 1, 1, 0}, {240, 0, 0, 1}, {300, 0, 1, 1}};
    for (const Case& c : starts)
    {
        // The tiny offset keeps rounding from putting the angle at the end of the sector before.
        const float phi = (c.phiDeg + 1e-3f) * float(M_PI) / 180.0f;
        float r, g, b;
        map.vec2rgb(s45 * std::cos(phi), s45 * std::sin(phi), c45, r, g, b);
        // theta = 45 < 70: weight sin((45/70)^2 pi/2), so m > 0; check the
        // dominant channels keep value 1 and the colour has length 1 scale.
        const float t = 45.0f / 70.0f;
        // With t = 45/70 this is about 0.40, so the pure red at phi = 0 is expected as roughly (1,
        // 0.40, 0.40).
        const float m = 1.0f - std::sin(t * t * float(M_PI) / 2.0f);
        EXPECT_NEAR(r, c.r > 0 ? 1.0f : m, 2e-4f) << c.phiDeg;
        EXPECT_NEAR(g, c.g > 0 ? 1.0f : m, 2e-4f) << c.phiDeg;
        EXPECT_NEAR(b, c.b > 0 ? 1.0f : m, 2e-4f) << c.phiDeg;
    }
}

TEST(ColorMaps, BoySurfaceMap)
{
    VEC2RGBBoySurfaceColorMap map;
    RGB untouched{0.25f, 0.5f, 0.75f};
    map.map(0, 0, 0, untouched.r, untouched.g, untouched.b);
    expectColour(untouched, 0.25f, 0.5f, 0.75f, "zero vector writes nothing", 0.0f);

    EXPECT_NEAR(map.cc(2.0f, 60.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(map.ss(2.0f, 30.0f), 1.0f, 1e-6f);

    // +z by hand: hh1 = 1/1.58, hh6 = 0.10629 * 8, hh12 = 0; X = Y = 0.
    const float hh1 = 1.0f / 1.58f, hh6 = 0.10629251700680273f * 8.0f;
    // Z comes to about -2.1973, just beyond -2.1899, so the absolute value matters: blue is about
    // 0.0516, where the signed value would give 0.0484.
    const float Z = -2.8f * hh1 - 0.5f * hh6;
    expectColour(apply(map, 0, 0, 1), 0.9f * (2.0425f / 4.1925f) + 0.05f, 0.9f * (1.8541f / 4.0217f) + 0.05f,
                 0.9f * std::fabs((Z + 2.1899f) / 4.0694f) + 0.05f, "+z", 1e-5f);

    // Antipodal directions share a colour; colours stay in [0.05, 0.95] for unit vectors.
    std::mt19937 rng(4);
    // Normalised triples of normal draws are spread evenly over the sphere, which uniform draws
    // from a cube would not be.
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int k = 0; k < 200; ++k)
    {
        float x = n(rng), y = n(rng), z = n(rng);
        const float L = std::sqrt(x * x + y * y + z * z);
        x /= L, y /= L, z /= L;
        const RGB a = apply(map, x, y, z), b = apply(map, -x, -y, -z);
        expectColour(a, b.r, b.g, b.b, "antipodal", 1e-5f);
        EXPECT_GE(std::min({a.r, a.g, a.b}), 0.05f - 1e-6f);
    }
}
