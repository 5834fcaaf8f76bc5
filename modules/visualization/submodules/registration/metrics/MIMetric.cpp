#include "modules/visualization/submodules/registration/metrics/MIMetric.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/transformations/Transform.h"
#include "modules/visualization/submodules/registration/util/Resample.h"
#include "modules/visualization/submodules/registration/util/ThreadGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using cimg_library::CImg;

namespace
{
constexpr double kProbabilityFloor = 0.00001;
constexpr double kPi = 3.14159265358979323846;

struct Geometry
{
    explicit Geometry(const RegistrationImage& reference, const RegistrationImage& floating)
        : wR(reference.width()), hR(reference.height()), dR(reference.depth()), wF(floating.width()),
          hF(floating.height()), sxR(reference.spacing(0)), syR(reference.spacing(1)), szR(reference.spacing(2)),
          sxF(floating.spacing(0)), syF(floating.spacing(1)), szF(floating.spacing(2))
    {
    }
    int wR, hR, dR, wF, hF;
    double sxR, syR, szR, sxF, syF, szF;
};

// One sample per floating voxel of the slab: its millimetre position p, its
// image q under the transform and q in reference voxel units. `Spread` adds
// the sample to the histogram and answers whether it was accepted.
template <typename Spread>
void visitSamples(const RegistrationImage& reference, const RegistrationImage& floating, const Transform& transform,
                  std::pair<int, int> slices, const GradientWeight* weighting, double& weightSum, Spread spread)
{
    const Geometry g(reference, floating);
    const ForwardMatrix forward(transform);
    const int* floatingData = floating.data();
    double weights = 0.0;
    // Along a row only x changes, so u = u(row start) + x du: one multiply-add
    // per axis instead of the full product and three divisions per voxel.
    const double du[3] = {forward.m[0][0] * g.sxF / g.sxR, forward.m[1][0] * g.sxF / g.syR,
                          forward.m[2][0] * g.sxF / g.szR};
    for (int z = slices.first; z <= slices.second; ++z)
    {
        const double pz = z * g.szF;
        for (int y = 0; y < g.hF; ++y)
        {
            const double py = y * g.syF;
            const int* row = floatingData + static_cast<std::size_t>(g.wF) * (y + static_cast<std::size_t>(g.hF) * z);
            double qx, qy, qz;
            forward.map(0.0, py, pz, qx, qy, qz);
            const double ux0 = qx / g.sxR, uy0 = qy / g.syR, uz0 = qz / g.szR;
            if (weighting == nullptr)
            {
                for (int x = 0; x < g.wF; ++x)
                    spread(row[x], ux0 + x * du[0], uy0 + x * du[1], uz0 + x * du[2]);
                continue;
            }
            for (int x = 0; x < g.wF; ++x)
            {
                const double px = x * g.sxF;
                forward.map(px, py, pz, qx, qy, qz);
                if (spread(row[x], qx / g.sxR, qy / g.syR, qz / g.szR))
                    weights += weighting->calculateWeight(px, py, pz, qx, qy, qz);
            }
        }
    }
    weightSum += weights;
}

// Where cell (f, r) of a histogram lies: in the joint histogram's own order
// (f + r nF), or floating bin major (r + f nR) as the workers keep their
// partial histograms. The corners of one sample share f and mostly have
// neighbouring reference bins, so in the second order their cells fall on one
// or two cache lines instead of up to eight lines 2 KiB apart.
struct ReferenceMajor
{
    std::size_t nF;
    std::size_t column(int f) const { return static_cast<std::size_t>(f); }
    std::size_t row(int r) const { return static_cast<std::size_t>(r) * nF; }
};
struct FloatingMajor
{
    std::size_t nR;
    std::size_t column(int f) const { return static_cast<std::size_t>(f) * nR; }
    std::size_t row(int r) const { return static_cast<std::size_t>(r); }
};

// The reference as PVI reads it: its values, its sizes and the largest
// accepted coordinates (x and y leave room for the upper neighbour, z may
// reach the last slice).
struct PviReference
{
    PviReference(const RegistrationImage& reference, int floatingBins, int referenceBins)
        : values(reference.data()), wR(reference.width()), dR(reference.depth()),
          plane(static_cast<std::size_t>(reference.width()) * reference.height()), lastX(reference.width() - 2),
          lastY(reference.height() - 2), lastZ(reference.depth() - 1),
          nF(static_cast<unsigned>(floatingBins)), nR(static_cast<unsigned>(referenceBins))
    {
    }
    const int* values;
    int wR, dR;
    std::size_t plane;
    double lastX, lastY, lastZ;
    unsigned nF, nR;
};

// PVI: spreads one sample over the eight reference neighbours of u with
// weights (1 - |x0 - ux|)(...)(...); the upper corners of a sample on the
// last slice weigh 0 and are skipped. Bins outside the table (images never
// binned) are skipped rather than written past it. Since x0 <= ux < x0 + 1,
// 1 - |x0 - ux| is 1 - (ux - x0) and 1 - |x0 + 1 - ux| is 1 - (x0 + 1 - ux),
// bit for bit.
template <typename Layout>
inline bool pviSample(const PviReference& ref, double* cells, Layout layout, int f, double ux, double uy, double uz)
{
    if (!(ux >= 0.0 && ux <= ref.lastX && uy >= 0.0 && uy <= ref.lastY && uz >= 0.0 && uz <= ref.lastZ))
        return false;
    if (static_cast<unsigned>(f) >= ref.nF)
        return false;
    const int x0 = static_cast<int>(ux), y0 = static_cast<int>(uy), z0 = static_cast<int>(uz);
    const double x0d = x0, y0d = y0, z0d = z0;
    const double wx0 = 1.0 - (ux - x0d), wx1 = 1.0 - (x0d + 1.0 - ux);
    const double wy0 = 1.0 - (uy - y0d), wy1 = 1.0 - (y0d + 1.0 - uy);
    const double wz0 = 1.0 - (uz - z0d), wz1 = 1.0 - (z0d + 1.0 - uz);
    const int wR = ref.wR;
    const int* corner = ref.values + x0 + static_cast<std::size_t>(wR) * y0 + ref.plane * z0;
    double* column = cells + layout.column(f);
    auto add = [column, layout](int r, double amount) { column[layout.row(r)] += amount; };
    auto addChecked = [column, layout, &ref](int r, double amount) {
        if (static_cast<unsigned>(r) < ref.nR)
            column[layout.row(r)] += amount;
    };
    const double w00 = wx0 * wy0, w10 = wx1 * wy0, w01 = wx0 * wy1, w11 = wx1 * wy1;
    const int r0 = corner[0], r1 = corner[1], r2 = corner[wR], r3 = corner[wR + 1];
    if (z0 + 1 < ref.dR)
    {
        const int* upper = corner + ref.plane;
        const int r4 = upper[0], r5 = upper[1], r6 = upper[wR], r7 = upper[wR + 1];
        if (((r0 ^ r1) | (r0 ^ r2) | (r0 ^ r3) | (r0 ^ r4) | (r0 ^ r5) | (r0 ^ r6) | (r0 ^ r7)) == 0)
        {
            // One bin under all eight corners: one add instead of eight
            // dependent ones on the same cell.
            addChecked(r0, w00 * wz0 + w10 * wz0 + w01 * wz0 + w11 * wz0 + w00 * wz1 + w10 * wz1 + w01 * wz1 +
                               w11 * wz1);
            return true;
        }
        // No bin is larger than the bins' bitwise or.
        if (static_cast<unsigned>(r0 | r1 | r2 | r3 | r4 | r5 | r6 | r7) < ref.nR)
        {
            add(r4, w00 * wz1);
            add(r5, w10 * wz1);
            add(r6, w01 * wz1);
            add(r7, w11 * wz1);
            add(r0, w00 * wz0);
            add(r1, w10 * wz0);
            add(r2, w01 * wz0);
            add(r3, w11 * wz0);
            return true;
        }
        addChecked(r4, w00 * wz1);
        addChecked(r5, w10 * wz1);
        addChecked(r6, w01 * wz1);
        addChecked(r7, w11 * wz1);
    }
    addChecked(r0, w00 * wz0);
    addChecked(r1, w10 * wz0);
    addChecked(r2, w01 * wz0);
    addChecked(r3, w11 * wz0);
    return true;
}

// The samples x of a row, at u = u0 + x du reference voxels, that pviSample
// takes for their position: first .. last, first > last when there is none.
// Each coordinate is rounded as the row loop rounds it, and a rounded
// u0 + x du never decreases (or never increases) with x, so the samples
// inside the bounds along one axis, and those inside along all three, are
// one run of the row: it is found from both ends with the very test
// pviSample makes, and the samples between need no test.
inline void acceptedSpan(const PviReference& ref, int width, double ux0, double uy0, double uz0, const double* du,
                         int& first, int& last)
{
    auto inside = [&](int x) {
        const double xd = x;
        const double ux = ux0 + xd * du[0], uy = uy0 + xd * du[1], uz = uz0 + xd * du[2];
        return ux >= 0.0 && ux <= ref.lastX && uy >= 0.0 && uy <= ref.lastY && uz >= 0.0 && uz <= ref.lastZ;
    };
    first = 0;
    last = width - 1;
    while (first <= last && !inside(first))
        ++first;
    while (last > first && !inside(last))
        --last;
}

#if defined(__SSE2__)
// Samples first .. last of one row of floating voxels under PVI without
// gradient weights, all of them inside the reference (acceptedSpan): the
// samples' x and y in the two lanes of one register, every operation the one
// pviSample makes, in the same order, so every sum is the same bit for bit.
// With `bins` (the reference's bins one byte a voxel, every one inside the
// table) the eight corners are read from it, a quarter of the bytes; samples
// on the last slice still go through pviSample on the reference itself.
template <typename Layout, bool ByteBins>
void pviRow(const PviReference& ref, const unsigned char* bins, double* cells, Layout layout, const int* row,
            int first, int last, double ux0, double uy0, double uz0, const double* du)
{
    const __m128d start = _mm_set_pd(uy0, ux0), step = _mm_set_pd(du[1], du[0]);
    const __m128d one = _mm_set1_pd(1.0);
    const int wR = ref.wR;
    const std::size_t plane = ref.plane;
    double xd = first;
    for (int x = first; x <= last; ++x, xd += 1.0)
    {
        const __m128d u = _mm_add_pd(start, _mm_mul_pd(_mm_set1_pd(xd), step));
        const double uz = uz0 + xd * du[2];
        const int f = row[x];
        if (static_cast<unsigned>(f) >= ref.nF)
            continue;
        const __m128i corner0 = _mm_cvttpd_epi32(u);
        const __m128d c0 = _mm_cvtepi32_pd(corner0);
        const __m128d w0 = _mm_sub_pd(one, _mm_sub_pd(u, c0));               // wx0, wy0
        const __m128d w1 = _mm_sub_pd(one, _mm_sub_pd(_mm_add_pd(c0, one), u)); // wx1, wy1
        const __m128d wx = _mm_unpacklo_pd(w0, w1);
        const __m128d lower = _mm_mul_pd(wx, _mm_unpackhi_pd(w0, w0)); // w00, w10
        const __m128d upper = _mm_mul_pd(wx, _mm_unpackhi_pd(w1, w1)); // w01, w11
        const int z0 = static_cast<int>(uz);
        const double z0d = z0;
        const __m128d wz0 = _mm_set1_pd(1.0 - (uz - z0d)), wz1 = _mm_set1_pd(1.0 - (z0d + 1.0 - uz));
        const int x0 = _mm_cvtsi128_si32(corner0), y0 = _mm_cvtsi128_si32(_mm_shuffle_epi32(corner0, 1));
        const std::size_t at = static_cast<std::size_t>(x0 + wR * y0) + plane * static_cast<std::size_t>(z0);
        double* column = cells + layout.column(f);
        const __m128d a01 = _mm_mul_pd(lower, wz0), a23 = _mm_mul_pd(upper, wz0);
        const double a0 = _mm_cvtsd_f64(a01), a1 = _mm_cvtsd_f64(_mm_unpackhi_pd(a01, a01));
        const double a2 = _mm_cvtsd_f64(a23), a3 = _mm_cvtsd_f64(_mm_unpackhi_pd(a23, a23));
        if (ByteBins && z0 + 1 < ref.dR)
        {
            const unsigned char* low = bins + at;
            const unsigned char* high = low + plane;
            // The eight bins in one word: two bytes from each of the four rows.
            std::uint16_t pairs[4];
            std::memcpy(&pairs[0], low, 2);
            std::memcpy(&pairs[1], low + wR, 2);
            std::memcpy(&pairs[2], high, 2);
            std::memcpy(&pairs[3], high + wR, 2);
            const std::uint64_t all = pairs[0] | static_cast<std::uint64_t>(pairs[1]) << 16 |
                                      static_cast<std::uint64_t>(pairs[2]) << 32 |
                                      static_cast<std::uint64_t>(pairs[3]) << 48;
            const __m128d a45 = _mm_mul_pd(lower, wz1), a67 = _mm_mul_pd(upper, wz1);
            const double a4 = _mm_cvtsd_f64(a45), a5 = _mm_cvtsd_f64(_mm_unpackhi_pd(a45, a45));
            const double a6 = _mm_cvtsd_f64(a67), a7 = _mm_cvtsd_f64(_mm_unpackhi_pd(a67, a67));
            const unsigned r0 = low[0];
            if (all == r0 * 0x0101010101010101ull)
            {
                column[layout.row(static_cast<int>(r0))] += a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7;
                continue;
            }
            const int r1 = low[1], r2 = low[wR], r3 = low[wR + 1];
            const int r4 = high[0], r5 = high[1], r6 = high[wR], r7 = high[wR + 1];
            column[layout.row(r4)] += a4;
            column[layout.row(r5)] += a5;
            column[layout.row(r6)] += a6;
            column[layout.row(r7)] += a7;
            column[layout.row(static_cast<int>(r0))] += a0;
            column[layout.row(r1)] += a1;
            column[layout.row(r2)] += a2;
            column[layout.row(r3)] += a3;
            continue;
        }
        if (!ByteBins && z0 + 1 < ref.dR)
        {
            const int* corner = ref.values + at;
            const int* top = corner + plane;
            // The eight bins in two registers: all equal, and all inside the table.
            const __m128i bottomBins = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(corner)),
                                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(corner + wR)));
            const __m128i topBins = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)),
                                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + wR)));
            const __m128d a45 = _mm_mul_pd(lower, wz1), a67 = _mm_mul_pd(upper, wz1);
            const double a4 = _mm_cvtsd_f64(a45), a5 = _mm_cvtsd_f64(_mm_unpackhi_pd(a45, a45));
            const double a6 = _mm_cvtsd_f64(a67), a7 = _mm_cvtsd_f64(_mm_unpackhi_pd(a67, a67));
            const __m128i first = _mm_shuffle_epi32(bottomBins, 0);
            if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(bottomBins, first), _mm_cmpeq_epi32(topBins, first))) ==
                0xFFFF)
            {
                const int r0 = corner[0];
                if (static_cast<unsigned>(r0) < ref.nR)
                    column[layout.row(r0)] += a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7;
                continue;
            }
            const __m128i below = _mm_set1_epi32(-1), above = _mm_set1_epi32(static_cast<int>(ref.nR));
            const __m128i within =
                _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(bottomBins, below), _mm_cmplt_epi32(bottomBins, above)),
                              _mm_and_si128(_mm_cmpgt_epi32(topBins, below), _mm_cmplt_epi32(topBins, above)));
            if (static_cast<int>(ref.nR) < 0 || _mm_movemask_epi8(within) != 0xFFFF)
            {
                pviSample(ref, cells, layout, f, _mm_cvtsd_f64(u), _mm_cvtsd_f64(_mm_unpackhi_pd(u, u)), uz);
                continue;
            }
            const int r0 = corner[0], r1 = corner[1], r2 = corner[wR], r3 = corner[wR + 1];
            const int r4 = top[0], r5 = top[1], r6 = top[wR], r7 = top[wR + 1];
            column[layout.row(r4)] += a4;
            column[layout.row(r5)] += a5;
            column[layout.row(r6)] += a6;
            column[layout.row(r7)] += a7;
            column[layout.row(r0)] += a0;
            column[layout.row(r1)] += a1;
            column[layout.row(r2)] += a2;
            column[layout.row(r3)] += a3;
            continue;
        }
        pviSample(ref, cells, layout, f, _mm_cvtsd_f64(u), _mm_cvtsd_f64(_mm_unpackhi_pd(u, u)), uz);
    }
}
#endif
} // namespace

