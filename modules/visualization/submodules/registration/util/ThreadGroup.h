#pragma once

#include <memory>
#include <utility>
#include <vector>

class Thread;

/// The threads of one metric evaluation or one gradient computation. Each
/// thread starts as soon as it is added; joinAll() waits for all of them in
/// the order they were added. The group owns the Thread objects and deletes
/// them, last added first, when it goes out of scope; it does not join there,
/// so every user calls joinAll() before reading results.
class ThreadGroup
{
public:
    ThreadGroup() = default;
    ~ThreadGroup();

    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    /// Takes ownership and starts the thread.
    void addThread(Thread* thread);
    void joinAll();
    std::size_t size() const { return m_Threads.size(); }

private:
    std::vector<std::unique_ptr<Thread>> m_Threads;
};

/// One unit of work: routine(argument), as a Thread would run it.
struct ThreadTask
{
    void* (*routine)(void*);
    void* argument;
};

/// The processors this process may run on (its CPU affinity mask), at least 1.
int usableProcessors();

/// Runs every task once on min(workers, tasks) threads, the calling thread
/// among them, and returns when all have run. Each thread takes the next task
/// nobody has taken yet, so a thread that another process slows down takes
/// fewer. A task's result must not depend on the thread that runs it, and a
/// routine must not throw (the metrics' entry points keep their exceptions).
void runOnWorkers(const std::vector<ThreadTask>& tasks, int workers);

/// Contiguous ranges of floating slices, first and last inclusive, one per
/// worker thread: min(depth, maxThreads) ranges that cover 0 .. depth - 1
/// exactly once, the first (depth mod maxThreads) ranges one slice longer
/// (every range one slice when depth < maxThreads). Empty for depth <= 0 or
/// maxThreads <= 0.
std::vector<std::pair<int, int>> splitSlices(int depth, int maxThreads);
