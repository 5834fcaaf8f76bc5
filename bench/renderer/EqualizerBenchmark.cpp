// Histogram equalisation of 16-bit volumes of typical MRI sizes.

#include "utilities/felnEqualizer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
// Fills a square-sliced volume with pseudo-random voxels once, before the timed loop, so only the
// equalisation is measured.
void BM_EqualizeHistogram(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = width;
    const int depth = static_cast<int>(state.range(1));
    const int bits = 12;
    const unsigned maxValue = (1u << bits) - 1;
    std::vector<unsigned short> voxels(std::size_t(width) * height * depth);
    std::uint32_t seed = 12345;
    for (unsigned short& v : voxels)
    {
        // The fixed seed and wrapping 32-bit arithmetic give each run the same voxels.
        seed = seed * 1664525u + 1013904223u;
        // The upper 16 bits modulo 4096 stay within 0 to 4095, the 12-bit maxValue.
        v = static_cast<unsigned short>((seed >> 16) % (maxValue + 1));
    }
    for (auto _ : state)
    {
        // Starts empty on each pass; releasing the map is timed too.
        std::unique_ptr<std::uint16_t[]> map;
        felnEqualizer::EqualizeHistogram(width, height, depth, voxels.data(), bits, maxValue, &map);
        benchmark::DoNotOptimize(map.get());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(voxels.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(voxels.size() * sizeof(unsigned short)));
}
} // namespace

// {512, 300} means 512 x 512 x 300, or 78,643,200 voxels.
BENCHMARK(BM_EqualizeHistogram)->Args({128, 64})->Args({256, 176})->Args({512, 300})->Unit(benchmark::kMillisecond);
