/*
 * Turns direction vectors into colours whose brightness follows the vector's length. Three maps
 * share one helper that yields azimuth, saturation and value, derive a hue from the azimuth with
 * their own symmetry, and hand the result to the HSV conversion. The sector map works in degrees
 * and blends two lookups near the equator, while the Boy's-surface map evaluates even polynomials
 * of the unit vector. The maps keep no state between calls apart from the sector map's
 * interpolation range.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/DirectionalColorMaps.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kPiF = 3.1415927f;
constexpr float kTwoPiF = 6.2831855f;

/// Steps 1 to 4 and 6 to 7 shared by the three HSV maps: returns false for the
/// zero vector. On return phi is the azimuth in [0, 2 pi) of the direction
/// folded onto z >= 0 (and onto x >= 0 when mirrorX), s and v are set.
bool directionToAzimuthSaturationValue(float x, float y, float z, bool mirrorX, float& phi, float& s, float& v)
{
    if (x == 0.0f && y == 0.0f && z == 0.0f)
        return false;
    if (z < 0.0f)
    {
        x = -x;
        y = -y;
        z = -z;
    }
    // Mirroring has to follow the fold, which may have just made x negative again.
    if (mirrorX)
        x = std::fabs(x);
    const float n = x * x + y * y;
    float a = x;
    // On the z axis a stays 0, so phi becomes pi/2; the saturation is 0 there and the hue has no
    // effect.
    if (n > 0.0f)
        a = x / std::sqrt(n);
    double angle = std::acos(std::clamp(static_cast<double>(a), -1.0, 1.0));
    // acos only covers [0, pi], so the lower half plane is reflected: (0, -1, 0) gives pi/2 and
    // then 3 pi/2.
    if (y < 0.0f)
        angle = kTwoPi - angle;
    phi = static_cast<float>(angle);
    v = std::sqrt(x * x + y * y + z * z);
    // This is the sine of the angle to +z, 0 at the pole and 1 on the equator. For (3, 0, 4), v is
    // 5, z / v is 0.8 and s is 0.6. Only the upper bound needs a guard, as z is not negative after
    // the fold.
    s = std::sin(std::acos(std::min(z / v, 1.0f)));
    return true;
}
} // namespace

void ColorMapBase::map(float x, float y, float z, float& r, float& g, float& b)
{
    r = x;
    g = y;
    b = z;
}

float ColorMapBase::mod(float a, float b) const
{
    // Rounding down rather than towards zero keeps the result non-negative for a positive b:
    // mod(-1, 3) is -1 + 3 = 2, where fmod would give -1.
    return a - std::floor(a / b) * b;
}

void HSV2RGBColorMap::map(float h, float s, float v, float& r, float& g, float& b)
{
    // Hues outside [0, 1] (and NaN) fall to the "any other sector" case
    // without an out-of-range float-to-int conversion.
    const float sixH = 6.0f * h;
    const int i = (sixH > -1.0f && sixH < 7.0f) ? static_cast<int>(sixH) : -1;
    // f is the position inside the sector. Hue 0.25 with s = v = 1 gives sixH = 1.5, i = 1, f =
    // 0.5 and q = 0.5, hence (0.5, 1, 0).
    const float f = sixH - static_cast<float>(i);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (i)
    {
    case 0:
    // Sector 6 is reached by hue 1 exactly; f is then 0 and t equals p, the same colour as hue 0.
    case 6: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    case 5: r = v; g = p; b = q; break;
    default: r = 0.0f; g = 0.0f; b = 0.0f; break;
    }
}

void VEC2RGBAbsoluteColorMap::map(float x, float y, float z, float& r, float& g, float& b)
{
    r = std::fabs(x);
    g = std::fabs(y);
    b = std::fabs(z);
}

void VEC2RGBNoSymmetryColorMap::vec2hsv(float x, float y, float z, float& h, float& s, float& v) const
{
    float phi = 0.0f;
    if (!directionToAzimuthSaturationValue(x, y, z, false, phi, s, v))
    {
        // The helper leaves s and v unset for the zero vector; value 0 makes it black.
        h = s = v = 0.0f;
        return;
    }
    h = static_cast<float>(phi / kTwoPi);
}

void VEC2RGBNoSymmetryColorMap::map(float x, float y, float z, float& r, float& g, float& b)
{
    float h, s, v;
    vec2hsv(x, y, z, h, s, v);
    // The qualified call is needed: a plain map() would dispatch back to this override and recurse
    // without end.
    HSV2RGBColorMap::map(h, s, v, r, g, b);
}

void VEC2RGBMirrorSymmetryColorMap::vec2hsv(float x, float y, float z, float& h, float& s, float& v) const
{
    float phi = 0.0f;
    if (!directionToAzimuthSaturationValue(x, y, z, true, phi, s, v))
    {
        h = s = v = 0.0f;
        return;
    }
    const float pi = static_cast<float>(kPi);
    // With x mirrored, phi spans only half a circle, so it is taken modulo pi and doubled to use
    // every hue. The two ends meet: pi/2 and 3 pi/2 both give hue 0.25, while phi = 0 gives 0.75.
    h = static_cast<float>(2.0f * mod(phi - pi / 4.0f + pi, kPiF) / kTwoPi);
}

void VEC2RGBMirrorSymmetryColorMap::map(float x, float y, float z, float& r, float& g, float& b)
{
    float h, s, v;
    vec2hsv(x, y, z, h, s, v);
    HSV2RGBColorMap::map(h, s, v, r, g, b);
}

void VEC2RGBRotationalSymmetryColorMap::vec2hsv(float x, float y, float z, float& h, float& s, float& v) const
{
    float phi = 0.0f;
    if (!directionToAzimuthSaturationValue(x, y, z, false, phi, s, v))
    {
        h = s = v = 0.0f;
        return;
    }
    const float pi = static_cast<float>(kPi);
    // Doubling the angle before the modulo gives azimuths half a turn apart one hue: phi = 0 and
    // phi = pi both give 0.5.
    h = static_cast<float>(mod(2.0f * (phi - pi / 2.0f + 2.0f * pi), kTwoPiF) / kTwoPi);
}

void VEC2RGBRotationalSymmetryColorMap::map(float x, float y, float z, float& r, float& g, float& b)
{
    float h, s, v;
    vec2hsv(x, y, z, h, s, v);
    HSV2RGBColorMap::map(h, s, v, r, g, b);
}

float VEC2RGBNewColorMap::polarAng(float x, float y, float z) const
{
    const float length = std::sqrt(x * x + y * y + z * z);
    const float cz = length > 0.0f ? z / length : z;
    return static_cast<float>(std::acos(std::clamp(double(cz), -1.0, 1.0)) * 180.0 / kPi);
}

float VEC2RGBNewColorMap::azimuthalAng(float x, float y, float /*z*/) const
{
    const float n = std::sqrt(x * x + y * y);
    if (n == 0.0f)
        return 90.0f;
    float angle = static_cast<float>(std::acos(std::clamp(double(x / n), -1.0, 1.0)) * 180.0 / kPi);
    // A tiny negative y can round x / n to 1, which makes the result exactly 360; the last sector
    // in vec2rgb includes that value.
    if (y < 0.0f)
        angle = 360.0f - angle;
    return angle;
}

