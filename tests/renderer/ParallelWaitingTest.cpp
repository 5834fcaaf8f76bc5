/*
 * Checks the choice of OpenMP wait policy twice: by calling the rule directly with a table of
 * values, and by running a probe program whose printed text is searched. The probe runs go through
 * one helper that clears inherited settings, starts the program in a shell and returns its output
 * and errors as one string. Another helper takes the CPU ratio out of that string, and failed
 * checks print the whole of it.
 */
#include "utilities/ProcessSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct WaitPolicyCase
{
    const char* waitPolicy;
    const char* spinCount;
    bool setsPassive;
};

// The case as its test's name shows it: the bytes of the struct (what
// GoogleTest prints by default) hold pointers, and the name changed from one
// run to the next.
void PrintTo(const WaitPolicyCase& c, std::ostream* out)
{
    // A null pointer must be replaced before streaming, since writing a null char pointer to a
    // stream is undefined. The case {nullptr, "10000"} prints as "policy unset spin 10000".
    const auto shown = [](const char* value) { return value == nullptr ? "unset" : *value == 0 ? "empty" : value; };
    *out << "policy " << shown(c.waitPolicy) << " spin " << shown(c.spinCount);
}

class WaitPolicyTable : public ::testing::TestWithParam<WaitPolicyCase>
{
};

TEST_P(WaitPolicyTable, SetsPassiveWaitingOnlyWhenTheUserChoseNothing)
{
    const WaitPolicyCase& c = GetParam();
    const std::optional<std::string> result = feln::waitPolicyToSet(c.waitPolicy, c.spinCount);
    EXPECT_EQ(result.has_value(), c.setsPassive);
    // EXPECT_EQ does not end the test, so an empty result still gets here and must not be
    // dereferenced.
    if (c.setsPassive && result)
    {
        EXPECT_EQ(*result, "passive");
    }
}

INSTANTIATE_TEST_SUITE_P(Environment, WaitPolicyTable,
                         ::testing::Values(WaitPolicyCase{nullptr, nullptr, true},
                                           WaitPolicyCase{"", "", true},
                                           WaitPolicyCase{"active", nullptr, false},
                                           WaitPolicyCase{"PASSIVE", nullptr, false},
                                           WaitPolicyCase{nullptr, "10000", false},
                                           WaitPolicyCase{nullptr, "infinite", false}));

std::string runWaitingProbe(const std::string& environment)
{
    // Inherited values are removed first, so the caller's shell cannot decide the outcome. The
    // environment text stays unquoted and may therefore be empty; the argument with a space shows
    // whether arguments survive the restart whole.
    const std::string command = "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT -u FELN_HUGE_PAGES -u GLIBC_TUNABLES " +
                                environment + " '" + FELN_PARALLEL_WAITING_PROBE + "' first 'second arg' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "popen failed";
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe) != nullptr)
        output += buffer.data();
    const int status = pclose(pipe);
    if (status != 0)
        output += "exit status " + std::to_string(status);
    return output;
}

double idleCpuPerWall(const std::string& output)
{
    const std::string key = "idle_cpu_per_wall=";
    const size_t at = output.find(key);
    // A missing key gives -1, which the callers' check for at least 0 turns into a failure.
    return at == std::string::npos ? -1.0 : std::atof(output.c_str() + at + key.size());
}

TEST(ParallelWaiting, TheProgramRestartsWithPassiveWaitingAndItsIdleThreadsBurnNoCpu)
{
    const std::string output = runWaitingProbe("");
    EXPECT_NE(output.find("policy=passive\n"), std::string::npos) << output;
    EXPECT_NE(output.find("arg=first\narg=second arg\n"), std::string::npos) << output;
    // Spinning threads keep one core busy between the regions (about 1.0);
    // sleeping ones wake for a few microseconds per region.
    const double ratio = idleCpuPerWall(output);
    EXPECT_GE(ratio, 0.0) << output;
    EXPECT_LT(ratio, 0.25) << output;
}

TEST(ParallelWaiting, AWaitPolicyOrSpinCountTheUserSetWins)
{
    for (const char* environment : {"OMP_WAIT_POLICY=active", "GOMP_SPINCOUNT=300000"})
    {
        SCOPED_TRACE(environment);
        const std::string output = runWaitingProbe(environment);
        // The search is pinned to position 0, so this is a prefix test: "GOMP_SPINCOUNT" holds
        // "OMP" at position 1 and does not match.
        const std::string expected = std::string(environment).rfind("OMP", 0) == 0
                                         ? "policy=active\nspincount=<unset>\n"
                                         : "policy=<unset>\nspincount=300000\n";
        EXPECT_NE(output.find(expected), std::string::npos) << output;
        EXPECT_GE(idleCpuPerWall(output), 0.0) << output;
    }
}

} // namespace
