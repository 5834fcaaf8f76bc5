#pragma once

#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/FitterBase.h"

#include <Eigen/Core>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

/// Raised when a design matrix cannot give a tensor: fewer than seven
/// measures, coplanar or too few distinct gradient directions, or non-finite
/// b-values or directions. The message names the reason.
class DesignMatrixError : public std::invalid_argument
{
public:
    explicit DesignMatrixError(const std::string& what) : std::invalid_argument(what) {}
};

/// Base of the least-squares estimators on the log-linear model
/// ln S_i = ln S0 - b_i g_i^T D g_i, written B x = ln S with x the seven
/// coefficients of FitterBase.
///
/// Owns the N x 7 design matrix B, its transpose and its pseudo-inverse
/// (B^T B)^-1 B^T, all built once by the constructor and then only read.
/// A rank-deficient B is refused by the constructor with DesignMatrixError.
class LSFitterBase : public FitterBase
{
public:
    /// bValues: N floats; gradients: 3N floats (x, y, z per measure), used as
    /// given (not normalised). The caller keeps both arrays.
    LSFitterBase(const float* bValues, const float* gradients, unsigned short N);
    /// Takes a ready design matrix (N = its row count).
    explicit LSFitterBase(Eigen::MatrixXd& B);

    /// Fills out (N x 7) with the design rows; touches no member. The products
    /// are formed in single precision, as ((-b) gx) gx ... ((-2b) gy) gz with
    /// -2b = (-b) + (-b), and only the results are widened; column 6 is 1.
    static void constructBMatrix(const float* bValues, const float* gradients, unsigned short N,
                                 Eigen::MatrixXd& out);

    const Eigen::MatrixXd& getPseudoInverse() const { return m_pseudoInverse; }
    const Eigen::MatrixXd& getBMatrixTransp() const { return m_BTransp; }
    const Eigen::MatrixXd& getBMatrix() const { return m_B; }
    unsigned short getNumDiffusionMeasures() const { return m_numMeasures; }

protected:
    using Vector7d = Eigen::Matrix<double, 7, 1>;
    using Matrix7d = Eigen::Matrix<double, 7, 7>;

    void constructBMatrix(const float* bValues, const float* gradients, unsigned short N);

    /// y_i = ln S_i with a sample that is exactly 0 taken as 1 (log 0 is never
    /// taken); negative samples give NaN. Returns false when S0 is exactly 0,
    /// the voxel then has no tensor. When weights is not null it receives the
    /// squares of the corrected samples.
    static bool logSignal(const float* S, float S0, unsigned short N, double* y, double* weights);

    /// x = P y, the ordinary log-linear estimate.
    Vector7d linearEstimate(const double* y) const;

    /// x = (B^T W B)^-1 B^T W y with W = diag(w); the 7 x 7 normal matrix is
    /// solved by LU decomposition with partial pivoting, without a
    /// singularity test.
    Vector7d weightedEstimate(const double* w, const double* y) const;

    /// The 28 distinct entries of B^T W B (upper triangle row by row) and
    /// the 7 of B^T W y (rhs has room for 8), W = diag(w).
    void weightedNormal(const double* w, const double* y, double* packed, double* rhs) const;

    /// The solution of the normal equations when the Cholesky solve refuses
    /// them: LU decomposition with partial pivoting of the full matrix.
    static Vector7d solveRefusedNormal(const double* packed, const double* rhs);

    /// (B x)_i for every measure.
    void predictLog(const Vector7d& x, double* out) const;

    /// exp(2 (B x)_i) for every measure: the squared signal that x predicts.
    void predictSquaredSignal(const Vector7d& x, double* out) const;

    static Eigen::VectorXd toResult(const Vector7d& x);

private:
    void finishConstruction();

    unsigned short m_numMeasures = 0;
    Eigen::MatrixXd m_B;
    Eigen::MatrixXd m_BTransp;
    Eigen::MatrixXd m_pseudoInverse;
    struct AlignedFree
    {
        void operator()(double* p) const { std::free(p); }
    };
    using AlignedTable = std::unique_ptr<double[], AlignedFree>;
    /// A zeroed table of `count` doubles aligned to 64 bytes.
    static AlignedTable alignedTable(size_t count);

    // Row i holds the 28 distinct products B(i,j) B(i,k), j <= k, (then zeros
    // up to linearkernels::kRowProductStride), so that the weighted normal
    // matrix is one pass over the measures per voxel.
    AlignedTable m_rowProducts;
    // B row-major, padded to 8 columns, for the per-voxel prediction.
    AlignedTable m_BRows;
};

/// Scratch of N doubles for one fit: on the stack up to a few hundred
/// measures, on the heap beyond.
class MeasureScratch
{
public:
    explicit MeasureScratch(unsigned n);
    ~MeasureScratch();
    MeasureScratch(const MeasureScratch&) = delete;
    MeasureScratch& operator=(const MeasureScratch&) = delete;
    double* data() { return m_data; }

private:
    static constexpr unsigned kStackCapacity = 512;
    double m_stack[kStackCapacity];
    double* m_data;
};
