#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/FitterBase.h"

#include <Eigen/Core>

#include <vector>

/// Positive semi-definite tensor as a non-negative combination of K rank-one
/// tensors v v^T over directions spread evenly on the sphere, found by one
/// non-negative least-squares solve per voxel on the log-attenuation
/// (A. Barmpoutis, B. C. Vemuri, "A unified framework for estimating
/// diffusion tensors of any order with symmetric positive-definite
/// constraints", ISBI 2010). The directions are the 321 vertices, one of each
/// antipodal pair, of an icosahedron subdivided three times.
///
/// fit returns Dxx, Dyy, Dzz, Dxy, Dxz, Dyz and the constant 1: the reference
/// signal is the sample of the last measure without diffusion weighting
/// (b = 0, or a direction of 0 0 0), not a fitted S0. A gradient direction
/// that is not of unit length scales its b-value by its squared length.
class BarmpoutisFitter : public FitterBase
{
public:
    /// K, the number of directions used, is truncated to an integer (at most
    /// 321). Throws std::invalid_argument when no measure is without diffusion
    /// weighting: there is no reference signal.
    BarmpoutisFitter(const float* bValues, const float* gradients, unsigned short N, float K);
    ~BarmpoutisFitter() override;

    Eigen::VectorXd fit(const float* S, float S0) const override;
    using FitterBase::fit;

    /// The 321 unit directions, level by level (6, 15, 60, 240), 32-bit
    /// coordinates widened.
    const std::vector<Eigen::Vector3d>& getDirections() const { return m_directions; }
    const Eigen::MatrixXd& getPMatrix() const { return m_P; }
    int getNumOfGradients() const { return m_G; }
    int getNumOfPolynomials() const { return m_K; }

    /// Number of integers 0 .. 3^n - 1 whose n base-3 digits hold a zeros,
    /// b ones and c twos: n! / (a! b! c!).
    static int population(int a, int b, int c, int n);
    /// The counts of the digits 0, 1 and 2 among the n base-3 digits of i.
    static void populationBasis(int i, int n, int counts[3]);

private:
    void initUnitVectors();
    void setNumOfGradients(int G);
    void allocMatrixOfMonomials();
    void allocMatrixOfGradients(const float* g);
    void allocMatrixOfPolynomials();
    void constructMatrixOfMonomials();
    void constructSetOfPolynomials();
    void constructPMatrix(const float* b);

    int m_order = 2;
    std::vector<float> m_bValues;
    int m_G = 0;
    unsigned short m_N = 0;
    int m_K = 0;
    std::vector<Eigen::Vector3d> m_gradients;
    std::vector<Eigen::Vector3d> m_directions;
    Eigen::MatrixXd m_monomials;        // G x 6
    Eigen::MatrixXd m_polynomials;      // K x 6
    Eigen::MatrixXd m_polynomialsT;     // 6 x K
    Eigen::MatrixXd m_backConversion;   // 6 x K
    Eigen::MatrixXd m_P;                // G x K
    std::vector<char> m_isReference;    // per measure: the reference candidates
    std::vector<double> m_squaredLengths; // per selected gradient, before normalisation
};