MIMetric::MIMetric() { resizeTables(); }

void MIMetric::resizeTables()
{
    jointHistogram.assign(numBinsFloating, numBinsReference, 1, 1, 0.0);
    jointProbability.assign(numBinsFloating, numBinsReference, 1, 1, 0.0);
    floatingMarginal.assign(numBinsFloating, 1, 1, 1);
    referenceMarginal.assign(numBinsReference, 1, 1, 1);
    const int sizes[6] = {numBinsFloating, numBinsReference, numBinsFloating,
                          numBinsReference, numBinsFloating, numBinsReference};
    for (int i = 0; i < 6; ++i)
        report[i].assign(static_cast<std::size_t>(sizes[i]), 0.0);
    partialHistograms.clear();
    partialClean.clear();
}

void MIMetric::parseConfig(const RegistrationConfig& config)
{
    const bool binsChanged =
        numBinsReference != config.numBinsReference() || numBinsFloating != config.numBinsFloating();
    numBinsReference = config.numBinsReference();
    numBinsFloating = config.numBinsFloating();
    maxThreads = config.maxThreads();
    useGradientWeighting = config.useGradientWeighting();
    floatingResample = config.floatingResample();
    if (useGradientWeighting)
        gradientWeight.parseConfig(config);
    else
        gradientWeight.disable();
    const std::string& algorithm = config.histogramAlgorithm();
    histogramAlgorithm = algorithm == "TRI" ? TRI : (algorithm == "HPV" ? HPV : PVI);
    if (binsChanged)
        resizeTables();
}

