// Started by the parallel-waiting test: sets up the process as the
// application's main does, then prints the wait policy it runs with and how
// much CPU time its OpenMP threads burn while they have nothing to do: 100
// short parallel regions on 2 threads, the calling thread sleeping 2 ms
// between them (a pass that waits for its next slice, or the GUI thread
// between two passes).
#include "utilities/ProcessSettings.h"

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {
double seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}
} // namespace

int main(int argc, char** argv)
{
    std::printf("start %d\n", int(getpid()));
    std::fflush(stdout);
    feln::restartWithProcessSettings(argv);
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    const char* spinCount = std::getenv("GOMP_SPINCOUNT");
    std::printf("policy=%s\n", policy ? policy : "<unset>");
    std::printf("spincount=%s\n", spinCount ? spinCount : "<unset>");
    for (int i = 1; i < argc; ++i)
        std::printf("arg=%s\n", argv[i]);

    volatile int sink = 0;
    omp_set_num_threads(2);
#pragma omp parallel
    sink = sink + omp_get_thread_num();
    const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = seconds(CLOCK_MONOTONIC);
    for (int region = 0; region < 100; ++region)
    {
#pragma omp parallel
        sink = sink + omp_get_thread_num();
        usleep(2000);
    }
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = seconds(CLOCK_MONOTONIC) - wall0;
    std::printf("idle_cpu_per_wall=%.3f\n", cpu / wall);
    return 0;
}
