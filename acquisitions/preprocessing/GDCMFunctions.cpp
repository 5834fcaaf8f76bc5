#include "acquisitions/preprocessing/GDCMFunctions.h"

#include <iostream>

#include <gdcmScanner.h>
#include <gdcmSystem.h>

namespace GDCMFunctions {

bool isDirectory(const char* path)
{
    if (path != nullptr && gdcm::System::FileIsDirectory(path))
        return true;
    std::cerr << "No such directory: " << (path != nullptr ? path : "") << std::endl;
    return false;
}

void addingTagsFromVector(std::vector<gdcm::Tag> tags, gdcm::Scanner& scanner)
{
    for (const gdcm::Tag& tag : tags)
        scanner.AddTag(tag);
}

} // namespace GDCMFunctions
