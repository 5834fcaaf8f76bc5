#pragma once

// Fixtures of the non-linear estimator tests: gradient schemes, noise-free
// and noisy signals from known tensors, and small diffusion acquisitions with
// a Rayleigh background. What runs per voxel or per sample is defined in
// NonlinearTestFixtures.cpp, compiled optimised (feln_test_generators).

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
Eigen::Matrix3d rotatedTensor(double l1, double l2, double l3, double a, double b, double c);

/// S_i = S0 exp(-b_i g_i^T D g_i) in double, as 32-bit floats.
std::vector<float> signalOf(const Scheme& s, const Eigen::Matrix3d& D, double S0);

/// Rician samples of the noise-free signal: |S + n1 + i n2|, n ~ N(0, sigma^2).
std::vector<float> ricianOf(const std::vector<float>& clean, double sigma, std::mt19937& engine);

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
std::unique_ptr<felnDiffAcquisition> backgroundAcquisition(const Scheme& s, uint16_t X, uint16_t Y, uint16_t Z,
                                                           double sigma, uint16_t objectValue, std::mt19937& engine);

/// A generated head of the scheme's measures on a 48 x 48 x 8 grid: an
/// ellipse of tissue whose tensor turns from voxel to voxel (S0 between 600
/// and 1400), Rician noise of level sigma in the tissue and, with
/// `noisyBackground`, a background of pure Rician noise (a Rayleigh law) of
/// the same level; otherwise the background is zeros, as in a masked series.
std::unique_ptr<felnDiffAcquisition> headSeries(const Scheme& s, double sigma, bool noisyBackground, unsigned seed);
} // namespace nonlinear_test
