#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LinearKernels.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FELN_KERNEL_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define FELN_KERNEL_CLONES
#endif

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace linearkernels
{

namespace
{
// exp(x) for |x| <= 700 as 2^k e^r, k = round(x / ln 2), |r| <= ln(2) / 2,
// e^r by its Taylor series to degree 13 (truncation below 5e-18) and 2^k
// written into the exponent bits. Plain arithmetic, so that it vectorises.
inline double expInRange(double x)
{
    const double log2e = 1.4426950408889634;
    const double shifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    const double ln2Hi = 6.93147180369123816490e-01;
    const double ln2Lo = 1.90821492927058770002e-10;
    double kd = x * log2e + shifter;
    uint64_t kBits;
    std::memcpy(&kBits, &kd, sizeof kBits);
    kd -= shifter;
    const double r = (x - kd * ln2Hi) - kd * ln2Lo;
    double p = 1.0 / 6227020800.0; // 1/13!
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // The low bits of kBits hold k (two's complement, offset by 2^51, which
    // the shift drops).
    const uint64_t scaleBits = (kBits + 1023u) << 52;
    double scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    return p * scale;
}

// ln x for a positive finite double: x = m 2^e with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716, by its series to
// s^19 (truncation below 3e-17), and e ln 2 added in two parts.
inline double logPositive(double x)
{
    const double ln2Hi = 6.93147180369123816490e-01;
    const double ln2Lo = 1.90821492927058770002e-10;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // The biased exponent as a double, exactly: its bits below 2^52 in the
    // mantissa of 2^52 (no integer-to-double conversion, which has no vector
    // form for 64-bit integers before AVX-512).
    const uint64_t exponentBits = 0x4330000000000000ull | (bits >> 52);
    double biased;
    std::memcpy(&biased, &exponentBits, sizeof biased);
    uint64_t mantissaBits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
    double m;
    std::memcpy(&m, &mantissaBits, sizeof m);
    // Selects between constants, not between computed values: the loop
    // then needs no branch and vectorises.
    const bool high = m > 1.4142135623730951;
    m = m * (high ? 0.5 : 1.0);
    const double ed = ((biased - 4503599627370496.0) - 1023.0) + (high ? 1.0 : 0.0);
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    double p = 1.0 / 19.0;
    p = p * z + 1.0 / 17.0;
    p = p * z + 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    const double logM = 2.0 * s + 2.0 * s * z * p;
    return ed * ln2Hi + (ed * ln2Lo + logM);
}
} // namespace

#if defined(__x86_64__) && defined(__GNUC__) // GCC and clang
#define FELN_AVX2_FMA_KERNEL 1
namespace
{
// The normal equations' accumulation in AVX2 registers: the 28 + 8 sums are
// nine vectors, which the 16 registers hold, where the two interleaved sets
// of the portable loop (18 vectors) went through memory. The sums are the
// portable loop's, term by term: the even rows into one set (the last row of
// an odd count included, as the portable loop's tail adds it there), the odd
// rows into the other, one fused multiply-add per term, and the two sets
// added at the end; so the result is the same to the last bit as the
// fused-multiply-add builds of the portable loop.
__attribute__((target("avx2,fma"))) void accumulateRows(long first, long n, const double* __restrict w,
                                                        const double* __restrict y,
                                                        const double* __restrict rowProducts,
                                                        const double* __restrict paddedRows, __m256d* sums)
{
    __m256d a0 = sums[0], a1 = sums[1], a2 = sums[2], a3 = sums[3], a4 = sums[4], a5 = sums[5], a6 = sums[6];
    __m256d r0 = sums[7], r1 = sums[8];
    for (long i = first; i < n; i += 2)
    {
        const __m256d wi = _mm256_set1_pd(w[i]);
        const __m256d wy = _mm256_set1_pd(w[i] * y[i]);
        const double* q = rowProducts + kRowProductStride * i;
        const double* b = paddedRows + 8 * i;
        a0 = _mm256_fmadd_pd(wi, _mm256_loadu_pd(q), a0);
        a1 = _mm256_fmadd_pd(wi, _mm256_loadu_pd(q + 4), a1);
        a2 = _mm256_fmadd_pd(wi, _mm256_loadu_pd(q + 8), a2);
        a3 = _mm256_fmadd_pd(wi, _mm256_loadu_pd(q + 12), a3);
        a4 = _mm256_fmadd_pd(wi, _mm256_loadu_pd(q + 16), a4);
        a5 = _mm256_fmadd_pd(wi, _mm256_loadu_pd(q + 20), a5);
        a6 = _mm256_fmadd_pd(wi, _mm256_loadu_pd(q + 24), a6);
        r0 = _mm256_fmadd_pd(wy, _mm256_loadu_pd(b), r0);
        r1 = _mm256_fmadd_pd(wy, _mm256_loadu_pd(b + 4), r1);
    }
    sums[0] = a0, sums[1] = a1, sums[2] = a2, sums[3] = a3, sums[4] = a4, sums[5] = a5, sums[6] = a6;
    sums[7] = r0, sums[8] = r1;
}

__attribute__((target("avx2,fma"))) void accumulateWeightedNormalAvx2(long n, const double* __restrict w,
                                                                      const double* __restrict y,
                                                                      const double* __restrict rowProducts,
                                                                      const double* __restrict paddedRows,
                                                                      double* __restrict packed,
                                                                      double* __restrict rhs)
{
    __m256d even[9], odd[9];
    for (int k = 0; k < 7; ++k)
        even[k] = _mm256_loadu_pd(packed + 4 * k);
    even[7] = _mm256_loadu_pd(rhs);
    even[8] = _mm256_loadu_pd(rhs + 4);
    for (__m256d& v : odd)
        v = _mm256_setzero_pd();
    accumulateRows(0, n, w, y, rowProducts, paddedRows, even);
    accumulateRows(1, n, w, y, rowProducts, paddedRows, odd);
    for (int k = 0; k < 7; ++k)
        _mm256_storeu_pd(packed + 4 * k, _mm256_add_pd(even[k], odd[k]));
    _mm256_storeu_pd(rhs, _mm256_add_pd(even[7], odd[7]));
    _mm256_storeu_pd(rhs + 4, _mm256_add_pd(even[8], odd[8]));
}

// One row's terms in AVX-512 registers: the 28 products as three vectors of
// eight and one of four, the right-hand side as one of eight.
struct Sums512
{
    __m512d a0, a1, a2, r;
    __m256d a3;
};

__attribute__((target("avx512f,fma"), always_inline)) inline void addRow512(Sums512& s, double wi, double wy,
                                                                          const double* q, const double* b)
{
    const __m512d w8 = _mm512_set1_pd(wi);
    const __m512d wy8 = _mm512_set1_pd(wy);
    s.a0 = _mm512_fmadd_pd(w8, _mm512_loadu_pd(q), s.a0);
    s.a1 = _mm512_fmadd_pd(w8, _mm512_loadu_pd(q + 8), s.a1);
    s.a2 = _mm512_fmadd_pd(w8, _mm512_loadu_pd(q + 16), s.a2);
    s.a3 = _mm256_fmadd_pd(_mm256_set1_pd(wi), _mm256_loadu_pd(q + 24), s.a3);
    s.r = _mm512_fmadd_pd(wy8, _mm512_loadu_pd(b), s.r);
}

// The sums of the AVX2 kernel, term for term, with 32 registers: both sets
// (ten vectors) stay in registers through one pass over the rows, where the
// 16 registers of AVX2 take a pass per set.
__attribute__((target("avx512f,fma"))) void accumulateWeightedNormalAvx512(long n, const double* __restrict w,
                                                                          const double* __restrict y,
                                                                          const double* __restrict rowProducts,
                                                                          const double* __restrict paddedRows,
                                                                          double* __restrict packed,
                                                                          double* __restrict rhs)
{
    Sums512 even{_mm512_loadu_pd(packed), _mm512_loadu_pd(packed + 8), _mm512_loadu_pd(packed + 16),
                 _mm512_loadu_pd(rhs), _mm256_loadu_pd(packed + 24)};
    Sums512 odd{_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(),
                _mm256_setzero_pd()};
    long i = 0;
    for (; i + 1 < n; i += 2)
    {
        const double* q = rowProducts + kRowProductStride * i;
        const double* b = paddedRows + 8 * i;
        addRow512(even, w[i], w[i] * y[i], q, b);
        addRow512(odd, w[i + 1], w[i + 1] * y[i + 1], q + kRowProductStride, b + 8);
    }
    if (i < n)
        addRow512(even, w[i], w[i] * y[i], rowProducts + kRowProductStride * i, paddedRows + 8 * i);
    _mm512_storeu_pd(packed, _mm512_add_pd(even.a0, odd.a0));
    _mm512_storeu_pd(packed + 8, _mm512_add_pd(even.a1, odd.a1));
    _mm512_storeu_pd(packed + 16, _mm512_add_pd(even.a2, odd.a2));
    _mm256_storeu_pd(packed + 24, _mm256_add_pd(even.a3, odd.a3));
    _mm512_storeu_pd(rhs, _mm512_add_pd(even.r, odd.r));
}

bool hasAvx2AndFma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
bool hasAvx512()
{
    __builtin_cpu_init();
    return hasAvx2AndFma() && __builtin_cpu_supports("avx512f");
}
const bool kAvx2AndFma = hasAvx2AndFma();
const bool kAvx512 = hasAvx512();
} // namespace
#endif

FELN_KERNEL_CLONES
static void accumulateWeightedNormalPortable(long n, const double* __restrict w, const double* __restrict y,
                              const double* __restrict rowProducts, const double* __restrict paddedRows,
                              double* __restrict packed, double* __restrict rhs)
{
    // Two rows per step into two sets of accumulators: the additions of one
    // set do not wait on the other's, which hides the add latency.
    double a[28], a2[28] = {};
    double r[8], r2[8] = {};
    for (int k = 0; k < 28; ++k)
        a[k] = packed[k];
    for (int k = 0; k < 8; ++k)
        r[k] = rhs[k];
    long i = 0;
    for (; i + 1 < n; i += 2)
    {
        const double w0 = w[i], w1 = w[i + 1];
        const double wy0 = w0 * y[i], wy1 = w1 * y[i + 1];
        const double* q0 = rowProducts + kRowProductStride * i;
        const double* q1 = q0 + kRowProductStride;
        const double* b0 = paddedRows + 8 * i;
        const double* b1 = b0 + 8;
        for (int k = 0; k < 28; ++k)
        {
            a[k] += w0 * q0[k];
            a2[k] += w1 * q1[k];
        }
        for (int k = 0; k < 8; ++k)
        {
            r[k] += wy0 * b0[k];
            r2[k] += wy1 * b1[k];
        }
    }
    for (; i < n; ++i)
    {
        const double wi = w[i];
        const double wy = wi * y[i];
        const double* q = rowProducts + kRowProductStride * i;
        const double* b = paddedRows + 8 * i;
        for (int k = 0; k < 28; ++k)
            a[k] += wi * q[k];
        for (int k = 0; k < 8; ++k)
            r[k] += wy * b[k];
    }
    for (int k = 0; k < 28; ++k)
        a[k] += a2[k];
    for (int k = 0; k < 8; ++k)
        r[k] += r2[k];
    for (int k = 0; k < 28; ++k)
        packed[k] = a[k];
    for (int k = 0; k < 8; ++k)
        rhs[k] = r[k];
}

bool kernelSetAvailable(KernelSet set)
{
    switch (set)
    {
    case KernelSet::Portable:
        return true;
#ifdef FELN_AVX2_FMA_KERNEL
    case KernelSet::Avx2:
        return kAvx2AndFma;
    case KernelSet::Avx512:
        return kAvx512;
#endif
    default:
        return false;
    }
}

void accumulateWeightedNormalWith(KernelSet set, long n, const double* w, const double* y, const double* rowProducts,
                                  const double* paddedRows, double* packed, double* rhs)
{
#ifdef FELN_AVX2_FMA_KERNEL
    if (set == KernelSet::Avx512 && kAvx512)
    {
        accumulateWeightedNormalAvx512(n, w, y, rowProducts, paddedRows, packed, rhs);
        return;
    }
    if (set == KernelSet::Avx2 && kAvx2AndFma)
    {
        accumulateWeightedNormalAvx2(n, w, y, rowProducts, paddedRows, packed, rhs);
        return;
    }
#endif
    accumulateWeightedNormalPortable(n, w, y, rowProducts, paddedRows, packed, rhs);
}

void accumulateWeightedNormal(long n, const double* w, const double* y, const double* rowProducts,
                              const double* paddedRows, double* packed, double* rhs)
{
#ifdef FELN_AVX2_FMA_KERNEL
    if (kAvx512)
    {
        accumulateWeightedNormalAvx512(n, w, y, rowProducts, paddedRows, packed, rhs);
        return;
    }
    if (kAvx2AndFma)
    {
        accumulateWeightedNormalAvx2(n, w, y, rowProducts, paddedRows, packed, rhs);
        return;
    }
#endif
    accumulateWeightedNormalPortable(n, w, y, rowProducts, paddedRows, packed, rhs);
}

FELN_KERNEL_CLONES
void predict(long n, const double* __restrict paddedRows, const double* __restrict x8, double* __restrict out)
{
    double x[8];
    for (int k = 0; k < 8; ++k)
        x[k] = x8[k];
    for (long i = 0; i < n; ++i)
    {
        const double* b = paddedRows + 8 * i;
        double s = 0.0;
        for (int k = 0; k < 8; ++k)
            s += b[k] * x[k];
        out[i] = s;
    }
}

} // namespace linearkernels

