#include "acquisitions/model/felnReorientImageVolumeToLPS.h"

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/model/felnSinglePrecision.h"
#include "utilities/Diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Index of the largest magnitude of a row; ties, an all-zero row and NaN
// give 2, by strict comparisons.
int dominantAxis(const double row[3])
{
    const double m0 = std::fabs(row[0]);
    const double m1 = std::fabs(row[1]);
    const double m2 = std::fabs(row[2]);
    if (m0 > m1 && m0 > m2)
        return 0;
    if (m1 > m0 && m1 > m2)
        return 1;
    return 2;
}

#if defined(__SSE2__)
// The eight 16-bit lanes of a block in reverse order.
inline __m128i mirrored(__m128i block, uint16_t)
{
    block = _mm_shufflelo_epi16(block, _MM_SHUFFLE(0, 1, 2, 3));
    block = _mm_shufflehi_epi16(block, _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_shuffle_epi32(block, _MM_SHUFFLE(1, 0, 3, 2));
}

// The sixteen bytes of a block in reverse order: bytes swapped within each
// 16-bit lane, then the lanes reversed.
inline __m128i mirrored(__m128i block, uint8_t)
{
    block = _mm_or_si128(_mm_slli_epi16(block, 8), _mm_srli_epi16(block, 8));
    return mirrored(block, uint16_t());
}
#endif

// Reverses a run of voxels in place: 16-byte blocks from both ends swapped
// and mirrored (std::reverse does not vectorise), the middle element by
// element.
template <typename Voxel>
void reverseRun(Voxel* first, size_t count)
{
    size_t low = 0, high = count;
#if defined(__SSE2__)
    constexpr size_t lanes = 16 / sizeof(Voxel);
    while (high - low >= 2 * lanes) {
        const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + low));
        const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + high - lanes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + low), mirrored(back, Voxel()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + high - lanes), mirrored(front, Voxel()));
        low += lanes;
        high -= lanes;
    }
#endif
    while (high - low >= 2) {
        --high;
        const Voxel kept = first[low];
        first[low] = first[high];
        first[high] = kept;
        ++low;
    }
}

template <typename Voxel>
void reverseAxis(Voxel* voxels, size_t nx, size_t ny, size_t nz, int axis)
{
    const size_t slice = nx * ny;
    if (axis == 0) {
        for (size_t row = 0; row < ny * nz; ++row)
            reverseRun(voxels + row * nx, nx);
    } else if (axis == 1) {
        for (size_t z = 0; z < nz; ++z) {
            Voxel* base = voxels + z * slice;
            for (size_t y = 0; y < ny / 2; ++y)
                std::swap_ranges(base + y * nx, base + (y + 1) * nx, base + (ny - 1 - y) * nx);
        }
    } else {
        for (size_t z = 0; z < nz / 2; ++z)
            std::swap_ranges(voxels + z * slice, voxels + (z + 1) * slice, voxels + (nz - 1 - z) * slice);
    }
}

// New axis n is old axis p[n]: the voxel at new indices (u0, u1, u2) is the
// old voxel whose index along old axis p[n] is u[n].
template <typename Voxel>
void permuteAxes(Voxel* voxels, const size_t dims[3], const int p[3])
{
    const size_t count = dims[0] * dims[1] * dims[2];
    const std::vector<Voxel> copy(voxels, voxels + count);
    const size_t oldStride[3] = {1, dims[0], dims[0] * dims[1]};
    const size_t n0 = dims[p[0]], n1 = dims[p[1]], n2 = dims[p[2]];
    const size_t s0 = oldStride[p[0]], s1 = oldStride[p[1]], s2 = oldStride[p[2]];
    Voxel* out = voxels;
    for (size_t u2 = 0; u2 < n2; ++u2)
        for (size_t u1 = 0; u1 < n1; ++u1) {
            const Voxel* in = copy.data() + u2 * s2 + u1 * s1;
            for (size_t u0 = 0; u0 < n0; ++u0)
                *out++ = in[u0 * s0];
        }
}

struct Permutation
{
    int key;
    const char* letters;
    int axes[3];
};

// Key 16*a0 + 4*a1 + a2 from the dominant axes of rows 0, 1, 2. The letters
// name the direction each old axis follows.
constexpr Permutation kPermutations[] = {
    {9, "LSP", {0, 2, 1}},  {18, "PLS", {1, 0, 2}}, {24, "PSL", {2, 0, 1}},
    {33, "SLP", {1, 2, 0}}, {36, "SPL", {2, 1, 0}},
};

