/*
 * Checks how registration work is divided over threads: the split of slices into inclusive ranges,
 * joining a group of threads, and running a task list on a bounded number of workers. The thread
 * tests pass a record through a void pointer to a plain function, which writes into containers
 * owned by the test. Those containers are read only after the join or the worker call has
 * returned. The last test narrows the processor affinity mask and puts it back.
 */
#include "modules/visualization/submodules/registration/util/Thread.h"
#include "modules/visualization/submodules/registration/util/ThreadGroup.h"

#include "AffinityTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

using Ranges = std::vector<std::pair<int, int>>;

TEST(SliceSplit, WorkedValues)
{
    // 30 slices on 12 threads is 2 each with 6 left over, so the first six ranges take 3 slices (0
    // to 17) and the other six take 2 (18 to 29).
    EXPECT_EQ(splitSlices(30, 12), (Ranges{{0, 2}, {3, 5}, {6, 8}, {9, 11}, {12, 14}, {15, 17}, {18, 19}, {20, 21},
                                           {22, 23}, {24, 25}, {26, 27}, {28, 29}}));
    // With more threads than slices the list is shorter than the thread count; no empty range is
    // returned.
    EXPECT_EQ(splitSlices(5, 12), (Ranges{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
    EXPECT_EQ(splitSlices(1, 12), (Ranges{{0, 0}}));
    EXPECT_EQ(splitSlices(7, 1), (Ranges{{0, 6}}));
    EXPECT_TRUE(splitSlices(0, 12).empty());
    EXPECT_TRUE(splitSlices(10, 0).empty());
}

TEST(SliceSplit, RangesCoverEverySliceOnceWithTheLongerOnesFirst)
{
    for (int depth = 1; depth <= 70; ++depth)
        for (int threads = 1; threads <= 16; ++threads)
        {
            const Ranges ranges = splitSlices(depth, threads);
            ASSERT_EQ(static_cast<int>(ranges.size()), std::min(depth, threads));
            int next = 0;
            // One more than the longest possible range, so the first range passes the ordering
            // check.
            int previousLength = depth + 1;
            for (const auto& [first, last] : ranges)
            {
                EXPECT_EQ(first, next);
                const int length = last - first + 1;
                EXPECT_GE(length, 1);
                EXPECT_LE(length, previousLength) << "longer ranges come first";
                // The first range is the longest, so comparing with it bounds the spread over the
                // whole split to one slice.
                EXPECT_LE(ranges.front().second - ranges.front().first + 1 - length, 1);
                previousLength = length;
                next = last + 1;
            }
            EXPECT_EQ(next, depth) << depth << " slices on " << threads << " threads";
        }
}

namespace
{
struct Slot
{
    int index;
    std::vector<int>* seen;
    std::atomic<int>* runs;
};

// Frees its Slot, which must therefore come from new and be used for one run only. Threads write
// different elements of the vector and need no lock; the shared counter is atomic.
void* record(void* argument)
{
    auto* slot = static_cast<Slot*>(argument);
    (*slot->seen)[static_cast<std::size_t>(slot->index)] = slot->index + 100;
    slot->runs->fetch_add(1);
    delete slot;
    return nullptr;
}
} // namespace

TEST(ThreadGroup, EveryThreadRunsOnceAndIsJoinedBeforeTheResultsAreRead)
{
    std::vector<int> seen(24, -1);
    std::atomic<int> runs{0};
    {
        ThreadGroup group;
        for (int i = 0; i < 24; ++i)
            group.addThread(new Thread(&record, new Slot{i, &seen, &runs}));
        EXPECT_EQ(group.size(), 24u);
        group.joinAll();
        EXPECT_EQ(runs.load(), 24);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(seen[static_cast<std::size_t>(i)], i + 100);
    }
    // A thread object is started once: running it again does nothing.
    std::vector<int> single(1, -1);
    // The count goes from 24 to 25. A second execution would reach 26 and use a Slot already
    // deleted.
    Thread thread(&record, new Slot{0, &single, &runs});
    thread.run();
    thread.join();
    thread.join();
    EXPECT_EQ(runs.load(), 25);
    EXPECT_EQ(single[0], 100);
}

namespace
{
struct Tally
{
    std::mutex lock;
    std::vector<int> runs;
    std::set<pthread_t> threads;
};

struct Job
{
    Tally* tally;
    int index;
};

// Leaves the Job alone, as the test's vector owns it. The lock covers the set as well as the
// counters, because concurrent inserts would corrupt it.
void* count(void* argument)
{
    auto* job = static_cast<Job*>(argument);
    const std::lock_guard<std::mutex> hold(job->tally->lock);
    ++job->tally->runs[static_cast<std::size_t>(job->index)];
    job->tally->threads.insert(pthread_self());
    return nullptr;
}
} // namespace

TEST(Workers, EveryTaskRunsOnceOnNoMoreThreadsThanGivenTheCallerAmongThem)
{
    for (const int workers : {0, 1, 3, 40})
    {
        Tally tally;
        tally.runs.assign(12, 0);
        std::vector<Job> jobs;
        for (int i = 0; i < 12; ++i)
            jobs.push_back({&tally, i});
        // Job addresses are taken only once the vector is full, since growing it could move the
        // elements.
        std::vector<ThreadTask> tasks;
        for (Job& job : jobs)
            tasks.push_back({&count, &job});
        runOnWorkers(tasks, workers);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(tally.runs[static_cast<std::size_t>(i)], 1) << "task " << i << ", " << workers << " workers";
        // The bound is 1, 1, 3 and 12 threads for 0, 1, 3 and 40 workers. It is an upper limit
        // because one thread may take several tasks.
        EXPECT_LE(static_cast<int>(tally.threads.size()), std::max(1, std::min(workers, 12)));
        if (workers <= 1)
        {
            EXPECT_EQ(tally.threads.size(), 1u);
            EXPECT_TRUE(tally.threads.count(pthread_self())) << "one worker is the calling thread";
        }
    }
    runOnWorkers({}, 4); // no task, nothing to run
}

TEST(Workers, UsableProcessorsFollowTheAffinityMask)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usableProcessors(), CPU_COUNT(&all));
    const cpu_set_t one = feln_test::firstProcessorOf(all);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int restricted = usableProcessors();
    // The full mask returns before the result is checked, so later tests on this thread are not
    // confined to one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(restricted, 1);
}
