// feln_dicom_decoder: reads one DICOM file with GDCM and decodes its Pixel
// Data, in a process of its own. The import runs it for files of compressed
// Pixel Data, since the third-party decoders inside GDCM (libjpeg, CharLS,
// OpenJPEG) end the process on some damaged streams and do not free what they
// allocated on others.
//
//   feln_dicom_decoder --check <file>    decodes, sends nothing
//   feln_dicom_decoder --decode <file>   decodes and writes to standard output
//                                        the length (8 bytes, native order),
//                                        then the decoded bytes
//
// Exit status (see felnDicomDecoder.h): 0 decoded (and sent), 2 GDCM cannot
// read the file, 3 it cannot decode it, 4 an exception, 5 standard output
// closed early, 64 wrong arguments. A signal, or the status 1 of a sanitizer
// report, means the decoder crashed.

#include "acquisitions/dicom/felnDicomDecoder.h"

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmTrace.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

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

} // namespace

int main(int argc, char** argv)
{
    using namespace felnDicomDecoder;
    const bool send = argc == 3 && std::strcmp(argv[1], "--decode") == 0;
    if (argc != 3 || (!send && std::strcmp(argv[1], "--check") != 0))
        ::_exit(kUsage);
    // A reader that stops reading makes the write fail (status 5), not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // The decoded bytes go out on the descriptor the caller reads; whatever
    // the libraries print goes to standard error.
    const int out = send ? ::dup(STDOUT_FILENO) : -1;
    if ((send && out < 0) || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        ::_exit(kNotSent);
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);

    int code = kNotRead;
    try
    {
        gdcm::ImageReader reader;
        reader.SetFileName(argv[2]);
        if (reader.Read())
        {
            const gdcm::Image& image = reader.GetImage();
            std::vector<char> buffer(image.GetBufferLength());
            code = image.GetBuffer(buffer.data()) ? kDecoded : kNotDecoded;
            if (code == kDecoded && send)
            {
                const uint64_t length = buffer.size();
                if (!writeWhole(out, &length, sizeof length) || !writeWhole(out, buffer.data(), buffer.size()))
                    code = kNotSent;
            }
        }
    }
    catch (...)
    {
        code = kException;
    }
    // Straight out: what the decoders left allocated is no concern of a
    // process that ends here (nor of a leak checker).
    ::_exit(code);
}
