// Pieces of the generated diffusion series the benchmarks fit: the gradient
// scheme, random tensors and Rician magnitudes. Header only; every generator
// draws from the caller's engine in a fixed order, so a seed gives one series.
#pragma once

#include <Eigen/Geometry>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace feln_bench
{

/// The scheme as dipy's scripts read it (numpy.loadtxt): one line per volume,
/// b value then the gradient's x, y and z.
inline void writeGradientTable(const std::string& path, const std::vector<float>& bValues,
                               const std::vector<float>& gradients)
{
    std::ofstream table(path);
    table.precision(9);
    for (std::size_t k = 0; k < bValues.size(); ++k)
        table << bValues[k] << ' ' << gradients[3 * k] << ' ' << gradients[3 * k + 1] << ' ' << gradients[3 * k + 2]
              << '\n';
}

/// `b0` volumes with b 0 and gradient (0, 0, 0), then `directions` unit
/// vectors on a golden spiral over the upper half sphere at b value `b`.
/// Gradients are appended as x, y, z triples.
inline void goldenSpiralScheme(int b0, int directions, float b, std::vector<float>& bValues,
                               std::vector<float>& gradients)
{
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < b0; ++i)
    {
        bValues.push_back(0.0f);
        gradients.insert(gradients.end(), {0.0f, 0.0f, 0.0f});
    }
    for (int i = 0; i < directions; ++i)
    {
        const double z = 1.0 - (i + 0.5) / directions, r = std::sqrt(1 - z * z);
        bValues.push_back(b);
        gradients.insert(gradients.end(),
                         {float(r * std::cos(golden * i)), float(r * std::sin(golden * i)), float(z)});
    }
}

/// A rotation about z then y by uniform angles (two draws).
inline Eigen::Matrix3d randomRotation(std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double aboutZ = 6.28 * u(rng), aboutY = 3.14 * u(rng);
    return (Eigen::AngleAxisd(aboutZ, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(aboutY, Eigen::Vector3d::UnitY()))
        .toRotationMatrix();
}

/// A prolate tensor (mm^2/s) with FA uniform in [0, 0.9), MD uniform in
/// [0.7, 1.0] x 10^-3 and a random orientation (four draws).
inline Eigen::Matrix3d randomProlateTensor(std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double fa = 0.9 * u(rng), md = 0.7e-3 + 0.3e-3 * u(rng);
    const double a = fa / std::sqrt(3.0 - 2.0 * fa * fa);
    const Eigen::Matrix3d R = randomRotation(rng);
    return R * Eigen::Vector3d(md * (1 + 2 * a), md * (1 - a), md * (1 - a)).asDiagonal() * R.transpose();
}

/// The magnitude of a signal S with Gaussian noise on its real and imaginary
/// parts (two draws, real part first).
inline double ricianMagnitude(double S, std::normal_distribution<double>& noise, std::mt19937& rng)
{
    const double re = S + noise(rng);
    const double im = noise(rng);
    return std::sqrt(re * re + im * im);
}

} // namespace feln_bench
