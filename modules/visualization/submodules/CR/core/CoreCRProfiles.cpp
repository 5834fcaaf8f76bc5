// Volume smoothing, the white-intensity estimate, intensity profiles along
// vertex normals with their peaks and valleys, and the scalp thickness.
#include "modules/visualization/submodules/CR/core/CoreCR.h"

#include <algorithm>
#include <cmath>
#include <limits>

using felnEntities::Point3D;
using felnEntities::Vertex;

namespace
{

// Sums are never negative; a kernel that amplifies saturates at 65535. Both
// conversions are written so that the compiler vectorizes them.
inline std::uint16_t truncated(float sum)
{
    const float s = std::min(std::max(sum, 0.0f), 65535.0f);
    return static_cast<std::uint16_t>(static_cast<int>(s));
}

// Halves away from zero, as std::round; s - trunc(s) is exact below 2^24.
inline std::uint16_t rounded(float sum)
{
    const float s = std::min(std::max(sum, 0.0f), 65535.0f);
    const int t = static_cast<int>(s);
    return static_cast<std::uint16_t>(t + (s - static_cast<float>(t) >= 0.5f ? 1 : 0));
}

// One pass along y (alongZ false) or z (true): each output row of x values is
// the weighted sum of the input rows at offsets -r ... r along the axis.
void acrossRows(const std::uint16_t* in, std::uint16_t* out, std::size_t nx, std::size_t ny, long slices,
                const std::vector<float>& weight, int r, bool parallel, bool alongZ)
{
    const std::size_t slice = nx * ny;
    const long count = alongZ ? slices : static_cast<long>(ny);
    const std::size_t stride = alongZ ? slice : nx;
#pragma omp parallel if (parallel)
    {
        std::vector<float> sum(nx);
#pragma omp for schedule(static)
        for (long k = 0; k < slices; ++k)
        {
            for (long j = 0; j < static_cast<long>(ny); ++j)
            {
                const long position = alongZ ? k : j;
                // The input row at offset 0 along the axis.
                const std::uint16_t* centre = in + k * slice + j * nx;
                std::fill(sum.begin(), sum.end(), 0.0f);
                for (int o = -r; o <= r; ++o)
                {
                    if (position + o < 0 || position + o >= count)
                        continue;
                    const float w = weight[o + r];
                    const std::uint16_t* row = centre + o * static_cast<long>(stride);
                    for (std::size_t i = 0; i < nx; ++i)
                        sum[i] += static_cast<float>(row[i]) * w;
                }
                std::uint16_t* target = out + k * slice + j * nx;
                if (alongZ)
                    for (std::size_t i = 0; i < nx; ++i)
                        target[i] = rounded(sum[i]);
                else
                    for (std::size_t i = 0; i < nx; ++i)
                        target[i] = truncated(sum[i]);
            }
        }
    }
}

} // namespace

CRVoxelBuffer CoreCR::smoothVolume(const std::uint16_t* volume, std::uint16_t dx, std::uint16_t dy,
                                                std::uint16_t dz, float sigma, int r)
{
    const std::size_t nx = dx, ny = dy, nz = dz;
    const std::size_t slice = nx * ny;
    if (slice * nz == 0)
        return {};
    r = std::max(r, 0);

    std::vector<float> weight(2 * r + 1);
    for (int o = -r; o <= r; ++o)
    {
        const float x = static_cast<float>(o);
        weight[o + r] = static_cast<float>(std::exp(-(double(x) * x) / (2.0 * sigma * sigma)) *
                                           (1.0 / (2.5066282746310002 * sigma)));
    }

    CRVoxelBuffer a(slice * nz);
    CRVoxelBuffer b(slice * nz);
    const long slices = static_cast<long>(nz);
    // A team of threads costs more than it saves on a small volume.
    const bool parallel = slice * nz >= (std::size_t(1) << 18);

    // Each pass writes its own slices of the output and reads the input only,
    // so slices can go to any thread. Every sum runs over the offsets in
    // increasing order in single precision, whatever the partition: the
    // result does not depend on the number of threads. A tap outside the
    // volume is dropped; along x it meets a zero of the padded row instead,
    // which adds exactly nothing.

    // Pass 1, along x: input -> a, truncated.
#pragma omp parallel if (parallel)
    {
        std::vector<float> row(nx + 2 * r, 0.0f);
        std::vector<float> sum(nx);
#pragma omp for schedule(static)
        for (long k = 0; k < slices; ++k)
        {
            for (std::size_t j = 0; j < ny; ++j)
            {
                const std::uint16_t* in = volume + k * slice + j * nx;
                for (std::size_t i = 0; i < nx; ++i)
                    row[i + r] = static_cast<float>(in[i]);
                std::fill(sum.begin(), sum.end(), 0.0f);
                for (int o = 0; o <= 2 * r; ++o)
                {
                    const float w = weight[o];
                    const float* tap = row.data() + o;
                    for (std::size_t i = 0; i < nx; ++i)
                        sum[i] += tap[i] * w;
                }
                std::uint16_t* out = a.data() + k * slice + j * nx;
                for (std::size_t i = 0; i < nx; ++i)
                    out[i] = truncated(sum[i]);
            }
        }
    }

    // Pass 2, along y: a -> b, truncated; pass 3, along z: b -> a, rounded.
    acrossRows(a.data(), b.data(), nx, ny, slices, weight, r, parallel, false);
    acrossRows(b.data(), a.data(), nx, ny, slices, weight, r, parallel, true);
    return a;
}