void MIMetric::preprocessImages(RegistrationImage& reference, RegistrationImage& floating)
{
    if (floatingResample != 1.0 && !floating.is_empty())
    {
        const int sizes[3] = {floating.width(), floating.height(), floating.depth()};
        int resized[3];
        for (int a = 0; a < 3; ++a)
            resized[a] = static_cast<int>(std::floor(sizes[a] * floatingResample));
        if (resized[0] <= 0 || resized[1] <= 0 || resized[2] <= 0)
        {
            floating.assign();
        }
        else if (resized[0] != sizes[0] || resized[1] != sizes[1] || resized[2] != sizes[2])
        {
            // Linear interpolation keeping the first and last voxel centres; the
            // spacing grows by (old size - 1) / (new size - 1).
            floating = resample::linear(floating, resized[0], resized[1], resized[2]);
        }
    }
    binImage(reference, numBinsReference);
    binImage(floating, numBinsFloating);
    gradientWeight.calculateGradients(reference, floating);
}

double MIMetric::HPVKernel(double d)
{
    const double a = d < 0 ? -d : d;
    return a < 2.0 ? (1.0 + std::cos(kPi * a / 2.0)) * 0.25 : 0.0;
}

void MIMetric::calculateJointHistogram(const RegistrationImage& reference, const RegistrationImage& floating,
                                       const Transform& transform, std::pair<int, int> slices,
                                       CImg<double>& histogram, double& weightSum)
{
    accumulate(reference, floating, transform, slices, histogram.data(),
               ReferenceMajor{static_cast<std::size_t>(numBinsFloating)}, weightSum, nullptr);
}

