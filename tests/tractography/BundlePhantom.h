#pragma once

// A bundle phantom with known centre lines: a straight tube along x and a
// half-circle tube in the xy plane, prolate tensors along each tube's centre
// line direction inside it and isotropic tensors around. The diffusion series
// is generated from these tensors with Rician noise and fitted like any
// acquisition. Coordinates are in voxels (centre of voxel i at i + 0.5);
// voxels are 2 mm cubes.

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "tests/tensor/TensorSeries.h"

#include <Eigen/Dense>

#include <cmath>
#include <memory>

namespace phantom
{

enum class Bundle
{
    None,
    Straight,
    Arc
};

struct Geometry
{
    int X = 0, Y = 0, Z = 0;
    double spacing = 2.0;      // mm, every axis
    double radius = 0.0;       // tube radius, voxels
    double straightY = 0.0;    // the straight centre line: y = straightY, z = centreZ
    double centreZ = 0.0;
    double arcX = 0.0, arcY = 0.0, arcRadius = 0.0; // the arc: circle about (arcX, arcY) in z = centreZ

    static Geometry of(int X, int Y, int Z, double radius)
    {
        Geometry g;
        g.X = X;
        g.Y = Y;
        g.Z = Z;
        g.radius = radius;
        g.straightY = 0.25 * Y;
        g.centreZ = 0.5 * Z;
        g.arcX = 0.5 * X;
        g.arcY = double(Y);
        g.arcRadius = 0.45 * X;
        return g;
    }

    /// Distance (voxels) from a point to the straight or the arc centre line.
    double distanceToStraight(const Eigen::Vector3d& p) const { return std::hypot(p.y() - straightY, p.z() - centreZ); }
    double arcRadiusOf(const Eigen::Vector3d& p) const { return std::hypot(p.x() - arcX, p.y() - arcY); }
    double distanceToArc(const Eigen::Vector3d& p) const { return std::hypot(arcRadiusOf(p) - arcRadius, p.z() - centreZ); }

    Bundle bundleAt(const Eigen::Vector3d& p) const
    {
        if (distanceToStraight(p) <= radius)
            return Bundle::Straight;
        if (p.y() < arcY && distanceToArc(p) <= radius)
            return Bundle::Arc;
        return Bundle::None;
    }

    /// Unit direction of the bundle at p (physical axes).
    Eigen::Vector3d directionAt(Bundle b, const Eigen::Vector3d& p) const
    {
        if (b == Bundle::Straight)
            return Eigen::Vector3d(1.0, 0.0, 0.0);
        const Eigen::Vector3d t(-(p.y() - arcY), p.x() - arcX, 0.0);
        return t.normalized();
    }
};

struct Phantom
{
    Geometry geometry;
    tensortest::SyntheticSeries series;
    std::unique_ptr<DTI> field;
};

/// Generates and fits the phantom (FA 0.7 in the tubes, MD 0.8e-3 mm^2/s;
/// 2 b0 and 30 directions at b = 1000; Rician noise of sigma for S0 = 1000).
inline Phantom makePhantom(int X, int Y, int Z, double radius, double sigma = 10.0)
{
    Phantom ph;
    ph.geometry = Geometry::of(X, Y, Z, radius);
    const Geometry g = ph.geometry;
    const Eigen::Vector3d l = tensortest::prolateEigenvalues(0.7, 0.8e-3);
    ph.series = tensortest::makeSeries(
        tensortest::makeScheme(2, 30, 1000.0f), X, Y, Z,
        [&](int x, int y, int z, double& S0) -> Eigen::Matrix3d {
            S0 = 1000.0;
            const Eigen::Vector3d p(x + 0.5, y + 0.5, z + 0.5);
            const Bundle b = g.bundleAt(p);
            if (b == Bundle::None)
                return 0.8e-3 * Eigen::Matrix3d::Identity();
            const Eigen::Vector3d e = g.directionAt(b, p);
            return (l[0] - l[1]) * e * e.transpose() + l[1] * Eigen::Matrix3d::Identity();
        },
        sigma, 7);
    DiffusionSeries view = ph.series.view();
    for (float& s : view.spacing)
        s = float(g.spacing);
    ph.field = std::make_unique<DTI>();
    ph.field->init(view, TensorFitter::LLS);
    return ph;
}

/// A position in texture units as a point in voxel units.
inline Eigen::Vector3d toVoxels(const Geometry& g, double u, double v, double w)
{
    return Eigen::Vector3d(u * g.X, v * g.Y, w * g.Z);
}

} // namespace phantom
