#pragma once

// Per-voxel inner loops of the weighted log-linear estimators, built for
// several instruction sets and chosen at load time for the processor
// (the choice is the same for every thread, so results do not depend on the
// number of threads).

namespace linearkernels
{

/// Entries per row of the table of row products: the 28 products and 4 of
/// padding, so that with the table aligned to 64 bytes no vector load of a
/// row crosses a cache line (any alignment gives the same results).
constexpr long kRowProductStride = 32;

/// packed (28) += sum_i w_i q_i and rhs (8) += sum_i w_i y_i b_i, with q_i the
/// 28 distinct products of row i of B (at rowProducts + kRowProductStride i)
/// and b_i the row padded to 8 entries. Every instruction set sums each entry
/// the same way: the even rows onto the given values, the odd rows onto zero,
/// one fused multiply-add per term where the processor has it, and the two
/// sums added.
void accumulateWeightedNormal(long n, const double* w, const double* y, const double* rowProducts,
                              const double* paddedRows, double* packed, double* rhs);

/// The instruction sets of accumulateWeightedNormal, for comparing them.
enum class KernelSet
{
    Portable, ///< compiled for the baseline and for each processor level, chosen at load time
    Avx2,
    Avx512
};
/// Whether this build and this processor can run the set.
bool kernelSetAvailable(KernelSet set);
/// accumulateWeightedNormal with the given set (which must be available).
void accumulateWeightedNormalWith(KernelSet set, long n, const double* w, const double* y, const double* rowProducts,
                                  const double* paddedRows, double* packed, double* rhs);

/// out_i = b_i . x8 for every measure (rows padded to 8 entries, x8[7] = 0).
void predict(long n, const double* paddedRows, const double* x8, double* out);

/// out_i = exp(2 b_i . x), the squared predicted signal, with B given by its
/// 7 columns of n entries each (column-major) and x of 7 entries. Returns
/// false, with out unspecified, when an exponent is outside [-700, 700] or not
/// a number; the caller then takes the slow path. Within the range the
/// exponential is within 2 ulp of std::exp.
bool predictSquaredSignal(long n, const double* columns, const double* x, double* out);

/// y_i = ln s_i with s_i the sample widened to double, a sample that is
/// exactly 0 taken as 1; when weights is not null it receives s_i^2 (of the
/// corrected samples). Returns false, with the outputs unspecified, when a
/// sample is negative, infinite or not a number; the caller then takes the
/// slow path. Within 2 ulp of std::log.
bool logSamples(long n, const float* samples, double* y, double* weights);

/// Solves A x = r for the symmetric 7 x 7 matrix A given by its 28 upper
/// entries row by row, by Cholesky factorisation. Returns false, leaving x
/// unspecified, when A is not numerically positive definite (or holds NaN).
bool choleskySolve7(const double* packed, const double* r, double* x);

/// Four independent choleskySolve7 at once, one per vector lane, each lane
/// computed with the same operations in the same order as choleskySolve7
/// (so the same to the last bit): entry k of lane l is packed[4 k + l],
/// r[4 k + l] and x[4 k + l] (k < 28 for packed, k < 7 for r and x). Returns
/// the lanes solved as bits (bit l for lane l); x is unspecified in the
/// others, which choleskySolve7 would refuse.
unsigned choleskySolve7x4(const double* packed, const double* r, double* x);

} // namespace linearkernels
