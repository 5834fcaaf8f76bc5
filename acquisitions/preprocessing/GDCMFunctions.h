#pragma once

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

} // namespace GDCMFunctions