int CoreCR::getMaxIntensityVolume(int dx, int dy, int dz, const std::uint16_t* volume)
{
    const std::size_t count = std::size_t(std::max(dx, 0)) * std::max(dy, 0) * std::max(dz, 0);
    int largest = 0;
    for (std::size_t k = 0; k < count; ++k)
        largest = std::max(largest, int(volume[k]));
    return largest;
}

std::vector<int> CoreCR::computeHistogramVolume(int dx, int dy, int dz, const std::uint16_t* volume, int maximum)
{
    std::vector<int> histogram(std::size_t(std::max(maximum, 0)) + 1, 0);
    const std::size_t count = std::size_t(std::max(dx, 0)) * std::max(dy, 0) * std::max(dz, 0);
    for (std::size_t k = 0; k < count; ++k)
    {
        const int value = volume[k];
        if (value != 0 && value <= maximum)
            ++histogram[value];
    }
    return histogram;
}

int CoreCR::computePercentileVolume(const std::vector<float>& cumulative, int maximum, float fraction)
{
    for (int i = 0; i <= maximum && i < static_cast<int>(cumulative.size()); ++i)
        if (cumulative[i] >= fraction)
            return i;
    return maximum;
}

int CoreCR::estimateWhiteIntensity(const std::uint16_t* volume, std::uint16_t dx, std::uint16_t dy, std::uint16_t dz)
{
    const int maximum = getMaxIntensityVolume(dx, dy, dz, volume);
    if (maximum == 0)
        return 0;
    const std::vector<int> histogram = computeHistogramVolume(dx, dy, dz, volume, maximum);
    std::vector<float> cumulative(std::size_t(maximum) + 1, 0.0f);
    for (int i = 1; i <= maximum; ++i)
        cumulative[i] = cumulative[i - 1] + static_cast<float>(histogram[i]);
    for (int i = 1; i <= maximum; ++i)
        cumulative[i] = cumulative[i] / cumulative[maximum];
    return computePercentileVolume(cumulative, maximum, 0.6f);
}

std::vector<float> CoreCR::inwardProfile(felnHalfMesh& mesh, long vertex, const std::uint16_t* volume,
                                         const CRVolumeGeometry& geometry, int samples)
{
    const Point3D* p = static_cast<const Point3D*>(mesh.vertexMap().at(vertex)->GeomPtr);
    const float view[3] = {p->x, p->y, p->z};
    float physical[3];
    geometry.toPhysical(view, physical);
    std::vector<float> profile;
    profile.reserve(samples);
    for (int t = 0; t < samples; ++t)
    {
        const float q[3] = {physical[0] - t * p->nx, physical[1] - t * p->ny, physical[2] - t * p->nz};
        std::size_t index;
        if (geometry.voxelIndex(q, index))
            profile.push_back(static_cast<float>(volume[index]));
    }
    return profile;
}

