// The benchmarks' start (BenchMain.h). In a source apart from main(), so that
// a program with a main of its own can link it from the archive.
#include "bench/common/BenchMain.h"

#include "bench/common/ParallelLoad.h"
#include "utilities/ProcessSettings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace feln_bench
{
void drawOnThePeersThreads()
{
    if (std::getenv("LP_NUM_THREADS") == nullptr)
        setenv("LP_NUM_THREADS", std::to_string(peerThreadCount()).c_str(), 1);
}

int runBenchmarks(int argc, char** argv, const std::function<void()>& afterRestart)
{
    feln::restartWithProcessSettings(argv);
    if (const char* threads = std::getenv("LP_NUM_THREADS"))
        std::cout << "LP_NUM_THREADS=" << threads << std::endl;
    if (afterRestart)
        afterRestart();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace feln_bench
