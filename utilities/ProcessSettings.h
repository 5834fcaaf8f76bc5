#pragma once

#include <optional>
#include <string>

namespace feln {

// Settings a process reads from its environment only when it starts, set by
// the program itself with one restart at the top of main.
//
// Passive waiting: libgomp's threads spin at every barrier and at the end of
// every parallel region before they sleep (OMP_WAIT_POLICY unset). When other
// processes share the cores, the spinning threads take the cores from the
// threads that work, and a pass on 8 threads ran slower than on 1. With
// OMP_WAIT_POLICY=passive an idle thread sleeps at once. libgomp reads the
// variable when it is loaded, before main, hence the restart.

/// "passive" when the user chose neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT
/// (given their values, null when unset); empty otherwise: the user's value wins.
std::optional<std::string> waitPolicyToSet(const char* waitPolicy, const char* spinCount);

/// Starts the program again (same executable, same arguments) with passive
/// OpenMP waiting (waitPolicyToSet) and, when hugePages is true, the huge-pages
/// tunable of restartWithHugePagesForLargeAllocations (LargeAllocationPages.h:
/// not when FELN_HUGE_PAGES is set or the kernel needs no request). Returns
/// only when no restart was made: nothing is to be set (the restarted process
/// sees its values), the process runs under valgrind, or the restart failed
/// (the environment is then as before). The process that goes on keeps freed
/// large blocks for reuse when hugePages is true.
void restartWithProcessSettings(char** argv, bool hugePages = true);

} // namespace feln
