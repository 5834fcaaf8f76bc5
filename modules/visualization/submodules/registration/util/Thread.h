#pragma once

#include <pthread.h>

/// One POSIX thread of the registration engine: a start routine and its
/// argument. Constructing does not start anything; run() starts the thread
/// once and join() waits for it. The destructor neither joins nor frees the
/// argument (the routine owns its argument).
class Thread
{
public:
    Thread(void* (*routine)(void*), void* argument);

    /// pthread_create with a 1 MiB stack. When the system refuses a new
    /// thread the routine runs here, on the calling thread, so that its work
    /// is still done; `ranInline()` then tells so. Returns pthread_create's result.
    int run();
    /// Waits for the thread started by run(); does nothing when the routine
    /// ran inline or the thread was never started. Returns pthread_join's result (0 otherwise).
    int join();

    bool ranInline() const { return m_RanInline; }

private:
    pthread_t m_Handle{};
    void* (*m_Routine)(void*);
    void* m_Argument;
    bool m_Started = false;
    bool m_RanInline = false;
};
