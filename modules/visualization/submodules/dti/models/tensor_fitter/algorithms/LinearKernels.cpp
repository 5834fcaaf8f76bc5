#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/LinearKernels.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FELN_KERNEL_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define FELN_KERNEL_CLONES
#endif

#include <cmath>
#include <cstdint>
#include <cstring>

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
    int64_t e = int64_t(bits >> 52) - 1023;
    uint64_t mantissaBits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
    double m;
    std::memcpy(&m, &mantissaBits, sizeof m);
    const bool high = m > 1.4142135623730951;
    m = high ? 0.5 * m : m;
    e += high ? 1 : 0;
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
    const double ed = double(e);
    return ed * ln2Hi + (ed * ln2Lo + logM);
}
} // namespace

FELN_KERNEL_CLONES
void accumulateWeightedNormal(long n, const double* __restrict w, const double* __restrict y,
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
        const double* q0 = rowProducts + 28 * i;
        const double* q1 = q0 + 28;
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
        const double* q = rowProducts + 28 * i;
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
    bool inRange = true;
    for (long i = 0; i < n; ++i)
    {
        const double s = b0[i] * c0 + b1[i] * c1 + b2[i] * c2 + b3[i] * c3 + b4[i] * c4 + b5[i] * c5 + b6[i] * c6;
        out[i] = s;
        inRange &= (s >= -700.0) & (s <= 700.0);
    }
    if (!inRange)
        return false;
    for (long i = 0; i < n; ++i)
        out[i] = expInRange(out[i]);
    return true;
}

FELN_KERNEL_CLONES
bool logSamples(long n, const float* __restrict samples, double* __restrict y, double* __restrict weights)
{
    bool valid = true;
    for (long i = 0; i < n; ++i)
    {
        double v = samples[i];
        v = v == 0.0 ? 1.0 : v;
        valid &= (v > 0.0) & (v <= 1.7976931348623157e308);
        y[i] = v;
    }
    if (!valid)
        return false;
    if (weights)
        for (long i = 0; i < n; ++i)
            weights[i] = y[i] * y[i];
    for (long i = 0; i < n; ++i)
        y[i] = logPositive(y[i]);
    return true;
}

bool choleskySolve7(const double* __restrict packed, const double* __restrict r, double* __restrict x)
{
    // Square-root-free form A = L D L^T (unit lower L, diagonal D > 0), on a
    // full copy of the lower triangle; the solves multiply by 1 / D.
    double L[7][7];
    int k = 0;
    for (int a = 0; a < 7; ++a)
        for (int b = a; b < 7; ++b)
            L[b][a] = packed[k++];
    double inverseD[7];
    for (int j = 0; j < 7; ++j)
    {
        double work[7];
        double d = L[j][j];
        for (int m = 0; m < j; ++m)
        {
            work[m] = L[j][m]; // L(j, m) D(m), as the column updates left it
            L[j][m] = work[m] * inverseD[m];
            d -= L[j][m] * work[m];
        }
        if (!(d > 0.0))
            return false;
        inverseD[j] = 1.0 / d;
        for (int i = j + 1; i < 7; ++i)
        {
            double v = L[i][j];
            // Rows below j are still unscaled, L(i, m) D(m); row j is scaled.
            for (int m = 0; m < j; ++m)
                v -= L[i][m] * L[j][m];
            L[i][j] = v; // L(i, j) D(j); scaled when row i is reached
        }
    }
    double z[7];
    for (int i = 0; i < 7; ++i)
    {
        double v = r[i];
        for (int m = 0; m < i; ++m)
            v -= L[i][m] * z[m];
        z[i] = v;
    }
    for (int i = 6; i >= 0; --i)
    {
        double v = z[i] * inverseD[i];
        for (int m = i + 1; m < 7; ++m)
            v -= L[m][i] * x[m];
        x[i] = v;
    }
    return true;
}

} // namespace linearkernels
