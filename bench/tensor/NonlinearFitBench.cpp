// Per-voxel cost of the non-linear, constrained, robust and Barmpoutis
// estimators on a generated series of the fitting benchmark's shape, smaller:
// 96 x 96 x 2 voxels with 65 volumes (5 b0, 60 directions at b = 1000 s/mm^2).
// The object (the inner 64 x 64 voxels of each slice) holds tensors of FA 0 to
// 0.9 and MD 0.7 to 1.0e-3 mm^2/s with S0 = 90 and Rician noise of sigma 3
// (SNR 30); the border is the Rayleigh background the robust estimators take
// their noise level from. One slice of object voxels per iteration, on 1, 4 and
// 8 threads sharing one estimator, idle and beside one and two busy processes
// (bench/common/ParallelLoad.h), wall and process CPU time. Counters: voxels/s
// in total and per thread.

#include "bench/common/ParallelLoad.h"
#include "bench/common/SyntheticDiffusion.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/FitterBase.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <Eigen/Geometry>

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace
{

constexpr int kX = 96, kY = 96, kZ = 2, kB0 = 5, kDirections = 60;
constexpr int kBorder = 16;
constexpr double kS0 = 90.0, kSigma = 3.0;

struct Series
{
    std::unique_ptr<felnDiffAcquisition> acquisition;
    std::vector<std::vector<float>> objectSignals; // per object voxel, N samples, slice 0 first
    std::size_t objectVoxelsPerSlice = 0;
};

const Series& series()
{
    static const Series s = [] {
        Series out;
        std::vector<float> bValues, gradients;
        feln_bench::goldenSpiralScheme(kB0, kDirections, 1000.0f, bValues, gradients);
        const std::size_t N = bValues.size(), voxels = std::size_t(kX) * kY * kZ;
        std::vector<std::vector<uint16_t>> volumes(N, std::vector<uint16_t>(voxels));
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, kSigma);
        for (std::size_t i = 0; i < voxels; ++i)
        {
            const int x = int(i % kX), y = int((i / kX) % kY);
            const bool object = x >= kBorder && x < kX - kBorder && y >= kBorder && y < kY - kBorder;
            Eigen::Matrix3d D = Eigen::Matrix3d::Zero();
            double S0 = 0.0;
            if (object)
            {
                D = feln_bench::randomProlateTensor(rng);
                S0 = kS0;
            }
            for (std::size_t k = 0; k < N; ++k)
            {
                const Eigen::Vector3d g(gradients[3 * k], gradients[3 * k + 1], gradients[3 * k + 2]);
                const double S = S0 * std::exp(-bValues[k] * g.dot(D * g));
                volumes[k][i] = uint16_t(std::lround(feln_bench::ricianMagnitude(S, noise, rng)));
            }
            if (object)
            {
                std::vector<float> signal(N);
                for (std::size_t k = 0; k < N; ++k)
                    signal[k] = float(volumes[k][i]);
                out.objectSignals.push_back(std::move(signal));
            }
        }
        out.objectVoxelsPerSlice = out.objectSignals.size() / kZ;

        out.acquisition = std::make_unique<felnDiffAcquisition>();
        felnDiffAcquisition& a = *out.acquisition;
        a.setDimensions(0, kX);
        a.setDimensions(1, kY);
        a.setDimensions(2, kZ);
        a.setDimensions(3, uint16_t(N));
        int32_t largest = 0;
        for (std::size_t k = 0; k < N; ++k)
        {
            a.setBValue(uint16_t(k), bValues[k]);
            a.setGradientOrientation(uint16_t(k), gradients[3 * k], gradients[3 * k + 1], gradients[3 * k + 2]);
            auto* buffer = new unsigned char[2 * voxels];
            std::memcpy(buffer, volumes[k].data(), 2 * voxels);
            a.setImageBuffer(uint16_t(k), buffer);
            for (uint16_t v : volumes[k])
                largest = std::max<int32_t>(largest, v);
        }
        a.setNumB0Vol(kB0);
        a.setNumGradientVol(kDirections);
        a.setImageBufferLength(uint32_t(2 * voxels));
        a.setUmin(0);
        a.setUmax(largest);
        return out;
    }();
    return s;
}

void BM_Estimator(benchmark::State& state, TensorFitter::ALGORITHM code)
{
    const Series& s = series();
    const int threads = int(state.range(0));
    std::ostringstream sink;
    std::streambuf* coutBuffer = std::cout.rdbuf(sink.rdbuf());
    const TensorFitter fitter(s.acquisition.get(), code);
    if (!fitter.hasEstimator())
    {
        std::cout.rdbuf(coutBuffer);
        state.SkipWithError(fitter.getError().c_str());
        return;
    }
    // The set-up's lines go to the sink; the fits' own diagnostic lines (rare)
    // go to standard output, which, unlike a string buffer, takes writes from
    // several threads.
    std::cout.rdbuf(coutBuffer);
    const long perSlice = long(s.objectVoxelsPerSlice);
    std::size_t slice = 0;
    feln_bench::labelThreadsAndLoad(state);
    const feln_bench::CompetingLoad load(int(state.range(1)));
    for (auto _ : state)
    {
        const std::size_t base = (slice++ % kZ) * s.objectVoxelsPerSlice;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 64)
        for (long i = 0; i < perSlice; ++i)
        {
            const std::vector<float>& signal = s.objectSignals[base + std::size_t(i)];
            benchmark::DoNotOptimize(fitter.fit(signal.data(), signal[0]));
        }
    }
    state.counters["voxels/s"] = benchmark::Counter(double(perSlice), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["voxels/s/thread"] =
        benchmark::Counter(double(perSlice) / threads, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads;
}

} // namespace

BENCHMARK_CAPTURE(BM_Estimator, NLS, TensorFitter::NLS)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, CLLS, TensorFitter::CLLS)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, CWLLS, TensorFitter::CWLLS)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, CNLS, TensorFitter::CNLS)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, RESTORE, TensorFitter::RESTORE)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, CRESTORE, TensorFitter::CRESTORE)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, BARM, TensorFitter::BARM)->Apply(feln_bench::threadsAndLoad);
