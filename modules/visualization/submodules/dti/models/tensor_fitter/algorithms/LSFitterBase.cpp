#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LSFitterBase.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LinearKernels.h"

#include <Eigen/LU>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <new>
#include <sstream>

namespace
{
// Smallest ratio of extreme singular values of the column-equilibrated design
// matrix that still counts as full rank. Equilibration makes the test
// independent of the b-value unit. Usable schemes are above 1e-3; coplanar
// directions, or one shell without b0 (ln S0 confounded with the trace), sit
// at the 1e-7 rounding level of the single-precision rows.
constexpr double kRankTolerance = 1e-6;

void checkDesignMatrix(const Eigen::MatrixXd& B)
{
    if (!B.allFinite())
        throw DesignMatrixError("The design matrix has non-finite b-values or gradient directions!");
    if (B.cols() != FitterBase::kCoefficientCount)
    {
        std::ostringstream os;
        os << "The design matrix has " << B.cols() << " columns, 7 needed!";
        throw DesignMatrixError(os.str());
    }
    if (B.rows() < FitterBase::kCoefficientCount)
    {
        std::ostringstream os;
        os << B.rows() << " diffusion measures, at least 7 needed!";
        throw DesignMatrixError(os.str());
    }
    Eigen::MatrixXd scaled = B;
    for (Eigen::Index j = 0; j < scaled.cols(); ++j)
    {
        const double norm = scaled.col(j).norm();
        if (!(norm > 0.0))
            throw DesignMatrixError("Rank-deficient design matrix: the gradient directions do not "
                                    "span the tensor (too few or coplanar directions)!");
        scaled.col(j) /= norm;
    }
    const Eigen::VectorXd sigma = Eigen::JacobiSVD<Eigen::MatrixXd>(scaled).singularValues();
    if (!(sigma[sigma.size() - 1] > kRankTolerance * sigma[0]))
        throw DesignMatrixError("Rank-deficient design matrix: the gradient directions do not "
                                "span the tensor (too few or coplanar directions)!");
}
} // namespace

LSFitterBase::LSFitterBase(const float* bValues, const float* gradients, unsigned short N) : m_numMeasures(N)
{
    constructBMatrix(bValues, gradients, N);
}

LSFitterBase::LSFitterBase(Eigen::MatrixXd& B) : m_numMeasures(static_cast<unsigned short>(B.rows())), m_B(B)
{
    finishConstruction();
}

void LSFitterBase::constructBMatrix(const float* bValues, const float* gradients, unsigned short N,
                                    Eigen::MatrixXd& out)
{
    out.resize(N, kCoefficientCount);
    for (unsigned i = 0; i < N; ++i)
    {
        const float gx = gradients[3 * i];
        const float gy = gradients[3 * i + 1];
        const float gz = gradients[3 * i + 2];
        // Only b = 0 is a reference measure, as the loaders classify them
        // (their stored b-values are whole numbers, so b < 1 there is b = 0);
        // a b-value below 0 weights nothing that exists and is refused.
        if (bValues[i] < 0.0f)
        {
            std::ostringstream os;
            os << "Measure " << i << " has the b-value " << bValues[i] << ": b-values are 0 or more!";
            throw DesignMatrixError(os.str());
        }
        if (bValues[i] == 0.0f)
        {
            // A b0 row whatever its listed direction: FSL files often give
            // b0 measures a NaN or arbitrary vector, which 0 * NaN would spread.
            out.row(i).setZero();
            out(i, 6) = 1.0;
            continue;
        }
        const float mb = -bValues[i];
        const float m2b = mb + mb;
        // Single-precision products, widened afterwards: the design matrix is
        // reproducible bit for bit from the 32-bit acquisition values.
        const float c0 = (mb * gx) * gx;
        const float c1 = (mb * gy) * gy;
        const float c2 = (mb * gz) * gz;
        const float c3 = (m2b * gx) * gy;
        const float c4 = (m2b * gx) * gz;
        const float c5 = (m2b * gy) * gz;
        out(i, 0) = c0;
        out(i, 1) = c1;
        out(i, 2) = c2;
        out(i, 3) = c3;
        out(i, 4) = c4;
        out(i, 5) = c5;
        out(i, 6) = 1.0;
    }
}

void LSFitterBase::constructBMatrix(const float* bValues, const float* gradients, unsigned short N)
{
    constructBMatrix(bValues, gradients, N, m_B);
    finishConstruction();
}

