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
/// the acquisition set's load on the progress dialog's worker thread, then,
/// on the GUI thread, one "Alert" box when it failed (with the reason the
/// set gives on its second line) and the notification of the set's event,
/// whose observers open the new acquisition.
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
    using SetLoad = ModelAcquisitionSetEvent (ModelAcquisitionSet::*)(std::string);

    void load(SetLoad setLoad, const std::string& path, const char* label, const char* messageStart,
              const std::string& shownAs, const std::vector<std::pair<std::string, std::string>>& copies);

    std::shared_ptr<ModelAcquisitionSet> m_set;
    FileManagerModule* m_fileManagerModule = nullptr; // not owned
    MainWindow* m_mainWindow = nullptr;               // not owned
};