template <typename Layout>
void MIMetric::accumulate(const RegistrationImage& reference, const RegistrationImage& floating,
                          const Transform& transform, std::pair<int, int> slices, double* cells, Layout layout,
                          double& weightSum, const unsigned char* referenceBins) const
{
    if (reference.is_empty() || floating.is_empty())
        return;
    const int nF = numBinsFloating, nR = numBinsReference;
    const int wR = reference.width(), hR = reference.height(), dR = reference.depth();
    const std::size_t plane = static_cast<std::size_t>(wR) * hR;
    const int* ref = reference.data();
    const GradientWeight* weighting = useGradientWeighting && gradientWeight.isEnabled() ? &gradientWeight : nullptr;
    // Bins outside the tables (images that were never binned) are skipped
    // rather than written past the histogram.
    auto add = [&](int f, int r, double amount) {
        if (static_cast<unsigned>(r) < static_cast<unsigned>(nR))
            cells[layout.column(f) + layout.row(r)] += amount;
    };

    if (histogramAlgorithm == TRI)
    {
        visitSamples(reference, floating, transform, slices, weighting, weightSum,
                     [&](int f, double ux, double uy, double uz) {
                         if (!(ux >= 0.0 && ux <= wR - 1 && uy >= 0.0 && uy <= hR - 1 && uz >= 0.0 && uz <= dR - 1))
                             return false;
                         if (static_cast<unsigned>(f) >= static_cast<unsigned>(nF))
                             return false;
                         add(f, static_cast<int>(trilinearClamped(reference, ux, uy, uz)), 1.0);
                         return true;
                     });
        return;
    }

    if (histogramAlgorithm == HPV)
    {
        // Coordinates between -1 and 0 would truncate onto voxel 0 with a
        // negative in-plane factor; they are rejected like every other
        // coordinate outside the volume.
        visitSamples(reference, floating, transform, slices, weighting, weightSum,
                     [&](int f, double ux, double uy, double uz) {
                         if (!(ux >= 0.0 && ux < wR && uy >= 0.0 && uy < hR && uz >= 0.0 && uz < dR))
                             return false;
                         if (static_cast<unsigned>(f) >= static_cast<unsigned>(nF))
                             return false;
                         const int x0 = static_cast<int>(ux), y0 = static_cast<int>(uy), z0 = static_cast<int>(uz);
                         for (int zi = z0 - 1; zi <= z0 + 2; ++zi)
                         {
                             if (zi < 0 || zi >= dR)
                                 continue;
                             const double wz = HPVKernel(zi - uz);
                             for (int yi = y0; yi <= y0 + 1 && yi < hR; ++yi)
                             {
                                 const double wy = PVIKernel(yi - uy);
                                 for (int xi = x0; xi <= x0 + 1 && xi < wR; ++xi)
                                     add(f, ref[xi + static_cast<std::size_t>(wR) * yi + plane * zi],
                                         PVIKernel(xi - ux) * wy * wz);
                             }
                         }
                         return true;
                     });
        return;
    }

    const PviReference pvi(reference, nF, nR);
    if (weighting != nullptr)
    {
        visitSamples(reference, floating, transform, slices, weighting, weightSum,
                     [&](int f, double ux, double uy, double uz) {
                         return pviSample(pvi, cells, layout, f, ux, uy, uz);
                     });
        return;
    }
    // The common case, written out so that the loop keeps everything in
    // registers; x counts as a double (exactly) beside the integer index.
    const Geometry g(reference, floating);
    const ForwardMatrix forward(transform);
    const int* floatingData = floating.data();
    const double du[3] = {forward.m[0][0] * g.sxF / g.sxR, forward.m[1][0] * g.sxF / g.syR,
                          forward.m[2][0] * g.sxF / g.szR};
    for (int z = slices.first; z <= slices.second; ++z)
        for (int y = 0; y < g.hF; ++y)
        {
            const int* row = floatingData + static_cast<std::size_t>(g.wF) * (y + static_cast<std::size_t>(g.hF) * z);
            double qx, qy, qz;
            forward.map(0.0, y * g.syF, z * g.szF, qx, qy, qz);
            const double ux0 = qx / g.sxR, uy0 = qy / g.syR, uz0 = qz / g.szR;
#if defined(__SSE2__)
            int first, last;
            acceptedSpan(pvi, g.wF, ux0, uy0, uz0, du, first, last);
            if (referenceBins != nullptr)
                pviRow<Layout, true>(pvi, referenceBins, cells, layout, row, first, last, ux0, uy0, uz0, du);
            else
                pviRow<Layout, false>(pvi, nullptr, cells, layout, row, first, last, ux0, uy0, uz0, du);
#else
            double xd = 0.0;
            for (int x = 0; x < g.wF; ++x, xd += 1.0)
                pviSample(pvi, cells, layout, row[x], ux0 + xd * du[0], uy0 + xd * du[1], uz0 + xd * du[2]);
#endif
        }
}