namespace linearkernels
{

FELN_KERNEL_CLONES
bool predictSquaredSignal(long n, const double* __restrict columns, const double* __restrict x7,
                          double* __restrict out)
{
    // Column by column, so that consecutive measures fill the vector lanes.
    const double c0 = 2.0 * x7[0], c1 = 2.0 * x7[1], c2 = 2.0 * x7[2], c3 = 2.0 * x7[3], c4 = 2.0 * x7[4],
                 c5 = 2.0 * x7[5], c6 = 2.0 * x7[6];
    const double* b0 = columns;
    const double* b1 = b0 + n;
    const double* b2 = b1 + n;
    const double* b3 = b2 + n;
    const double* b4 = b3 + n;
    const double* b5 = b4 + n;
    const double* b6 = b5 + n;
    // A count rather than a flag: the loop then vectorises.
    long outOfRange = 0;
    for (long i = 0; i < n; ++i)
    {
        const double s = b0[i] * c0 + b1[i] * c1 + b2[i] * c2 + b3[i] * c3 + b4[i] * c4 + b5[i] * c5 + b6[i] * c6;
        out[i] = s;
        outOfRange += std::fabs(s) <= 700.0 ? 0 : 1;
    }
    if (outOfRange != 0)
        return false;
    for (long i = 0; i < n; ++i)
        out[i] = expInRange(out[i]);
    return true;
}

// The samples as doubles, an exact 0 taken as 1, and their squares as weights
// when asked for; false when one is not above 0 or is above the largest double
// (NaN fails both). Inlined into each kernel, so that it is compiled for the
// kernel's instruction set.
static inline __attribute__((always_inline)) bool takeSamples(long n, const float* __restrict samples,
                                                              double* __restrict y, double* __restrict weights)
{
    long invalid = 0;
    for (long i = 0; i < n; ++i)
    {
        double v = samples[i];
        v = v + (v == 0.0 ? 1.0 : 0.0);
        invalid += long(!(v > 0.0)) | long(!(v <= 1.7976931348623157e308));
        y[i] = v;
    }
    if (invalid != 0)
        return false;
    if (weights)
        for (long i = 0; i < n; ++i)
            weights[i] = y[i] * y[i];
    return true;
}

#ifdef FELN_AVX2_FMA_KERNEL
namespace
{
// logPositive on four lanes, operation for operation as the fused-multiply-
// add builds compile the scalar form (so the same to the last bit).
__attribute__((target("avx2,fma"))) __m256d logPositive4(__m256d x)
{
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256d biased = _mm256_castsi256_pd(
        _mm256_or_si256(_mm256_set1_epi64x(0x4330000000000000ll), _mm256_srli_epi64(bits, 52)));
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000fffffffffffffll)),
                                                    _mm256_set1_epi64x(0x3ff0000000000000ll)));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d high = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
    m = _mm256_mul_pd(m, _mm256_blendv_pd(one, _mm256_set1_pd(0.5), high));
    const __m256d ed = _mm256_add_pd(
        _mm256_sub_pd(_mm256_sub_pd(biased, _mm256_set1_pd(4503599627370496.0)), _mm256_set1_pd(1023.0)),
        _mm256_and_pd(high, one));
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d z = _mm256_mul_pd(s, s);
    const __m256d twoS = _mm256_add_pd(s, s);
    __m256d p = _mm256_fmadd_pd(_mm256_set1_pd(1.0 / 19.0), z, _mm256_set1_pd(1.0 / 17.0));
    p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(1.0 / 15.0));
    p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(1.0 / 13.0));
    p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(1.0 / 11.0));
    p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(1.0 / 9.0));
    p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(1.0 / 7.0));
    p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(1.0 / 5.0));
    p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(1.0 / 3.0));
    const __m256d logM = _mm256_fmadd_pd(p, _mm256_mul_pd(twoS, z), twoS);
    const __m256d low = _mm256_fmadd_pd(ed, _mm256_set1_pd(1.90821492927058770002e-10), logM);
    return _mm256_fmadd_pd(ed, _mm256_set1_pd(6.93147180369123816490e-01), low);
}

