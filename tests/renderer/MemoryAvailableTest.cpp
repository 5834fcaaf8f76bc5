// The figure of the memory still available, and the refusal that names both
// sizes when a block does not fit.

#include "utilities/MemoryAvailable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace
{
/// A machine with `bytes` available for as long as it lives.
struct FakeMachine
{
    explicit FakeMachine(std::optional<std::uint64_t> bytes)
    {
        feln::memory::setAvailableBytesSource([bytes] { return bytes; });
    }
    ~FakeMachine() { feln::memory::setAvailableBytesSource({}); }
};
} // namespace

TEST(MemoryAvailable, MemAvailableIsReadFromMeminfoInKilobytes)
{
    const char meminfo[] = "MemTotal:       24579324 kB\n"
                           "MemFree:        21874512 kB\n"
                           "MemAvailable:   22767508 kB\n"
                           "Buffers:          123456 kB\n";
    EXPECT_EQ(feln::memory::memAvailableOf(meminfo), std::optional<std::uint64_t>(22767508ull * 1024));
    // Kernels before 3.14 have no such line; a line in another unit is not read.
    EXPECT_EQ(feln::memory::memAvailableOf("MemTotal: 100 kB\nMemFree: 50 kB\n"), std::nullopt);
    EXPECT_EQ(feln::memory::memAvailableOf("MemAvailable: 12 MB\n"), std::nullopt);
}

TEST(MemoryAvailable, ABlockThatDoesNotFitIsRefusedWithBothSizes)
{
    FakeMachine machine(std::uint64_t(14'100'000'000));
    EXPECT_EQ(feln::memory::availableBytes(), std::optional<std::uint64_t>(14'100'000'000));
    EXPECT_EQ(feln::memory::shortage(19'717'000'000, "the orientation distribution functions"),
              "Not enough memory for the orientation distribution functions: 19,717 MB are needed, 14,100 MB are "
              "available.");
    // What fits, to the byte, is not refused.
    EXPECT_EQ(feln::memory::shortage(14'100'000'000, "a block"), "");
    // The need is rounded up and what is there down: never "1 MB of 1 MB".
    FakeMachine small(std::uint64_t(1'400'000));
    EXPECT_EQ(feln::memory::shortage(1'500'000, "a block"),
              "Not enough memory for a block: 2 MB are needed, 1 MB are available.");
}

TEST(MemoryAvailable, NothingIsRefusedWhenNothingIsKnown)
{
    FakeMachine unknown(std::nullopt);
    EXPECT_EQ(feln::memory::shortage(std::uint64_t(1) << 62, "a block"), "");
}

TEST(MemoryAvailable, TheSystemFigureIsTheMachinesWhenNoFakeIsSet)
{
    // Bounded by the machine's memory, and non-zero on a machine running this test.
    const auto available = feln::memory::availableBytes();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
    EXPECT_LT(*available, std::uint64_t(1) << 50);
}
