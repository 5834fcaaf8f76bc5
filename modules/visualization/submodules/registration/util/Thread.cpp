#include "modules/visualization/submodules/registration/util/Thread.h"

#include <cstddef>

Thread::Thread(void* (*routine)(void*), void* argument) : m_Routine(routine), m_Argument(argument) {}

namespace
{
// The workers need little stack. With the default 8 MiB a metric evaluation's
// dozen threads overflow the C library's cache of thread stacks, so every
// evaluation would map and unmap ~100 MiB (and flush TLBs on every core).
constexpr std::size_t kWorkerStackBytes = 1u << 20;
} // namespace

int Thread::run()
{
    if (m_Started || m_RanInline)
        return 0;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    const int result = pthread_create(&m_Handle, &attributes, m_Routine, m_Argument);
    pthread_attr_destroy(&attributes);
    if (result == 0)
    {
        m_Started = true;
    }
    else
    {
        m_RanInline = true;
        m_Routine(m_Argument);
    }
    return result;
}

int Thread::join()
{
    if (!m_Started)
        return 0;
    m_Started = false;
    return pthread_join(m_Handle, nullptr);
}
