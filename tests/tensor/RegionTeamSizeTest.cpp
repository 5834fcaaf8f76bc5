#include "modules/visualization/submodules/dti/models/tensor_fitter/RegionTeamSize.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <sched.h>
#include <time.h>

#include <vector>

namespace
{

constexpr double kRegion = 1e-3; // long enough to measure
constexpr double kLate = 0.5 * kRegion; // a thread off the cores for half the region
constexpr double kOnTime = 0.05 * kRegion;

/// Team sizes after each region of a run, starting from `threads`.
std::vector<int> teamSizes(int threads, const std::vector<double>& offCore, double region = kRegion)
{
    RegionTeamSize team(threads);
    std::vector<int> sizes;
    for (const double off : offCore)
    {
        team.record(region, off);
        sizes.push_back(team.threads());
    }
    return sizes;
}

std::vector<double> repeated(double off, int count)
{
    return std::vector<double>(size_t(count), off);
}

std::vector<double> operator+(std::vector<double> a, const std::vector<double>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(RegionTeamSize, StartsWithEveryThreadAndKeepsThemWhileNoThreadIsLate)
{
    RegionTeamSize team(8);
    EXPECT_EQ(team.threads(), 8);
    EXPECT_EQ(teamSizes(8, repeated(kOnTime, 100)), std::vector<int>(100, 8));
    EXPECT_EQ(RegionTeamSize(0).threads(), 1);
}

TEST(RegionTeamSize, LosesOneThreadPerLateRegionDownToOne)
{
    EXPECT_EQ(teamSizes(8, repeated(kLate, 9)), (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 1, 1}));
    // Just above and just below the share of the region that counts as late.
    const double share = RegionTeamSize::kOffCoreShare * kRegion;
    EXPECT_EQ(teamSizes(4, {share * 1.01}), std::vector<int>{3});
    EXPECT_EQ(teamSizes(4, {share * 0.99}), std::vector<int>{4});
}

TEST(RegionTeamSize, RegionsTooShortToMeasureChangeNothing)
{
    const double shortRegion = 0.5 * RegionTeamSize::kMeasurableSeconds;
    EXPECT_EQ(teamSizes(8, repeated(0.9 * shortRegion, 20), shortRegion), std::vector<int>(20, 8));
    // Nor do they count as regions without a late thread.
    RegionTeamSize team(8);
    team.record(kRegion, kLate);
    for (int i = 0; i < 3 * RegionTeamSize::kFirstProbe; ++i)
        team.record(shortRegion, 0.0);
    EXPECT_EQ(team.threads(), 7);
}

TEST(RegionTeamSize, TriesOneThreadMoreAfterARunOfRegionsOnTime)
{
    const int wait = RegionTeamSize::kFirstProbe;
    // Late once: 7 threads; after `wait` regions on time, 8 again, and never more.
    std::vector<int> expected(size_t(1 + wait + 20), 7);
    for (size_t i = size_t(wait); i < expected.size(); ++i)
        expected[i] = 8;
    EXPECT_EQ(teamSizes(8, repeated(kLate, 1) + repeated(kOnTime, wait + 20)), expected);
}

TEST(RegionTeamSize, AProbeThatFailsWaitsTwiceAsLongAndOneThatHoldsStartsOver)
{
    const int wait = RegionTeamSize::kFirstProbe;
    RegionTeamSize team(8);
    team.record(kRegion, kLate); // 7
    auto onTimeRegionsUntilProbe = [&team] {
        int regions = 0;
        const int before = team.threads();
        while (team.threads() == before && regions < 1000)
        {
            team.record(kRegion, kOnTime);
            ++regions;
        }
        return regions;
    };
    EXPECT_EQ(onTimeRegionsUntilProbe(), wait); // probe at 8 threads
    team.record(kRegion, kLate);                // fails: back to 7
    EXPECT_EQ(team.threads(), 7);
    EXPECT_EQ(onTimeRegionsUntilProbe(), 2 * wait);
    team.record(kRegion, kLate);
    EXPECT_EQ(onTimeRegionsUntilProbe(), 4 * wait);
    team.record(kRegion, kLate);
    EXPECT_EQ(onTimeRegionsUntilProbe(), RegionTeamSize::kLastProbe);
    team.record(kRegion, kLate);
    EXPECT_EQ(onTimeRegionsUntilProbe(), RegionTeamSize::kLastProbe); // no longer than that
    // This probe holds: the next loss of a thread is probed again after the first wait.
    team.record(kRegion, kOnTime);
    EXPECT_EQ(team.threads(), 8);
    team.record(kRegion, kLate);
    EXPECT_EQ(team.threads(), 7);
    EXPECT_EQ(onTimeRegionsUntilProbe(), wait);
}

namespace
{
void spinCpuSeconds(double seconds)
{
    timespec start{}, now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    while (double(now.tv_sec - start.tv_sec) + 1e-9 * double(now.tv_nsec - start.tv_nsec) < seconds);
}
} // namespace

// Four threads on one CPU, each with 3 ms of work: the region lasts about
// 12 ms and the last thread spends most of it off the core, measured by the
// threads' own reports.
TEST(RegionTeamSize, MeasuresThreadsThatShareOneCore)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int cpu = sched_getcpu();
    ASSERT_GE(cpu, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);

    RegionTeamSize team(4);
    // A fresh team of threads, started from this thread on one CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(4);
    team.beginRegion();
#pragma omp parallel num_threads(team.threads())
    {
        // Each thread of the team onto the one CPU too (a pooled thread keeps
        // the affinity it was started with).
        sched_setaffinity(0, sizeof one, &one);
        team.threadStarted(omp_get_thread_num());
        spinCpuSeconds(3e-3);
        team.threadFinished(omp_get_thread_num());
    }
    team.endRegion();
#pragma omp parallel num_threads(4)
    sched_setaffinity(0, sizeof before, &before);
    omp_set_num_threads(saved);
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(team.threads(), 3);
}
