/*
 * Gathers settings that are read when a process starts, puts them in the environment and executes
 * the same program again with the same arguments. The new process runs through the same checks,
 * finds the variables set and gathers nothing, which ends the cycle. When no restart is wanted or
 * it fails, control returns to the caller.
 */
#include "utilities/ProcessSettings.h"

#include "utilities/LargeAllocationPages.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <utility>
#include <vector>

namespace feln {

namespace {
const char* const kHugePagesGuard = "FELN_HUGE_PAGES";

// Copies the value, because a later setenv may invalidate the pointer getenv returned.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}
} // namespace

std::optional<std::string> waitPolicyToSet(const char* waitPolicy, const char* spinCount)
{
    // A non-empty value in either variable is kept as the user's choice; an empty one counts as
    // unset.
    if ((waitPolicy != nullptr && *waitPolicy != '\0') || (spinCount != nullptr && *spinCount != '\0'))
        return std::nullopt;
    return std::string("passive");
}

void restartWithProcessSettings(char** argv, bool hugePages)
{
    // Allocator options do not survive execv, so this comes before every return and runs in the
    // restarted process too.
    if (hugePages)
        keepFreedLargeBlocksForReuse();
    if (argv == nullptr || argv[0] == nullptr)
        return;
    // A restart would leave valgrind's tool behind.
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr)
        return;

    // name, value to set
    std::vector<std::pair<const char*, std::string>> settings;
    if (const auto policy = waitPolicyToSet(std::getenv("OMP_WAIT_POLICY"), std::getenv("GOMP_SPINCOUNT")))
        settings.emplace_back("OMP_WAIT_POLICY", *policy);
    if (hugePages && std::getenv(kHugePagesGuard) == nullptr)
    {
        std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
        const std::string mode((std::istreambuf_iterator<char>(modeFile)), std::istreambuf_iterator<char>());
        if (const auto tunables = tunablesWithHugePages(std::getenv("GLIBC_TUNABLES"), mode))
        {
            settings.emplace_back("GLIBC_TUNABLES", *tunables);
            settings.emplace_back(kHugePagesGuard, "1");
        }
    }
    if (settings.empty())
        return;

    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    bool set = true;
    for (const auto& [name, value] : settings)
    {
        // Saved before the change, so the loop at the end also covers a variable whose setenv
        // failed.
        saved.emplace_back(name, environment(name));
        if (setenv(name, value.c_str(), 1) != 0)
        {
            set = false;
            break;
        }
    }
    if (set)
        execv("/proc/self/exe", argv);

    // Still here: the restart failed. Go on as we were.
    for (const auto& [name, value] : saved)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
}

} // namespace feln
