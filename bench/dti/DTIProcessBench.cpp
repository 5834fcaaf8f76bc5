// IWLLS as a whole process against MRtrix's dwi2tensor, same files, same run:
// a generated 96 x 96 x 60 series of 65 volumes (5 b0, 60 directions at
// b = 1000 s/mm^2, Rician noise at SNR 30) as NIfTI with .bval and .bvec;
// each iteration runs feln_dti_fit (load, IWLLS fit, FA map written) and
// `dwi2tensor -nthreads 8` (load, fit, tensor written) one after the other,
// both on 8 threads, with the machine otherwise idle and beside one and two
// busy processes (bench/common/ParallelLoad.h). Counters, per run of each
// program: wall and CPU (user + system) milliseconds, and MRtrix's over ours.
// The time column is the two programs' wall time together.

#include "bench/common/DiffusionSeriesFiles.h"
#include "bench/common/ParallelLoad.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kX = 96, kY = 96, kZ = 60, kB0 = 5, kDirections = 60;

const std::string& seriesStem()
{
    static const std::string& stem = *new std::string([] {
        const char* folder = std::getenv("TMPDIR");
        const std::string out = std::string(folder && *folder ? folder : "/tmp") + "/feln_dti_process_bench_" +
                                std::to_string(getpid());
        feln_bench::writeDiffusionSeriesFiles(out, kX, kY, kZ, kB0, kDirections);
        std::atexit([] {
            for (const char* suffix : {".nii", ".bval", ".bvec", "_dt.mif", "_fa.nii"})
                std::remove((seriesStem() + suffix).c_str());
        });
        return out;
    }());
    return stem;
}

struct Run
{
    bool ok = false;
    double wallSeconds = 0.0, cpuSeconds = 0.0;
};

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

/// Runs a program (argument list, looked up on PATH) to its end, standard
/// output and error to /dev/null; its wall time and its CPU time.
Run run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Run result;
    const double start = now();
    const pid_t child = fork();
    if (child == 0)
    {
        std::FILE* null = std::fopen("/dev/null", "w");
        if (null != nullptr)
        {
            dup2(fileno(null), 1);
            dup2(fileno(null), 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0)
        return result;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return result;
    result.wallSeconds = now() - start;
    result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

void BM_IWLLSProcessAndDwi2tensor(benchmark::State& state)
{
    const std::string& stem = seriesStem();
    const std::vector<std::string> ours = {FELN_DTI_FIT, stem + ".nii", stem + "_fa.nii", "8"};
    const std::vector<std::string> mrtrix = {"dwi2tensor", "-quiet", "-force", "-nthreads", "8", "-fslgrad",
                                             stem + ".bvec", stem + ".bval", stem + ".nii", stem + "_dt.mif"};
    state.SetLabel(std::to_string(state.range(0)) + " busy");
    const feln_bench::CompetingLoad load(int(state.range(0)));
    double oursWall = 0, oursCpu = 0, mrtrixWall = 0, mrtrixCpu = 0;
    for (auto _ : state)
    {
        const Run a = run(ours);
        const Run b = run(mrtrix);
        if (!a.ok)
        {
            state.SkipWithError("feln_dti_fit failed");
            return;
        }
        if (!b.ok)
        {
            state.SkipWithError("dwi2tensor failed (apt-get install mrtrix3)");
            return;
        }
        oursWall += a.wallSeconds;
        oursCpu += a.cpuSeconds;
        mrtrixWall += b.wallSeconds;
        mrtrixCpu += b.cpuSeconds;
        state.SetIterationTime(a.wallSeconds + b.wallSeconds);
    }
    const double n = double(state.iterations());
    state.counters["feln_wall_ms"] = 1000.0 * oursWall / n;
    state.counters["feln_cpu_ms"] = 1000.0 * oursCpu / n;
    state.counters["mrtrix_wall_ms"] = 1000.0 * mrtrixWall / n;
    state.counters["mrtrix_cpu_ms"] = 1000.0 * mrtrixCpu / n;
    state.counters["wall_mrtrix/feln"] = mrtrixWall / oursWall;
    state.counters["cpu_mrtrix/feln"] = mrtrixCpu / oursCpu;
}
} // namespace

BENCHMARK(BM_IWLLSProcessAndDwi2tensor)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
