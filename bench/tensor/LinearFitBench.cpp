// Fits of a generated 96 x 96 x 60 series with 65 volumes (5 b0, 60 directions
// at b = 1000 s/mm^2, Rician noise at SNR 30) by each linear estimator:
// the estimator alone per voxel, and the whole tensor field (fit, eigen
// decomposition, stores) on 1, 4 and 8 threads, idle and beside one and two
// busy processes (bench/common/ParallelLoad.h), wall and process CPU time,
// each run for at least 2 s (a single iteration beside a busy process says
// more about the moment than about the fit).
// Counters: voxels/s in total and per thread.

#include "bench/common/ParallelLoad.h"
#include "bench/common/SyntheticDiffusion.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorFitter.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <Eigen/Geometry>

#include <cmath>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

namespace
{

constexpr int kX = 96, kY = 96, kZ = 60, kB0 = 5, kDirections = 60;

struct Series
{
    std::vector<float> bValues, gradients;
    std::vector<std::vector<uint16_t>> volumes;
    DiffusionSeries view;
};

const Series& series()
{
    static const Series s = [] {
        Series out;
        feln_bench::goldenSpiralScheme(kB0, kDirections, 1000.0f, out.bValues, out.gradients);
        const size_t voxels = size_t(kX) * kY * kZ, N = out.bValues.size();
        out.volumes.assign(N, std::vector<uint16_t>(voxels));
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 1000.0 / 30.0);
        for (size_t i = 0; i < voxels; ++i)
        {
            const Eigen::Matrix3d D = feln_bench::randomProlateTensor(rng);
            for (size_t k = 0; k < N; ++k)
            {
                const Eigen::Vector3d g(out.gradients[3 * k], out.gradients[3 * k + 1], out.gradients[3 * k + 2]);
                const double S = 1000.0 * std::exp(-out.bValues[k] * g.dot(D * g));
                out.volumes[k][i] = uint16_t(std::lround(feln_bench::ricianMagnitude(S, noise, rng)));
            }
        }
        out.view.dimensions[0] = kX;
        out.view.dimensions[1] = kY;
        out.view.dimensions[2] = kZ;
        out.view.spacing[0] = out.view.spacing[1] = out.view.spacing[2] = 2.0f;
        for (const auto& v : out.volumes)
            out.view.volumes.push_back(v.data());
        out.view.bValues = out.bValues;
        out.view.gradients = out.gradients;
        return out;
    }();
    return s;
}

void setCounters(benchmark::State& state, double voxelsPerIteration, int threads)
{
    state.counters["voxels/s"] = benchmark::Counter(voxelsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["voxels/s/thread"] =
        benchmark::Counter(voxelsPerIteration / threads, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
}

// The tensor field as the application computes it.
void BM_TensorField(benchmark::State& state, TensorFitter::ALGORITHM code)
{
    const Series& s = series();
    const int threads = int(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    std::ostringstream sink;
    std::streambuf* coutBuffer = std::cout.rdbuf(sink.rdbuf());
    feln_bench::labelThreadsAndLoad(state);
    const feln_bench::CompetingLoad load(int(state.range(1)));
    for (auto _ : state)
    {
        DTI field;
        field.init(s.view, code);
        benchmark::DoNotOptimize(field.getTensorCoefficients());
        sink.str("");
    }
    std::cout.rdbuf(coutBuffer);
    omp_set_num_threads(saved);
    setCounters(state, double(kX) * kY * kZ, threads);
}

// The estimator alone, one slice per iteration on one thread.
void BM_EstimatorOnly(benchmark::State& state, TensorFitter::ALGORITHM code)
{
    const Series& s = series();
    std::ostringstream sink;
    std::streambuf* coutBuffer = std::cout.rdbuf(sink.rdbuf());
    const TensorFitter fitter(s.bValues.data(), s.gradients.data(), uint16_t(s.bValues.size()), code);
    std::cout.rdbuf(coutBuffer);
    const size_t N = s.bValues.size(), sliceVoxels = size_t(kX) * kY;
    std::vector<float> signal(N);
    size_t slice = 0;
    for (auto _ : state)
    {
        const size_t base = (slice++ % kZ) * sliceVoxels;
        for (size_t i = base; i < base + sliceVoxels; ++i)
        {
            for (size_t k = 0; k < N; ++k)
                signal[k] = float(s.volumes[k][i]);
            benchmark::DoNotOptimize(fitter.fit(signal.data(), signal[0]));
        }
    }
    setCounters(state, double(sliceVoxels), 1);
}

} // namespace

BENCHMARK_CAPTURE(BM_EstimatorOnly, LLS, TensorFitter::LLS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EstimatorOnly, WLLS, TensorFitter::WLLS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EstimatorOnly, IWLLS, TensorFitter::IWLLS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TensorField, LLS, TensorFitter::LLS)->Apply(feln_bench::threadsAndLoad)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_TensorField, WLLS, TensorFitter::WLLS)->Apply(feln_bench::threadsAndLoad)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_TensorField, IWLLS, TensorFitter::IWLLS)->Apply(feln_bench::threadsAndLoad)->MinTime(2.0);