__attribute__((target("avx2,fma"))) bool logSamplesAvx2(long n, const float* __restrict samples,
                                                        double* __restrict y, double* __restrict weights)
{
    if (!takeSamples(n, samples, y, weights))
        return false;
    long i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i, logPositive4(_mm256_loadu_pd(y + i)));
    if (i < n)
    {
        // The last one to three samples, padded with ones.
        alignas(32) double rest[4] = {1.0, 1.0, 1.0, 1.0};
        for (long k = i; k < n; ++k)
            rest[k - i] = y[k];
        _mm256_store_pd(rest, logPositive4(_mm256_load_pd(rest)));
        for (long k = i; k < n; ++k)
            y[k] = rest[k - i];
    }
    return true;
}
} // namespace
#endif

FELN_KERNEL_CLONES
static bool logSamplesPortable(long n, const float* __restrict samples, double* __restrict y, double* __restrict weights)
{
    if (!takeSamples(n, samples, y, weights))
        return false;
    for (long i = 0; i < n; ++i)
        y[i] = logPositive(y[i]);
    return true;
}

bool logSamples(long n, const float* samples, double* y, double* weights)
{
#ifdef FELN_AVX2_FMA_KERNEL
    if (kAvx2AndFma)
        return logSamplesAvx2(n, samples, y, weights);
#endif
    return logSamplesPortable(n, samples, y, weights);
}

