#pragma once

// How much memory the machine can still give this process, asked before a
// large block is taken. On Linux a large allocation succeeds whatever memory
// there is (overcommit), and the kernel ends the process later, when the pages
// are touched, with every open tab; comparing first lets a work that cannot
// fit be refused with both figures instead.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace feln::memory
{
/// Bytes available now: MemAvailable of /proc/meminfo, or less when the
/// process runs in a control group with a memory limit (what the limit
/// leaves over the group's use). Empty when neither can be read.
std::optional<std::uint64_t> availableBytes();

/// Replaces where availableBytes() takes its figure from (a test's fake
/// machine); an empty function gives back the system's figure.
void setAvailableBytesSource(std::function<std::optional<std::uint64_t>()> source);

/// "" when `neededBytes` fit in what is available (or nothing is known about
/// it); else a sentence for the user naming both sizes in MB, such as "Not
/// enough memory for the orientation distribution functions: 18,800 MB are
/// needed, 14,100 MB are available."
std::string shortage(std::uint64_t neededBytes, const std::string& what);

/// The MemAvailable figure of a /proc/meminfo text, in bytes.
std::optional<std::uint64_t> memAvailableOf(const std::string& meminfo);
} // namespace feln::memory
