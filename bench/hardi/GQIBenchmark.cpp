// Generalized q-sampling of a generated 48 x 48 x 24 series (one b0 and 64
// directions at b = 1000 s/mm^2, one or two fibres per voxel, Rician noise at
// SNR 30) at the 321-direction level ("High"): the ODF pass alone and the
// whole computation (ODF and peak passes) on 1, 4 and 8 threads, idle and
// beside one and two busy processes (bench/common/ParallelLoad.h), wall and
// process CPU time, and, in the same
// run, dipy's GeneralizedQSamplingModel ('standard', same sampling length)
// with its 362-direction sphere on the first slices of the same series, one
// thread. Counters: voxels/s in total and per thread.

#include "acquisitions/model/felnDiffAcquisition.h"
#include "bench/common/ParallelLoad.h"
#include "bench/common/SyntheticDiffusion.h"
#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <Eigen/Geometry>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace
{

// Times three computations over one generated diffusion series that is built on first use and then
// shared. The two GQI loops hand the series' acquisition to the engine in process, while the dipy
// loop writes the leading voxels to temporary files, runs a Python child and takes the timings the
// child prints. Each loop asks for the series before its timed part, so generating it is not
// measured. The loops end in the same rate report, which makes runs with different voxel counts
// comparable.
constexpr int kX = 48, kY = 48, kZ = 24, kDirections = 64;
constexpr int kDipySlices = 4; // dipy fits the first slices only: 9216 voxels

// The same samples are held twice: volumes[k][v] feeds the dipy input file, and acquisition
// carries byte copies for the engine. Gradients are packed as x, y, z per volume.
struct Series
{
    std::vector<float> bValues, gradients;
    std::vector<std::vector<uint16_t>> volumes;
    std::unique_ptr<felnDiffAcquisition> acquisition;
};

// The function-local static is filled once from a fixed seed, so repeated calls within a run
// return the same voxels.
Series& series()
{
    static Series s = [] {
        Series out;
        feln_bench::goldenSpiralScheme(1, kDirections, 1000.0f, out.bValues, out.gradients);
        const size_t voxels = size_t(kX) * kY * kZ, N = out.bValues.size();
        out.volumes.assign(N, std::vector<uint16_t>(voxels));
        std::mt19937 rng(1);
        // The standard deviation is 1000 / 30, about 33.3, which gives the stated SNR relative to
        // the unweighted signal of 1000.
        std::normal_distribution<double> noise(0.0, 1000.0 / 30.0);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        auto randomFibre = [&] {
            const Eigen::Vector3d d = feln_bench::randomRotation(rng) * Eigen::Vector3d::UnitX();
            // Diffusivity is 1.7e-3 along d and 0.3e-3 across it, so at b = 1000 the noiseless
            // signal is about 183 along the fibre and 741 across. The explicit Matrix3d forces
            // evaluation here; a returned Eigen expression would still refer to the local d.
            return Eigen::Matrix3d(0.3e-3 * Eigen::Matrix3d::Identity() + 1.4e-3 * d * d.transpose());
        };
        for (size_t v = 0; v < voxels; ++v)
        {
            // Both tensors are drawn even when f turns out to be 1, in which case D2 has weight
            // zero.
            const Eigen::Matrix3d D1 = randomFibre(), D2 = randomFibre();
            const double f = u(rng) < 0.5 ? 1.0 : 0.5;
            for (size_t k = 0; k < N; ++k)
            {
                const Eigen::Vector3d g(out.gradients[3 * k], out.gradients[3 * k + 1], out.gradients[3 * k + 2]);
                const double b = out.bValues[k];
                const double S = 1000.0 * (f * std::exp(-b * g.dot(D1 * g)) + (1 - f) * std::exp(-b * g.dot(D2 * g)));
                // Clamping comes before the rounding and the cast, so a large noisy value
                // saturates at 65535 instead of wrapping.
                out.volumes[k][v] = uint16_t(std::lround(std::min(65535.0, feln_bench::ricianMagnitude(S, noise, rng))));
            }
        }
        auto a = std::make_unique<felnDiffAcquisition>();
        a->setDimensions(0, kX);
        a->setDimensions(1, kY);
        a->setDimensions(2, kZ);
        a->setDimensions(3, uint16_t(N));
        for (size_t k = 0; k < N; ++k)
        {
            auto* bytes = new unsigned char[2 * voxels];
            std::memcpy(bytes, out.volumes[k].data(), 2 * voxels);
            a->setImageBuffer(uint16_t(k), bytes);
            a->setBValue(uint16_t(k), out.bValues[k]);
            a->setGradientOrientation(uint16_t(k), out.gradients[3 * k], out.gradients[3 * k + 1],
                                      out.gradients[3 * k + 2]);
        }
        // The length is in bytes per volume: 55296 voxels of two bytes give 110592.
        a->setImageBufferLength(uint32_t(2 * voxels));
        a->setNumB0Vol(1);
        a->setNumGradientVol(kDirections);
        out.acquisition = std::move(a);
        return out;
    }();
    return s;
}

/// Runs work with standard output sent to /dev/null (the passes print
/// progress lines).
template <class Work>
void quietly(Work&& work)
{
    // Text already buffered must leave before descriptor 1 is redirected, or it would be lost in
    // /dev/null.
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    work();
    // This flush has to precede the restore; otherwise progress lines still in the buffer would
    // appear on the real output.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(null);
}

void reportRate(benchmark::State& state, double voxelsPerIteration, int threads)
{
    // The library multiplies the value by the iteration count and divides by the measured time:
    // 55296 voxels over 10 iterations in 2 s give 276480 voxels/s, or 34560 per thread on 8
    // threads.
    state.counters["voxels/s"] = benchmark::Counter(voxelsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["voxels/s/thread"] =
        benchmark::Counter(voxelsPerIteration / threads, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GQIOdfPass(benchmark::State& state)
{
    const int threads = int(state.range(0));
    Series& s = series();
    omp_set_num_threads(threads);
    feln_bench::labelThreadsAndLoad(state);
    // A named object keeps the load in place until the function returns, so it spans the whole
    // loop.
    const feln_bench::CompetingLoad load(int(state.range(1)));
    for (auto _ : state)
    {
        // Construction and destruction are kept off the clock here, leaving the ODF pass and the
        // output redirection.
        state.PauseTiming();
        std::unique_ptr<GQI> gqi;
        quietly([&] { gqi = std::make_unique<GQI>(s.acquisition.get(), 3); });
        state.ResumeTiming();
        quietly([&] { gqi->computeAllSamplesGQI(); });
        benchmark::DoNotOptimize(gqi->getVoxelODF(0));
        state.PauseTiming();
        gqi.reset();
        state.ResumeTiming();
    }
    reportRate(state, double(kX) * kY * kZ, threads);
}

void BM_GQIWholeComputation(benchmark::State& state)
{
    const int threads = int(state.range(0));
    Series& s = series();
    omp_set_num_threads(threads);
    feln_bench::labelThreadsAndLoad(state);
    const feln_bench::CompetingLoad load(int(state.range(1)));
    for (auto _ : state)
    {
        std::unique_ptr<GQI> gqi;
        quietly([&] {
            // Unlike in BM_GQIOdfPass, construction counts towards the time; only the destruction
            // below is excluded.
            gqi = std::make_unique<GQI>(s.acquisition.get(), 3);
            gqi->computeAllSamplesGQI();
            gqi->computeAllSamplesPeaks();
        });
        benchmark::DoNotOptimize(gqi->getPeakList(0).size());
        state.PauseTiming();
        gqi.reset();
        state.ResumeTiming();
    }
    reportRate(state, double(kX) * kY * kZ, threads);
}

/// dipy's fit and ODFs of the first slices, timed by the script itself (the
/// interpreter's start-up and imports excluded), one thread: its wall and
/// CPU time.
void BM_DipyGQI362(benchmark::State& state)
{
    Series& s = series();
    QTemporaryDir dir;
    const size_t voxels = size_t(kX) * kY * kDipySlices;
    const std::string data = dir.filePath("series.raw").toStdString();
    {
        // The stream closes at the end of this block, so the data are flushed before Python opens
        // the file.
        std::ofstream out(data, std::ios::binary);
        // This order matches the script's reshape, where each row is one voxel with its 65
        // volumes.
        for (size_t v = 0; v < voxels; ++v) // voxel after voxel, volumes fastest
            for (const auto& volume : s.volumes)
                out.write(reinterpret_cast<const char*>(&volume[v]), 2);
        feln_bench::writeGradientTable(dir.filePath("table.txt").toStdString(), s.bValues, s.gradients);
    }
    static const char* script = R"(
import sys, time
import numpy as np
from dipy.core.gradients import gradient_table
from dipy.data import get_sphere
from dipy.reconst.gqi import GeneralizedQSamplingModel
table = np.loadtxt(sys.argv[2])
data = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(-1, table.shape[0]).astype(np.float64)
gtab = gradient_table(table[:, 0], table[:, 1:4])
sphere = get_sphere('symmetric362')
model = GeneralizedQSamplingModel(gtab, method='standard', sampling_length=float(sys.argv[3]))
start, cpu = time.perf_counter(), time.process_time()
odf = model.fit(data).odf(sphere)
seconds = time.perf_counter() - start
print(odf.shape[0], odf.shape[1], seconds, time.process_time() - cpu)
)";
    double cpu = 0.0;
    for (auto _ : state)
    {
        QProcess python;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The limits go into the child's environment before it starts, because the numerical
        // libraries read them when they load.
        for (const char* name : {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"})
            env.insert(name, "1");
        python.setProcessEnvironment(env);
        python.start("/usr/bin/python3", QStringList{"-c", script, QString::fromStdString(data),
                                                     dir.filePath("table.txt"), "1.7507044"});
        // The wait is limited to ten minutes and also fails when the interpreter cannot be
        // started; a Python exception shows up as a nonzero exit code.
        if (!python.waitForFinished(600000) || python.exitCode() != 0)
        {
            state.SkipWithError(("dipy failed (python3-dipy with python3-nibabel needed): " +
                                 python.readAllStandardError().toStdString())
                                    .c_str());
            return;
        }
        long fitted = 0, directions = 0;
        double seconds = 0.0, cpuSeconds = 0.0;
        // A result counts only if all four numbers parse and the shape is 9216 voxels by 362
        // directions, since the rate below assumes that amount of work.
        if (std::sscanf(python.readAllStandardOutput().constData(), "%ld %ld %lf %lf", &fitted, &directions, &seconds,
                        &cpuSeconds) != 4 ||
            fitted != long(voxels) || directions != 362 || seconds <= 0.0)
        {
            state.SkipWithError("unexpected output of the dipy script");
            return;
        }
        // The script's own figure replaces the loop's clock, which relies on UseManualTime at the
        // registration.
        state.SetIterationTime(seconds);
        cpu += cpuSeconds;
    }
    reportRate(state, double(voxels), 1);
    feln_bench::reportProcessorTime(state, cpu, 1);
}

} // namespace

BENCHMARK(BM_GQIOdfPass)->Apply(feln_bench::threadsAndLoad)->MinTime(2.0);
BENCHMARK(BM_GQIWholeComputation)->Apply(feln_bench::threadsAndLoad)->MinTime(2.0);
// The count is fixed at two because each iteration launches a new interpreter, whose start-up the
// manual time does not show.
BENCHMARK(BM_DipyGQI362)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
