// Curvilinear reformatting on a 256 x 256 x 180 head-like phantom of 1 mm
// voxels (5 mm of scalp, 7 mm of dark skull, brain, noise; the neck leaves
// through the bottom face), on 1, 4 and 8 OpenMP threads, idle and beside one
// and two busy processes (bench/common/ParallelLoad.h), wall and process CPU time:
//   ScalpSurface     the scalp surface alone (sphere, cut, shrink);
//   CoveredStack     the whole semi-automatic computation: surface and layers;
//   TemporalStack    the whole temporal computation: surface, face window, layers;
//   SmoothVolume     the volume smoothing the layer computations start with.
#include "bench/common/ParallelLoad.h"
#include "modules/visualization/submodules/CR/core/CoreCR.h"

#include "tests/cr/CRPhantoms.h"

#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>

namespace
{

const felnAcquisition& phantom()
{
    static const auto volume =
        crtest::makeVolume(256, 256, 180, 1.0, 1.0, 1.0, crtest::HeadPhantom::forExtent(256.0f, 256.0f, 180.0f));
    return *volume;
}

constexpr int kSlice = 40;
constexpr int kThreshold = 300;

void temporalPoints(float right[3], float left[3])
{
    const float centre[3] = {128.0f, 128.0f, 90.0f};
    crtest::eyeCorners(CRVolume(&phantom()).geometry(), centre, 80.0f, right, left);
}

void BM_ScalpSurface(benchmark::State& state)
{
    phantom();
    omp_set_num_threads(int(state.range(0)));
    feln_bench::labelThreadsAndLoad(state);
    const feln_bench::CompetingLoad load(int(state.range(1)));
    for (auto _ : state)
    {
        CoreCR core;
        benchmark::DoNotOptimize(core.scalp_mesh(&phantom(), kSlice, kThreshold));
    }
}

// Builds the scalp surface and then the layers with `layersOf` in every
// iteration, from empty slots.
template <typename Layers>
void runWholeComputation(benchmark::State& state, Layers layersOf)
{
    phantom();
    omp_set_num_threads(int(state.range(0)));
    feln_bench::labelThreadsAndLoad(state);
    const feln_bench::CompetingLoad load(int(state.range(1)));
    auto layers = std::make_unique<CRLayerSlots>();
    auto loops = std::make_unique<CRLayerSlots>();
    int count = 0;
    for (auto _ : state)
    {
        for (auto& slot : *layers)
            slot.clear();
        for (auto& slot : *loops)
            slot.clear();
        CoreCR core;
        auto mesh = core.scalp_mesh(&phantom(), kSlice, kThreshold);
        count = layersOf(core, *mesh, *layers, *loops);
    }
    state.counters["layers"] = count;
}

void BM_CoveredStack(benchmark::State& state)
{
    runWholeComputation(state, [](CoreCR& core, felnHalfMesh& mesh, CRLayerSlots& layers, CRLayerSlots& loops) {
        float step = 0.0f;
        return core.cropSemiAutomaticCovered(&phantom(), mesh, true, 0, layers, loops, step);
    });
}

void BM_TemporalStack(benchmark::State& state)
{
    float right[3], left[3];
    temporalPoints(right, left);
    runWholeComputation(state, [&](CoreCR& core, felnHalfMesh& mesh, CRLayerSlots& layers, CRLayerSlots& loops) {
        float step = 0.0f;
        return core.cropSemiAutomaticUncovered(&phantom(), mesh, true, 0, layers, loops, step, right, left);
    });
}

void BM_SmoothVolume(benchmark::State& state)
{
    omp_set_num_threads(int(state.range(0)));
    feln_bench::labelThreadsAndLoad(state);
    const feln_bench::CompetingLoad load(int(state.range(1)));
    const auto* voxels = reinterpret_cast<const std::uint16_t*>(phantom().getImageBuffer());
    for (auto _ : state)
        benchmark::DoNotOptimize(CoreCR::smoothVolume(voxels, 256, 256, 180, 2.0f, 4));
    state.SetItemsProcessed(state.iterations() * 256 * 256 * 180);
}

BENCHMARK(BM_ScalpSurface)->Apply(feln_bench::threadsAndLoad);
BENCHMARK(BM_CoveredStack)->Apply(feln_bench::threadsAndLoad);
BENCHMARK(BM_TemporalStack)->Apply(feln_bench::threadsAndLoad);
BENCHMARK(BM_SmoothVolume)->Apply(feln_bench::threadsAndLoad);

} // namespace
