#pragma once

// Seed inputs of the DICOM fuzz targets, written the way the DICOM tests write
// their fixtures (GDCM element by element, transcoded by GDCM, and diffusion
// series by pydicom when it is installed).

#include <string>
#include <vector>

namespace feln_fuzz
{

/// Single files: CT, MR, PT, multi-frame, no file meta group, every transfer
/// syntax GDCM writes (implicit, big endian, RLE, JPEG, JPEG-LS, JPEG 2000),
/// a deflated data set and an enhanced diffusion file.
std::vector<std::string> dicomFileSeeds();

/// Folders of two or three files joined with the part separator: slices of one
/// series, two series, per-slice diffusion files.
std::vector<std::string> dicomFolderSeeds();

} // namespace feln_fuzz
