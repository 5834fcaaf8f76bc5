#include "bench/common/ParallelLoad.h"

#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace feln_bench
{

CompetingLoad::CompetingLoad(int processes)
{
    for (int i = 0; i < processes; ++i)
    {
        const pid_t child = fork();
        if (child == 0)
        {
            // Never outlive the benchmark.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() == 1)
                _exit(0);
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (child > 0)
            m_children.push_back(child);
    }
}

CompetingLoad::~CompetingLoad()
{
    for (const pid_t child : m_children)
        kill(child, SIGKILL);
    for (const pid_t child : m_children)
        waitpid(child, nullptr, 0);
}

void threadsAndLoad(benchmark::internal::Benchmark* benchmark, const std::vector<int64_t>& threads)
{
    benchmark->ArgNames({"threads", "busy"})
        ->ArgsProduct({threads, {0, 1, 2}})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
}

void threadsAndLoad(benchmark::internal::Benchmark* benchmark)
{
    threadsAndLoad(benchmark, {1, 4, 8});
}

void labelThreadsAndLoad(benchmark::State& state)
{
    state.SetLabel(std::to_string(state.range(0)) + " threads, " + std::to_string(state.range(1)) + " busy");
    state.counters["threads"] = double(state.range(0));
    state.counters["busy"] = double(state.range(1));
}

} // namespace feln_bench
