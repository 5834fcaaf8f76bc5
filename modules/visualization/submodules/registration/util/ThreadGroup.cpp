#include "modules/visualization/submodules/registration/util/ThreadGroup.h"

#include "modules/visualization/submodules/registration/util/Thread.h"

ThreadGroup::~ThreadGroup()
{
    while (!m_Threads.empty())
        m_Threads.pop_back();
}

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
