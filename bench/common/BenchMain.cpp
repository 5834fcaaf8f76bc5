// The main of every benchmark: the process is set up as the application's
// main sets it up (passive OpenMP waiting unless OMP_WAIT_POLICY or
// GOMP_SPINCOUNT is set, huge pages for large blocks), so that the figures
// are the application's.
#include "utilities/ProcessSettings.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    feln::restartWithProcessSettings(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
