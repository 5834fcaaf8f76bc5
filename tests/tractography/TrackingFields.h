#pragma once

// Tensor fields for the tracking tests, fitted (LLS) from noise-free
// diffusion series generated voxel by voxel from known tensors, so that the
// trackers see a field made the way the application makes it.

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "tests/tensor/TensorSeries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace trackfields
{

using TensorFunction = std::function<Eigen::Matrix3d(int x, int y, int z)>;

inline const tensortest::Scheme& scheme()
{
    static const tensortest::Scheme s = tensortest::makeScheme(2, 30, 1000.0f);
    return s;
}

/// Prolate tensor (FA `fa`, MD 0.8e-3 mm^2/s) along `direction`.
inline Eigen::Matrix3d prolate(Eigen::Vector3d direction, double fa = 0.8)
{
    direction.normalize();
    const Eigen::Vector3d l = tensortest::prolateEigenvalues(fa, 0.8e-3);
    return (l[0] - l[1]) * direction * direction.transpose() + l[1] * Eigen::Matrix3d::Identity();
}

inline Eigen::Matrix3d isotropic() { return 0.8e-3 * Eigen::Matrix3d::Identity(); }

/// A field of X x Y x Z voxels (spacing 2, 2, 2.5 mm).
inline std::unique_ptr<DTI> makeField(int X, int Y, int Z, const TensorFunction& tensorAt)
{
    const auto series = tensortest::makeSeries(scheme(), X, Y, Z, [&](int x, int y, int z, double& S0) {
        S0 = 10000.0;
        return tensorAt(x, y, z);
    });
    auto dti = std::make_unique<DTI>();
    EXPECT_TRUE(dti->init(series.view(), TensorFitter::LLS));
    return dti;
}

/// Fibers along one slightly tilted direction everywhere.
inline std::unique_ptr<DTI> straightField(int X, int Y, int Z, Eigen::Vector3d direction = {1.0, 0.15, 0.05})
{
    return makeField(X, Y, Z, [=](int, int, int) { return prolate(direction); });
}

/// Circles about the z axis through the voxel-space point (cx, cy).
inline std::unique_ptr<DTI> arcField(int X, int Y, int Z, double cx, double cy)
{
    return makeField(X, Y, Z, [=](int x, int y, int) {
        // Physical offsets (spacing 2 mm in x and y).
        const Eigen::Vector3d r(2.0 * (x + 0.5 - cx), 2.0 * (y + 0.5 - cy), 0.0);
        return prolate(Eigen::Vector3d(-r.y(), r.x(), 0.1 * r.norm()));
    });
}

/// A band along x and a band along y that cross in the middle; the crossing
/// holds a 0.6 / 0.4 mixture of both tensors (an equal mixture of orthogonal
/// bundles has no principal direction at all), the background is isotropic.
inline std::unique_ptr<DTI> crossingField(int X, int Y, int Z)
{
    return makeField(X, Y, Z, [=](int x, int y, int) {
        const bool alongX = std::abs(y - Y / 2) <= 2;
        const bool alongY = std::abs(x - X / 2) <= 2;
        if (alongX && alongY)
            return Eigen::Matrix3d(0.6 * prolate({1.0, 0.1, 0.0}) + 0.4 * prolate({-0.1, 1.0, 0.0}));
        if (alongX)
            return prolate({1.0, 0.1, 0.0});
        if (alongY)
            return prolate({-0.1, 1.0, 0.0});
        return isotropic();
    });
}

} // namespace trackfields
