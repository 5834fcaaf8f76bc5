#pragma once

#include <string>
#include <vector>

/// The files of a DICOM folder as the program reads them: every file below
/// it, in the order gdcm::Directory lists them, without the copies kept in
/// the program's work folders (those the DICOM folder dialog makes for the
/// series it lists, or an earlier run left behind).
namespace felnDicomListing
{

/// The file every work folder holds.
extern const char* const kWorkFolderMarker;

/// Whether `folder` is a work folder some run of the program made: it holds
/// the marker file, or (made before the marker) it is named "TempFolder" or
/// "TempFolder_<n>" and holds nothing but series folders "<n>_...".
bool isWorkFolder(const std::string& folder);

/// The files below `folder` (recursively), less those inside a work folder
/// below it; `folder` itself is read whatever it is. The work folders passed
/// over are added to `skipped` when it is given.
std::vector<std::string> listFolder(const std::string& folder, std::vector<std::string>* skipped = nullptr);

} // namespace felnDicomListing
