/*
 * Gathers the checks and the tag list that series grouping relies on when a folder is read.
 * Candidate paths are reduced to files whose structure can be read, the tags are registered on a
 * scanner, and that scanner is then given the reduced list.
 */
#include "acquisitions/preprocessing/GDCMFunctions.h"

#include "acquisitions/dicom/felnDicomStructure.h"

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

// The positions are a contract: the dialog reads a row by index, with the Series Instance UID at
// 0, the description at 6, Columns at 8 and Echo Numbers at 9, so inserting a tag shifts what it
// shows.
std::vector<gdcm::Tag> seriesListingTags()
{
    // Echo Numbers last: the echoes of one series are series of their own,
    // each a stack of one slice per position.
    return {gdcm::Tag(0x0020, 0x000E), gdcm::Tag(0x0010, 0x0010), gdcm::Tag(0x0020, 0x000D),
            gdcm::Tag(0x0008, 0x0060), gdcm::Tag(0x0008, 0x0008), gdcm::Tag(0x0020, 0x0011),
            gdcm::Tag(0x0008, 0x103E), gdcm::Tag(0x0028, 0x0010), gdcm::Tag(0x0028, 0x0011),
            gdcm::Tag(0x0018, 0x0086)};
}

std::vector<std::string> structurallySoundFiles(const std::vector<std::string>& files)
{
    std::vector<std::string> sound;
    for (const std::string& file : files) {
        const std::string problem = felnDicomStructure::findFileProblem(file);
        if (problem.empty())
            sound.push_back(file);
        else if (felnDicomStructure::hasDicomPreamble(file))
            std::cerr << "Skipping " << file << ": " << problem << "." << std::endl;
    }
    return sound;
}

} // namespace GDCMFunctions
