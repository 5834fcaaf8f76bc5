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

/// Keeps the memory of freed large blocks in the process for the blocks asked
/// for next, instead of handing it back to the kernel at every free: blocks up
/// to 32 MiB (a tracked cluster's vertex buffer is 32 MB at most) come from
/// the heap, which is never trimmed. A tracking run that follows another then
/// reuses pages already mapped instead of faulting in gigabytes again; the
/// process keeps the peak of its heap until it ends.
void keepFreedLargeBlocksForReuse();

/// Starts the program again (same executable, same arguments) with the tunable
/// set when tunablesWithHugePages asks for it. Returns only when no restart
/// was made: the tunable is not needed, FELN_HUGE_PAGES is set (the restarted
/// process, or a user who wants none: FELN_HUGE_PAGES=0), the process runs
/// under valgrind, or the restart failed (the environment is then as before).
/// The process that goes on also keeps freed large blocks for reuse
/// (keepFreedLargeBlocksForReuse).
void restartWithHugePagesForLargeAllocations(char** argv);

} // namespace feln