void CoreCR::smoothSignal(std::vector<float>& profile)
{
    static constexpr float kWeights[7] = {0.006f, 0.061f, 0.242f, 0.383f, 0.242f, 0.061f, 0.006f};
    const long n = static_cast<long>(profile.size());
    std::vector<float> out(profile.size(), 0.0f);
    for (long i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (long j = i - 3; j <= i + 3; ++j)
            if (j >= 0 && j < n)
                sum += profile[j] * kWeights[j - i + 3];
        out[i] = sum;
    }
    profile.swap(out);
}

namespace
{

// The three-state scan shared by both peak and valley finders. A valley is
// kept only when `accept` says so; the scan goes on as if it were kept.
template <typename Accept>
void scanPeaksAndValleys(const std::vector<float>& s, std::vector<int>& peaks, std::vector<int>& valleys,
                         Accept accept)
{
    peaks.clear();
    valleys.clear();
    enum class State
    {
        SEARCH,
        RISING,
        FALLING
    };
    State state = State::SEARCH;
    const long n = static_cast<long>(s.size());
    for (long m = 1; m + 1 < n; ++m)
    {
        const float here = s[m], before = s[m - 1], after = s[m + 1];
        switch (state)
        {
        case State::SEARCH:
            if (here > before)
            {
                if (here > after)
                    peaks.push_back(int(m));
                else
                    state = State::RISING;
            }
            else if (here < before)
            {
                if (here < after)
                {
                    if (accept(m))
                        valleys.push_back(int(m));
                }
                else
                {
                    state = State::FALLING;
                }
            }
            break;
        case State::RISING:
            if (here > after && here >= before)
            {
                peaks.push_back(int(m));
                state = State::SEARCH;
            }
            break;
        case State::FALLING:
            if (here < after && here <= before)
            {
                if (accept(m))
                    valleys.push_back(int(m));
                state = State::SEARCH;
            }
            break;
        }
    }
}

} // namespace

void CoreCR::find_peaks_and_valleys_without_percentil(const std::vector<float>& s, std::vector<int>& peaks,
                                                      std::vector<int>& valleys)
{
    scanPeaksAndValleys(s, peaks, valleys, [](long) { return true; });
}

void CoreCR::find_peaks_and_valleys(const std::vector<float>& s, std::vector<int>& peaks, std::vector<int>& valleys,
                                    float* percentile)
{
    if (s.empty())
    {
        peaks.clear();
        valleys.clear();
        return;
    }
    std::vector<float> sorted(s);
    std::sort(sorted.begin(), sorted.end());
    const float position = static_cast<float>(s.size()) * 0.4f;
    const float p40 = sorted[std::min(static_cast<std::size_t>(position), sorted.size() - 1)];
    if (percentile != nullptr)
        *percentile = p40;
    scanPeaksAndValleys(s, peaks, valleys, [&](long m) { return s[m] <= p40; });
}

int CoreCR::darkestValley(const std::vector<float>& s, const std::vector<int>& valleys, int* darkest)
{
    int depth = 0;
    int minimum = 100000000;
    for (int v : valleys)
    {
        if (static_cast<float>(minimum) > s[v])
        {
            minimum = static_cast<int>(s[v]);
            depth = v;
        }
    }
    if (darkest != nullptr)
        *darkest = minimum;
    return depth;
}

int CoreCR::estimateMeasure(felnHalfMesh& mesh, const std::set<long>& ids, const std::uint16_t* volume,
                            const CRVolumeGeometry& geometry)
{
    float count = 0.0f;
    float sum = 0.0f;
    std::vector<int> peaks, valleys;
    for (long id : ids)
    {
        const Point3D* p = static_cast<const Point3D*>(mesh.vertexMap().at(id)->GeomPtr);
        if (!(p->polar < 60.0f))
            continue;
        count += 1.0f;
        std::vector<float> profile = inwardProfile(mesh, id, volume, geometry, 41);
        smoothSignal(profile);
        find_peaks_and_valleys_without_percentil(profile, peaks, valleys);
        sum += static_cast<float>(darkestValley(profile, valleys));
    }
    if (count == 0.0f)
        return -1;
    const float mean = sum / count;
    return static_cast<int>(static_cast<double>(mean) * 0.7);
}
