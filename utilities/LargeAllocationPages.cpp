#include "utilities/LargeAllocationPages.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <unistd.h>

namespace feln {

namespace {
const char* const kHugeTlbTunable = "glibc.malloc.hugetlb";
const char* const kGuard = "FELN_HUGE_PAGES";
} // namespace

std::optional<std::string> tunablesWithHugePages(const char* currentTunables, const std::string& transparentHugePages)
{
    // The kernel marks the active mode in brackets: "always [madvise] never".
    if (transparentHugePages.find("[madvise]") == std::string::npos)
        return std::nullopt;
    const std::string current = currentTunables ? currentTunables : "";
    if (current.find(kHugeTlbTunable) != std::string::npos)
        return std::nullopt;
    const std::string added = std::string(kHugeTlbTunable) + "=1";
    return current.empty() ? added : current + ":" + added;
}

void keepFreedLargeBlocksForReuse()
{
    // The largest threshold glibc accepts (half its 64 MiB heap size); setting
    // it also stops glibc from moving it with every free.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, -1); // never trimmed
}

void restartWithHugePagesForLargeAllocations(char** argv)
{
    keepFreedLargeBlocksForReuse();
    if (argv == nullptr || argv[0] == nullptr || std::getenv(kGuard) != nullptr)
        return;
    // A restart would leave valgrind's tool behind.
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr)
        return;

    std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string mode((std::istreambuf_iterator<char>(modeFile)), std::istreambuf_iterator<char>());
    const char* before = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> tunables = tunablesWithHugePages(before, mode);
    if (!tunables)
        return;

    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0 || setenv(kGuard, "1", 1) != 0)
        return;
    execv("/proc/self/exe", argv);

    // Still here: the restart failed. Go on as we were.
    if (saved)
        setenv("GLIBC_TUNABLES", saved->c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
    unsetenv(kGuard);
}

} // namespace feln
