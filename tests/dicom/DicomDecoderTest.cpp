// The decoder program that decodes compressed Pixel Data in a process of its
// own: what it hands back, and how each way it can end becomes a reason.

#include "DicomFixture.h"
#include "tests/registration/AffinityTestSupport.h"

#include "acquisitions/dicom/felnDicomDecoder.h"

#include <gtest/gtest.h>

#include <gdcmTransferSyntax.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <set>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

feln_test::DicomSlice codecSlice()
{
    feln_test::DicomSlice slice;
    // Large enough that every codec's output is smaller than the raw pixels.
    slice.columns = 16, slice.rows = 16;
    slice.ramp(-1024, 3);
    return slice;
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A shell script standing in for the decoder program.
std::string script(const std::filesystem::path& path, const std::string& body, bool executable = true)
{
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), executable ? 0700 : 0600);
    return path.string();
}

template <class T> void append(std::string& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

/// The program's answer to one file: how its child ended, and what the child
/// wrote (the decoded length, then the bytes).
std::string answer(int32_t end, int32_t value, const std::string& written = std::string())
{
    std::string bytes;
    append(bytes, end);
    append(bytes, value);
    append(bytes, static_cast<uint64_t>(written.size()));
    return bytes + written;
}

std::string cut(const std::string& bytes)
{
    return bytes.substr(0, bytes.size() - 1);
}

std::string sent(uint64_t length, const std::string& bytes)
{
    std::string written;
    append(written, length);
    return written + bytes;
}

TEST(DicomDecoder, ThePixelsComeBackAsStoredInEachCompressedSyntax)
{
    const auto folder = feln_test::freshFolder("decoder_syntaxes");
    const feln_test::DicomSlice slice = codecSlice();
    std::vector<char> expected;
    for (const int64_t value : slice.values)
    {
        const auto word = static_cast<uint16_t>(value);
        expected.push_back(static_cast<char>(word & 0xFF));
        expected.push_back(static_cast<char>(word >> 8));
    }
    const std::string program = felnDicomDecoder::programPath();
    const std::pair<gdcm::TransferSyntax::TSType, const char*> syntaxes[] = {
        {gdcm::TransferSyntax::RLELossless, "rle.dcm"},
        {gdcm::TransferSyntax::JPEGLosslessProcess14_1, "jpeg.dcm"},
        {gdcm::TransferSyntax::JPEGLSLossless, "jpegls.dcm"},
        {gdcm::TransferSyntax::JPEG2000Lossless, "jpeg2000.dcm"},
    };
    // One program serves them all.
    for (const auto& [syntax, name] : syntaxes)
    {
        const auto file = folder / name;
        ASSERT_TRUE(feln_test::writeDicom(file, slice, syntax)) << name;
        std::vector<char> decoded = {'x'};
        EXPECT_EQ(felnDicomDecoder::decode(program, file.string(), &decoded), "") << name;
        EXPECT_EQ(decoded, expected) << name;
        EXPECT_EQ(felnDicomDecoder::decode(program, file.string(), nullptr), "") << name << ", decoded only";
    }
    EXPECT_EQ(felnDicomDecoder::decode(program, (folder / "missing.dcm").string(), nullptr),
              "GDCM cannot read its image");
    std::filesystem::remove_all(folder);
}

// A sound file decodes however busy the machine is: the decoder's time is its
// own processor time, not the clock's. Here the program and its child share
// one processor with many busy threads of this process, which stretch a
// decoding of a few tenths of a second of processor time to several seconds
// on the clock, more than the processor time the file is allowed.
TEST(DicomDecoder, ASoundFileDecodesOnAProcessorBusyWithOtherWork)
{
    const auto folder = feln_test::freshFolder("decoder_busy");
    feln_test::DicomSlice slice;
    slice.columns = 512, slice.rows = 512;
    // Noise, which the codec cannot shrink to nothing.
    uint32_t state = 12345;
    for (int i = 0; i < 512 * 512; ++i)
    {
        state = state * 1664525u + 1013904223u;
        slice.values.push_back(int64_t(state >> 20) - 2048);
    }
    const auto file = folder / "jpeg2000.dcm";
    ASSERT_TRUE(feln_test::writeDicom(file, slice, gdcm::TransferSyntax::JPEG2000Lossless));
    const std::string program = felnDicomDecoder::programPath();

    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    const cpu_set_t one = feln_test::firstProcessorOf(all);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // The program starts again on the next file, on that processor alone.
    felnDicomDecoder::decode((folder / "none").string(), file.string(), nullptr);
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 16; ++i)
        busy.emplace_back([&stop] {
            volatile unsigned long spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    std::vector<char> decoded;
    const auto started = std::chrono::steady_clock::now();
    const std::string problem = felnDicomDecoder::decode(program, file.string(), &decoded);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stop = true;
    for (std::thread& thread : busy)
        thread.join();
    ::sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(problem, "") << "after " << seconds << " s on the clock";
    EXPECT_EQ(decoded.size(), std::size_t(512) * 512 * 2);
    felnDicomDecoder::decode((folder / "none").string(), file.string(), nullptr);
    std::filesystem::remove_all(folder);
}

TEST(DicomDecoder, TheProgramIsFoundWhereTheBuildPutIt)
{
    const std::filesystem::path program = felnDicomDecoder::programPath();
    EXPECT_EQ(program.filename().string(), std::string(felnDicomDecoder::kProgramName));
    EXPECT_EQ(::access(program.c_str(), X_OK), 0) << program;
}

// Each ending of the child that decodes a file, and of the program itself,
// played by a script that writes its answer on the socket it has as standard
// input, whatever the file, twice, and ends: the second file takes the second
// answer, or the first of a new start. A script whose answer is cut (the
// program ends within the file) answers once.
TEST(DicomDecoder, EachEndingBecomesAReason)
{
    using namespace felnDicomDecoder;
    const auto folder = feln_test::freshFolder("decoder_endings");
    struct Case
    {
        std::string answer;
        bool decodeHere;
        std::string reason;
        std::vector<char> decoded;
    };
    const std::string crash = "GDCM's decoder crashes on its compressed Pixel Data ";
    const Case cases[] = {
        {answer(kExited, kNotRead), true, "GDCM cannot read its image", {}},
        {answer(kExited, kNotDecoded), true, "GDCM's decoder cannot decode its compressed Pixel Data", {}},
        {answer(kExited, kNotDecoded), false, "GDCM's decoder cannot decode its compressed Pixel Data", {}},
        {answer(kExited, kException), true, "GDCM's decoder fails on its compressed Pixel Data with an exception", {}},
        {answer(kSignalled, 11), true, crash + "(signal 11)", {}},
        {answer(kSignalled, 6), false, crash + "(signal 6)", {}},
        {answer(kTimedOut, 5), true,
         "GDCM's decoder does not finish decoding its compressed Pixel Data (stopped after 5 s)", {}},
        // A sanitizer's report.
        {answer(kExited, 1), true, crash + "(exit status 1)", {}},
        {answer(kExited, kDecoded), true, "its decoded Pixel Data did not come back from the decoder", {}},
        {answer(kExited, kDecoded), false, "", {}},
        {answer(kExited, kDecoded, sent(2, "ab")), true, "", {'a', 'b'}},
        {answer(kExited, kDecoded, sent(16, "ab")), true,
         "its decoded Pixel Data did not come back whole from the decoder", {}},
        {answer(kSignalled, 9, sent(2, "ab")), true, crash + "(signal 9)", {}},
        {answer(kExited, kNotSent, sent(8589934591u, "")), true,
         "its Pixel Data decode to 8589934591 bytes, more than 4 GiB", {}},
        {answer(kNotRun, ENOMEM), true,
         std::string("its compressed Pixel Data could not be checked: ") + std::strerror(ENOMEM), {}},
        // The program's own endings.
        {"", true, "the decoder program {} ended (exit status 0)", {}},
        {answer(kExited, kDecoded).substr(0, 6), false, "the decoder program {} ended (exit status 0)", {}},
        {cut(answer(kExited, kDecoded, sent(2, "ab"))), true, "the decoder program {} ended (exit status 0)", {}},
    };
    const std::string file = (folder / "image.dcm").string();
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string name = "case" + std::to_string(index++);
        const auto response = folder / (name + ".answer");
        std::ofstream(response, std::ios::binary) << c.answer;
        std::string reason = c.reason;
        const auto at = reason.find("{}");
        const bool programEnds = at != std::string::npos;
        const std::string give = "cat '" + response.string() + "' >&0\n";
        // A program that answers takes the first byte of its first request
        // before it ends: one that ended before the request was sent would
        // be a program ending, not its answer (under load the script could
        // finish before the request went out).
        const std::string program =
            script(folder / name, programEnds ? give : give + give + "head -c 1 > /dev/null\n");
        if (programEnds)
            reason.replace(at, 2, program);
        for (const char* round : {"first", "again"})
        {
            if (programEnds && std::string(round) == "again")
                break;
            std::vector<char> decoded = {'x'};
            const std::string got = decode(program, file, c.decodeHere ? &decoded : nullptr);
            if (reason.empty())
                EXPECT_EQ(got, "") << name << ", " << round;
            else
                EXPECT_NE(got.find(reason), std::string::npos) << name << ", " << round << ": " << got;
            EXPECT_EQ(decoded, c.decodeHere ? c.decoded : std::vector<char>{'x'}) << name << ", " << round;
        }
    }
    std::filesystem::remove_all(folder);
}

// The program's signals are at their defaults even where this process
// ignores one; it gets no descriptor of this process's but standard error.
TEST(DicomDecoder, TheProgramStartsWithDefaultSignalsAndNoOtherDescriptors)
{
    const auto folder = feln_test::freshFolder("decoder_start");
    const std::string file = (folder / "image.dcm").string();
    const auto previous = std::signal(SIGTERM, SIG_IGN);
    const std::string terminated = script(folder / "terminated", "kill -TERM $$\nexit 0");
    EXPECT_EQ(felnDicomDecoder::decode(terminated, file, nullptr),
              "its compressed Pixel Data cannot be decoded: the decoder program " + terminated + " ended (signal 15)");
    std::signal(SIGTERM, previous);

    // A descriptor of this process's, not close-on-exec.
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 0);
    ASSERT_EQ(::dup2(open, 37), 37);
    ::close(open);
    const auto seen = folder / "descriptors";
    const std::string listing = script(folder / "listing", "ls /proc/$$/fd > '" + seen.string() + "'");
    felnDicomDecoder::decode(listing, file, nullptr);
    ::close(37);
    std::istringstream names(readText(seen));
    std::set<std::string> descriptors;
    for (std::string name; names >> name;)
        descriptors.insert(name);
    EXPECT_EQ(descriptors.count("37"), 0u) << readText(seen);
    for (const char* standard : {"0", "1", "2"})
        EXPECT_EQ(descriptors.count(standard), 1u) << standard;
    std::filesystem::remove_all(folder);
}

