// feln_dicom_decoder: decodes the compressed Pixel Data of DICOM files with
// GDCM, away from the application. The import starts it once (posix_spawn)
// with a socket as its standard input and sends it the files one by one. The
// program itself never touches a file: it forks a fresh child for each one
// (it is single-threaded and has set GDCM up, so the fork is safe and cheap),
// since the third-party decoders inside GDCM (libjpeg, CharLS, OpenJPEG) end
// their process on some damaged streams and keep memory or state on others.
//
// Request (from the socket):  u8 mode (0 decode only, 1 decode and send),
//                             u32 length of the path, the path's bytes.
// Response:                   i32 how the child ended (felnDicomDecoder::End),
//                             i32 its exit status, signal or errno value,
//                             u64 count, then the count bytes the child wrote:
//                             in mode 1 the decoded length (u64) and bytes.
// All numbers in this machine's byte order. The program ends when the socket
// closes. The child's exit statuses are felnDicomDecoder::Status.

#include "acquisitions/dicom/felnDicomDecoder.h"

#include <gdcmGlobal.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmTrace.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace felnDicomDecoder;

bool writeWhole(int fd, const void* data, std::size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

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

/// The child's work: read, decode, and with an output send the length and
/// the bytes. Returns its exit status.
int decodeFile(const std::string& path, int output)
{
    int code = kNotRead;
    try
    {
        gdcm::ImageReader reader;
        reader.SetFileName(path.c_str());
        if (reader.Read())
        {
            const gdcm::Image& image = reader.GetImage();
            const uint64_t length = image.GetBufferLength();
            // More than the voxel readers take: the length alone says so.
            if (length > std::numeric_limits<uint32_t>::max())
                return output < 0 || writeWhole(output, &length, sizeof length) ? kDecoded : kNotSent;
            std::vector<char> buffer(length);
            code = image.GetBuffer(buffer.data()) ? kDecoded : kNotDecoded;
            if (code == kDecoded && output >= 0 &&
                (!writeWhole(output, &length, sizeof length) || !writeWhole(output, buffer.data(), buffer.size())))
                code = kNotSent;
        }
    }
    catch (...)
    {
        code = kException;
    }
    return code;
}

void respond(int socket, int32_t end, int32_t value, const std::vector<char>& bytes)
{
    const uint64_t count = bytes.size();
    if (!writeWhole(socket, &end, sizeof end) || !writeWhole(socket, &value, sizeof value) ||
        !writeWhole(socket, &count, sizeof count) || !writeWhole(socket, bytes.data(), bytes.size()))
        ::_exit(0); // the application has gone
}

void serve(int socket)
{
    for (;;)
    {
        uint8_t mode = 0;
        uint32_t size = 0;
        if (!readWhole(socket, &mode, sizeof mode) || !readWhole(socket, &size, sizeof size))
            return;
        std::string path(size, '\0');
        if (!readWhole(socket, path.data(), path.size()))
            return;
        const bool send = mode == 1;
        int channel[2] = {-1, -1};
        if (::pipe2(channel, O_CLOEXEC) != 0)
        {
            respond(socket, kNotRun, errno, {});
            continue;
        }
        // A decoder that loops on a damaged stream neither writes nor ends:
        // it is stopped once it has spent its time. The time is processor
        // time, the child's own: on a machine busy with other work a sound
        // file takes longer on the clock, not on the processor, and must not
        // be refused for it. The clock only stops a child that neither
        // computes nor ends, after many times its processor time.
        struct stat info{};
        const int seconds = decodingSeconds(::stat(path.c_str(), &info) == 0 ? info.st_size : 0);
        const pid_t child = ::fork();
        if (child < 0)
        {
            const int error = errno;
            ::close(channel[0]);
            ::close(channel[1]);
            respond(socket, kNotRun, error, {});
            continue;
        }
        if (child == 0)
        {
            ::close(socket);
            ::close(channel[0]);
            // A reader that stops reading makes the write fail (status 5).
            std::signal(SIGPIPE, SIG_IGN);
            // SIGXCPU (default action: end the process) once the child has
            // used its seconds of processor time; SIGKILL a second later
            // should it catch that.
            std::signal(SIGXCPU, SIG_DFL);
            const rlimit processorTime{rlim_t(seconds), rlim_t(seconds) + 1};
            ::setrlimit(RLIMIT_CPU, &processorTime);
            ::_exit(decodeFile(path, send ? channel[1] : -1));
        }
        ::close(channel[1]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wallSecondsFor(seconds));
        bool timedOut = false;
        std::vector<char> bytes;
        char chunk[65536];
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd ready{channel[0], POLLIN, 0};
            const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0)
            {
                timedOut = true;
                ::kill(child, SIGKILL);
                break;
            }
            const ssize_t got = ::read(channel[0], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        ::close(channel[0]);
        if (timedOut)
        {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR)
            {
            }
            respond(socket, kTimedOut, wallSecondsFor(seconds), {});
            continue;
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0)
            if (errno != EINTR)
            {
                status = -1;
                break;
            }
        if (status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
            respond(socket, kTimedOut, seconds, {});
        else if (status != -1 && WIFSIGNALED(status))
            respond(socket, kSignalled, WTERMSIG(status), bytes);
        else if (status != -1 && WIFEXITED(status))
            respond(socket, kExited, WEXITSTATUS(status), bytes);
        else
            respond(socket, kNotRun, ECHILD, bytes);
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define FELN_DECODER_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FELN_DECODER_UNDER_ASAN 1
#endif
#endif
#ifdef FELN_DECODER_UNDER_ASAN
// A child that GDCM crashes is this program's answer ("signal N"): under
// AddressSanitizer the signal must end the child as it does without it, not
// turn into the sanitizer's report and exit status 1.
extern "C" const char* __asan_default_options()
{
    return "handle_abort=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
}
#endif

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0)
        ::_exit(kUsage);
    // The socket moves off standard input; whatever the libraries print goes
    // to standard error.
    const int socket = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (socket < 0 || nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        ::_exit(kUsage);
    ::close(nothing);
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);
    // GDCM sets up its dictionaries and codecs once, here, for every child.
    gdcm::Global::GetInstance().GetDicts();
    {
        gdcm::ImageReader warmUp;
        warmUp.SetFileName("/dev/null");
        warmUp.Read();
    }
    serve(socket);
    // Straight out: nothing to flush, and no leak checker's report of what
    // the libraries keep.
    ::_exit(0);
}
