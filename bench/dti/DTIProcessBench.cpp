// IWLLS as a whole process against MRtrix's dwi2tensor, same files, same run:
// a generated 96 x 96 x 60 series of 65 volumes (5 b0, 60 directions at
// b = 1000 s/mm^2, Rician noise at SNR 30) as NIfTI with .bval and .bvec;
// each iteration runs feln_dti_fit (load, IWLLS fit, FA map written) and
// `dwi2tensor -nthreads 8` (load, fit, tensor written) one after the other,
// both on 8 threads (the largest count of FELN_BENCH_THREADS when it is set),
// with the machine otherwise idle and beside one and two busy processes
// (bench/common/ParallelLoad.h). Counters, per run of each program: wall and
// CPU (user + system) milliseconds, and MRtrix's over ours;
// and where our wall time goes: load, fit and FA write as feln_dti_fit
// measures them (FELN_DTI_FIT_PHASES), the rest being the process's start and
// end. The time column is the two programs' wall time together.

#include "bench/common/DiffusionSeriesFiles.h"
#include "bench/common/ParallelLoad.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
            for (const char* suffix : {".nii", ".bval", ".bvec", "_dt.mif", "_fa.nii", "_phases.txt"})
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

/// The phases feln_dti_fit wrote ("load L ms, fit F ms, FA write W ms").
struct Phases
{
    bool ok = false;
    double load = 0.0, fit = 0.0, write = 0.0;
};

Phases readPhases(const std::string& path)
{
    Phases p;
    if (std::FILE* in = std::fopen(path.c_str(), "r"))
    {
        p.ok = std::fscanf(in, "load %lf ms, fit %lf ms, FA write %lf ms", &p.load, &p.fit, &p.write) == 3;
        std::fclose(in);
    }
    return p;
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

/// Runs a program (argument list, looked up on PATH) to its end, standard
/// output to /dev/null and standard error to errorPath (/dev/null when
/// empty); its wall time and its CPU time.
Run run(const std::vector<std::string>& arguments, const std::string& errorPath = std::string())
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
        std::FILE* error = errorPath.empty() ? null : std::fopen(errorPath.c_str(), "w");
        if (null != nullptr)
            dup2(fileno(null), 1);
        if (error != nullptr)
            dup2(fileno(error), 2);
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
    // 8 threads each, or the most of FELN_BENCH_THREADS.
    const std::vector<int64_t> counts = feln_bench::benchmarkThreadCounts();
    const std::string threads = std::to_string(*std::max_element(counts.begin(), counts.end()));
    const std::vector<std::string> ours = {FELN_DTI_FIT, stem + ".nii", stem + "_fa.nii", threads};
    const std::vector<std::string> mrtrix = {"dwi2tensor", "-quiet", "-force", "-nthreads", threads, "-fslgrad",
                                             stem + ".bvec", stem + ".bval", stem + ".nii", stem + "_dt.mif"};
    state.SetLabel(threads + " threads, " + std::to_string(state.range(0)) + " busy");
    const feln_bench::CompetingLoad load(int(state.range(0)));
    double oursWall = 0, oursCpu = 0, mrtrixWall = 0, mrtrixCpu = 0, loadMs = 0, fitMs = 0, writeMs = 0;
    const std::string phasesPath = stem + "_phases.txt";
    setenv("FELN_DTI_FIT_PHASES", "1", 1);
    for (auto _ : state)
    {
        const Run a = run(ours, phasesPath);
        const Phases phases = readPhases(phasesPath);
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
        if (!phases.ok)
        {
            state.SkipWithError("feln_dti_fit did not report its phases");
            return;
        }
        loadMs += phases.load;
        fitMs += phases.fit;
        writeMs += phases.write;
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
    state.counters["feln_load_ms"] = loadMs / n;
    state.counters["feln_fit_ms"] = fitMs / n;
    state.counters["feln_write_ms"] = writeMs / n;
    state.counters["feln_start_end_ms"] = (1000.0 * oursWall - (loadMs + fitMs + writeMs)) / n;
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
