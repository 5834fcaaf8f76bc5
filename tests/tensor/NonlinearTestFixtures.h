#pragma once

// Fixtures of the non-linear estimator tests: gradient schemes, noise-free
// and noisy signals from known tensors, and small diffusion acquisitions with
// a Rayleigh background.

#include "acquisitions/model/felnDiffAcquisition.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace nonlinear_test
{
/// b-values and directions of one acquisition, in measure order.
struct Scheme
{
    std::vector<float> b;
    std::vector<float> g; // x, y, z per measure
    unsigned short N = 0;

    void add(float bValue, const Eigen::Vector3d& direction)
    {
        b.push_back(bValue);
        g.push_back(static_cast<float>(direction.x()));
        g.push_back(static_cast<float>(direction.y()));
        g.push_back(static_cast<float>(direction.z()));
        ++N;
    }

    /// The same scheme without measure `removed`.
    Scheme without(unsigned removed) const
    {
        Scheme s;
        for (unsigned i = 0; i < N; ++i)
            if (i != removed)
                s.add(b[i], Eigen::Vector3d(g[3 * i], g[3 * i + 1], g[3 * i + 2]));
        return s;
    }
};

/// `b0` measures with b = 0 first, then `directions` unit directions spread
/// over the half sphere (a golden-angle spiral) at `bValue` s/mm^2.
inline Scheme spiralScheme(int b0, int directions, float bValue)
{
    Scheme s;
    for (int i = 0; i < b0; ++i)
        s.add(0.0f, Eigen::Vector3d::Zero());
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int k = 0; k < directions; ++k)
    {
        const double z = 1.0 - (k + 0.5) / directions;
        const double r = std::sqrt(1.0 - z * z);
        s.add(bValue, Eigen::Vector3d(r * std::cos(golden * k), r * std::sin(golden * k), z));
    }
    return s;
}

inline Eigen::Matrix3d tensorOf(const Eigen::VectorXd& c)
{
    Eigen::Matrix3d D;
    D << c[0], c[3], c[4], c[3], c[1], c[5], c[4], c[5], c[2];
    return D;
}

inline Eigen::VectorXd coefficientsOf(const Eigen::Matrix3d& D, double lnS0)
{
    Eigen::VectorXd c(7);
    c << D(0, 0), D(1, 1), D(2, 2), D(0, 1), D(0, 2), D(1, 2), lnS0;
    return c;
}

/// A tensor of eigenvalues (l1, l2, l3) along a rotated frame, mm^2/s.
inline Eigen::Matrix3d rotatedTensor(double l1, double l2, double l3, double a, double b, double c)
{
    const Eigen::Matrix3d R = (Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(b, Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(c, Eigen::Vector3d::UnitX()))
                                  .toRotationMatrix();
    return R * Eigen::Vector3d(l1, l2, l3).asDiagonal() * R.transpose();
}

/// S_i = S0 exp(-b_i g_i^T D g_i) in double, as 32-bit floats.
inline std::vector<float> signalOf(const Scheme& s, const Eigen::Matrix3d& D, double S0)
{
    std::vector<float> S(s.N);
    for (unsigned i = 0; i < s.N; ++i)
    {
        const Eigen::Vector3d g(s.g[3 * i], s.g[3 * i + 1], s.g[3 * i + 2]);
        S[i] = static_cast<float>(S0 * std::exp(-s.b[i] * g.dot(D * g)));
    }
    return S;
}

/// Rician samples of the noise-free signal: |S + n1 + i n2|, n ~ N(0, sigma^2).
inline std::vector<float> ricianOf(const std::vector<float>& clean, double sigma, std::mt19937& engine)
{
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<float> S(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i)
        S[i] = static_cast<float>(std::hypot(clean[i] + noise(engine), noise(engine)));
    return S;
}

inline double smallestEigenvalue(const Eigen::VectorXd& c)
{
    return Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(tensorOf(c), Eigen::EigenvaluesOnly).eigenvalues()[0];
}

/// 0.5 sum (S_i - exp((B c)_i))^2 for the scheme's design rows.
inline double signalCost(const Scheme& s, const Eigen::VectorXd& c, const std::vector<float>& S)
{
    const Eigen::Matrix3d D = tensorOf(c);
    double cost = 0.0;
    for (unsigned i = 0; i < s.N; ++i)
    {
        const Eigen::Vector3d g(s.g[3 * i], s.g[3 * i + 1], s.g[3 * i + 2]);
        const double r = S[i] - std::exp(c[6] - s.b[i] * g.dot(D * g));
        cost += 0.5 * r * r;
    }
    return cost;
}

/// A diffusion series on a X x Y x Z grid with the scheme's measures: every
/// voxel holds round(Rayleigh(sigma)) background, except an object block in
/// the middle whose voxels hold `objectValue` in every volume.
inline std::unique_ptr<felnDiffAcquisition> backgroundAcquisition(const Scheme& s, uint16_t X, uint16_t Y, uint16_t Z,
                                                                  double sigma, uint16_t objectValue,
                                                                  std::mt19937& engine)
{
    auto acquisition = std::make_unique<felnDiffAcquisition>();
    acquisition->setDimensions(0, X);
    acquisition->setDimensions(1, Y);
    acquisition->setDimensions(2, Z);
    acquisition->setDimensions(3, s.N);
    unsigned short b0 = 0;
    std::normal_distribution<double> noise(0.0, sigma > 0.0 ? sigma : 1.0);
    const std::size_t voxels = static_cast<std::size_t>(X) * Y * Z;
    int32_t largest = 0;
    for (unsigned v = 0; v < s.N; ++v)
    {
        acquisition->setBValue(static_cast<uint16_t>(v), s.b[v]);
        acquisition->setGradientOrientation(static_cast<uint16_t>(v), s.g[3 * v], s.g[3 * v + 1], s.g[3 * v + 2]);
        if (s.b[v] == 0.0f)
            ++b0;
        auto* buffer = new unsigned char[2 * voxels];
        for (std::size_t k = 0; k < voxels; ++k)
        {
            const std::size_t x = k % X, y = (k / X) % Y;
            uint16_t value = 0;
            if (x >= X / 4 && x < 3 * X / 4 && y >= Y / 4 && y < 3 * Y / 4)
                value = objectValue;
            else if (sigma > 0.0)
                value = static_cast<uint16_t>(std::lround(std::hypot(noise(engine), noise(engine))));
            largest = std::max<int32_t>(largest, value);
            std::memcpy(buffer + 2 * k, &value, 2);
        }
        acquisition->setImageBuffer(static_cast<uint16_t>(v), buffer);
    }
    acquisition->setNumB0Vol(b0);
    acquisition->setNumGradientVol(static_cast<uint16_t>(s.N - b0));
    acquisition->setImageBufferLength(static_cast<uint32_t>(2 * voxels));
    acquisition->setUmax(largest);
    acquisition->setUmin(0);
    return acquisition;
}
} // namespace nonlinear_test
