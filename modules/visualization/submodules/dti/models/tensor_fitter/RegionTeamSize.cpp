/*
 * Measures how long each thread of a parallel region was kept off its core and adjusts the next
 * region's team size. Calls run in the order beginRegion, threadStarted and threadFinished on each
 * worker, then endRegion, which reduces the slots to three numbers for record().
 */
#include "modules/visualization/submodules/dti/models/tensor_fitter/RegionTeamSize.h"

#include <algorithm>
#include <time.h>

namespace
{
double secondsOf(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
} // namespace

// One cache line per thread: the threads write their own slots at the same
// moments, at the start and the end of every region.
struct alignas(64) RegionTeamSize::Slot
{
    unsigned generation = 0;
    double cpuStart = 0.0;
    double cpuSeconds = 0.0;
    double end = 0.0;
};

RegionTeamSize::RegionTeamSize(int maxThreads)
    : m_maxThreads(std::max(1, maxThreads)), m_threads(m_maxThreads), m_slots(new Slot[size_t(m_maxThreads)])
{
    m_offCore.reserve(size_t(m_maxThreads));
}

RegionTeamSize::~RegionTeamSize() = default;

void RegionTeamSize::beginRegion()
{
    // A new generation makes all older slots stale without clearing them; a thread that does not
    // report is skipped in endRegion.
    ++m_generation;
    m_regionStart = secondsOf(CLOCK_MONOTONIC);
}

void RegionTeamSize::threadStarted(int thread)
{
    if (thread < 0 || thread >= m_maxThreads)
        return;
    Slot& slot = m_slots[size_t(thread)];
    // This clock counts the calling thread's own CPU time, so the same thread must make both calls
    // for a slot.
    slot.cpuStart = secondsOf(CLOCK_THREAD_CPUTIME_ID);
}

void RegionTeamSize::threadFinished(int thread)
{
    if (thread < 0 || thread >= m_maxThreads)
        return;
    Slot& slot = m_slots[size_t(thread)];
    slot.cpuSeconds = secondsOf(CLOCK_THREAD_CPUTIME_ID) - slot.cpuStart;
    slot.end = secondsOf(CLOCK_MONOTONIC);
    slot.generation = m_generation;
}

void RegionTeamSize::endRegion()
{
    double last = m_regionStart;
    m_offCore.clear();
    for (int t = 0; t < m_maxThreads; ++t)
    {
        const Slot& slot = m_slots[size_t(t)];
        if (slot.generation != m_generation)
            continue;
        last = std::max(last, slot.end);
        m_offCore.push_back((slot.end - m_regionStart) - slot.cpuSeconds);
    }
    if (m_offCore.empty())
        return;
    std::sort(m_offCore.begin(), m_offCore.end());
    // The index picks the lower median: 3 for 8 threads, 0 for one, where longest and median
    // coincide.
    record(last - m_regionStart, m_offCore.back(), m_offCore[(m_offCore.size() - 1) / 2]);
}

void RegionTeamSize::record(double regionSeconds, double longestOffCoreSeconds, double medianOffCoreSeconds)
{
    // The negated test also turns away NaN. A pending probe stays pending until a region is long
    // enough to judge it.
    if (!(regionSeconds >= kMeasurableSeconds))
        return;
    const bool probe = m_probing;
    m_probing = false;
    // In a 10 ms region the limit is 2.5 ms: 4 ms against a median of 1 ms costs a thread.
    if (longestOffCoreSeconds - medianOffCoreSeconds > kOffCoreShare * regionSeconds)
    {
        m_cleanRegions = 0;
        if (probe)
            m_probeWait = std::min(2 * m_probeWait, kLastProbe);
        if (m_threads > 1)
            --m_threads;
        return;
    }
    if (probe)
        m_probeWait = kFirstProbe;
    if (m_threads < m_maxThreads && ++m_cleanRegions >= m_probeWait)
    {
        ++m_threads;
        m_cleanRegions = 0;
        m_probing = true;
    }
}
