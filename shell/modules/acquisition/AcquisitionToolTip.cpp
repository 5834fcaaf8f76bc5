/*
 * Builds the text that tells apart tabs with the same title, choosing between a file path and a
 * series description with its folder.
 */
#include "shell/modules/acquisition/AcquisitionToolTip.h"

#include "acquisitions/model/felnAcquisitionAbstract.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

bool isNiftiPath(const std::string& path)
{
    // Lower-casing makes "T1.NII" match ".nii". The unsigned char parameter matters because
    // std::tolower is undefined for negative values.
    std::string suffix = std::filesystem::path(path).extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix == ".nii" || suffix == ".hdr" || suffix == ".img";
}

} // namespace

std::string acquisitionToolTip(const felnAcquisitionAbstract* acquisition)
{
    if (acquisition == nullptr)
        return std::string();
    const std::string& path = acquisition->m_path;
    if (isNiftiPath(path))
        return path;
    // A DICOM file or folder: the series is told by its description, found
    // by its folder.
    std::error_code error;
    // A folder path is kept as it is and a file path is cut to its parent. The error_code overload
    // does not throw; a path that cannot be examined is treated as a file.
    std::string folder = path;
    if (!path.empty() && !std::filesystem::is_directory(path, error))
        folder = std::filesystem::path(path).parent_path().string();
    const std::string description = acquisition->getSeriesDescription();
    if (description.empty())
        return folder;
    // For description "T1" and file "/data/s1/a.dcm" this gives "T1", a line break, then
    // "/data/s1".
    return folder.empty() ? description : description + "\n" + folder;
}