// One program serves every file; a file whose decoder crashes ends only the
// program's child, and the next file decodes.
TEST(DicomDecoder, AFileThatCrashesTheDecoderLeavesTheProgramServing)
{
    const auto folder = feln_test::freshFolder("decoder_serving");
    const auto sound = folder / "sound.dcm";
    ASSERT_TRUE(feln_test::writeDicom(sound, codecSlice(), gdcm::TransferSyntax::RLELossless));
    const std::string program = felnDicomDecoder::programPath();
    const std::filesystem::path kept = std::filesystem::path(FELN_FUZZ_REGRESSIONS) / "feln_fuzz_dicom_file";
    std::vector<char> first;
    ASSERT_EQ(felnDicomDecoder::decode(program, sound.string(), &first), "");
    for (const char* name : {"rle-division-by-zero.dcm", "jpeg-precision-17.dcm", "jpeg-precision-7.dcm"})
    {
        std::vector<char> decoded;
        EXPECT_NE(felnDicomDecoder::decode(program, (kept / name).string(), &decoded)
                      .find("GDCM's decoder crashes on its compressed Pixel Data (signal"),
                  std::string::npos)
            << name;
        EXPECT_EQ(felnDicomDecoder::decode(program, sound.string(), &decoded), "") << "after " << name;
        EXPECT_EQ(decoded, first) << "after " << name;
    }
    std::filesystem::remove_all(folder);
}

