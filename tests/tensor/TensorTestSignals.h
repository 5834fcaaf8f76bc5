#pragma once

// Synthetic diffusion signals from known tensors, shared by the tensor tests.

#include <Eigen/Dense>

#include <cmath>
#include <random>
#include <vector>

namespace tensortest
{

/// A gradient scheme: numB0 measures with b = 0 first, then numDirections
/// directions spread over the half sphere (Fibonacci lattice) at bValue.
struct Scheme
{
    std::vector<float> bValues;
    std::vector<float> gradients; // x, y, z per measure
    unsigned short size() const { return static_cast<unsigned short>(bValues.size()); }
};

inline Scheme makeScheme(int numB0, int numDirections, float bValue)
{
    Scheme s;
    for (int i = 0; i < numB0; ++i)
    {
        s.bValues.push_back(0.0f);
        s.gradients.insert(s.gradients.end(), {0.0f, 0.0f, 0.0f});
    }
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < numDirections; ++i)
    {
        const double z = 1.0 - (i + 0.5) / numDirections; // (0, 1]: one hemisphere
        const double r = std::sqrt(1.0 - z * z);
        const double phi = golden * i;
        s.bValues.push_back(bValue);
        s.gradients.insert(s.gradients.end(),
                           {float(r * std::cos(phi)), float(r * std::sin(phi)), float(z)});
    }
    return s;
}

/// Symmetric tensor with eigenvalues l1 >= l2 >= l3 along the columns of the
/// rotation R (principal direction R.col(0)).
inline Eigen::Matrix3d makeTensor(double l1, double l2, double l3, const Eigen::Matrix3d& R)
{
    return R * Eigen::Vector3d(l1, l2, l3).asDiagonal() * R.transpose();
}

inline Eigen::Matrix3d rotation(double yawRad, double pitchRad, double rollRad)
{
    return (Eigen::AngleAxisd(yawRad, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(pitchRad, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(rollRad, Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}

/// Coefficients (Dxx, Dyy, Dzz, Dxy, Dxz, Dyz, ln S0).
inline Eigen::VectorXd coefficients(const Eigen::Matrix3d& D, double S0)
{
    Eigen::VectorXd c(7);
    c << D(0, 0), D(1, 1), D(2, 2), D(0, 1), D(0, 2), D(1, 2), std::log(S0);
    return c;
}

/// Noise-free signal S0 exp(-b g^T D g), computed in double from the same
/// float inputs as the estimators use.
inline std::vector<double> signal(const Scheme& s, const Eigen::Matrix3d& D, double S0)
{
    std::vector<double> out(s.size());
    for (unsigned i = 0; i < s.size(); ++i)
    {
        const Eigen::Vector3d g(s.gradients[3 * i], s.gradients[3 * i + 1], s.gradients[3 * i + 2]);
        out[i] = S0 * std::exp(-double(s.bValues[i]) * g.dot(D * g));
    }
    return out;
}

inline std::vector<float> toFloat(const std::vector<double>& v)
{
    return std::vector<float>(v.begin(), v.end());
}

/// Rician magnitude: |S + n1 + i n2| with n1, n2 ~ N(0, sigma).
inline std::vector<double> addRicianNoise(const std::vector<double>& S, double sigma, std::mt19937& rng)
{
    std::normal_distribution<double> n(0.0, sigma);
    std::vector<double> out(S.size());
    for (size_t i = 0; i < S.size(); ++i)
    {
        const double re = S[i] + n(rng);
        const double im = n(rng);
        out[i] = std::sqrt(re * re + im * im);
    }
    return out;
}

/// FA from three eigenvalues, the textbook formula.
inline double fractionalAnisotropy(double l1, double l2, double l3)
{
    const double m = (l1 + l2 + l3) / 3.0;
    const double num = (l1 - m) * (l1 - m) + (l2 - m) * (l2 - m) + (l3 - m) * (l3 - m);
    const double den = l1 * l1 + l2 * l2 + l3 * l3;
    return den > 0.0 ? std::sqrt(1.5 * num / den) : 0.0;
}

/// Eigenvalues giving the requested FA at mean diffusivity md with a
/// cylindrically symmetric (prolate) tensor: l1 = md (1 + 2a), l2 = l3 = md (1 - a).
inline Eigen::Vector3d prolateEigenvalues(double fa, double md)
{
    // FA of (1 + 2a, 1 - a, 1 - a) is 3a / sqrt(3 + 6 a^2); solved for a.
    const double a = fa / std::sqrt(3.0 - 2.0 * fa * fa);
    return Eigen::Vector3d(md * (1 + 2 * a), md * (1 - a), md * (1 - a));
}

} // namespace tensortest
