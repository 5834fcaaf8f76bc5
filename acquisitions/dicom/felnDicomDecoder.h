#pragma once

#include <string>
#include <vector>

/// Decoding of compressed Pixel Data in a process of its own: the program
/// feln_dicom_decoder, built beside the application, started with exec
/// (posix_spawn, an argument list) so that it inherits nothing of this
/// process but its standard error. The decoders inside GDCM end their process
/// on some damaged streams and keep memory on others; here they meet neither
/// the application's threads nor its heap.
namespace felnDicomDecoder
{

/// The program's exit statuses.
enum Status : int
{
    kDecoded = 0,
    kNotRead = 2,
    kNotDecoded = 3,
    kException = 4,
    kNotSent = 5,
    kUsage = 64,
};

/// The program's file name.
inline constexpr char kProgramName[] = "feln_dicom_decoder";

/// Where the program is: beside the running executable, else where the build
/// put it. When it is in neither place, the path beside the executable (for
/// the message that it is missing).
std::string programPath();

/// Runs `program` on the file. With `decoded`, the decoded bytes come back in
/// it (left empty when anything fails); without, the file is only decoded.
/// Returns an empty text when the decoding succeeded, otherwise why not, as a
/// phrase that follows "Failed to read: <path> (", e.g. "GDCM's decoder crashes
/// on its compressed Pixel Data (signal 11)", or that the program cannot be
/// started.
std::string decode(const std::string& program, const std::string& path, std::vector<char>* decoded);

} // namespace felnDicomDecoder
