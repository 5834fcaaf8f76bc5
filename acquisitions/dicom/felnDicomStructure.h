#pragma once

// A checked walk over the data elements of a DICOM file, made before GDCM reads
// it. Debian's GDCM keeps assert() on and trusts the lengths a file gives: a
// damaged file meta group ends the process inside its reader, and an element
// claiming nearly 4 GiB makes it allocate and zero that much before it fails.
// The walk reads nothing but the element headers (in windows read on demand,
// so large values are skipped unread) and refuses every file whose structure
// GDCM would have to guess at.

#include <cstddef>
#include <cstdint>
#include <string>

namespace felnDicomStructure
{

/// Largest factor by which compressed Pixel Data may grow when decoded before
/// a file is refused as claiming more than it holds; images that decode to at
/// most kDecodedFloorBytes pass whatever their ratio.
constexpr uint64_t kMaxCompressionRatio = 1024;
constexpr uint64_t kDecodedFloorBytes = uint64_t(64) << 20;

/// Sequences nested deeper than this are refused (GDCM reads them recursively).
constexpr int kMaxNesting = 16;

/// Empty when the bytes form a DICOM file GDCM can read without guessing: an
/// optional 128-byte preamble and "DICM", an optional file meta group in
/// explicit VR little endian whose group length (when given) is right and
/// whose transfer syntax GDCM knows, then data elements in that syntax (a file
/// without meta group in implicit or explicit VR little endian, told by its
/// first element)
/// with known value representations, every length within its container,
/// every sequence, item and encapsulated Pixel Data closed, Pixel Data
/// encapsulated exactly when the transfer syntax is, and compressed Pixel Data
/// that decode within the ratio above. Otherwise the reason, for a message.
std::string findProblem(const unsigned char* bytes, std::size_t size);

/// The same for a file; a file that cannot be opened or read gives the
/// reason too.
std::string findFileProblem(const std::string& path);

/// True when the file holds "DICM" after a 128-byte preamble.
bool hasDicomPreamble(const std::string& path);

} // namespace felnDicomStructure
