#include "acquisitions/dicom/felnDicomDecoder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>

extern char** environ;

namespace felnDicomDecoder
{
namespace
{

bool readWhole(int fd, void* data, std::size_t size)
{
    char* at = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

/// Reads what the program sends: the length, then the bytes. Empty when it
/// all came; the program's exit status tells why otherwise.
std::string receiveDecoded(int fd, std::vector<char>& decoded)
{
    decoded.clear();
    uint64_t length = 0;
    if (!readWhole(fd, &length, sizeof length))
        return "its decoded Pixel Data did not come back from the decoder";
    // The voxel readers take at most 4 GiB of 16-bit words.
    if (length > std::numeric_limits<uint32_t>::max())
        return "its Pixel Data decode to " + std::to_string(length) + " bytes, more than 4 GiB";
    decoded.resize(length);
    if (!readWhole(fd, decoded.data(), decoded.size()))
    {
        decoded.clear();
        return "its decoded Pixel Data did not come back whole from the decoder";
    }
    return std::string();
}

std::string notStarted(const std::string& program, int error)
{
    return "its compressed Pixel Data cannot be decoded: the decoder program " + program + " cannot be started (" +
           std::strerror(error) + ")";
}

/// Starts the program with its standard input on /dev/null, its standard
/// output on `output` (or this process's when -1), every other descriptor
/// closed, every signal at its default and none blocked. 0 or an errno value.
int spawn(const std::string& program, const char* mode, const std::string& path, int output, pid_t& child)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int error = posix_spawn_file_actions_init(&actions))
        return error;
    if (int error = posix_spawnattr_init(&attributes))
    {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!error && output >= 0)
        error = posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (!error)
        error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    if (!error)
        error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (!error)
        error = posix_spawnattr_setsigmask(&attributes, &none);
    if (!error)
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (!error)
    {
        const std::string name = program;
        const std::string option = mode;
        const std::string file = path;
        char* const arguments[] = {const_cast<char*>(name.c_str()), const_cast<char*>(option.c_str()),
                                   const_cast<char*>(file.c_str()), nullptr};
        error = posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

} // namespace

std::string programPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string beside = error ? std::string() : (self.parent_path() / kProgramName).string();
    if (!beside.empty() && ::access(beside.c_str(), X_OK) == 0)
        return beside;
#ifdef FELN_DICOM_DECODER_BUILT
    if (::access(FELN_DICOM_DECODER_BUILT, X_OK) == 0)
        return FELN_DICOM_DECODER_BUILT;
#endif
    return beside;
}

namespace
{
std::string run(const std::string& program, const std::string& path, std::vector<char>* decoded)
{
    if (program.empty())
        return std::string("its compressed Pixel Data cannot be decoded: the decoder program ") + kProgramName +
               " was not found";
    // Close-on-exec: a program another thread starts meanwhile does not keep
    // the pipe open.
    int channel[2] = {-1, -1};
    if (decoded && ::pipe2(channel, O_CLOEXEC) != 0)
        return std::string("its compressed Pixel Data could not be checked: ") + std::strerror(errno);
    pid_t child = -1;
    const int started = spawn(program, decoded ? "--decode" : "--check", path, channel[1], child);
    if (decoded)
        ::close(channel[1]);
    if (started != 0)
    {
        if (decoded)
            ::close(channel[0]);
        return notStarted(program, started);
    }
    std::string received;
    if (decoded)
    {
        received = receiveDecoded(channel[0], *decoded);
        ::close(channel[0]);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return std::string("its compressed Pixel Data could not be checked: ") + std::strerror(errno);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kDecoded)
        return received;
    if (!received.empty() && WIFEXITED(status) && WEXITSTATUS(status) == kNotSent)
        return received;
    // A decoder that fails is not met again by the caller: GDCM's JPEG 2000
    // codec leaks what it allocated for a stream whose header it cannot read.
    // Any other ending (a signal, or the exit status 1 with which a sanitizer
    // ends a process) would have ended the caller's process.
    if (WIFEXITED(status))
    {
        switch (WEXITSTATUS(status))
        {
        case kNotRead:
            return "GDCM cannot read its image";
        case kNotDecoded:
            return "GDCM's decoder cannot decode its compressed Pixel Data";
        case kException:
            return "GDCM's decoder fails on its compressed Pixel Data with an exception";
        case kUsage:
            return "its compressed Pixel Data cannot be decoded: the decoder program " + program +
                   " does not take the arguments given";
        default:
            return "GDCM's decoder crashes on its compressed Pixel Data (exit status " +
                   std::to_string(WEXITSTATUS(status)) + ")";
        }
    }
    if (WIFSIGNALED(status))
        return "GDCM's decoder crashes on its compressed Pixel Data (signal " + std::to_string(WTERMSIG(status)) + ")";
    return "its compressed Pixel Data could not be checked: the decoder ended in an unknown way";
}
} // namespace

std::string decode(const std::string& program, const std::string& path, std::vector<char>* decoded)
{
    const std::string problem = run(program, path, decoded);
    if (decoded && !problem.empty())
        decoded->clear();
    return problem;
}

} // namespace felnDicomDecoder
