/*
 * Checks how a program gets glibc's huge pages for large allocations, and that freed large blocks
 * stay in its heap. The decision whether to restart is tested as a plain function over a table of
 * tunables and kernel modes. The restart itself replaces the running program, so it is tested on a
 * separate probe program whose printed lines are searched. What the probe should print depends on
 * the kernel mode of the machine, which the test reads first. The heap test runs inside the test
 * process.
 */
#include "utilities/LargeAllocationPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// One row of the table: the value of GLIBC_TUNABLES (null when unset), the text of the kernel's
// mode file with the active mode in brackets, and the tunables to restart with.
struct TunablesCase
{
    const char* current;
    const char* mode;
    const char* expected; // null: no restart
};

// The case as its test's name shows it (by default GoogleTest prints the
// struct's bytes, pointers that change from one run to the next): the
// tunables set before and the mode the kernel's file marks.
void PrintTo(const TunablesCase& c, std::ostream* out)
{
    std::string mode = c.mode;
    const std::size_t open = mode.find('['), close = mode.find(']');
    // For "always [madvise] never" the brackets are at 7 and 15, so 7 characters from 8 give
    // "madvise". Text without brackets, such as the empty row, must not reach substr with npos.
    mode = open != std::string::npos && close != std::string::npos ? mode.substr(open + 1, close - open - 1) : "none";
    *out << "tunables " << (c.current == nullptr ? "unset" : *c.current == 0 ? "empty" : c.current) << " mode " << mode;
}

class TunablesTable : public ::testing::TestWithParam<TunablesCase>
{
};

TEST_P(TunablesTable, AddsTheTunableOnlyWhenHugePagesComeOnRequest)
{
    const TunablesCase& c = GetParam();
    const std::optional<std::string> result = feln::tunablesWithHugePages(c.current, c.mode);
    // The streamed *result is evaluated only when the check fails, which is when there is a value
    // to read.
    if (c.expected == nullptr)
        EXPECT_FALSE(result.has_value()) << *result;
    else
    {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.expected);
    }
}

