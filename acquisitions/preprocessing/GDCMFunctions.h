#pragma once

#include <string>
#include <vector>

#include <gdcmTag.h>

namespace gdcm {
class Scanner;
}

/// Small helpers around the GDCM objects used by the series grouping.
namespace GDCMFunctions {

/// True for an existing directory; otherwise writes "No such directory: "
/// and the path to standard error.
bool isDirectory(const char* path);

/// Adds every tag to the scanner, in list order.
void addingTagsFromVector(std::vector<gdcm::Tag> tags, gdcm::Scanner& scanner);

/// The tags the folder dialog scans to list a folder's series, in column order
/// after the Series Instance UID, with Echo Numbers after Columns.
std::vector<gdcm::Tag> seriesListingTags();

/// The files whose structure GDCM can read without guessing, in order; each
/// other file marked as DICOM ("DICM" after its preamble) is named on standard
/// error with the reason (other files are passed over silently, as GDCM's
/// scanner passes them over). Only these may be
/// handed to gdcm::Scanner, which asserts on damaged files.
std::vector<std::string> structurallySoundFiles(const std::vector<std::string>& files);

} // namespace GDCMFunctions
