#pragma once

// DICOM files written by the tests with GDCM, element by element, so that a
// test controls exactly which elements a file holds.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gdcm
{
class TransferSyntax;
} // namespace gdcm

namespace feln_test
{

struct DicomSlice
{
    /// Text elements by (group << 16 | element), written with their dictionary VR;
    /// an empty optional removes the element. Defaults: CT image, one series.
    std::map<uint32_t, std::optional<std::string>> texts = {
        {0x00080016, std::string("1.2.840.10008.5.1.4.1.1.2")},
        {0x00080060, std::string("CT")},
        {0x0020000E, std::string("1.2.826.0.1.3680043.2.1125.1")},
        {0x00200037, std::string("1\\0\\0\\0\\1\\0")},
        {0x00200032, std::string("0\\0\\0")},
        {0x00280030, std::string("1\\1")},
        {0x00280004, std::string("MONOCHROME2")},
    };
    uint16_t columns = 4;
    uint16_t rows = 3;
    /// More than 1 writes Number of Frames.
    uint16_t frames = 1;
    uint16_t bitsAllocated = 16;
    uint16_t bitsStored = 16;
    uint16_t pixelRepresentation = 1;
    uint16_t samplesPerPixel = 1;
    /// Stored words or bytes, x fastest; written as their low bitsAllocated bits.
    std::vector<int64_t> values;
    /// Items of Per-frame Functional Groups Sequence: window centre and width text per frame.
    std::vector<std::pair<std::string, std::string>> frameWindows;
    /// Acquisition Contrast held in item 1 of the private sequence (2005,140F).
    std::optional<std::string> privateContrast;

    DicomSlice& set(uint32_t tag, const std::string& value)
    {
        texts[tag] = value;
        return *this;
    }
    DicomSlice& remove(uint32_t tag)
    {
        texts[tag] = std::nullopt;
        return *this;
    }
    /// values = first, first + step, ... for every voxel of every frame.
    DicomSlice& ramp(int64_t first, int64_t step = 1);
};

/// Writes the slice as an Explicit VR Little Endian file.
void writeDicom(const std::filesystem::path& file, const DicomSlice& slice);
/// Writes the slice in the given transfer syntax, GDCM encoding its pixels;
/// false when GDCM cannot.
bool writeDicom(const std::filesystem::path& file, const DicomSlice& slice, const gdcm::TransferSyntax& syntax);

/// A fresh empty folder under the test's temporary directory.
std::filesystem::path freshFolder(const std::string& name);

/// A copy of the files directly in the folder `source` (no sub-folder), made
/// under the test's temporary directory as freshFolder(name) / source's last
/// component. Series installed for everyone are read from such a copy: a
/// folder import reads every file below the folder, and whatever else wrote
/// into it (a work folder of copies, say) would change what the test reads.
std::filesystem::path copiedFolder(const std::filesystem::path& source, const std::string& name);

} // namespace feln_test
