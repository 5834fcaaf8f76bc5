#pragma once

// Head-like phantoms for the registration tests and the benchmark: nested
// ellipsoids (scalp, skull, CSF, grey and white matter), ventricles of
// unequal size, eyes, a nose, deep grey nuclei, a cerebellum and a lesion,
// so that no rotation or mirror maps the head onto itself. Volumes are
// sampled analytically (2 x 2 x 2 sub-samples per voxel for partial volume),
// so a floating volume made through a known rigid transform carries no
// interpolation error.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace phantom
{
enum class Contrast
{
    T1,
    T2,
    /// T1 tissue values mirrored (brightest becomes darkest), background kept at 0.
    InvertedT1
};

enum Tissue
{
    Background,
    Scalp,
    Skull,
    Csf,
    Grey,
    White,
    Ventricle,
    Eye,
    Nose,
    Nuclei,
    Cerebellum,
    Lesion,
    TissueCount
};

inline double tissueValue(Tissue tissue, Contrast contrast)
{
    //                                   bg  scalp skull csf  grey white vent eye nose nucl cereb lesion
    static const double t1[TissueCount] = {0, 900, 150, 250, 600, 850, 230, 320, 780, 680, 640, 1000};
    static const double t2[TissueCount] = {0, 500, 80, 1200, 850, 550, 1250, 1150, 600, 760, 820, 300};
    if (tissue == Background)
        return 0.0;
    if (contrast == Contrast::T2)
        return t2[tissue];
    if (contrast == Contrast::InvertedT1)
        return 1150.0 - t1[tissue];
    return t1[tissue];
}

struct Ellipsoid
{
    double cx, cy, cz, ax, ay, az;
    bool contains(double x, double y, double z) const
    {
        const double u = (x - cx) / ax, v = (y - cy) / ay, w = (z - cz) / az;
        return u * u + v * v + w * w <= 1.0;
    }
};

/// Tissue at a point given in millimetres from the head's centre (x left, y posterior, z superior).
inline Tissue tissueAt(double x, double y, double z)
{
    static const Ellipsoid scalp{0, 0, 0, 72, 90, 80}, skull{0, 0, 0, 68, 86, 76}, csf{0, 0, 0, 63, 81, 71},
        grey{0, 0, 2, 60, 78, 68}, white{0, 2, 6, 50, 64, 54}, leftVentricle{9, -4, 10, 6.5, 20, 11},
        rightVentricle{-8, -2, 9, 4.5, 16, 9}, leftEye{31, -70, -24, 11, 11, 11}, rightEye{-31, -70, -24, 11, 11, 11},
        nose{0, -90, -34, 6, 12, 13}, leftNucleus{19, 2, 0, 7, 11, 6}, rightNucleus{-19, 0, -1, 6, 10, 7},
        cerebellum{0, 48, -48, 40, 26, 20}, lesion{22, 30, 28, 7, 7, 7};
    if (nose.contains(x, y, z))
        return Nose;
    if (leftEye.contains(x, y, z) || rightEye.contains(x, y, z))
        return Eye;
    if (!scalp.contains(x, y, z))
        return Background;
    if (!skull.contains(x, y, z))
        return Scalp;
    if (!csf.contains(x, y, z))
        return Skull;
    if (cerebellum.contains(x, y, z))
        return Cerebellum;
    if (!grey.contains(x, y, z))
        return Csf;
    if (lesion.contains(x, y, z))
        return Lesion;
    if (leftVentricle.contains(x, y, z) || rightVentricle.contains(x, y, z))
        return Ventricle;
    if (leftNucleus.contains(x, y, z) || rightNucleus.contains(x, y, z))
        return Nuclei;
    if (white.contains(x, y, z))
        return White;
    return Grey;
}

/// A rigid map q = R p + t from floating millimetres to reference millimetres.
struct Rigid
{
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double t[3] = {0, 0, 0};

    void apply(const double* p, double* q) const
    {
        for (int r = 0; r < 3; ++r)
            q[r] = R[r][0] * p[0] + R[r][1] * p[1] + R[r][2] * p[2] + t[r];
    }
};

/// Rotation by angles in degrees about x, then y, then z (q = Rz Ry Rx p).
inline void eulerRotation(double ax, double ay, double az, double (*R)[3])
{
    const double k = 3.14159265358979323846 / 180.0;
    const double cx = std::cos(ax * k), sx = std::sin(ax * k), cy = std::cos(ay * k), sy = std::sin(ay * k),
                 cz = std::cos(az * k), sz = std::sin(az * k);
    const double Rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    const double Ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const double Rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    double yx[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            yx[r][c] = 0;
            for (int k2 = 0; k2 < 3; ++k2)
                yx[r][c] += Ry[r][k2] * Rx[k2][c];
        }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            R[r][c] = 0;
            for (int k2 = 0; k2 < 3; ++k2)
                R[r][c] += Rz[r][k2] * yx[k2][c];
        }
}

