/*
 * Partitions scanned DICOM files by repeated splitting: the readable files start as one group,
 * which is divided by the value of the first tag, and the results are divided by the next tag
 * until the list ends. ProcessIntoVolume stores the outcome and mainDataFilteredImages builds one
 * row per stored group, so it has to run afterwards, with a scanner that read the same files. Row
 * i and group i describe the same series.
 */
#include "acquisitions/preprocessing/GDCMPreProcessFiles.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>

#include <gdcmScanner.h>

#include "acquisitions/preprocessing/GDCMFunctions.h"

namespace {

std::string tagText(const gdcm::Tag& tag)
{
    char text[16];
    std::snprintf(text, sizeof(text), "(%04x,%04x)", static_cast<unsigned>(tag.GetGroup()),
                  static_cast<unsigned>(tag.GetElement()));
    return text;
}

} // namespace

GDCMPreProcessFiles::GDCMPreProcessFiles() = default;

void GDCMPreProcessFiles::setPath(std::string const& path)
{
    m_path = path;
}

bool GDCMPreProcessFiles::isDirectory() const
{
    return GDCMFunctions::isDirectory(m_path.c_str());
}

// Building a std::string from the pointer stops at the first NUL, which drops NUL padding before
// the blanks are cut. Null, empty and all-blank input give the same empty string, so a missing tag
// and a blank one compare equal.
std::string GDCMPreProcessFiles::trimValue(const char* value)
{
    if (value == nullptr)
        return std::string();
    std::string text(value);
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

void GDCMPreProcessFiles::ProcessIntoVolume(std::vector<gdcm::Tag> tags, gdcm::Scanner const& scanner)
{
    m_filteredFiles = getFilesFilteredForTags(std::move(tags), scanner);
}

std::vector<std::string> GDCMPreProcessFiles::GetAllFilenamesFromTagToValue(gdcm::Scanner const& scanner,
                                                                            std::vector<std::string> const& files,
                                                                            gdcm::Tag const& tag,
                                                                            const char* value) const
{
    const std::string wanted = trimValue(value);
    std::vector<std::string> kept;
    for (const std::string& file : files) {
        // Without this test a file the scanner did not read would pass for one that lacks the tag.
        if (!scanner.IsKey(file.c_str()))
            continue;
        if (trimValue(scanner.GetValue(file.c_str(), tag)) == wanted)
            kept.push_back(file);
    }
    return kept;
}

GDCMPreProcessFiles::Groups GDCMPreProcessFiles::getFilesFilteredForOneTag(gdcm::Tag tag,
                                                                           gdcm::Scanner const& scanner,
                                                                           Groups groups) const
{
    Groups refined;
    // Each group is split on its own, so files parted by an earlier tag stay apart: {a, b} and {c}
    // with echoes 1, 2 and 1 become {a}, {b} and {c}.
    for (const Group& group : groups) {
        // Ordered by value; inside a value the files keep the group's order.
        std::map<std::string, Group> byValue;
        for (const std::string& file : group) {
            if (!scanner.IsKey(file.c_str()))
                continue;
            byValue[trimValue(scanner.GetValue(file.c_str(), tag))].push_back(file);
        }
        for (auto& entry : byValue)
            refined.push_back(std::move(entry.second));
    }
    return refined;
}

GDCMPreProcessFiles::Groups GDCMPreProcessFiles::getFilesFilteredForTags(std::vector<gdcm::Tag> tags,
                                                                         gdcm::Scanner const& scanner) const
{
    Group readable;
    for (const std::string& file : scanner.GetFilenames())
        if (scanner.IsKey(file.c_str()))
            readable.push_back(file);
    // No readable file gives no group at all, not one empty group that would become an empty row.
    if (readable.empty())
        return Groups();

    Groups groups{readable};
    for (const gdcm::Tag& tag : tags) {
        std::cout << tagText(tag) << std::endl;
        groups = getFilesFilteredForOneTag(tag, scanner, groups);
    }
    // Sorting by path list makes the result independent of the order of the tags. It also has to
    // precede std::unique, which removes only neighbouring duplicates.
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    return groups;
}

std::vector<GDCMPreProcessFiles::Row> GDCMPreProcessFiles::mainDataFilteredImages(std::vector<gdcm::Tag> tags,
                                                                                  gdcm::Scanner const& scanner) const
{
    std::vector<Row> rows;
    rows.reserve(m_filteredFiles.size());
    for (const Group& group : m_filteredFiles) {
        Row row;
        row.reserve(tags.size());
        const char* first = group.empty() ? nullptr : group.front().c_str();
        for (const gdcm::Tag& tag : tags) {
            // GetValue gives null for a tag the file lacks, and a std::string must not be built
            // from null.
            const char* value = first != nullptr ? scanner.GetValue(first, tag) : nullptr;
            row.emplace_back(value != nullptr ? value : "");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
