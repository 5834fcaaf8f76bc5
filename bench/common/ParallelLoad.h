#pragma once

// Parallel passes measured as a researcher's desktop runs them: on 1, 4 and 8
// threads, with the machine otherwise idle and with one and two other busy
// processes, which the benchmark starts and stops itself. Every parallel
// benchmark registers its runs with threadsAndLoad and opens a CompetingLoad
// in its body; the reported CPU time is the whole process's (every thread),
// beside the wall time.

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/types.h>

#include <vector>

namespace feln_bench
{

/// Busy processes beside the benchmark: each a shell loop that spins until the
/// object is destroyed (or the benchmark ends in any way). They inherit the
/// benchmark's CPU affinity, so they compete on the cores it was pinned to.
class CompetingLoad
{
public:
    explicit CompetingLoad(int processes);
    ~CompetingLoad();
    CompetingLoad(const CompetingLoad&) = delete;
    CompetingLoad& operator=(const CompetingLoad&) = delete;

    int processes() const { return int(m_children.size()); }

    /// Processor seconds (user and system) the busy processes have used so
    /// far, read from /proc while they run: beside the wall time of the same
    /// interval, the cores the neighbour took from the benchmark.
    double processorSeconds() const;

private:
    std::vector<pid_t> m_children;
};

/// The calling thread, and every thread and process it starts, limited to
/// the first `count` processors of its affinity mask while the object lives
/// (all of them when there are fewer): a program that sizes its team by the
/// processors it may use, and a peer told the same count, then share the
/// same cores with the busy processes started after it.
class ProcessorLimit
{
public:
    explicit ProcessorLimit(int count);
    ~ProcessorLimit();
    ProcessorLimit(const ProcessorLimit&) = delete;
    ProcessorLimit& operator=(const ProcessorLimit&) = delete;

    /// Processors the thread may now use.
    int processors() const { return m_processors; }

private:
    cpu_set_t m_saved;
    bool m_restore = false;
    int m_processors = 0;
};

/// Processor seconds (user and system) used so far by this process, or, with
/// children = true, by its children that have been waited for.
double processorSeconds(bool children = false);

/// The thread count a peer program is given where a benchmark runs it once
/// (and the program measured beside it uses): the largest of
/// benchmarkThreadCounts().
int peerThreadCount();

/// Sets the counters "cpu_ms" (processor milliseconds per iteration, the
/// process's own or its waited-for children's, as measured by the caller) and
/// "threads".
void reportProcessorTime(benchmark::State& state, double processorSeconds, int threads);

/// The thread counts of the runs: {1, 4, 8}, or the comma-separated list of
/// FELN_BENCH_THREADS (as "1,3,6" on a machine with fewer free cores).
std::vector<int64_t> benchmarkThreadCounts();

/// Registers the runs {benchmarkThreadCounts()} x {0, 1, 2 busy processes} as
/// the arguments (threads, busy) of a benchmark, wall time and process CPU
/// time, in milliseconds.
void threadsAndLoad(benchmark::internal::Benchmark* benchmark);

/// The same with another list of thread counts.
void threadsAndLoad(benchmark::internal::Benchmark* benchmark, const std::vector<int64_t>& threads);

/// Sets the label "<threads> threads, <busy> busy" and the counters threads
/// and busy of a run registered with threadsAndLoad.
void labelThreadsAndLoad(benchmark::State& state);

} // namespace feln_bench