void* MIMetric::threadEntryPoint(void* argument) { return runSlab(argument, nullptr); }

void* MIMetric::runSlab(void* argument, const unsigned char* referenceBins)
{
    // The record was made for this slab alone: it goes when the routine returns.
    const std::unique_ptr<ThreadParameters> p(static_cast<ThreadParameters*>(argument));
    try
    {
        if (p->clear)
            p->histogram.fill(0.0);
        p->metric->accumulate(p->reference, p->floating, p->transform, p->slices, p->histogram.data(),
                              FloatingMajor{static_cast<std::size_t>(p->metric->numBinsReference)}, p->weightSum,
                              referenceBins);
    }
    catch (...)
    {
        *p->error = std::current_exception();
    }
    return nullptr;
}

namespace
{
// The slabs that have finished (whether or not they failed), for the merge,
// which needs them all, to wait on.
struct SlabsDone
{
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::size_t count = 0;

    void markOne()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (++done == count)
            finished.notify_all();
    }
    void waitForAll()
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [this] { return done == count; });
    }
};

// The reference's bins one byte a voxel, copied by the workers in blocks of
// voxels before the slabs start; `bins()` is the copy when every bin is
// inside the table (and fits a byte), else null.
struct ReferenceBytes
{
    SlabsDone copied;
    const int* values = nullptr;
    unsigned char* bytes = nullptr;
    std::size_t count = 0, block = 0;
    unsigned tableSize = 0;
    std::vector<char> inTable; // per block

    struct Block
    {
        ReferenceBytes* copy;
        std::size_t index;
        static void* entryPoint(void* argument)
        {
            const Block* task = static_cast<const Block*>(argument);
            task->copy->convert(task->index);
            return nullptr;
        }
    };
    void convert(std::size_t index)
    {
        const std::size_t begin = index * block, end = std::min(count, begin + block);
        // In locals: a byte store may alias the members, and through them
        // the loop would read its pointers and bound again for every voxel
        // instead of running in vector registers.
        const int* const from = values;
        unsigned char* const to = bytes;
        const unsigned size = tableSize;
        unsigned outside = 0;
        for (std::size_t i = begin; i < end; ++i)
        {
            const unsigned bin = static_cast<unsigned>(from[i]);
            outside |= static_cast<unsigned>(bin >= size);
            to[i] = static_cast<unsigned char>(bin);
        }
        inTable[index] = outside == 0;
        copied.markOne();
    }
    const unsigned char* bins()
    {
        copied.waitForAll();
        for (const char ok : inTable)
            if (!ok)
                return nullptr;
        return bytes;
    }
};

struct SlabTask
{
    MIMetric::ThreadParameters* parameters;
    SlabsDone* slabs;
    ReferenceBytes* referenceBytes; // the copy being made, or null
    const unsigned char* heldBins;  // without one: the earlier copy, or null for the reference as it is

    static void* entryPoint(void* argument)
    {
        const SlabTask* task = static_cast<const SlabTask*>(argument);
        // The copy's blocks come before every slab in the task list, so
        // they are all taken by the time a slab waits for them.
        MIMetric::runSlab(task->parameters,
                          task->referenceBytes != nullptr ? task->referenceBytes->bins() : task->heldBins);
        task->slabs->markOne();
        return nullptr;
    }
};

// Columns f0 .. f1 - 1 of the joint histogram (reference bin major, nF wide)
// as the cell by cell sums of the slabs' tables in slab order, as one would
// add the partial histograms to a cleared table one after the other; each
// partial cell read is set back to zero for the next evaluation.
struct MergeColumns
{
    SlabsDone* slabsDone;
    std::vector<cimg_library::CImg<double>>* partials;
    std::size_t slabs;
    int f0, f1, nF, nR;
    double* joint;
    double* sums; // kColumns x nR

    static constexpr int kColumns = 8;

