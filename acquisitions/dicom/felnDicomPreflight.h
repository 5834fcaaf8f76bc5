#pragma once

#include "acquisitions/dicom/felnDicomStacking.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gdcmSmartPointer.h>

namespace gdcm
{
class DataSet;
class File;
class SequenceOfItems;
class Tag;
} // namespace gdcm

/// The checks a DICOM file passes before GDCM reads its image: damaged
/// structure, elements that trip GDCM's assertions, Pixel Data cut short and
/// compressed streams the decoder program must see first; and what the
/// header tells of a file (used by felnDicomProcessor).
namespace felnDicomPreflight
{
using felnDicomStacking::FileSummary;

// The multi-frame classes whose geometry GDCM reads from the functional groups.
// The class is found as GDCM's image reading finds it: in the data set, else in
// the file meta group (a data set without SOP Class UID is read by the class
// its meta group names).
bool readsFunctionalGroups(const gdcm::File& file);

/// The first item of a sequence of the data set, or null.
const gdcm::DataSet* firstItem(const gdcm::DataSet& dataSet, const gdcm::Tag& tag,
                               gdcm::SmartPointer<gdcm::SequenceOfItems>& keep);

// GDCM asserts on an enhanced image whose functional groups give no usable
// Image Orientation (Patient): six numbers, two orthogonal unit rows.
std::string findFunctionalGroupTrap(const gdcm::File& file);

// Whether GDCM reads the image as palette colour: its reading of the
// Photometric Interpretation is lenient (a value cut short, "PALETTE CO" and a
// zero byte, still names the palette), so GDCM's own reading decides.
bool isPaletteColour(const gdcm::DataSet& dataSet);

// Elements whose absence or value makes gdcm::ImageReader assert (measured on
// GDCM 3.0.21 with assertions on): these files are refused before it sees them.
std::string findAssertionTrap(const gdcm::File& file, bool pixelData);

// GDCM reads a file whose Pixel Data end early without complaint and fills the
// rest with zeros. The value length stands in the 4 bytes before the value,
// after the Pixel Data tag (8 bytes before it in implicit VR, 12 in explicit).
std::string findCutPixelData(const std::string& path, std::size_t valueStart, bool bigEndian,
                             const gdcm::DataSet& dataSet, bool encapsulated);

// Compressed Pixel Data go through the third-party decoders inside GDCM
// (libjpeg, CharLS, OpenJPEG), whose own checks end the process on some damaged
// streams, already while GDCM reads the stream's header, and some of which do
// not free what they allocated on damaged streams they still decode (GDCM's
// 16-bit JPEG decoder keeps its memory pools). Such a file is read and decoded
// by the decoder program only (see felnDicomDecoder.h); when `decoded` is
// given, the program hands the decoded bytes back and the file's image is
// never decoded here. Native files, the common case, start no program.
std::string findDecoderProblem(const std::string& path, std::vector<char>* decoded, bool compressed);

/// What the header tells of a file; with probeDecoder, a file of compressed
/// Pixel Data is also decoded once by the decoder program (see findDecoderProblem).
FileSummary summarizeFile(const std::string& path, bool requireImage, bool probeDecoder = false,
                          std::vector<char>* decoded = nullptr, bool* decodedByProbe = nullptr,
                          bool probeNativePixelData = false);

} // namespace felnDicomPreflight