template <typename Voxel>
void reorientVoxels(felnAcquisition* acquisition, Voxel* voxels)
{
    felnVolumeGeometry geometry = acquisition->getGeometry();
    const size_t dims[3] = {geometry.dimensions[0], geometry.dimensions[1], geometry.dimensions[2]};

    int dominant[3];
    bool reversed[3];
    for (int r = 0; r < 3; ++r) {
        dominant[r] = dominantAxis(geometry.direction[size_t(r)].data());
        reversed[r] = geometry.direction[size_t(r)][size_t(dominant[r])] < 0.0;
        if (reversed[r])
            geometry.reverseAxis(r);
    }
    if (voxels) {
        if (reversed[0] && reversed[1]) {
            // Reversing x and y together reverses each slice as one run of
            // voxels: one pass instead of two (every RAS NIfTI volume).
            const size_t slice = dims[0] * dims[1];
            for (size_t z = 0; z < dims[2]; ++z)
                reverseRun(voxels + z * slice, slice);
        } else {
            for (int r = 0; r < 2; ++r)
                if (reversed[r])
                    reverseAxis(voxels, dims[0], dims[1], dims[2], r);
        }
        if (reversed[2])
            reverseAxis(voxels, dims[0], dims[1], dims[2], 2);
    }

    const int key = 16 * dominant[0] + 4 * dominant[1] + dominant[2];
    const Permutation* permutation = nullptr;
    for (const Permutation& candidate : kPermutations)
        if (candidate.key == key)
            permutation = &candidate;
    if (permutation) {
        // One write per line: loaders reorient volumes on several threads.
        feln::console::outLine(permutation->letters);
        const int* p = permutation->axes;
        if (voxels)
            permuteAxes(voxels, dims, p);
        geometry.permuteAxes({p[0], p[1], p[2]});
        // A permuted grid keeps its spacings in single precision.
        for (double& spacing : geometry.spacing)
            spacing = felnSinglePrecision(spacing);
    }
    acquisition->setGeometry(geometry);
}

} // namespace

int felnReorientImageVolumeToLPS::reorient(felnAcquisition* acquisition)
{
    feln::console::outLine("Reorient the samples in LPS-reference ...");
    if (!acquisition)
        return 1;

    const uint16_t bits = acquisition->getBitsAllocated();
    if (bits != 8 && bits != 16)
        return 1; // No loader produces other widths; leave the volume as it is.

    const size_t count =
        size_t(acquisition->getDimensions(0)) * acquisition->getDimensions(1) * acquisition->getDimensions(2);
    unsigned char* buffer = acquisition->getImageBuffer();
    if (count > 0 && (!buffer || acquisition->getImageBufferLength() < count * (bits / 8))) {
        // Geometry and voxels must stay consistent: reorder neither.
        feln::console::err("felnReorientImageVolumeToLPS::reorient", feln::arrow::kShort,
                           "The voxel buffer is smaller than the dimensions!");
        return 1;
    }
    if (count == 0)
        buffer = nullptr;

    if (bits == 8)
        reorientVoxels<uint8_t>(acquisition, buffer);
    else
        reorientVoxels<uint16_t>(acquisition, reinterpret_cast<uint16_t*>(buffer));
    return 1;
}

void felnReorientImageVolumeToLPS::copySeriesGeometry(const felnDiffAcquisition& from, felnAcquisition& to)
{
    to.setGeometry(from.getGeometry());
    to.setBitsAllocated(from.getBitsAllocated());
    to.setImageBufferLength(from.getImageBufferLength());
}

void felnReorientImageVolumeToLPS::takeSeriesGeometry(const felnAcquisition& from, felnDiffAcquisition& to)
{
    to.setGeometry(from.getGeometry());
}

void felnReorientImageVolumeToLPS::reorient(felnDiffAcquisition* series)
{
    felnAcquisition reoriented;
    bool any = false;
    for (uint16_t i = 0; i < series->getDimensions(3); ++i) {
        copySeriesGeometry(*series, reoriented);
        reoriented.setBorrowedImageBuffer(series->getImageBuffer(i));
        reorient(&reoriented);
        any = true;
    }
    if (any)
        takeSeriesGeometry(reoriented, *series);
}

void felnReorientImageVolumeToLPS::turnGradients(felnDiffAcquisition* series, const double matrix[3][3])
{
    for (uint16_t i = 0; i < series->getDimensions(3); ++i) {
        float g[3];
        series->getGradientOrientation(i, g[0], g[1], g[2]);
        if (!(series->getBValue(i) > 0.0f) || (g[0] == 0.0f && g[1] == 0.0f && g[2] == 0.0f))
            continue;
        float turned[3];
        for (int r = 0; r < 3; ++r)
            turned[r] = static_cast<float>(matrix[r][0] * double(g[0]) + matrix[r][1] * double(g[1]) +
                                           matrix[r][2] * double(g[2]));
        feln::console::outLine(feln::console::joined("grad ", turned[0], " ", turned[1], " ", turned[2]));
        series->setGradientOrientation(i, turned[0], turned[1], turned[2]);
    }
}
