#pragma once

#include <memory>
#include <vector>

/// The number of threads for each of a run of short parallel regions whose
/// threads take fixed blocks of the work (the tensor field's one region per
/// slice). Such a region lasts as long as its slowest thread. When another
/// process is busy on one of the cores, the thread that shares that core runs
/// at about half speed and the whole team waits for it: on 8 cores beside one
/// busy process, 8 threads took longer than 4. Passive waiting frees the
/// finished threads' cores but cannot hurry the late thread; one thread fewer
/// leaves the busy process a core of its own.
///
/// Each thread reports when it starts and ends its block; a thread's time off
/// the cores is the region's time until its end minus the CPU time it used.
/// After a region of at least kMeasurableSeconds in which a thread was off
/// the cores for more than kOffCoreShare of the region longer than the
/// team's median thread, the team has one thread fewer. A machine busy on
/// every core keeps all the team's threads off the cores alike: fewer
/// threads would then only take a smaller share of the cores, and the team
/// stays as it is. After kFirstProbe regions in a row without such a loss, it
/// has one more, up to the most allowed; a probe that fails at once waits
/// twice as long before the next one (up to kLastProbe regions), a probe that
/// holds brings the wait back to kFirstProbe. Regions too short to measure
/// change nothing.
///
/// The team size only decides how many blocks a region is cut into: every
/// work item is computed the same way on any team.
class RegionTeamSize
{
public:
    static constexpr double kMeasurableSeconds = 2e-4;
    static constexpr double kOffCoreShare = 0.25;
    static constexpr int kFirstProbe = 8;
    static constexpr int kLastProbe = 64;

    /// Starts with maxThreads threads (at least 1).
    explicit RegionTeamSize(int maxThreads);
    ~RegionTeamSize();
    RegionTeamSize(const RegionTeamSize&) = delete;
    RegionTeamSize& operator=(const RegionTeamSize&) = delete;

    /// Threads for the next region.
    int threads() const { return m_threads; }
    int maxThreads() const { return m_maxThreads; }

    /// Before the region, on the calling thread.
    void beginRegion();
    /// Inside the region, by thread `thread` (0 .. threads() - 1) before and
    /// after its share of the work.
    void threadStarted(int thread);
    void threadFinished(int thread);
    /// After the region, on the calling thread: decides the next team size
    /// from the threads that reported in this region.
    void endRegion();

    /// The decision of endRegion from a region's measures: its length (until
    /// its last thread ended), the longest time a thread was off the cores
    /// and the team's median of those times (the lower one of an even
    /// team), all in seconds.
    void record(double regionSeconds, double longestOffCoreSeconds, double medianOffCoreSeconds);

private:
    struct Slot;

    int m_maxThreads;
    int m_threads;
    int m_cleanRegions = 0;
    int m_probeWait = kFirstProbe;
    bool m_probing = false;
    double m_regionStart = 0.0;
    unsigned m_generation = 0;
    std::unique_ptr<Slot[]> m_slots;
    std::vector<double> m_offCore; // per reporting thread, reused from region to region
};
