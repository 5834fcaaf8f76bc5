#pragma once

#include <optional>
#include <string>

namespace feln {

// Software OpenGL (Mesa's llvmpipe) keeps buffers and textures in plain process
// memory and zeroes every new buffer. A whole-brain tracking run asks for
// gigabytes of vertex buffers, and with 4 KiB pages each first touch of a page
// is a fault: on a virtual machine the faults took most of the run. When the
// kernel gives transparent huge pages only on request ("madvise"), glibc's
// malloc makes that request for its large blocks once the tunable
// glibc.malloc.hugetlb=1 is set. Tunables are read when a process starts, so
// the program sets it and starts itself again, once, at the top of main.

/// The GLIBC_TUNABLES value with glibc.malloc.hugetlb=1 added, given the
/// current value (null when unset) and the contents of
/// /sys/kernel/mm/transparent_hugepage/enabled. Empty when nothing is to be
/// done: huge pages are always or never given, or the user already chose a
/// glibc.malloc.hugetlb value.
std::optional<std::string> tunablesWithHugePages(const char* currentTunables, const std::string& transparentHugePages);

/// Starts the program again (same executable, same arguments) with the tunable
/// set when tunablesWithHugePages asks for it. Returns only when no restart
/// was made: the tunable is not needed, FELN_HUGE_PAGES is set (the restarted
/// process, or a user who wants none: FELN_HUGE_PAGES=0), the process runs
/// under valgrind, or the restart failed (the environment is then as before).
void restartWithHugePagesForLargeAllocations(char** argv);

} // namespace feln
