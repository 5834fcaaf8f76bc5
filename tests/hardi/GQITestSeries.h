#pragma once

// Small diffusion series for the generalized q-sampling tests: a gradient
// scheme and one signal vector per voxel, written into a felnDiffAcquisition.

#include "acquisitions/model/felnDiffAcquisition.h"
#include "tests/tensor/TensorTestSignals.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace gqitest
{

using tensortest::Scheme;

/// Signal of a mixture of tensors (fractions f_i, tensors D_i) at S0:
/// S0 sum_i f_i exp(-b g^T D_i g), rounded to 16 bits.
inline std::vector<uint16_t> mixtureSignal(const Scheme& s, const std::vector<Eigen::Matrix3d>& tensors,
                                           const std::vector<double>& fractions, double S0)
{
    std::vector<uint16_t> out(s.size());
    for (unsigned k = 0; k < s.size(); ++k)
    {
        const Eigen::Vector3d g(s.gradients[3 * k], s.gradients[3 * k + 1], s.gradients[3 * k + 2]);
        double value = 0.0;
        for (size_t i = 0; i < tensors.size(); ++i)
            value += fractions[i] * std::exp(-double(s.bValues[k]) * g.dot(tensors[i] * g));
        out[k] = uint16_t(std::lround(std::clamp(S0 * value, 0.0, 65535.0)));
    }
    return out;
}

/// A fibre along a unit direction: eigenvalues 1.7e-3, 0.3e-3, 0.3e-3 mm^2/s.
inline Eigen::Matrix3d fibre(const Eigen::Vector3d& direction)
{
    const Eigen::Vector3d d = direction.normalized();
    return 0.3e-3 * Eigen::Matrix3d::Identity() + (1.7e-3 - 0.3e-3) * d * d.transpose();
}

/// The series X x Y x Z whose voxel v (v = x + X (y + Y z)) has the signals voxelSignals[v].
inline std::unique_ptr<felnDiffAcquisition> makeAcquisition(const Scheme& s,
                                                            const std::vector<std::vector<uint16_t>>& voxelSignals,
                                                            int X, int Y, int Z)
{
    auto a = std::make_unique<felnDiffAcquisition>();
    a->setDimensions(0, uint16_t(X));
    a->setDimensions(1, uint16_t(Y));
    a->setDimensions(2, uint16_t(Z));
    a->setDimensions(3, s.size());
    const size_t n = size_t(X) * Y * Z;
    uint16_t b0 = 0;
    for (unsigned k = 0; k < s.size(); ++k)
    {
        auto* bytes = new unsigned char[2 * n];
        for (size_t v = 0; v < n; ++v)
            std::memcpy(bytes + 2 * v, &voxelSignals[v][k], 2);
        a->setImageBuffer(uint16_t(k), bytes);
        a->setBValue(uint16_t(k), s.bValues[k]);
        a->setGradientOrientation(uint16_t(k), s.gradients[3 * k], s.gradients[3 * k + 1], s.gradients[3 * k + 2]);
        b0 += s.bValues[k] == 0.0f;
    }
    a->setImageBufferLength(uint32_t(2 * n));
    a->setNumB0Vol(b0);
    a->setNumGradientVol(uint16_t(s.size() - b0));
    return a;
}

} // namespace gqitest