void LSFitterBase::finishConstruction()
{
    checkDesignMatrix(m_B);
    m_BTransp = m_B.transpose();
    const Matrix7d normal = m_BTransp * m_B;
    m_pseudoInverse = normal.partialPivLu().inverse() * m_BTransp;
    if (!m_pseudoInverse.allFinite())
        throw DesignMatrixError("The pseudo-inverse of the design matrix is not finite!");

    const Eigen::Index n = m_B.rows();
    const long stride = linearkernels::kRowProductStride;
    m_rowProducts = alignedTable(size_t(n) * size_t(stride));
    m_BRows = alignedTable(size_t(n) * 8);
    for (Eigen::Index i = 0; i < n; ++i)
    {
        int k = 0;
        for (int a = 0; a < 7; ++a)
        {
            m_BRows[8 * i + a] = m_B(i, a);
            for (int b = a; b < 7; ++b)
                m_rowProducts[stride * i + k++] = m_B(i, a) * m_B(i, b);
        }
    }
}

LSFitterBase::AlignedTable LSFitterBase::alignedTable(size_t count)
{
    void* p = nullptr;
    if (posix_memalign(&p, 64, (count > 0 ? count : 1) * sizeof(double)) != 0)
        throw std::bad_alloc();
    AlignedTable table(static_cast<double*>(p));
    std::fill(table.get(), table.get() + count, 0.0);
    return table;
}

bool LSFitterBase::logSignal(const float* S, float S0, unsigned short N, double* y, double* weights)
{
    if (S0 == 0.0f)
        return false;
    if (linearkernels::logSamples(N, S, y, weights))
        return true;
    // Negative or non-finite samples: the library log gives the NaN they have.
    for (unsigned i = 0; i < N; ++i)
    {
        double s = static_cast<double>(S[i]);
        if (s == 0.0)
            s = 1.0;
        if (weights)
            weights[i] = s * s;
        y[i] = std::log(s);
    }
    return true;
}

LSFitterBase::Vector7d LSFitterBase::linearEstimate(const double* y) const
{
    Vector7d x;
    x.noalias() = m_pseudoInverse * Eigen::Map<const Eigen::VectorXd>(y, m_numMeasures);
    return x;
}

void LSFitterBase::weightedNormal(const double* w, const double* y, double* packed, double* rhs) const
{
    // One pass over the measures accumulates the 28 distinct entries of
    // B^T W B and the 7 of B^T W y.
    std::fill(packed, packed + 28, 0.0);
    std::fill(rhs, rhs + 8, 0.0);
    linearkernels::accumulateWeightedNormal(m_numMeasures, w, y, m_rowProducts.get(), m_BRows.get(), packed, rhs);
}

LSFitterBase::Vector7d LSFitterBase::weightedEstimate(const double* w, const double* y) const
{
    alignas(64) double packed[28];
    alignas(64) double rhs[8];
    weightedNormal(w, y, packed, rhs);
    // The normal matrix is symmetric positive definite whenever the weights
    // are positive and B has full rank, so Cholesky solves it; when it is not
    // (weights underflowed to zero, NaN samples) the LU solve with partial
    // pivoting gives the non-finite answer such a voxel has.
    Vector7d x;
    if (linearkernels::choleskySolve7(packed, rhs, x.data()))
        return x;
    return solveRefusedNormal(packed, rhs);
}

LSFitterBase::Vector7d LSFitterBase::solveRefusedNormal(const double* packed, const double* rhs)
{
    Matrix7d normal;
    int k = 0;
    for (int a = 0; a < 7; ++a)
        for (int b = a; b < 7; ++b)
        {
            normal(a, b) = packed[k];
            normal(b, a) = packed[k];
            ++k;
        }
    return normal.partialPivLu().solve(Eigen::Map<const Vector7d>(rhs));
}

void LSFitterBase::predictLog(const Vector7d& x, double* out) const
{
    alignas(64) double x8[8];
    for (int k = 0; k < 7; ++k)
        x8[k] = x[k];
    x8[7] = 0.0;
    linearkernels::predict(m_numMeasures, m_BRows.get(), x8, out);
}

void LSFitterBase::predictSquaredSignal(const Vector7d& x, double* out) const
{
    if (linearkernels::predictSquaredSignal(m_numMeasures, m_B.data(), x.data(), out))
        return;
    // Exponents beyond the fast range (or NaN): the library exp gives the
    // overflow, underflow and NaN that such a voxel has.
    predictLog(x, out);
    for (unsigned i = 0; i < m_numMeasures; ++i)
        out[i] = std::exp(2.0 * out[i]);
}

Eigen::VectorXd LSFitterBase::toResult(const Vector7d& x)
{
    return Eigen::VectorXd(x);
}

MeasureScratch::MeasureScratch(unsigned n) : m_data(n <= kStackCapacity ? m_stack : new double[n]) {}

MeasureScratch::~MeasureScratch()
{
    if (m_data != m_stack)
        delete[] m_data;
}