void VEC2RGBNewColorMap::vec2rgb(float x, float y, float z, float& r, float& g, float& b) const
{
    if (x == 0.0f && y == 0.0f && z == 0.0f)
    {
        r = g = b = 0.0f;
        return;
    }
    if (z < 0.0f)
    {
        x = -x;
        y = -y;
        z = -z;
    }
    const float phi = azimuthalAng(x, y, z);
    const float theta = polarAng(x, y, z);
    const float length = std::sqrt(x * x + y * y + z * z);
    const float t = theta / (90.0f - m_interpolationRange);
    // w grows from 0 at the pole to 1 at the edge of the blend band and is held there, because the
    // sine would fall again beyond t = 1. With the default range of 20, theta = 35 gives t = 0.5,
    // w of about 0.38 and m of about 0.62.
    const float w = t > 1.0f ? 1.0f : static_cast<float>(std::sin(double(t) * double(t) * kPi / 2.0));
    const float m = 1.0f - w;

    const float sectorStart = std::floor(phi / 60.0f) * 60.0f;
    const float u = (phi - sectorStart) / 60.0f;
    const float up = m + u * (1.0f - m);  // rises from m to 1
    const float down = 1.0f - u * (1.0f - m); // falls from 1 to m
    // Neighbouring sectors agree at their borders, so a changed formula must keep both end
    // colours. At 60 degrees both sides give (1, m, 1), at 120 both give (m, 1, m). At the pole m
    // is 1 and every sector is white.
    if (phi >= 0.0f && phi < 60.0f)
    {
        r = 1.0f; g = m; b = up;
    }
    else if (phi >= 60.0f && phi < 120.0f)
    {
        r = down; g = up; b = down;
    }
    else if (phi >= 120.0f && phi < 180.0f)
    {
        r = up; g = 1.0f; b = m;
    }
    else if (phi >= 180.0f && phi < 240.0f)
    {
        r = down; g = down; b = up;
    }
    else if (phi >= 240.0f && phi < 300.0f)
    {
        r = m; g = up; b = 1.0f;
    }
    else if (phi >= 300.0f && phi <= 360.0f)
    {
        // phi = 360 lies in this sector with u measured from 300.
        const float u6 = (phi - 300.0f) / 60.0f;
        // At 360 the general u would be 0 and give (m, 1, 1); u6 is 1 and gives (1, m, m), the
        // colour of phi = 0.
        r = m + u6 * (1.0f - m);
        g = 1.0f - u6 * (1.0f - m);
        b = 1.0f - u6 * (1.0f - m);
    }
    else
    {
        r = g = b = 0.0f;
    }
    r *= length;
    g *= length;
    b *= length;
}