    static void* entryPoint(void* argument)
    {
        static_cast<MergeColumns*>(argument)->run();
        return nullptr;
    }
    void run() const
    {
        // Every thread takes its slabs before any merge block, so a thread
        // waits here only for slabs that others are still filling.
        slabsDone->waitForAll();
        const std::size_t width = static_cast<std::size_t>(nR);
        for (int first = f0; first < f1; first += kColumns)
        {
            const int columns = std::min(kColumns, f1 - first);
            std::fill(sums, sums + static_cast<std::size_t>(columns) * width, 0.0);
            for (std::size_t i = 0; i < slabs; ++i)
                for (int j = 0; j < columns; ++j)
                {
                    double* partial = (*partials)[i].data(0, first + j);
                    double* sum = sums + static_cast<std::size_t>(j) * width;
                    for (std::size_t r = 0; r < width; ++r)
                        sum[r] += partial[r];
                    std::fill(partial, partial + width, 0.0);
                }
            // Row by row, so that the columns' cells of one row are written together.
            for (std::size_t r = 0; r < width; ++r)
            {
                double* cell = joint + r * static_cast<std::size_t>(nF) + first;
                for (int j = 0; j < columns; ++j)
                    cell[j] = sums[static_cast<std::size_t>(j) * width + r];
            }
        }
    }
};
} // namespace

void MIMetric::parallelizeHistogram(const RegistrationImage& reference, const RegistrationImage& floating,
                                    const Transform& transform, CImg<double>& histogram, double& weight)
{
    // The slabs, and with them every sum, are those of maxThreads threads;
    // they run on as many threads as the process has processors for (the
    // calling thread among them), so that the values do not depend on the
    // machine while the threads do not outnumber its processors.
    const std::vector<std::pair<int, int>> ranges = splitSlices(floating.depth(), maxThreads);
    const std::size_t count = ranges.size();
    const int nF = numBinsFloating, nR = numBinsReference;
    if (partialHistograms.size() < count)
        partialHistograms.resize(count);
    partialClean.resize(partialHistograms.size(), 0);
    for (std::size_t i = 0; i < count; ++i)
        if (partialHistograms[i].width() != nR || partialHistograms[i].height() != nF)
        {
            partialHistograms[i].assign(nR, nF, 1, 1);
            partialClean[i] = 0;
        }
    const int workers = usableProcessors();
    std::vector<double> weightSums(count, 0.0);
    std::vector<std::exception_ptr> errors(count);
    SlabsDone slabsDone;
    slabsDone.count = count;

    // PVI without gradient weights reads the reference's bins from a byte
    // copy when they fit one; it is made afresh by the workers every
    // evaluation (the caller may change the image between evaluations).
    const bool byteBins = histogramAlgorithm == PVI &&
                          !(useGradientWeighting && gradientWeight.isEnabled()) && nR <= 256 &&
                          reference.width() >= 2 && reference.height() >= 2;
    ReferenceBytes referenceBytes;
    std::vector<ReferenceBytes::Block> copyBlocks;
    const bool reuseBytes = byteBins && referenceBinBytesHeld && &reference == heldReference &&
                            referenceBinBytes.size() == reference.size() &&
                            referenceBinBytesTable == static_cast<unsigned>(nR);
    const unsigned char* heldBins = reuseBytes && referenceBinsFit ? referenceBinBytes.data() : nullptr;
    referenceBinBytesHeld = false; // until this evaluation's copy is complete
    if (byteBins && !reuseBytes)
    {
        referenceBytes.values = reference.data();
        referenceBytes.count = reference.size();
        referenceBinBytes.resize(referenceBytes.count);
        referenceBytes.bytes = referenceBinBytes.data();
        referenceBytes.tableSize = static_cast<unsigned>(nR);
        const std::size_t blocks = static_cast<std::size_t>(2 * workers);
        referenceBytes.block = (referenceBytes.count + blocks - 1) / blocks;
        const std::size_t used = (referenceBytes.count + referenceBytes.block - 1) / referenceBytes.block;
        referenceBytes.inTable.assign(used, 0);
        referenceBytes.copied.count = used;
        for (std::size_t b = 0; b < used; ++b)
            copyBlocks.push_back({&referenceBytes, b});
    }

    std::vector<SlabTask> slabs;
    slabs.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        slabs.push_back({new ThreadParameters{static_cast<int>(i), this, reference, floating, transform, ranges[i],
                                              partialHistograms[i], weightSums[i], &errors[i], !partialClean[i]},
                         &slabsDone, byteBins && !reuseBytes ? &referenceBytes : nullptr, heldBins});
    // Until the merge has cleared them again.
    std::fill(partialClean.begin(), partialClean.begin() + static_cast<std::ptrdiff_t>(count), 0);

    // The merge in blocks of columns, on the same threads once every slab is in.
    const int blocks = std::max(1, std::min((nF + MergeColumns::kColumns - 1) / MergeColumns::kColumns, 4 * workers));
    const int perBlock = ((nF + blocks - 1) / blocks + MergeColumns::kColumns - 1) / MergeColumns::kColumns *
                         MergeColumns::kColumns;
    std::vector<double> scratch(static_cast<std::size_t>(blocks) * MergeColumns::kColumns * static_cast<std::size_t>(nR));
    std::vector<MergeColumns> merges;
    merges.reserve(static_cast<std::size_t>(blocks));
    for (int b = 0; b < blocks && b * perBlock < nF; ++b)
        merges.push_back({&slabsDone, &partialHistograms, count, b * perBlock, std::min(nF, (b + 1) * perBlock), nF,
                          nR, histogram.data(),
                          scratch.data() + static_cast<std::size_t>(b) * MergeColumns::kColumns * static_cast<std::size_t>(nR)});
    std::vector<ThreadTask> tasks;
    tasks.reserve(copyBlocks.size() + slabs.size() + merges.size());
    for (ReferenceBytes::Block& block : copyBlocks)
        tasks.push_back({&ReferenceBytes::Block::entryPoint, &block});
    for (SlabTask& slab : slabs)
        tasks.push_back({&SlabTask::entryPoint, &slab});
    for (MergeColumns& merge : merges)
        tasks.push_back({&MergeColumns::entryPoint, &merge});
    runOnWorkers(tasks, workers);
    if (reuseBytes)
    {
        referenceBinBytesHeld = true;
    }
    else if (byteBins && &reference == heldReference)
    {
        referenceBinsFit = referenceBytes.bins() != nullptr;
        referenceBinBytesTable = static_cast<unsigned>(nR);
        referenceBinBytesHeld = true;
    }
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
    std::fill(partialClean.begin(), partialClean.begin() + static_cast<std::ptrdiff_t>(count), 1);

    double weightTotal = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        weightTotal += weightSums[i];
    weight = weightTotal / static_cast<double>(floating.size());
}

