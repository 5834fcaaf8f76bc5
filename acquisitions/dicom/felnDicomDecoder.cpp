#include "acquisitions/dicom/felnDicomDecoder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

extern char** environ;

namespace felnDicomDecoder
{
namespace
{

/// The program serving this process.
struct Running
{
    std::string program;
    int socket = -1;
    pid_t process = -1;
};

std::mutex g_mutex;
Running g_running;

bool sendWhole(int fd, const void* data, std::size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0)
    {
        // No SIGPIPE when the program has ended: the send fails instead.
        const ssize_t sent = ::send(fd, at, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receiveWhole(int fd, void* data, std::size_t size)
{
    char* at = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t got = ::recv(fd, at, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool discard(int fd, uint64_t count)
{
    char chunk[65536];
    while (count > 0)
    {
        const std::size_t size = count < sizeof chunk ? static_cast<std::size_t>(count) : sizeof chunk;
        if (!receiveWhole(fd, chunk, size))
            return false;
        count -= size;
    }
    return true;
}

/// Ends the program (it may be waiting on a child that hangs) and collects
/// it; its wait status, or -1.
int stopProgram()
{
    int status = -1;
    if (g_running.socket >= 0)
        ::close(g_running.socket);
    if (g_running.process > 0)
    {
        ::kill(g_running.process, SIGKILL);
        while (::waitpid(g_running.process, &status, 0) < 0 && errno == EINTR)
            ;
    }
    g_running = Running();
    return status;
}

/// Collects a program that has ended by itself; its wait status.
int collectProgram()
{
    if (g_running.socket >= 0)
        ::close(g_running.socket);
    int status = -1;
    if (g_running.process > 0)
        while (::waitpid(g_running.process, &status, 0) < 0 && errno == EINTR)
            ;
    g_running = Running();
    return status;
}

/// Starts the program with the socket as its standard input, standard output
/// on /dev/null, every other descriptor but standard error closed, every
/// signal at its default and none blocked. 0 or an errno value.
int startProgram(const std::string& program)
{
    int pair[2] = {-1, -1};
    // Close-on-exec: a program another thread starts meanwhile does not keep
    // the socket open.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return errno;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = posix_spawn_file_actions_init(&actions);
    if (error)
    {
        ::close(pair[0]), ::close(pair[1]);
        return error;
    }
    error = posix_spawnattr_init(&attributes);
    if (error)
    {
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[0]), ::close(pair[1]);
        return error;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    error = posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    if (!error)
        error = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
    pid_t process = -1;
    if (!error)
    {
        std::string name = program;
        std::string option = "--serve";
        char* const arguments[] = {name.data(), option.data(), nullptr};
        error = posix_spawn(&process, program.c_str(), &actions, &attributes, arguments, environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (error)
    {
        ::close(pair[0]);
        return error;
    }
    g_running.program = program;
    g_running.socket = pair[0];
    g_running.process = process;
    return 0;
}

std::string cannotDecode(const std::string& program, const std::string& what)
{
    return "its compressed Pixel Data cannot be decoded: the decoder program " + program + " " + what;
}

/// A phrase for how the program itself ended.
std::string programEnding(const std::string& program, int status)
{
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == kUsage)
        return cannotDecode(program, "does not take the arguments given");
    if (status != -1 && WIFSIGNALED(status))
        return cannotDecode(program, "ended (signal " + std::to_string(WTERMSIG(status)) + ")");
    if (status != -1 && WIFEXITED(status))
        return cannotDecode(program, "ended (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
    return cannotDecode(program, "ended");
}

bool sendRequest(int socket, bool send, const std::string& path)
{
    const uint8_t mode = send ? 1 : 0;
    const uint32_t size = static_cast<uint32_t>(path.size());
    return sendWhole(socket, &mode, sizeof mode) && sendWhole(socket, &size, sizeof size) &&
           sendWhole(socket, path.data(), path.size());
}

/// Reads what the child wrote: the length, then the bytes. `received` is
/// empty when it all came. False when the program ended on the way.
bool receivePayload(int socket, uint64_t count, std::vector<char>* decoded, std::string& received)
{
    if (!decoded)
        return discard(socket, count);
    if (count < sizeof(uint64_t))
    {
        received = "its decoded Pixel Data did not come back from the decoder";
        return discard(socket, count);
    }
    uint64_t length = 0;
    if (!receiveWhole(socket, &length, sizeof length))
        return false;
    count -= sizeof length;
    // The voxel readers take at most 4 GiB of 16-bit words.
    if (length > std::numeric_limits<uint32_t>::max())
    {
        received = "its Pixel Data decode to " + std::to_string(length) + " bytes, more than 4 GiB";
        return discard(socket, count);
    }
    if (length != count)
    {
        received = "its decoded Pixel Data did not come back whole from the decoder";
        return discard(socket, count);
    }
    decoded->resize(length);
    return receiveWhole(socket, decoded->data(), decoded->size());
}

std::string run(const std::string& program, const std::string& path, std::vector<char>* decoded)
{
    if (program.empty())
        return std::string("its compressed Pixel Data cannot be decoded: the decoder program ") + kProgramName +
               " was not found";
    if (g_running.process > 0 && g_running.program != program)
        stopProgram();
    bool sent = false;
    // A program that has ended since the last file is started again, once. A
    // program started for this file that ends before it takes it is not: how
    // it ended is the reason (whether the request was still sent depends only
    // on how fast the program ended).
    for (int attempt = 0; attempt < 2 && !sent; ++attempt)
    {
        const bool started = g_running.process <= 0;
        if (started)
            if (const int error = startProgram(program))
                return cannotDecode(program, std::string("cannot be started (") + std::strerror(error) + ")");
        sent = sendRequest(g_running.socket, decoded != nullptr, path);
        if (!sent && started)
            return programEnding(program, collectProgram());
        if (!sent)
            collectProgram();
    }

    int32_t end = 0;
    int32_t value = 0;
    uint64_t count = 0;
    std::string received;
    if (!receiveWhole(g_running.socket, &end, sizeof end) || !receiveWhole(g_running.socket, &value, sizeof value) ||
        !receiveWhole(g_running.socket, &count, sizeof count) ||
        !receivePayload(g_running.socket, count, decoded, received))
        return programEnding(program, collectProgram());

    if (end == kExited && value == kDecoded)
        return received;
    if (!received.empty() && end == kExited && value == kNotSent)
        return received;
    // A decoder that fails is not met again by the caller: GDCM's JPEG 2000
    // codec leaks what it allocated for a stream whose header it cannot read.
    // Any other ending (a signal, or the exit status 1 with which a sanitizer
    // ends a process) would have ended the caller's process.
    if (end == kExited)
    {
        switch (value)
        {
        case kNotRead:
            return "GDCM cannot read its image";
        case kNotDecoded:
            return "GDCM's decoder cannot decode its compressed Pixel Data";
        case kException:
            return "GDCM's decoder fails on its compressed Pixel Data with an exception";
        default:
            return "GDCM's decoder crashes on its compressed Pixel Data (exit status " + std::to_string(value) + ")";
        }
    }
    if (end == kSignalled)
        return "GDCM's decoder crashes on its compressed Pixel Data (signal " + std::to_string(value) + ")";
    if (end == kTimedOut)
        return "GDCM's decoder does not finish decoding its compressed Pixel Data (stopped after " +
               std::to_string(value) + " s)";
    if (end == kNotRun)
        return std::string("its compressed Pixel Data could not be checked: ") + std::strerror(value);
    return "its compressed Pixel Data could not be checked: the decoder ended in an unknown way";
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

std::string decode(const std::string& program, const std::string& path, std::vector<char>* decoded)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    const std::string problem = run(program, path, decoded);
    if (decoded && !problem.empty())
        decoded->clear();
    return problem;
}

} // namespace felnDicomDecoder
