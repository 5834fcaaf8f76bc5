#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "shell/framework/ControllerTool.h"

class FileManagerModule;
class MainWindow;

/// Runs every load of the "File" tool (tool class name "ToolFileReader"):
/// the file is read on the progress dialog's worker thread, then, on the GUI
/// thread, the set takes over what was read, one "Alert" box tells of a
/// failure (with the reason the set gives on its second line) and the set's
/// event is notified, whose observers open the new acquisition.
///
/// One load at a time: a load asked for while another runs (from a window
/// the progress window does not block) is refused with a message. Closing
/// the progress window stops the read at its next block of voxels; a
/// stopped load adds nothing and tells nothing.
class ControllerFileManagerToolTab : public ControllerTool
{
public:
    ControllerFileManagerToolTab();
    ~ControllerFileManagerToolTab() override;

    void setModelAcquisitionSet(std::shared_ptr<ModelAcquisitionSet> set);
    void setFileManagerModule(FileManagerModule* module);
    void setMainWindow(MainWindow* mainWindow);

    bool isFileReaderEnabled() const { return true; }

    /// Paths in UTF-8.
    void loadDicomFile(std::string path);
    void loadDicomFolder(std::string path);
    void loadNiftiFile(std::string path);
    /// A series the DICOM folder dialog copied into its work folder, loaded
    /// from `path` (its copy) and named to the user as `shownAs` (the series
    /// and the folder the user chose); in the load's messages every copied
    /// file (the first of each pair) is named by its source (the second).
    void loadDicomSeries(std::string path, std::string shownAs,
                         std::vector<std::pair<std::string, std::string>> copies);

    /// The "Alert" of a failed load: `messageStart` + path + " can not be
    /// opened!", then `reason` (when there is one) on a second line.
    void showLoadFailure(const std::string& messageStart, const std::string& path, const std::string& reason);

private:
    using SetRead = ModelAcquisitionSet::Read (*)(std::string, const ModelAcquisitionSet::CancelCheck&);

    void load(SetRead setRead, const std::string& path, const char* label, const char* messageStart,
              const std::string& shownAs, const std::vector<std::pair<std::string, std::string>>& copies);

    std::shared_ptr<ModelAcquisitionSet> m_set;
    bool m_loading = false;
    FileManagerModule* m_fileManagerModule = nullptr; // not owned
    MainWindow* m_mainWindow = nullptr;               // not owned
};
