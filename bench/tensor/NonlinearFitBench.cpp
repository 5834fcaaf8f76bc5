// Per-voxel cost of the non-linear, constrained, robust and Barmpoutis
// estimators on a generated series of the fitting benchmark's shape, smaller:
// 96 x 96 x 2 voxels with 65 volumes (5 b0, 60 directions at b = 1000 s/mm^2).
// The object (the inner 64 x 64 voxels of each slice) holds tensors of FA 0 to
// 0.9 and MD 0.7 to 1.0e-3 mm^2/s with S0 = 90 and Rician noise of sigma 3
// (SNR 30); the border is the Rayleigh background the robust estimators take
// their noise level from. One slice of object voxels per iteration, on 1, 4 and
// 8 threads sharing one estimator, idle and beside one and two busy processes
// (bench/common/ParallelLoad.h), wall and process CPU time. Counters: voxels/s
// in total and per thread. In the same run, dipy's TensorModel fits the same
// slice of object voxels with NLLS and with RESTORE (sigma 3) on one thread,
// timed by the script itself (start-up and imports excluded): voxels/s per
// thread beside the one-thread rows of NLS and RESTORE, wall and CPU time.

#include "bench/common/ParallelLoad.h"
#include "bench/common/SyntheticDiffusion.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/TensorFitter.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/algorithms/FitterBase.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <Eigen/Geometry>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    std::vector<float> bValues, gradients;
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
        out.bValues = bValues;
        out.gradients = gradients;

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

/// dipy's fit of the first slice's object voxels by `method`, one thread;
/// the script prints the voxels fitted, its wall and its CPU seconds.
void BM_DipyTensor(benchmark::State& state, const char* method)
{
    const Series& s = series();
    const std::size_t N = s.bValues.size(), voxels = s.objectVoxelsPerSlice;
    char folderName[] = "/tmp/feln_nonlinear_bench_XXXXXX";
    if (mkdtemp(folderName) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder(folderName);
    {
        std::ofstream data(folder / "signals.raw", std::ios::binary);
        for (std::size_t v = 0; v < voxels; ++v)
            data.write(reinterpret_cast<const char*>(s.objectSignals[v].data()), std::streamsize(N * sizeof(float)));
        feln_bench::writeGradientTable((folder / "table.txt").string(), s.bValues, s.gradients);
    }
    static const char* script = R"(
import sys, time
import numpy as np
from dipy.core.gradients import gradient_table
from dipy.reconst.dti import TensorModel
table = np.loadtxt(sys.argv[2])
data = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, table.shape[0]).astype(np.float64)
gtab = gradient_table(table[:, 0], table[:, 1:4])
method = sys.argv[3]
model = TensorModel(gtab, fit_method=method, sigma=float(sys.argv[4])) if method == 'RESTORE' else TensorModel(gtab, fit_method=method)
wall, cpu = time.perf_counter(), time.process_time()
fit = model.fit(data)
print(data.shape[0], time.perf_counter() - wall, time.process_time() - cpu, float(np.nanmean(fit.fa)))
)";
    const std::string out = (folder / "out.txt").string();
    std::vector<std::string> arguments = {"/usr/bin/python3", "-c", script, (folder / "signals.raw").string(),
                                          (folder / "table.txt").string(), method, std::to_string(kSigma)};
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // One thread for numpy's and scipy's libraries too.
    std::vector<std::string> environment = {"OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1", "MKL_NUM_THREADS=1"};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "OMP_NUM_THREADS=", 16) != 0 && std::strncmp(*e, "OPENBLAS_NUM_THREADS=", 21) != 0 &&
            std::strncmp(*e, "MKL_NUM_THREADS=", 16) != 0)
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    double cpu = 0.0;
    for (auto _ : state)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            state.SkipWithError("dipy failed (python3-dipy needed)");
            break;
        }
        long fitted = 0;
        double wallSeconds = 0.0, cpuSeconds = 0.0, meanFA = 0.0;
        std::ifstream result(out);
        if (!(result >> fitted >> wallSeconds >> cpuSeconds >> meanFA) || fitted != long(voxels) || wallSeconds <= 0.0)
        {
            state.SkipWithError("unexpected output of the dipy script");
            break;
        }
        state.SetIterationTime(wallSeconds);
        cpu += cpuSeconds;
        state.counters["mean_fa"] = meanFA;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    state.SetLabel(std::string("dipy ") + method + ", 1 thread");
    state.counters["voxels/s/thread"] = benchmark::Counter(double(voxels), benchmark::Counter::kIsIterationInvariantRate);
    feln_bench::reportProcessorTime(state, cpu, 1);
}

} // namespace

BENCHMARK_CAPTURE(BM_Estimator, NLS, TensorFitter::NLS)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, CLLS, TensorFitter::CLLS)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, CWLLS, TensorFitter::CWLLS)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, CNLS, TensorFitter::CNLS)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, RESTORE, TensorFitter::RESTORE)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, CRESTORE, TensorFitter::CRESTORE)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_Estimator, BARM, TensorFitter::BARM)->Apply(feln_bench::threadsAndLoad);
BENCHMARK_CAPTURE(BM_DipyTensor, NLLS, "NLLS")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DipyTensor, RESTORE, "RESTORE")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
