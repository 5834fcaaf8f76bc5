#pragma once

#include <sched.h>

namespace feln_test
{
/// The processor set of the first processor in `all`, alone.
inline cpu_set_t firstProcessorOf(const cpu_set_t& all)
{
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    return one;
}
} // namespace feln_test
