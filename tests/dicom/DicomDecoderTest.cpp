// The decoder program that decodes compressed Pixel Data in a process of its
// own: what it hands back, and how each way it can end becomes a reason.

#include "DicomFixture.h"

#include "acquisitions/dicom/felnDicomDecoder.h"

#include <gtest/gtest.h>

#include <gdcmTransferSyntax.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

TEST(DicomDecoder, TheProgramIsFoundWhereTheBuildPutIt)
{
    const std::filesystem::path program = felnDicomDecoder::programPath();
    EXPECT_EQ(program.filename().string(), std::string(felnDicomDecoder::kProgramName));
    EXPECT_EQ(::access(program.c_str(), X_OK), 0) << program;
}

// Each ending of the program, played by a script: its exit status, its
// signal, or what it wrote.
TEST(DicomDecoder, EachEndingOfTheProgramBecomesAReason)
{
    const auto folder = feln_test::freshFolder("decoder_endings");
    struct Case
    {
        const char* body;
        bool decodeHere;
        std::string reason;
    };
    const std::string crash = "GDCM's decoder crashes on its compressed Pixel Data ";
    const Case cases[] = {
        {"exit 2", true, "GDCM cannot read its image"},
        {"exit 3", true, "GDCM's decoder cannot decode its compressed Pixel Data"},
        {"exit 3", false, "GDCM's decoder cannot decode its compressed Pixel Data"},
        {"exit 4", true, "GDCM's decoder fails on its compressed Pixel Data with an exception"},
        {"kill -SEGV $$", true, crash + "(signal 11)"},
        {"kill -ABRT $$", false, crash + "(signal 6)"},
        // A sanitizer's report.
        {"exit 1", true, crash + "(exit status 1)"},
        {"exit 0", true, "its decoded Pixel Data did not come back from the decoder"},
        {"exit 0", false, ""},
        {"printf '\\020\\000\\000\\000\\000\\000\\000\\000ab'", true,
         "its decoded Pixel Data did not come back whole from the decoder"},
        {"printf '\\377\\377\\377\\377\\001\\000\\000\\000'", true,
         "its Pixel Data decode to 8589934591 bytes, more than 4 GiB"},
        {"printf '\\002\\000\\000\\000\\000\\000\\000\\000ab'; kill -KILL $$", true, crash + "(signal 9)"},
        {"exit 64", true, "does not take the arguments given"},
    };
    const std::string file = (folder / "image.dcm").string();
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string program = script(folder / ("ending" + std::to_string(index++)), c.body);
        std::vector<char> decoded;
        const std::string reason = felnDicomDecoder::decode(program, file, c.decodeHere ? &decoded : nullptr);
        if (c.reason.empty())
            EXPECT_EQ(reason, "") << c.body;
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.body << ": " << reason;
        EXPECT_TRUE(decoded.empty()) << c.body;
    }
    std::filesystem::remove_all(folder);
}

// The file's name reaches the program as one argument whatever it holds;
// standard input is empty; the program's signals are at their defaults even
// where this process ignores one.
TEST(DicomDecoder, TheProgramGetsTheFileAsOneArgumentAndDefaultSignals)
{
    const auto folder = feln_test::freshFolder("decoder_arguments");
    const std::string file = (folder / "-a b;$(touch x)'\".dcm").string();
    const auto seen = folder / "arguments";
    const std::string program = script(folder / "echo",
                                       "printf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > '" + seen.string() + "'\n"
                                       "cat >> '" + seen.string() + "'\n"
                                       "printf '\\001\\000\\000\\000\\000\\000\\000\\000z'");
    std::vector<char> decoded;
    EXPECT_EQ(felnDicomDecoder::decode(program, file, &decoded), "");
    EXPECT_EQ(decoded, std::vector<char>{'z'});
    EXPECT_EQ(readText(seen), "2|--decode|" + file);
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));
    EXPECT_EQ(felnDicomDecoder::decode(program, file, nullptr), "");
    EXPECT_EQ(readText(seen), "2|--check|" + file);

    const auto previous = std::signal(SIGTERM, SIG_IGN);
    const std::string terminated = script(folder / "terminated", "kill -TERM $$\nexit 0");
    EXPECT_EQ(felnDicomDecoder::decode(terminated, file, nullptr),
              "GDCM's decoder crashes on its compressed Pixel Data (signal 15)");
    std::signal(SIGTERM, previous);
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
    EXPECT_EQ(felnDicomDecoder::decode("", file, &decoded),
              "its compressed Pixel Data cannot be decoded: the decoder program feln_dicom_decoder was not found");
    EXPECT_TRUE(decoded.empty());
    std::filesystem::remove_all(folder);
}

} // namespace
