/*
 * Fits a tensor as a non-negative sum of squared projections on a fixed set of sphere directions.
 * The constructor does the shared work once: it separates reference from weighted measures, builds
 * the directions by subdividing an icosahedron, and combines gradient monomials and direction
 * polynomials into m_P. For each voxel, fit() forms log-attenuations in the row order of m_P,
 * solves for weights of at least zero, and maps them back to tensor coefficients through
 * m_backConversion. Both matrices share the column order of monomialExponents(), on which the
 * final reordering in fit() depends.
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/BarmpoutisFitter.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/optimization/NonNegativeLeastSquares.h"
#include "utilities/Diagnostics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

namespace
{
constexpr int kTableDirections = 321;
constexpr int kSubdivisions = 3;
constexpr double kNNLSTolerance = 1e-10;

// Exponents (x, y, z) of the six monomials of degree 2, in column order:
// the exponent of x from 0 to 2, inside it the exponent of y, z the rest.
std::vector<std::array<int, 3>> monomialExponents(int order)
{
    // For order 2 this gives (0,0,2), (0,1,1), (0,2,0), (1,0,1), (1,1,0), (2,0,0), that is zz, yz,
    // yy, xz, xy, xx. Changing the loop order would also require changing the index mapping at the
    // end of fit().
    std::vector<std::array<int, 3>> exponents;
    for (int a = 0; a <= order; ++a)
        for (int b = 0; b <= order - a; ++b)
            exponents.push_back({a, b, order - a - b});
    return exponents;
}

Eigen::Matrix<double, 7, 1> noTensor()
{
    // The last coefficient is 1 here as in a successful fit, so only the six tensor entries tell
    // that nothing was fitted.
    Eigen::Matrix<double, 7, 1> result = Eigen::Matrix<double, 7, 1>::Zero();
    result[6] = 1.0;
    return result;
}
} // namespace

// The upper clamp keeps the row index of constructSetOfPolynomials() inside m_directions, which
// holds 321 entries. A K of 12.9 becomes 12, and a negative K becomes 0, which makes fit() return
// no tensor.
BarmpoutisFitter::BarmpoutisFitter(const float* bValues, const float* gradients, unsigned short N, float K)
    : m_bValues(bValues, bValues + N), m_N(N), m_K(std::clamp(static_cast<int>(K), 0, kTableDirections))
{
    std::vector<float> selectedGradients, selectedB;
    unsigned short G = 0;
    m_isReference.assign(N, 0);
    for (unsigned i = 0; i < N; ++i)
    {
        const float* g = gradients + 3 * i;
        // The measures the linear estimators take as reference, whose design
        // row carries no weighting: b = 0, or no direction (scanners write
        // b = 5 or 10 for their b = 0 volumes).
        if (bValues[i] == 0.0f || (g[0] == 0.0f && g[1] == 0.0f && g[2] == 0.0f))
        {
            m_isReference[i] = 1;
            continue;
        }
        // Counted in step with the two vectors, so row i of the matrices, gradient i and b-value i
        // belong to the same weighted measure.
        ++G;
        selectedGradients.insert(selectedGradients.end(), g, g + 3);
        selectedB.push_back(bValues[i]);
    }
    if (std::find(m_isReference.begin(), m_isReference.end(), 1) == m_isReference.end())
        throw std::invalid_argument("The BARM estimator takes its reference signal from a measure without "
                                    "diffusion weighting (b = 0 or no direction): the series has none!");

    // The order matters: the directions must exist before the polynomials are evaluated on them,
    // the gradient count must be set before the matrices are sized, and the construct steps loop
    // over the rows the alloc steps made. constructPMatrix() comes last because it multiplies the
    // results of the two others.
    initUnitVectors();
    setNumOfGradients(G);
    allocMatrixOfMonomials();
    allocMatrixOfGradients(selectedGradients.data());
    allocMatrixOfPolynomials();
    constructMatrixOfMonomials();
    constructSetOfPolynomials();
    constructPMatrix(selectedB.data());
}

BarmpoutisFitter::~BarmpoutisFitter() = default;

void BarmpoutisFitter::initUnitVectors()
{
    // Icosahedron: (0, +-1, +-phi), (+-1, +-phi, 0), (+-phi, 0, +-1).
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Eigen::Vector3d> vertices;
    for (double s1 : {-1.0, 1.0})
        for (double s2 : {-1.0, 1.0})
        {
            vertices.emplace_back(0.0, s1, s2 * phi);
            vertices.emplace_back(s1, s2 * phi, 0.0);
            vertices.emplace_back(s2 * phi, 0.0, s1);
        }
    // Its 20 faces: the vertex triples at mutual distance 2 (the edge length).
    std::vector<std::array<int, 3>> faces;
    // Compares the squared edge length with 4. This holds only for the raw vertices, so the faces
    // must be found before the vertices are normalised below.
    auto isEdge = [&](int i, int j) { return std::abs((vertices[i] - vertices[j]).squaredNorm() - 4.0) < 1e-9; };
    const int base = static_cast<int>(vertices.size());
    for (int i = 0; i < base; ++i)
        for (int j = i + 1; j < base; ++j)
            for (int k = j + 1; k < base; ++k)
                if (isEdge(i, j) && isEdge(j, k) && isEdge(i, k))
                    faces.push_back({i, j, k});
    for (Eigen::Vector3d& v : vertices)
        v.normalize();

    // Index of the first vertex of each level, closed by the total. Adding one vertex per edge
    // takes the count from 12 to 42, 162 and 642, so the list ends as 0, 12, 42, 162, 642.
    std::vector<int> levelStart{0};
    for (int level = 0; level < kSubdivisions; ++level)
    {
        levelStart.push_back(static_cast<int>(vertices.size()));
        std::map<std::pair<int, int>, int> midpoints;
        auto midpoint = [&](int i, int j) {
            // Two neighbouring faces run along their common edge in opposite senses or orders.
            // Sorting the indices gives both the same key, so the edge yields one new vertex
            // instead of a duplicate.
            const std::pair<int, int> key(std::min(i, j), std::max(i, j));
            const auto found = midpoints.find(key);
            if (found != midpoints.end())
                return found->second;
            vertices.push_back((vertices[i] + vertices[j]).normalized());
            const int index = static_cast<int>(vertices.size()) - 1;
            midpoints.emplace(key, index);
            return index;
        };
        std::vector<std::array<int, 3>> finer;
        for (const auto& f : faces)
        {
            const int a = midpoint(f[0], f[1]);
            const int b = midpoint(f[1], f[2]);
            const int c = midpoint(f[2], f[0]);
            // Three corner triangles and the middle one replace the face, so the 20 faces become
            // 80, 320 and then 1280.
            finer.push_back({f[0], a, c});
            finer.push_back({f[1], b, a});
            finer.push_back({f[2], c, b});
            finer.push_back({a, b, c});
        }
        faces.swap(finer);
    }
    levelStart.push_back(static_cast<int>(vertices.size()));

    // Every level is closed under v -> -v: keep the first of each pair.
    m_directions.clear();
    // Opposite directions give the same squared projection, so one of each pair suffices. Halving
    // the 12, 30, 120 and 480 vertices of the levels leaves 6 + 15 + 60 + 240 = 321. Working level
    // by level keeps the coarse directions first, so a smaller K takes them before the finer ones.
    for (std::size_t level = 0; level + 1 < levelStart.size(); ++level)
    {
        std::vector<int> kept;
        for (int i = levelStart[level]; i < levelStart[level + 1]; ++i)
        {
            bool opposite = false;
            for (int j : kept)
                if ((vertices[i] + vertices[j]).squaredNorm() < 1e-12)
                {
                    opposite = true;
                    break;
                }
            if (!opposite)
                kept.push_back(i);
        }
        for (int i : kept)
            m_directions.push_back(vertices[i].cast<float>().cast<double>());
    }
}

void BarmpoutisFitter::setNumOfGradients(int G)
{
    m_G = G;
}

void BarmpoutisFitter::allocMatrixOfMonomials()
{
    // Reached when every measure is a reference. The empty matrix makes the later loops do
    // nothing, and fit() returns no tensor instead of solving.
    if (m_G <= 0)
    {
        feln::console::err("BarmpoutisFitter::allocMatrixOfMonomials", feln::arrow::kShort,
                           "Number Of Gradients is not set!");
        m_monomials.resize(0, 6);
        return;
    }
    m_monomials = Eigen::MatrixXd::Zero(m_G, 6);
}

void BarmpoutisFitter::allocMatrixOfGradients(const float* g)
{
    m_gradients.clear();
    if (m_G <= 0)
    {
        feln::console::err("BarmpoutisFitter::allocMatrixOfGradients", feln::arrow::kShort,
                           "Number Of Gradients is not set!");
        return;
    }
    m_squaredLengths.clear();
    for (int i = 0; i < m_G; ++i)
    {
        Eigen::Vector3d v(g[3 * i], g[3 * i + 1], g[3 * i + 2]);
        // The length is taken out of the direction but kept in m_squaredLengths, because
        // constructPMatrix() puts it back as a factor on the b-value.
        const double squared = v.squaredNorm();
        if (squared > 0.0)
            v /= std::sqrt(squared);
        m_gradients.push_back(v);
        m_squaredLengths.push_back(squared);
    }
}

void BarmpoutisFitter::allocMatrixOfPolynomials()
{
    if (m_K <= 0)
    {
        feln::console::err("BarmpoutisFitter::allocMatrixOfPolynomials", feln::arrow::kShort,
                           "Number Of Polynomials is not set!");
        m_polynomials.resize(0, 6);
        return;
    }
    m_polynomials = Eigen::MatrixXd::Zero(m_K, 6);
}

void BarmpoutisFitter::constructMatrixOfMonomials()
{
    const auto exponents = monomialExponents(m_order);
    for (int i = 0; i < m_monomials.rows(); ++i)
        for (int j = 0; j < 6; ++j)
        {
            // A gradient along x gives the row 0 0 0 0 0 1, since std::pow(0, 0) is 1 and only the
            // xx column has no positive power of a zero coordinate.
            const Eigen::Vector3d& v = m_gradients[i];
            m_monomials(i, j) = std::pow(v.x(), exponents[j][0]) * std::pow(v.y(), exponents[j][1]) *
                                std::pow(v.z(), exponents[j][2]);
        }
}

void BarmpoutisFitter::populationBasis(int i, int n, int counts[3])
{
    counts[0] = counts[1] = counts[2] = 0;
    for (int digit = 0; digit < n; ++digit)
    {
        // Digits are taken from the lowest upwards. For i = 5 and n = 2 they are 2 and then 1, so
        // the counts become 0, 1, 1.
        ++counts[i % 3];
        i /= 3;
    }
}

int BarmpoutisFitter::population(int a, int b, int c, int n)
{
    int total = 1;
    for (int k = 0; k < n; ++k)
        total *= 3;
    // Found by trying all 3^n numbers, which is nine for the order used here. population(1, 1, 0,
    // 2) matches 1 (digits 01) and 3 (digits 10) and returns 2, while population(2, 0, 0, 2)
    // matches only 0 and returns 1.
    int matches = 0;
    for (int i = 0; i < total; ++i)
    {
        int counts[3];
        populationBasis(i, n, counts);
        if (counts[0] == a && counts[1] == b && counts[2] == c)
            ++matches;
    }
    return matches;
}

void BarmpoutisFitter::constructSetOfPolynomials()
{
    const auto exponents = monomialExponents(m_order);
    for (int k = 0; k < m_polynomials.rows(); ++k)
    {
        const Eigen::Vector3d& v = m_directions[k];
        for (int j = 0; j < 6; ++j)
        {
            // The factors 1 and 2 are those of an expanded square, so the product of a monomial
            // row and a polynomial row equals (v . g)^2.
            const int coefficient = population(exponents[j][0], exponents[j][1], exponents[j][2], m_order);
            const double value = coefficient * std::pow(v.x(), exponents[j][0]) * std::pow(v.y(), exponents[j][1]) *
                                 std::pow(v.z(), exponents[j][2]);
            m_polynomials(k, j) = static_cast<float>(value);
        }
    }
    m_polynomialsT = m_polynomials.transpose();
    // The weights of the solve multiply the same polynomials on the way back. The mixed terms
    // therefore still carry their factor 2, which fit() divides out.
    m_backConversion = m_polynomialsT;
}

void BarmpoutisFitter::constructPMatrix(const float* b)
{
    // P(i, k) = -b_i |g_i|^2 (v_k . g_i / |g_i|)^2: the log-attenuation of
    // measure i per unit weight of direction k. A direction that is not of
    // unit length scales its b-value by its squared length, as in the design
    // matrix of the other estimators.
    m_P = m_monomials * m_polynomialsT;
    // Without polynomials P has no columns, and a row of it no data.
    if (m_P.cols() == 0)
        return;
    // With b = 1000 and a gradient of length 0.5, the row is scaled by -(1000 * 0.25) = -250.
    for (int i = 0; i < m_P.rows(); ++i)
        m_P.row(i) *= -(static_cast<double>(b[i]) * m_squaredLengths[i]);
}

Eigen::VectorXd BarmpoutisFitter::fit(const float* S, float /*S0*/) const
{
    if (m_G <= 0 || m_K <= 0)
        return noTensor();
    float reference = 0.0f;
    Eigen::VectorXd y(m_G);
    int g = 0;
    for (unsigned i = 0; i < m_N; ++i)
    {
        // When several measures are references, the last one wins; they are not averaged. The
        // other samples keep their order, which makes y match the rows of m_P.
        if (m_isReference[i])
            reference = S[i];
        else
            y[g++] = S[i];
    }
    // A zero reference would make the ratios below meaningless, so the voxel gets no tensor.
    if (reference == 0.0f)
        return noTensor();
    for (int i = 0; i < m_G; ++i)
    {
        // Log-attenuation in single precision; a zero or negative sample
        // counts as no attenuation.
        const float value = std::log(static_cast<float>(y[i]) / reference);
        y[i] = std::isfinite(value) ? static_cast<double>(value) : 0.0;
    }

    Eigen::VectorXd x;
    // Non-negative weights make the summed tensor positive semi-definite, since each direction
    // contributes a multiple of v v^T.
    feln::optimization::nonNegativeLeastSquares(m_P, y, x, -1, kNNLSTolerance);
    const Eigen::Matrix<double, 6, 1> d = m_backConversion * x;
    Eigen::VectorXd result(kCoefficientCount);
    // Reorders zz, yz, yy, xz, xy, xx into the common coefficient order and halves the mixed
    // terms. A weight of 1 on v = (0.6, 0.8, 0) gives d[4] = 2 * 0.48 = 0.96, hence Dxy = 0.48.
    result << d[5], d[2], d[0], d[4] / 2.0, d[3] / 2.0, d[1] / 2.0, 1.0;
    return result;
}
