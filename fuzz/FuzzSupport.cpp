#include "FuzzSupport.h"

#include <gdcmTrace.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

// A target may name further leaks of third-party code on its own path.
extern "C" const char* feln_fuzz_target_leak_suppressions() __attribute__((weak));

// Leaks of the libraries below us that the fuzz runs must not stop at:
// fontconfig keeps what it allocates while it reads its configuration (the
// first font of the editor's target) out of the leak checker's reach.
extern "C" const char* __lsan_default_suppressions()
{
    // No allocation here: the leak checker may ask before the heap is set up.
    static char all[512];
    if (all[0] == '\0')
        std::snprintf(all, sizeof all, "leak:libfontconfig.so\n%s",
                      feln_fuzz_target_leak_suppressions ? feln_fuzz_target_leak_suppressions() : "");
    return all;
}

namespace feln_fuzz
{

std::vector<std::string> splitParts(const uint8_t* data, std::size_t size, std::size_t maxParts)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string separator(kPartSeparator);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() + 1 < maxParts)
    {
        const std::size_t found = input.find(separator, start);
        if (found == std::string::npos)
            break;
        parts.push_back(input.substr(start, found - start));
        start = found + separator.size();
    }
    parts.push_back(input.substr(start));
    return parts;
}

std::string joinParts(const std::vector<std::string>& parts)
{
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i)
        joined += (i ? std::string(kPartSeparator) : std::string()) + parts[i];
    return joined;
}

namespace
{
std::filesystem::path g_scratch;

void removeScratch()
{
    std::error_code error;
    if (!g_scratch.empty())
        std::filesystem::remove_all(g_scratch, error);
}

/// Where the scratch folders go: TMPDIR when it is set, otherwise memory
/// (/dev/shm) when it can be written. The savers flush every file to the disk
/// before they replace the old one, which on a disk costs milliseconds per
/// input (the ROI target ran at 143 inputs a second from /tmp, 2 600 from
/// /dev/shm).
std::filesystem::path scratchRoot()
{
    const char* chosen = std::getenv("TMPDIR");
    if ((chosen == nullptr || *chosen == '\0') && ::access("/dev/shm", W_OK | X_OK) == 0 &&
        std::filesystem::is_directory("/dev/shm"))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}
} // namespace

const std::filesystem::path& scratchFolder()
{
    if (g_scratch.empty())
    {
        g_scratch = scratchRoot() / ("feln_fuzz_" + std::to_string(::getpid()));
        std::filesystem::remove_all(g_scratch);
        std::filesystem::create_directories(g_scratch);
        std::atexit(removeScratch);
    }
    return g_scratch;
}

std::filesystem::path freshScratch(const std::string& name)
{
    const std::filesystem::path folder = scratchFolder() / name;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder);
    return folder;
}

const std::filesystem::path& inputFolder()
{
    static const std::filesystem::path folder = freshScratch("input");
    return folder;
}

void writeInputFiles(const std::vector<std::pair<std::string, std::string>>& files)
{
    const std::filesystem::path& folder = inputFolder();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string name = entry.path().filename().string();
        bool kept = false;
        for (const auto& file : files)
            kept = kept || file.first == name;
        if (!kept)
            std::filesystem::remove_all(entry.path(), error);
    }
    for (const auto& [name, bytes] : files)
        writeBytes(folder / name, bytes);
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string writeVolumeInput(const uint8_t* data, std::size_t size, const std::string& stem)
{
    const auto parts = splitParts(data, size, 2);
    if (parts.size() == 1)
        writeInputFiles({{stem + ".nii", parts[0]}});
    else
        writeInputFiles({{stem + ".hdr", parts[0]}, {stem + ".img", parts[1]}});
    return (inputFolder() / (stem + (parts.size() == 1 ? ".nii" : ".hdr"))).string();
}

std::string volumeSeed(bool pair, const std::function<void(const std::string& path)>& write)
{
    const std::filesystem::path folder = scratchFolder() / "seeds";
    std::filesystem::create_directories(folder);
    if (!pair)
    {
        const std::filesystem::path path = folder / "seed.nii";
        write(path.string());
        return readBytes(path);
    }
    const std::filesystem::path header = folder / "seed.hdr";
    write(header.string());
    return joinParts({readBytes(header), readBytes(folder / "seed.img")});
}

namespace
{
/// A stream buffer that takes every character and keeps none. It has no put
/// area and no other state, so the readers' worker threads may write through
/// it at the same time.
class DiscardingBuffer : public std::streambuf
{
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

std::streambuf* discardingBuffer()
{
    static DiscardingBuffer buffer;
    return &buffer;
}
} // namespace

void silenceReaders()
{
    std::cout.rdbuf(discardingBuffer());
    std::cerr.rdbuf(discardingBuffer());
    std::clog.rdbuf(discardingBuffer());
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
}

void writeSeedsIfAsked(const std::function<std::vector<std::string>()>& seeds)
{
    const char* folder = std::getenv("FELN_FUZZ_WRITE_SEEDS");
    if (!folder || !*folder)
        return;
    std::filesystem::create_directories(folder);
    int index = 0;
    for (const std::string& seed : seeds())
    {
        char name[32];
        std::snprintf(name, sizeof name, "seed-%03d", index++);
        writeBytes(std::filesystem::path(folder) / name, seed);
    }
    removeScratch();
    std::exit(0);
}

void initializeTarget(const std::function<std::vector<std::string>()>& seeds)
{
    writeSeedsIfAsked(seeds);
    silenceReaders();
}

} // namespace feln_fuzz