void MIMetric::calculateMarginalHistograms(CImg<double>& floatingTotals, CImg<double>& referenceTotals,
                                           const CImg<double>& joint) const
{
    const int nF = numBinsFloating, nR = numBinsReference;
    if (floatingTotals.size() != static_cast<std::size_t>(nF))
        floatingTotals.assign(nF, 1, 1, 1);
    if (referenceTotals.size() != static_cast<std::size_t>(nR))
        referenceTotals.assign(nR, 1, 1, 1);
    floatingTotals.fill(0.0);
    for (int r = 0; r < nR; ++r)
    {
        const double* row = joint.data(0, r);
        double sum = 0.0;
        for (int f = 0; f < nF; ++f)
        {
            sum += row[f];
            floatingTotals[static_cast<std::size_t>(f)] += row[f];
        }
        referenceTotals[static_cast<std::size_t>(r)] = sum;
    }
}

bool MIMetric::computeJointProbability(const RegistrationImage& reference, const RegistrationImage& floating,
                                       const Transform& transform, double& weight)
{
    weight = 0.0;
    if (jointHistogram.width() != numBinsFloating || jointHistogram.height() != numBinsReference)
        resizeTables();
    if (floating.is_empty() || reference.is_empty() || numBinsFloating <= 0 || numBinsReference <= 0)
    {
        jointHistogram.fill(0.0);
        jointProbability.fill(0.0);
        floatingMarginal.fill(0.0);
        referenceMarginal.fill(0.0);
        return false;
    }
    if (maxThreads <= 1)
    {
        jointHistogram.fill(0.0);
        double weightSum = 0.0;
        calculateJointHistogram(reference, floating, transform, {0, floating.depth() - 1}, jointHistogram,
                                weightSum);
        weight = weightSum / static_cast<double>(floating.size());
    }
    else
    {
        parallelizeHistogram(reference, floating, transform, jointHistogram, weight);
    }

    double total = 0.0;
    for (const double cell : jointHistogram)
        total += cell;
    if (!(total > 0.0))
    {
        jointProbability.fill(0.0);
        floatingMarginal.fill(0.0);
        referenceMarginal.fill(0.0);
        return false;
    }
    const double* source = jointHistogram.data();
    double* target = jointProbability.data();
    for (std::size_t i = 0; i < jointHistogram.size(); ++i)
        target[i] = source[i] / total;
    calculateMarginalHistograms(floatingMarginal, referenceMarginal, jointProbability);
    return true;
}

double MIMetric::mutualInformation() const
{
    const int nF = numBinsFloating, nR = numBinsReference;
    double mi = 0.0;
    for (int r = 0; r < nR; ++r)
    {
        const double pr = referenceMarginal[static_cast<std::size_t>(r)];
        if (!(pr > kProbabilityFloor))
            continue;
        const double* row = jointProbability.data(0, r);
        for (int f = 0; f < nF; ++f)
        {
            const double p = row[f];
            const double pf = floatingMarginal[static_cast<std::size_t>(f)];
            if (p > kProbabilityFloor && pf > kProbabilityFloor)
                mi += p * std::log2(p / pf / pr);
        }
    }
    return mi;
}

double MIMetric::calculate(const RegistrationImage& reference, const RegistrationImage& floating,
                           const Transform& transform)
{
    double weight = 0.0;
    if (!computeJointProbability(reference, floating, transform, weight))
        return 0.0;
    double mi = mutualInformation();
    if (useGradientWeighting)
        mi *= weight;
    return std::floor(1e10 * mi) / 1e10;
}

const void* MIMetric::getInternalParameter() { return &jointHistogram; }

void MIMetric::holdReference(const RegistrationImage* reference)
{
    heldReference = reference;
    referenceBinBytesHeld = false;
}

const char* MIMetric::reportName(int index)
{
    static const char* const names[6] = {"I1fR", "I1rF", "I2fR", "I2rF", "I3fR", "I3rF"};
    return names[index];
}

