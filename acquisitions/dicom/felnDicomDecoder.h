#pragma once

#include <string>
#include <vector>

/// Decoding of compressed Pixel Data away from this process: the program
/// feln_dicom_decoder, built beside the application, is started once with
/// exec (posix_spawn, an argument list) and inherits nothing of this process
/// but its standard error and a socket; for each file it forks a fresh child
/// of its own (see felnDicomDecoderProgram.cpp). The decoders inside GDCM end
/// their process on some damaged streams and keep memory on others; they meet
/// neither this process's threads nor its heap.
namespace felnDicomDecoder
{

/// Exit statuses of the child that decodes one file.
enum Status : int
{
    kDecoded = 0,
    kNotRead = 2,
    kNotDecoded = 3,
    kException = 4,
    kNotSent = 5,
    kUsage = 64,
};

/// How that child ended, as the program reports it.
enum End : int
{
    kExited = 0,
    kSignalled = 1,
    /// The program could not start a child (the value is an errno value).
    kNotRun = 2,
    /// The child had not finished within its time and was stopped (the value
    /// is the time in seconds).
    kTimedOut = 3,
};

/// How much processor time the program lets a child spend decoding a file of
/// `fileBytes` bytes, in seconds: a decoder that loops on a damaged stream is
/// stopped instead of holding the load for good.
inline int decodingSeconds(unsigned long long fileBytes)
{
    return 2 + static_cast<int>(fileBytes / (4ull << 20));
}

/// How long on the clock a child with `processorSeconds` may take before it is
/// stopped although it has not used them (one that waits instead of computing).
/// Far above what a starved but sound decoder needs on a busy machine.
inline int wallSecondsFor(int processorSeconds)
{
    return 30 + 10 * processorSeconds;
}

/// The program's file name.
inline constexpr char kProgramName[] = "feln_dicom_decoder";

/// Where the program is: beside the running executable, else where the build
/// put it. When it is in neither place, the path beside the executable (for
/// the message that it is missing).
std::string programPath();

/// Has `program` decode the file (one program runs for this process, started
/// on first use and again after it ended; a call for another program ends the
/// one running). With `decoded`, the decoded bytes come back in it (left
/// empty when anything fails); without, the file is only decoded. Returns an
/// empty text when the decoding succeeded, otherwise why not, as a phrase that
/// follows "Failed to read: <path> (", e.g. "GDCM's decoder crashes on its
/// compressed Pixel Data (signal 11)", or that the program cannot be started.
/// Calls from several threads take turns.
std::string decode(const std::string& program, const std::string& path, std::vector<char>* decoded);

} // namespace felnDicomDecoder
