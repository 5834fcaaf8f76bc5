/*
 * Sets up and measures benchmark runs beside competing processor load. CompetingLoad keeps busy
 * child processes running for its lifetime and reads their processor time from /proc, while
 * ProcessorLimit narrows the CPU affinity and puts it back when destroyed. The free functions
 * register the thread and load combinations, then label runs and report their processor time. The
 * thread counts come from one environment list, which also sets the peer's count.
 */
#include "bench/common/ParallelLoad.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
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
            // The parent may have died before prctl took effect, in which case no death signal
            // would come; a parent id of 1 shows that the child was already handed to init.
            if (getppid() == 1)
                _exit(0);
            // A program of its own, as a neighbour on a desktop is: a child
            // that kept the benchmark's pages would make each first write of
            // the benchmark to one of them a copy (ten times the page faults
            // of an idle run), which no real neighbour causes.
            execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
            // Reached when execl fails, so the load still exists; volatile keeps the loop from
            // being optimised away.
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
    // A second pass, so that every child has its signal before the first wait blocks; waiting also
    // reaps the zombies.
    for (const pid_t child : m_children)
        waitpid(child, nullptr, 0);
}

double CompetingLoad::processorSeconds() const
{
    const double ticks = double(sysconf(_SC_CLK_TCK));
    double seconds = 0.0;
    for (const pid_t child : m_children)
    {
        std::ifstream file("/proc/" + std::to_string(child) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The fields after the command's name, which is in parentheses and
        // may hold spaces: state is the 3rd field, utime and stime the 14th
        // and 15th.
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(end + 1));
        std::string field;
        // Skips fields 3 to 13, eleven in number, so that the next two reads are utime and stime.
        for (int i = 3; i < 14 && fields >> field; ++i)
        {
        }
        unsigned long long user = 0, system = 0;
        if (fields >> user >> system)
            seconds += double(user + system) / ticks;
    }
    return seconds;
}

// Takes the lowest-numbered CPUs of the current mask: with 2, 3 and 5 allowed and a count of 2,
// the limit is 2 and 3. Threads started afterwards inherit it.
ProcessorLimit::ProcessorLimit(int count)
{
    CPU_ZERO(&m_saved);
    if (sched_getaffinity(0, sizeof m_saved, &m_saved) != 0)
        return;
    cpu_set_t limited;
    CPU_ZERO(&limited);
    for (int cpu = 0; cpu < CPU_SETSIZE && m_processors < count; ++cpu)
        if (CPU_ISSET(cpu, &m_saved))
        {
            CPU_SET(cpu, &limited);
            ++m_processors;
        }
    m_restore = m_processors > 0 && sched_setaffinity(0, sizeof limited, &limited) == 0;
    // With no limit in force, the count reported is that of the unchanged mask.
    if (!m_restore)
        m_processors = CPU_COUNT(&m_saved);
}

ProcessorLimit::~ProcessorLimit()
{
    if (m_restore)
        sched_setaffinity(0, sizeof m_saved, &m_saved);
}

// With children set, the kernel counts just those that have ended and been waited for, so running
// ones add nothing.
double processorSeconds(bool children)
{
    rusage usage{};
    getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void threadsAndLoad(benchmark::internal::Benchmark* benchmark, const std::vector<int64_t>& threads)
{
    benchmark->ArgNames({"threads", "busy"})
        ->ArgsProduct({threads, {0, 1, 2}})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
}

std::vector<int64_t> benchmarkThreadCounts()
{
    std::vector<int64_t> counts;
    if (const char* list = std::getenv("FELN_BENCH_THREADS"))
    {
        std::istringstream in(list);
        std::string item;
        while (std::getline(in, item, ','))
        {
            char* end = nullptr;
            const long value = std::strtol(item.c_str(), &end, 10);
            // Accepts whole numbers from 1 to 1024 and drops other items: "4,x,0,8" gives 4 and 8.
            if (end != item.c_str() && *end == '\0' && value > 0 && value <= 1024)
                counts.push_back(value);
        }
    }
    if (counts.empty())
        counts = {1, 4, 8};
    return counts;
}

int peerThreadCount()
{
    const std::vector<int64_t> counts = benchmarkThreadCounts();
    return int(*std::max_element(counts.begin(), counts.end()));
}

void reportProcessorTime(benchmark::State& state, double processorSeconds, int threads)
{
    // kAvgIterations divides by the iterations, so the caller passes the total: 0.5 s over 10
    // iterations shows as 50 ms.
    state.counters["cpu_ms"] = benchmark::Counter(1e3 * processorSeconds, benchmark::Counter::kAvgIterations);
    state.counters["threads"] = threads;
}

void threadsAndLoad(benchmark::internal::Benchmark* benchmark)
{
    threadsAndLoad(benchmark, benchmarkThreadCounts());
}

void labelThreadsAndLoad(benchmark::State& state)
{
    state.SetLabel(std::to_string(state.range(0)) + " threads, " + std::to_string(state.range(1)) + " busy");
    state.counters["threads"] = double(state.range(0));
    state.counters["busy"] = double(state.range(1));
}

} // namespace feln_bench
