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

/// Contiguous ranges of floating slices, first and last inclusive, one per
/// worker thread: min(depth, maxThreads) ranges that cover 0 .. depth - 1
/// exactly once, the first (depth mod maxThreads) ranges one slice longer
/// (every range one slice when depth < maxThreads). Empty for depth <= 0 or
/// maxThreads <= 0.
std::vector<std::pair<int, int>> splitSlices(int depth, int maxThreads);
