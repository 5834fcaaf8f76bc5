/*
 * Runs a list of tasks on several threads that draw from one shared counter, and provides the
 * slice ranges and processor count for sizing such work. The calling thread works too, and the
 * helpers are joined before the shared queue goes out of scope.
 */
#include "modules/visualization/submodules/registration/util/ThreadGroup.h"

#include "modules/visualization/submodules/registration/util/Thread.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

// Destroying a Thread does not join it, so joinAll has to come first.
ThreadGroup::~ThreadGroup()
{
    while (!m_Threads.empty())
        m_Threads.pop_back();
}

// Takes ownership before starting. If no thread can be created, the routine runs to its end inside
// this call.
void ThreadGroup::addThread(Thread* thread)
{
    m_Threads.push_back(std::unique_ptr<Thread>(thread));
    thread->run();
}

void ThreadGroup::joinAll()
{
    for (const std::unique_ptr<Thread>& thread : m_Threads)
        thread->join();
}

// Both ends of a range are inclusive, and the first ranges take the remainder: 10 slices on 4
// threads give 0-2, 3-5, 6-7 and 8-9. With fewer slices than threads, each slice gets its own
// range.
std::vector<std::pair<int, int>> splitSlices(int depth, int maxThreads)
{
    std::vector<std::pair<int, int>> ranges;
    if (depth <= 0 || maxThreads <= 0)
        return ranges;
    const int count = depth < maxThreads ? depth : maxThreads;
    const int quotient = depth / maxThreads;
    const int remainder = depth < maxThreads ? depth : depth % maxThreads;
    ranges.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        if (i < remainder)
            ranges.emplace_back(i * (quotient + 1), i * (quotient + 1) + quotient);
        else
            ranges.emplace_back(remainder + i * quotient, remainder + i * quotient + quotient - 1);
    }
    return ranges;
}

// The affinity mask comes first because it counts the processors this thread may run on, which can
// be fewer than the machine has.
int usableProcessors()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
    {
        const int count = CPU_COUNT(&mask);
        if (count > 0)
            return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

namespace
{
struct TaskQueue
{
    const std::vector<ThreadTask>* tasks;
    std::atomic<std::size_t> next{0};

    void drain()
    {
        // fetch_add hands out each index once, so no task runs twice. Relaxed order is enough
        // because the counter passes no other data between threads.
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < tasks->size();
             i = next.fetch_add(1, std::memory_order_relaxed))
            (*tasks)[i].routine((*tasks)[i].argument);
    }
    static void* entryPoint(void* queue)
    {
        static_cast<TaskQueue*>(queue)->drain();
        return nullptr;
    }
};
} // namespace

void runOnWorkers(const std::vector<ThreadTask>& tasks, int workers)
{
    TaskQueue queue;
    queue.tasks = &tasks;
    const std::size_t threads = std::min<std::size_t>(tasks.size(), workers < 1 ? 1 : static_cast<std::size_t>(workers));
    ThreadGroup group;
    try
    {
        // Starts at 1 because the caller is the first worker.
        for (std::size_t i = 1; i < threads; ++i)
            group.addThread(new Thread(&TaskQueue::entryPoint, &queue));
    }
    catch (...)
    {
        // Fewer helpers: the tasks still all run, on the threads there are.
    }
    queue.drain();
    // queue lives on this stack frame, so no helper may outlast this call.
    group.joinAll();
}
