/*
 * Lists a folder's files recursively through GDCM, then drops those lying under a work folder.
 * Each file's parent folders are tested from the root downwards, and the answers are kept for the
 * length of one listing, so a folder shared by many files is examined once.
 */
#include "acquisitions/dicom/felnDicomListing.h"

#include <gdcmDirectory.h>

#include <filesystem>
#include <map>
#include <regex>

namespace felnDicomListing
{

const char* const kWorkFolderMarker = ".feln-work-folder";

bool isWorkFolder(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path(folder);
    if (fs::is_regular_file(path / kWorkFolderMarker, error))
        return true;
    static const std::regex workName("TempFolder(_[0-9]+)?");
    static const std::regex seriesName("[0-9]+_.*");
    if (!std::regex_match(path.filename().string(), workName) || !fs::is_directory(path, error))
        return false;
    bool any = false;
    // One plain file, link or differently named folder settles it as no work folder; "12_T1"
    // passes, "T1" does not.
    for (fs::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error))
    {
        if (entry->is_symlink(error) || !entry->is_directory(error) ||
            !std::regex_match(entry->path().filename().string(), seriesName))
            return false;
        any = true;
    }
    // An empty folder, or one whose scan broke off with an error, does not count, so its files
    // stay listed.
    return any && !error;
}

std::vector<std::string> listFolder(const std::string& folder, std::vector<std::string>* skipped)
{
    namespace fs = std::filesystem;
    gdcm::Directory directory;
    directory.Load(folder, true);
    const fs::path root = fs::path(folder).lexically_normal();
    // Whether each folder met below the root is a work folder, asked once.
    std::map<fs::path, bool> known;
    std::vector<std::string> files;
    for (const std::string& name : directory.GetFilenames())
    {
        const fs::path relative = fs::path(name).lexically_normal().lexically_relative(root);
        bool inside = false;
        fs::path below = root;
        // A name that is not below the root by its spelling is kept untested.
        if (!relative.empty() && *relative.begin() != "..")
        {
            const fs::path parent = relative.parent_path();
            // For TempFolder/3_a/x.dcm the walk stops at TempFolder, so 3_a is neither tested nor
            // reported.
            for (const fs::path& part : parent)
            {
                below /= part;
                auto found = known.find(below);
                if (found == known.end())
                {
                    found = known.emplace(below, isWorkFolder(below.string())).first;
                    if (found->second && skipped)
                        skipped->push_back(below.string());
                }
                if (found->second)
                {
                    inside = true;
                    break;
                }
            }
        }
        if (!inside)
            files.push_back(name);
    }
    return files;
}

} // namespace felnDicomListing