struct Grid
{
    int dims[3];
    double spacing[3];
    std::size_t size() const { return static_cast<std::size_t>(dims[0]) * dims[1] * dims[2]; }
    /// Millimetre position of the grid's middle (its voxel positions are index times spacing).
    double centre(int axis) const { return 0.5 * (dims[axis] - 1) * spacing[axis]; }
};

/// The true register of a pair: floating voxel index to reference voxel index.
inline std::array<std::array<double, 4>, 4> trueRegister(const Grid& reference, const Grid& floating, const Rigid& map)
{
    std::array<std::array<double, 4>, 4> m{};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            m[r][c] = map.R[r][c] * floating.spacing[c] / reference.spacing[r];
        m[r][3] = map.t[r] / reference.spacing[r];
    }
    m[3][3] = 1.0;
    return m;
}

struct Residual
{
    /// Angle of the rotation between the estimated and the true register, degrees.
    double rotationDegrees;
    /// Distance between the estimated and the true image of the floating grid's centre, millimetres.
    double centreMillimetres;
    /// Largest distance over the corners of the floating grid, millimetres.
    double cornerMillimetres;
};

inline Residual compare(const double (*estimate)[4], const Grid& reference, const Grid& floating, const Rigid& map)
{
    // Estimated map in millimetres: A = S_r M S_f^-1.
    double A[3][3], b[3];
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            A[r][c] = reference.spacing[r] * estimate[r][c] / floating.spacing[c];
        b[r] = reference.spacing[r] * estimate[r][3];
    }
    // Angle of A R^T.
    double trace = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            trace += A[r][k] * map.R[r][k];
    const double cosine = std::max(-1.0, std::min(1.0, (trace - 1.0) / 2.0));
    Residual residual{std::acos(cosine) * 180.0 / 3.14159265358979323846, 0.0, 0.0};
    auto distanceAt = [&](const double* p) {
        double truth[3];
        map.apply(p, truth);
        double sum = 0.0;
        for (int r = 0; r < 3; ++r)
        {
            const double e = A[r][0] * p[0] + A[r][1] * p[1] + A[r][2] * p[2] + b[r];
            sum += (e - truth[r]) * (e - truth[r]);
        }
        return std::sqrt(sum);
    };
    const double centre[3] = {floating.centre(0), floating.centre(1), floating.centre(2)};
    residual.centreMillimetres = distanceAt(centre);
    for (int corner = 0; corner < 8; ++corner)
    {
        const double p[3] = {(corner & 1) ? (floating.dims[0] - 1) * floating.spacing[0] : 0.0,
                             (corner & 2) ? (floating.dims[1] - 1) * floating.spacing[1] : 0.0,
                             (corner & 4) ? (floating.dims[2] - 1) * floating.spacing[2] : 0.0};
        residual.cornerMillimetres = std::max(residual.cornerMillimetres, distanceAt(p));
    }
    return residual;
}

/// The rigid map of a floating volume turned by `angles` (degrees about x, y,
/// z) about the centre of its own grid and moved by `shift` millimetres, its
/// grid centre otherwise landing on the reference grid's centre.
inline Rigid turnedAndShifted(const Grid& reference, const Grid& floating, const double* angles, const double* shift)
{
    Rigid map;
    eulerRotation(angles[0], angles[1], angles[2], map.R);
    for (int r = 0; r < 3; ++r)
    {
        double rc = 0.0;
        for (int c = 0; c < 3; ++c)
            rc += map.R[r][c] * floating.centre(c);
        map.t[r] = reference.centre(r) + shift[r] - rc;
    }
    return map;
}
} // namespace phantom

// The generators that run per voxel, defined in RegistrationPhantomSampling.cpp
// and compiled optimised (feln_registration_phantoms): test programs compiled
// unoptimised under the sanitizers spent a quarter of a whole registration's
// time making their phantoms.
namespace phantom
{
/// Samples the head on `grid`: voxel i sits at p = i * spacing floating
/// millimetres, seen at q = map(p) reference millimetres, the head's centre
/// being at `headCentre` (reference millimetres). A small deterministic
/// texture keeps tissues from being perfectly flat.
std::vector<std::uint16_t> sample(const Grid& grid, const Rigid& map, const double* headCentre, Contrast contrast);
/// The volume as a scanner gives it: a smooth bias across x and z and noise
/// of 30 units on the head; the background stays 0, as the noise filter
/// leaves it.
std::vector<std::uint16_t> withBiasAndNoise(const Grid& grid, std::vector<std::uint16_t> voxels);
} // namespace phantom