// A missing program, or one that cannot be run, is a reason, not a failure of
// the process.
TEST(DicomDecoder, AProgramThatCannotBeStartedIsAReason)
{
    const auto folder = feln_test::freshFolder("decoder_missing");
    const std::string file = (folder / "image.dcm").string();
    std::vector<char> decoded;
    const std::string missing = (folder / felnDicomDecoder::kProgramName).string();
    EXPECT_EQ(felnDicomDecoder::decode(missing, file, &decoded),
              "its compressed Pixel Data cannot be decoded: the decoder program " + missing +
                  " cannot be started (" + std::strerror(ENOENT) + ")");
    const std::string locked = script(folder / "locked", "exit 0", false);
    EXPECT_EQ(felnDicomDecoder::decode(locked, file, nullptr),
              "its compressed Pixel Data cannot be decoded: the decoder program " + locked +
                  " cannot be started (" + std::strerror(EACCES) + ")");
    const std::string usage = script(folder / "usage", "exit 64");
    EXPECT_EQ(felnDicomDecoder::decode(usage, file, nullptr),
              "its compressed Pixel Data cannot be decoded: the decoder program " + usage +
                  " does not take the arguments given");
    EXPECT_EQ(felnDicomDecoder::decode("", file, &decoded),
              "its compressed Pixel Data cannot be decoded: the decoder program feln_dicom_decoder was not found");
    EXPECT_TRUE(decoded.empty());
    std::filesystem::remove_all(folder);
}

} // namespace