namespace
{
// Four doubles, one voxel's solve per lane. Plain vector arithmetic: a
// multiply and a subtract are two roundings, as in the scalar solve (the
// four-lane function is built without fused multiply-add, so the compiler
// cannot contract them).
typedef double Lanes4 __attribute__((vector_size(32)));
typedef long LaneMask4 __attribute__((vector_size(32)));

// The factorisation and the solves below, for one voxel (T double, Mask
// bool) or four in the lanes of a vector (Lanes4, LaneMask4), with every
// index a constant: the loops are unrolled in full, so the factor lives in
// registers and the independent updates of a column overlap. The operations
// and their order are those of the loops as written (a multiply, then a
// subtract), so the result depends neither on the unrolling nor on the lane.
// A voxel whose pivot is not positive is refused in `solved`; it goes on
// with values nobody reads.
template <int J, typename T, typename Mask>
struct LdltColumns
{
    static inline __attribute__((always_inline)) void run(T (&L)[7][7], T (&inverseD)[7], Mask& solved)
    {
        if constexpr (J < 7)
        {
            T d = L[J][J];
            T work[7];
#pragma GCC unroll 7
            for (int m = 0; m < J; ++m)
            {
                work[m] = L[J][m]; // L(J, m) D(m), as the column updates left it
                L[J][m] = work[m] * inverseD[m];
                d -= L[J][m] * work[m];
            }
            solved &= d > 0.0;
            inverseD[J] = 1.0 / d;
#pragma GCC unroll 7
            for (int i = J + 1; i < 7; ++i)
            {
                T v = L[i][J];
                // Rows below J are still unscaled, L(i, m) D(m); row J is scaled.
#pragma GCC unroll 7
                for (int m = 0; m < J; ++m)
                    v -= L[i][m] * L[J][m];
                L[i][J] = v; // L(i, J) D(J); scaled when row i is reached
            }
            LdltColumns<J + 1, T, Mask>::run(L, inverseD, solved);
        }
    }
};

// Square-root-free form A = L D L^T (unit lower L, diagonal D > 0) of the
// packed lower triangle (element k of entry k at packed + width k), then the
// two triangular solves, which multiply by 1 / D; `solved` tells which
// voxels' pivots were all positive.
template <typename T, typename Mask>
inline __attribute__((always_inline)) void ldltSolve7(const double* __restrict packed, const double* __restrict r,
                                                      T (&solution)[7], Mask& solved)
{
    T L[7][7];
    int k = 0;
#pragma GCC unroll 7
    for (int a = 0; a < 7; ++a)
#pragma GCC unroll 7
        for (int b = a; b < 7; ++b)
        {
            std::memcpy(&L[b][a], packed + k * (sizeof(T) / sizeof(double)), sizeof(T));
            ++k;
        }
    T inverseD[7];
    LdltColumns<0, T, Mask>::run(L, inverseD, solved);
    T z[7];
#pragma GCC unroll 7
    for (int i = 0; i < 7; ++i)
    {
        T v;
        std::memcpy(&v, r + i * (sizeof(T) / sizeof(double)), sizeof(T));
#pragma GCC unroll 7
        for (int m = 0; m < i; ++m)
            v -= L[i][m] * z[m];
        z[i] = v;
    }
#pragma GCC unroll 7
    for (int i = 6; i >= 0; --i)
    {
        T v = z[i] * inverseD[i];
#pragma GCC unroll 7
        for (int m = i + 1; m < 7; ++m)
            v -= L[m][i] * solution[m];
        solution[i] = v;
    }
}
} // namespace

bool choleskySolve7(const double* __restrict packed, const double* __restrict r, double* __restrict x)
{
    double solution[7];
    bool solved = true;
    ldltSolve7(packed, r, solution, solved);
    if (!solved)
        return false;
#pragma GCC unroll 7
    for (int i = 0; i < 7; ++i)
        x[i] = solution[i];
    return true;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx", "default")))
#endif
unsigned choleskySolve7x4(const double* __restrict packed, const double* __restrict r, double* __restrict x)
{
    Lanes4 solution[7];
    LaneMask4 solved = {-1, -1, -1, -1};
    ldltSolve7(packed, r, solution, solved);
#pragma GCC unroll 7
    for (int i = 0; i < 7; ++i)
        std::memcpy(x + 4 * i, &solution[i], sizeof(Lanes4));
    unsigned lanes = 0;
    for (int l = 0; l < 4; ++l)
        lanes |= solved[l] != 0 ? 1u << l : 0u;
    return lanes;
}

} // namespace linearkernels
