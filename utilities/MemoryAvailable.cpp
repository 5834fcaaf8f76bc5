/*
 * Estimates how much memory can still be taken and words a refusal when a request is larger. The
 * system figure is the smaller of what the machine and the process's control group have left, or
 * whichever of the two can be read. An installed source replaces that figure entirely, and
 * shortage sees it too because it asks through availableBytes. An unknown figure travels as an
 * empty optional and never causes a refusal.
 */
#include "utilities/MemoryAvailable.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

namespace feln::memory
{
namespace
{
std::mutex& sourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to shared state, so callers hold sourceMutex while they read or replace it.
std::function<std::optional<std::uint64_t>()>& source()
{
    static std::function<std::optional<std::uint64_t>()> installed;
    return installed;
}

std::optional<std::string> readText(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<std::uint64_t> readNumber(const std::string& path)
{
    const auto text = readText(path);
    if (!text)
        return std::nullopt;
    std::istringstream in(*text);
    std::uint64_t value = 0;
    if (!(in >> value))
        return std::nullopt; // "max": no limit
    return value;
}

/// What the memory limit of the process's control group leaves, when it has
/// one (cgroup v2 memory.max, or v1 memory.limit_in_bytes).
std::optional<std::uint64_t> groupRoom()
{
    const auto groups = readText("/proc/self/cgroup");
    if (!groups)
        return std::nullopt;
    std::istringstream lines(*groups);
    for (std::string line; std::getline(lines, line);)
    {
        // "0::/path" (v2) or "4:memory:/path" (v1).
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        // "4:cpu,memory:/a" gives the controllers "cpu,memory" and the group "/a"; "0::/a" gives
        // no controllers, which marks v2. The commas put around the list below make "memory" match
        // as a whole name only.
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        std::optional<std::uint64_t> limit, used;
        if (controllers.empty())
        {
            limit = readNumber("/sys/fs/cgroup" + group + "/memory.max");
            used = readNumber("/sys/fs/cgroup" + group + "/memory.current");
        }
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
        {
            limit = readNumber("/sys/fs/cgroup/memory" + group + "/memory.limit_in_bytes");
            used = readNumber("/sys/fs/cgroup/memory" + group + "/memory.usage_in_bytes");
        }
        // v1 writes a huge number for "no limit".
        if (limit && used && *limit < (std::uint64_t(1) << 60))
            return *limit > *used ? *limit - *used : 0;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> systemAvailableBytes()
{
    std::optional<std::uint64_t> available;
    if (const auto meminfo = readText("/proc/meminfo"))
        available = memAvailableOf(*meminfo);
    if (const auto room = groupRoom())
        available = available ? std::min(*available, *room) : *room;
    return available;
}

std::string megabytes(std::uint64_t megabytes)
{
    // Thousands grouped: "18,800".
    std::string digits = std::to_string(megabytes);
    // Working from the right keeps the positions still to come unshifted: 1234567 becomes 1234,567
    // at i = 7 and 1,234,567 at i = 4.
    for (std::size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, ",");
    return digits;
}
} // namespace

std::optional<std::uint64_t> memAvailableOf(const std::string& meminfo)
{
    std::istringstream lines(meminfo);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("MemAvailable:", 0) != 0)
            continue;
        // 13 is the length of "MemAvailable:". A rest of "  2000 kB" gives 2000 * 1024 = 2048000
        // bytes; another unit gives nothing, not a wrongly scaled figure.
        std::istringstream fields(line.substr(13));
        std::uint64_t kilobytes = 0;
        std::string unit;
        if (fields >> kilobytes >> unit && unit == "kB")
            return kilobytes * 1024;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> availableBytes()
{
    // The source is copied under the lock and called after its release, so a slow source blocks
    // nobody and one that calls setAvailableBytesSource does not deadlock.
    std::function<std::optional<std::uint64_t>()> installed;
    {
        std::lock_guard<std::mutex> lock(sourceMutex());
        installed = source();
    }
    return installed ? installed() : systemAvailableBytes();
}

void setAvailableBytesSource(std::function<std::optional<std::uint64_t>()> replacement)
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    source() = std::move(replacement);
}

std::string shortage(std::uint64_t neededBytes, const std::string& what)
{
    const auto available = availableBytes();
    // An exact fit passes. One byte more, 2000001 needed against 2000000 available, is reported as
    // 3 MB against 2 MB.
    if (!available || neededBytes <= *available)
        return std::string();
    // Whole MB, the need rounded up and what is there down, so that the
    // figures never show the need fitting.
    return "Not enough memory for " + what + ": " + megabytes((neededBytes + 999999) / 1000000) +
           " MB are needed, " + megabytes(*available / 1000000) + " MB are available.";
}
} // namespace feln::memory