void MIMetric::fuseImages()
{
    const int nF = numBinsFloating, nR = numBinsReference;
    if (jointHistogram.width() != nF || jointHistogram.height() != nR)
        return;
    CImg<double> floatingTotals, referenceTotals;
    calculateMarginalHistograms(floatingTotals, referenceTotals, jointHistogram);
    const double sumF = floatingTotals.sum(), sumR = referenceTotals.sum();
    std::vector<double> pF(static_cast<std::size_t>(nF), 0.0), pR(static_cast<std::size_t>(nR), 0.0);
    if (sumF > 0.0)
        for (int f = 0; f < nF; ++f)
            pF[static_cast<std::size_t>(f)] = floatingTotals[static_cast<std::size_t>(f)] / sumF;
    if (sumR > 0.0)
        for (int r = 0; r < nR; ++r)
            pR[static_cast<std::size_t>(r)] = referenceTotals[static_cast<std::size_t>(r)] / sumR;

    // fGivenR(f, r) = P(f | r), rGivenF(r, f) = P(r | f).
    CImg<double> fGivenR(nF, nR, 1, 1, 0.0), rGivenF(nR, nF, 1, 1, 0.0);
    for (int r = 0; r < nR; ++r)
        for (int f = 0; f < nF; ++f)
        {
            const double h = jointHistogram(f, r);
            if (referenceTotals[static_cast<std::size_t>(r)] > 0.0)
                fGivenR(f, r) = h / referenceTotals[static_cast<std::size_t>(r)];
            if (floatingTotals[static_cast<std::size_t>(f)] > 0.0)
                rGivenF(r, f) = h / floatingTotals[static_cast<std::size_t>(f)];
        }

    std::vector<double>&I1fR = report[0], &I1rF = report[1], &I2fR = report[2], &I2rF = report[3],
                        &I3fR = report[4], &I3rF = report[5];
    double entropyR = 0.0, entropyF = 0.0;
    for (int r = 0; r < nR; ++r)
        if (pR[static_cast<std::size_t>(r)] > 0.0)
            entropyR -= pR[static_cast<std::size_t>(r)] * std::log2(pR[static_cast<std::size_t>(r)]);
    for (int f = 0; f < nF; ++f)
        if (pF[static_cast<std::size_t>(f)] > 0.0)
            entropyF -= pF[static_cast<std::size_t>(f)] * std::log2(pF[static_cast<std::size_t>(f)]);

    for (int f = 0; f < nF; ++f)
    {
        double i1 = 0.0, conditional = 0.0;
        for (int r = 0; r < nR; ++r)
        {
            const double p = rGivenF(r, f);
            if (p > 0.0)
            {
                if (pR[static_cast<std::size_t>(r)] > 0.0)
                    i1 += p * std::log2(p / pR[static_cast<std::size_t>(r)]);
                conditional += p * std::log2(p);
            }
        }
        I1fR[static_cast<std::size_t>(f)] += i1;
        I2fR[static_cast<std::size_t>(f)] += entropyR + conditional;
    }
    for (int r = 0; r < nR; ++r)
    {
        double i1 = 0.0, conditional = 0.0;
        for (int f = 0; f < nF; ++f)
        {
            const double p = fGivenR(f, r);
            if (p > 0.0)
            {
                if (pF[static_cast<std::size_t>(f)] > 0.0)
                    i1 += p * std::log2(p / pF[static_cast<std::size_t>(f)]);
                conditional += p * std::log2(p);
            }
        }
        I1rF[static_cast<std::size_t>(r)] += i1;
        I2rF[static_cast<std::size_t>(r)] += entropyF + conditional;
    }
    for (int f = 0; f < nF; ++f)
    {
        double sum = 0.0;
        for (int r = 0; r < nR; ++r)
            sum += rGivenF(r, f) * I2rF[static_cast<std::size_t>(r)];
        I3fR[static_cast<std::size_t>(f)] += sum;
    }
    for (int r = 0; r < nR; ++r)
    {
        double sum = 0.0;
        for (int f = 0; f < nF; ++f)
            sum += fGivenR(f, r) * I2fR[static_cast<std::size_t>(f)];
        I3rF[static_cast<std::size_t>(r)] += sum;
    }
}

void MIMetric::printResult(std::ostream& stream)
{
    char number[64];
    for (int i = 0; i < 6; ++i)
    {
        stream << reportName(i) << " = [";
        for (std::size_t k = 0; k < report[i].size(); ++k)
        {
            std::snprintf(number, sizeof number, "%g", report[i][k]);
            if (k > 0)
                stream << ",";
            stream << number;
        }
        stream << "];";
        if (i < 5)
            stream << std::endl;
    }
}

void NMIMetric::calculateMarginalEntropies()
{
    calculateMarginalHistograms(floatingMarginal, referenceMarginal, jointProbability);
    floatingEntropy = 0.0;
    referenceEntropy = 0.0;
    for (const double p : floatingMarginal)
        if (p > kProbabilityFloor)
            floatingEntropy -= p * std::log2(p);
    for (const double p : referenceMarginal)
        if (p > kProbabilityFloor)
            referenceEntropy -= p * std::log2(p);
}

double NMIMetric::calculate(const RegistrationImage& reference, const RegistrationImage& floating,
                            const Transform& transform)
{
    double weight = 0.0;
    computeJointProbability(reference, floating, transform, weight);
    calculateMarginalEntropies();
    // Every occupied cell counts: with a million samples over 256 x 256 bins
    // most cells hold less than 0.00001 of the mass, and leaving them out
    // made the joint entropy fall, and NMI rise, as the images moved apart.
    jointEntropy = 0.0;
    for (const double p : jointProbability)
        if (p > 0.0)
            jointEntropy -= p * std::log2(p);
    if (!(jointEntropy > 0.0))
        return 0.0;
    double nmi = (floatingEntropy + referenceEntropy) / jointEntropy;
    if (useGradientWeighting)
        nmi *= weight;
    return nmi;
}

double ECCMetric::calculate(const RegistrationImage& reference, const RegistrationImage& floating,
                            const Transform& transform)
{
    double weight = 0.0;
    computeJointProbability(reference, floating, transform, weight);
    calculateMarginalEntropies();
    const double mi = numBinsFloating == 0 ? 0.0 : mutualInformation();
    const double entropies = floatingEntropy + referenceEntropy;
    if (!(entropies > 0.0))
        return 0.0;
    double ecc = 2.0 * mi / entropies;
    if (useGradientWeighting)
        ecc *= weight;
    return ecc;
}
