#include "modules/visualization/submodules/dti/models/tensor_fitter/RegionTeamSize.h"

#include <gtest/gtest.h>

#include <omp.h>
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
        team.record(region, off, kOnTime);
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
    // Just above and just below the share of the region that counts as late
    // (beyond the median thread's time off the cores).
    const double share = RegionTeamSize::kOffCoreShare * kRegion;
    EXPECT_EQ(teamSizes(4, {kOnTime + share * 1.01}), std::vector<int>{3});
    EXPECT_EQ(teamSizes(4, {kOnTime + share * 0.99}), std::vector<int>{4});
}

// Every thread off the cores alike (a machine loaded on every core): one
// thread fewer would only get a smaller share of the cores.
TEST(RegionTeamSize, KeepsItsThreadsWhenAllOfThemWaitAlike)
{
    RegionTeamSize team(6);
    for (int i = 0; i < 20; ++i)
        team.record(kRegion, 0.8 * kRegion, 0.7 * kRegion);
    EXPECT_EQ(team.threads(), 6);
    team.record(kRegion, 0.8 * kRegion, 0.1 * kRegion); // one of them far later than the rest
    EXPECT_EQ(team.threads(), 5);
}

TEST(RegionTeamSize, RegionsTooShortToMeasureChangeNothing)
{
    const double shortRegion = 0.5 * RegionTeamSize::kMeasurableSeconds;
    EXPECT_EQ(teamSizes(8, repeated(0.9 * shortRegion, 20), shortRegion), std::vector<int>(20, 8));
    // Nor do they count as regions without a late thread.
    RegionTeamSize team(8);
    team.record(kRegion, kLate, kOnTime);
    for (int i = 0; i < 3 * RegionTeamSize::kFirstProbe; ++i)
        team.record(shortRegion, 0.0, 0.0);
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
    team.record(kRegion, kLate, kOnTime); // 7
    auto onTimeRegionsUntilProbe = [&team] {
        int regions = 0;
        const int before = team.threads();
        while (team.threads() == before && regions < 1000)
        {
            team.record(kRegion, kOnTime, kOnTime);
            ++regions;
        }
        return regions;
    };
    EXPECT_EQ(onTimeRegionsUntilProbe(), wait); // probe at 8 threads
    team.record(kRegion, kLate, kOnTime);                // fails: back to 7
    EXPECT_EQ(team.threads(), 7);
    EXPECT_EQ(onTimeRegionsUntilProbe(), 2 * wait);
    team.record(kRegion, kLate, kOnTime);
    EXPECT_EQ(onTimeRegionsUntilProbe(), 4 * wait);
    team.record(kRegion, kLate, kOnTime);
    EXPECT_EQ(onTimeRegionsUntilProbe(), RegionTeamSize::kLastProbe);
    team.record(kRegion, kLate, kOnTime);
    EXPECT_EQ(onTimeRegionsUntilProbe(), RegionTeamSize::kLastProbe); // no longer than that
    // This probe holds: the next loss of a thread is probed again after the first wait.
    team.record(kRegion, kOnTime, kOnTime);
    EXPECT_EQ(team.threads(), 8);
    team.record(kRegion, kLate, kOnTime);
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

// Four threads, one of which is off the cores for 60 ms of the region (it
// sleeps) while the others work 1 ms each: measured by the threads' own
// reports, the late one makes the team one thread smaller. (The margin holds
// on a loaded machine: the others would have to wait for most of the 60 ms.)
TEST(RegionTeamSize, MeasuresAThreadKeptOffTheCores)
{
    RegionTeamSize team(4);
    int started = 0;
    team.beginRegion();
#pragma omp parallel num_threads(team.threads())
    {
        const int thread = omp_get_thread_num();
#pragma omp single nowait
        started = omp_get_num_threads();
        team.threadStarted(thread);
        if (thread == omp_get_num_threads() - 1)
        {
            const timespec pause{0, 60000000};
            nanosleep(&pause, nullptr);
            spinCpuSeconds(1e-3);
        }
        else
            spinCpuSeconds(1e-3);
        team.threadFinished(thread);
    }
    team.endRegion();
    ASSERT_EQ(started, 4);
    EXPECT_EQ(team.threads(), 3);
}