void VEC2RGBNewColorMap::map(float x, float y, float z, float& r, float& g, float& b)
{
    float r0, g0, b0;
    vec2rgb(x, y, z, r0, g0, b0);
    const float theta = polarAng(x, y, z);
    const float range = m_interpolationRange;
    if (z >= 0.0f && theta > 90.0f - range)
    {
        float r1, g1, b1;
        vec2rgb(-x, -y, z, r1, g1, b1);
        // The weight of the opposite azimuth rises from 0 at the band's edge to one half on the
        // equator: with range 20, theta = 80 gives 0.25 and theta = 90 gives 0.5.
        const float k = (range - (90.0f - theta)) / (2.0f * range);
        r = k * r1 + (1.0f - k) * r0;
        g = k * g1 + (1.0f - k) * g0;
        b = k * b1 + (1.0f - k) * b0;
    }
    else if (z < 0.0f && theta < 90.0f + range)
    {
        float r1, g1, b1;
        vec2rgb(x, y, -z, r1, g1, b1);
        // r0 already comes from the folded vector, so at theta = 100 it weighs 0.75, matching what
        // the antipode gets at theta = 80.
        const float k = (theta - 90.0f + range) / (2.0f * range);
        r = k * r0 + (1.0f - k) * r1;
        g = k * g0 + (1.0f - k) * g1;
        b = k * b0 + (1.0f - k) * b1;
    }
    else
    {
        r = r0;
        g = g0;
        b = b0;
    }
}

float VEC2RGBBoySurfaceColorMap::cc(float a, float degrees) const
{
    return static_cast<float>(a * std::cos(degrees * kPi / 180.0));
}

float VEC2RGBBoySurfaceColorMap::ss(float a, float degrees) const
{
    return static_cast<float>(a * std::sin(degrees * kPi / 180.0));
}

void VEC2RGBBoySurfaceColorMap::map(float x, float y, float z, float& r, float& g, float& b)
{
    if (x == 0.0f && y == 0.0f && z == 0.0f)
        return;
    // The polynomials below expect a unit vector (1 - z2 stands for x2 + y2); L is multiplied back
    // in at the end.
    const float L = std::sqrt(x * x + y * y + z * z);
    if (L > 0.0f)
    {
        x /= L;
        y /= L;
        z /= L;
    }
    const float ss23 = ss(2.71f, -23.0f), cc23 = cc(2.71f, -23.0f);
    const float ss45 = ss(2.12f, 227.9f), cc45 = cc(2.12f, 227.9f);
    const float ss67 = ss(0.972f, 251.0f), cc67 = cc(0.972f, 251.0f);
    const float ss89 = ss(0.868f, 125.0f), cc89 = cc(0.868f, 125.0f);

    const float x2 = x * x, y2 = y * y, z2 = z * z;
    // Each term is even, so negating the vector changes nothing. An odd term would break the
    // antipodal symmetry.
    const float hh1 = 0.5f * (3.0f * z2 - 1.0f) / 1.58f;
    const float hh2 = 3.0f * x * z / 2.745f;
    const float hh3 = 3.0f * y * z / 2.745f;
    const float hh4 = 1.5f * (x2 - y2) / 2.745f;
    const float hh5 = 6.0f * x * y / 5.5f;
    const float hh6 = 0.10629251700680273f * (35.0f * z2 * z2 - 30.0f * z2 + 3.0f);
    const float hh7 = 2.5f * x * (7.0f * z2 * z - 3.0f * z) / 3.737f;
    const float hh8 = 2.5f * y * (7.0f * z2 * z - 3.0f * z) / 3.737f;
    const float hh9 = 7.5f * (x2 - y2) * (7.0f * z2 - 1.0f) / 15.85f;
    const float hh10 = 7.5f * (2.0f * x * y) * (7.0f * z2 - 1.0f) / 15.85f;
    const float hh11 = 105.0f * (4.0f * x2 * x * z - 3.0f * x * z * (1.0f - z2)) / 59.32f;
    const float hh12 = 105.0f * (-4.0f * y2 * y * z + 3.0f * y * z * (1.0f - z2)) / 59.32f;

    // X and Y are the two components of the same term pairs, each pair rotated by its angle and
    // scaled by its amplitude, so their signs must be changed together.
    const float X = hh2 * cc23 + hh3 * ss23 + hh5 * cc45 + hh4 * ss45 + hh7 * cc67 + hh8 * ss67 + hh10 * cc89 +
                    hh9 * ss89;
    const float Y = -hh2 * ss23 + hh3 * cc23 - hh5 * ss45 + hh4 * cc45 - hh7 * ss67 + hh8 * cc67 - hh10 * ss89 +
                    hh9 * cc89;
    const float Z = -2.8f * hh1 - 0.5f * hh6 + 0.3f * hh11 - 2.5f * hh12;

    // The offsets and divisors shift each coordinate to roughly 0 to 1, and the length scales only
    // the part above the 0.05 floor. For (0, 0, 1), Z is about -2.197, so Z + 2.1899 is slightly
    // negative and fabs keeps blue above that floor.
    r = 0.9f * std::fabs(L * (X + 2.0425f) / 4.1925f) + 0.05f;
    g = 0.9f * std::fabs(L * (Y + 1.8541f) / 4.0217f) + 0.05f;
    b = 0.9f * std::fabs(L * (Z + 2.1899f) / 4.0694f) + 0.05f;
}