// Only the madvise mode leads to a restart. An unset and an empty variable give the same result,
// other tunables are kept in front of a colon, and a hugetlb entry already there, be it 0 or 2, is
// left to stand.
INSTANTIATE_TEST_SUITE_P(
    Modes, TunablesTable,
    ::testing::Values(TunablesCase{nullptr, "always madvise [never]\n", nullptr},
                      TunablesCase{nullptr, "[always] madvise never\n", nullptr},
                      TunablesCase{nullptr, "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
                      TunablesCase{"", "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
                      TunablesCase{"glibc.malloc.arena_max=2", "always [madvise] never\n",
                                   "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
                      TunablesCase{"glibc.malloc.hugetlb=0", "always [madvise] never\n", nullptr},
                      TunablesCase{"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", "always [madvise] never\n", nullptr},
                      TunablesCase{nullptr, "", nullptr}));

// Runs the probe through the shell and returns its output with stderr mixed in. Both variables are
// removed first, so that the settings of whoever runs the tests cannot change the result. The text
// in `environment` is not quoted and has to be plain NAME=value words. The argument with a space
// shows whether the restart keeps argument boundaries.
std::string runProbe(const std::string& environment)
{
    const std::string command = "env -u GLIBC_TUNABLES -u FELN_HUGE_PAGES " + environment + " '" +
                                FELN_HUGE_PAGES_PROBE + "' first 'second arg' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "popen failed";
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe) != nullptr)
        output += buffer.data();
    const int status = pclose(pipe);
    // A failed run leaves its mark in the output, which the tests print with their failures.
    if (status != 0)
        output += "exit status " + std::to_string(status);
    return output;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Gives an empty string when the file cannot be read; the restart test then expects no restart.
std::string transparentHugePagesMode()
{
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(LargeAllocationPages, TheProgramRestartsOnceWithTheTunableAndKeepsItsArguments)
{
    const std::string output = runProbe("");
    EXPECT_NE(output.find("arg=first\narg=second arg\n"), std::string::npos) << output;
    const bool onRequest = transparentHugePagesMode().find("[madvise]") != std::string::npos;
    if (onRequest)
    {
        EXPECT_NE(output.find("tunables=glibc.malloc.hugetlb=1\n"), std::string::npos) << output;
        // The program is started again in the same process (exec), and only once.
        EXPECT_EQ(count(output, "start "), 2u) << output;
        // The output begins with the first start line, so its length is the position of the
        // newline plus 1. With "start 42" printed twice, the last match is at 9, right behind the
        // first line; a different process id in the second line would leave the last match at 0.
        const std::string firstStart = output.substr(output.find("start "), output.find('\n') + 1);
        EXPECT_EQ(output.rfind(firstStart), output.find('\n') + 1) << output;
    }
    else
        EXPECT_NE(output.find("tunables=<unset>\n"), std::string::npos) << output;
}

TEST(LargeAllocationPages, FreedLargeBlocksStayForTheNextOnes)
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC announces the sanitizer with a macro, Clang through __has_feature. That test has an #if
    // of its own because a preprocessor without __has_feature cannot parse the call.
    GTEST_SKIP() << "AddressSanitizer's allocator does not take glibc's malloc settings";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's allocator does not take glibc's malloc settings";
#endif
#endif
    // Blocks of a cluster's vertex buffer size (30.5 MiB): glibc hands them
    // back to the kernel at free by default, so that the next run faults
    // their pages in again.
    feln::keepFreedLargeBlocksForReuse();
    // glibc decides at malloc whether a block becomes a mapping of its own, so the setting has to
    // be made before the blocks are allocated.
    constexpr size_t kBlock = 2000000 * 16;
    void* blocks[3];
    for (void*& b : blocks)
    {
        b = std::malloc(kBlock);
        ASSERT_NE(b, nullptr);
        std::memset(b, 1, kBlock);
    }
    // hblkhd counts the bytes in separate mappings. Had the three blocks been mapped, freeing them
    // would lower it by 96,000,000.
    const size_t mappedBefore = mallinfo2().hblkhd;
    for (void* b : blocks)
        std::free(b);
    const struct mallinfo2 afterFree = mallinfo2();
    // At least, not exactly, because the heap can hold other free bytes too.
    EXPECT_GE(afterFree.fordblks, 3 * kBlock) << "the freed blocks are kept free in the heap";
    EXPECT_EQ(afterFree.hblkhd, mappedBefore) << "none of them was a mapping of its own";
    auto* again = static_cast<char*>(std::malloc(kBlock));
    ASSERT_NE(again, nullptr);
    again[0] = 2;
    // The freed pointers serve only as numbers here, to find the span the three blocks covered.
    // The new block may straddle two old ones, so it is compared with the whole span and not with
    // each block.
    uintptr_t lowest = UINTPTR_MAX, highest = 0;
    for (void* b : blocks)
    {
        lowest = std::min(lowest, reinterpret_cast<uintptr_t>(b));
        highest = std::max(highest, reinterpret_cast<uintptr_t>(b) + kBlock);
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(again);
    EXPECT_TRUE(at >= lowest && at + kBlock <= highest) << "the next block is taken from the freed ones";
    EXPECT_EQ(again[0], 2);
    std::free(again);
}

// Either variable alone is enough to keep the probe at a single start, even where the kernel mode
// would call for a restart.
TEST(LargeAllocationPages, NoRestartWhenTheUserChoseOtherwise)
{
    for (const char* environment : {"FELN_HUGE_PAGES=0", "GLIBC_TUNABLES=glibc.malloc.hugetlb=0"})
    {
        const std::string output = runProbe(environment);
        EXPECT_EQ(count(output, "start "), 1u) << environment << ": " << output;
        EXPECT_EQ(output.find("glibc.malloc.hugetlb=1"), std::string::npos) << environment << ": " << output;
    }
}

} // namespace
