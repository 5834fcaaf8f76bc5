#pragma once

#include <string>
#include <vector>

#include <gdcmTag.h>

namespace gdcm {
class Scanner;
}

/// Splits the DICOM files a GDCM scanner has read into groups that agree on
/// every tag of a tag list (one group per series), and gives for each group
/// the row of its tag values. Reads header tags through the caller's scanner
/// only; copies and shows nothing.
///
/// Values are compared after removing the padding DICOM adds to reach an
/// even length (trailing spaces or NUL) and surrounding blanks, and compared
/// whole: "ORIGINAL\PRIMARY\M" and "ORIGINAL\PRIMARY\M\ND " are two series.
/// A tag a readable file lacks counts as an empty value, so a file without
/// Series Description still forms a series. Files the scanner could not read
/// are in no group. Rows keep the values exactly as GDCM delivers them.
class GDCMPreProcessFiles
{
public:
    using Group = std::vector<std::string>;
    using Groups = std::vector<Group>;
    using Row = std::vector<std::string>;

    GDCMPreProcessFiles();

    void setPath(std::string const& path);
    bool isDirectory() const;

    Groups getFilteredFiles() const { return m_filteredFiles; }
    void setFilteredFiles(Groups groups) { m_filteredFiles = std::move(groups); }

    /// Stores the grouping of the scanned files for the whole tag list.
    void ProcessIntoVolume(std::vector<gdcm::Tag> tags, gdcm::Scanner const& scanner);
    /// The groups of the scanned, readable files, sorted by their path lists,
    /// duplicates removed. Prints each tag as "(gggg,eeee)" while it splits.
    Groups getFilesFilteredForTags(std::vector<gdcm::Tag> tags, gdcm::Scanner const& scanner) const;
    /// Each input group split by the value of one tag, values in ascending order.
    Groups getFilesFilteredForOneTag(gdcm::Tag tag, gdcm::Scanner const& scanner, Groups groups) const;
    /// The files of the list whose (trimmed) value equals the (trimmed) value.
    /// A null value matches the files that lack the tag.
    std::vector<std::string> GetAllFilenamesFromTagToValue(gdcm::Scanner const& scanner,
                                                           std::vector<std::string> const& files,
                                                           gdcm::Tag const& tag, const char* value) const;
    /// One row per stored group: the first file's value of each tag, "" where it has none.
    std::vector<Row> mainDataFilteredImages(std::vector<gdcm::Tag> tags, gdcm::Scanner const& scanner) const;

    /// Removes DICOM padding (trailing NUL) and blanks at both ends.
    static std::string trimValue(const char* value);

private:
    std::string m_path;
    Groups m_filteredFiles;
};
