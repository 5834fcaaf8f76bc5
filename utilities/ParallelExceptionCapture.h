#pragma once

#include <atomic>
#include <exception>
#include <mutex>

/// Keeps exceptions inside an OpenMP parallel region, where one that escapes
/// ends the program in std::terminate (an allocation failure in one thread
/// among eight, for instance). Each thread runs its work through run(); the
/// first exception is kept, later iterations may skip their work once
/// failed() is true, and rethrow() after the region hands the exception to
/// the caller's usual handling (the fit's out-of-memory rule, say).
///
///     ParallelExceptionCapture capture;
///     #pragma omp parallel for
///     for (int i = 0; i < n; ++i)
///         capture.run([&] { work(i); });
///     capture.rethrow();
class ParallelExceptionCapture
{
public:
    template <class Work>
    void run(Work&& work) noexcept
    {
        if (failed())
            return;
        try
        {
            work();
        }
        catch (...)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_exception)
                m_exception = std::current_exception();
            m_failed.store(true, std::memory_order_relaxed);
        }
    }

    /// True once any work has thrown.
    bool failed() const { return m_failed.load(std::memory_order_relaxed); }

    /// Throws the first exception caught, if any. Call it after the region.
    void rethrow()
    {
        if (m_exception)
        {
            std::exception_ptr exception = m_exception;
            m_exception = nullptr;
            std::rethrow_exception(exception);
        }
    }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_failed{false};
    std::exception_ptr m_exception;
};
