#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <utility>

#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "shell/framework/MainWindow.h"
#include "shell/framework/ProgressDialog.h"

ControllerFileManagerToolTab::ControllerFileManagerToolTab() : ControllerTool("ToolFileReader") {}

ControllerFileManagerToolTab::~ControllerFileManagerToolTab() = default;

void ControllerFileManagerToolTab::setModelAcquisitionSet(std::shared_ptr<ModelAcquisitionSet> set)
{
    m_set = std::move(set);
}

void ControllerFileManagerToolTab::setFileManagerModule(FileManagerModule* module)
{
    m_fileManagerModule = module;
}

void ControllerFileManagerToolTab::setMainWindow(MainWindow* mainWindow)
{
    m_mainWindow = mainWindow;
}

void ControllerFileManagerToolTab::loadDicomFile(std::string path)
{
    load(&ModelAcquisitionSet::loadDicomFile, path, "Loading DICOM file...", "The DICOM file ", path, {});
}

void ControllerFileManagerToolTab::loadDicomFolder(std::string path)
{
    load(&ModelAcquisitionSet::loadDicomFolder, path, "Loading DICOM folder...", "The DICOM folder ", path, {});
}

void ControllerFileManagerToolTab::loadNiftiFile(std::string path)
{
    load(&ModelAcquisitionSet::loadNiftiFile, path, "Loading NIfTI file...", "The NIfTI file ", path, {});
}

void ControllerFileManagerToolTab::loadDicomSeries(std::string path, std::string shownAs,
                                                   std::vector<std::pair<std::string, std::string>> copies)
{
    load(&ModelAcquisitionSet::loadDicomFolder, path, "Loading DICOM folder...", "The DICOM ", shownAs, copies);
}

namespace {
/// The text with every copied file named by its source, longest paths first
/// (so that a file's path is replaced before the folder that holds it).
std::string namedBySources(std::string text, std::vector<std::pair<std::string, std::string>> copies)
{
    std::sort(copies.begin(), copies.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [copy, source] : copies) {
        if (copy.empty())
            continue;
        for (std::size_t at = text.find(copy); at != std::string::npos; at = text.find(copy, at + source.size()))
            text.replace(at, copy.size(), source);
    }
    return text;
}
} // namespace

void ControllerFileManagerToolTab::load(SetLoad setLoad, const std::string& path, const char* label,
                                        const char* messageStart, const std::string& shownAs,
                                        const std::vector<std::pair<std::string, std::string>>& copies)
{
    if (!m_set || m_mainWindow == nullptr)
        return;

    // A task that throws (an allocation failure, an exception the loaders let
    // through) leaves this value: the user is told, and nothing is announced
    // as loaded.
    ModelAcquisitionSetEvent event = ACQUISITION_LOAD_FAILED;
    std::string reason;
    std::vector<std::string> notices;
    std::shared_ptr<ModelAcquisitionSet> set = m_set;
    auto task = [set, setLoad, path, &event, &reason, &notices] {
        event = ((*set).*setLoad)(path);
        reason = set->getLoadFailureReason();
        if (event == NEW_ACQUISITION && set->getNewAcquisition() != nullptr)
            notices = set->getNewAcquisition()->getLoadNotices();
    };

    std::unique_ptr<ProgressDialog> dialog(m_mainWindow->createProgressDialog());
    if (dialog != nullptr) {
        dialog->setMinPercentage(0);
        dialog->setMaxPercentage(0);
        dialog->setTask(task);
        dialog->setLabelText(label);
        dialog->start();
        // start() returns after the worker has finished, so `event` is settled.
        if (dialog->hasTaskFailed()) {
            std::cerr << "ControllerFileManagerToolTab::load -->> " << dialog->getTaskErrorText() << std::endl;
            reason = dialog->getTaskErrorText();
        }
        dialog->finish();
        dialog.reset();
    } else {
        task();
    }

    if (event == ACQUISITION_LOAD_FAILED)
        showLoadFailure(messageStart, shownAs, namedBySources(reason, copies));
    m_set->notify(event, nullptr);
    // Loaded, but read in a way the user must know of: said once the tab is open.
    if (event == NEW_ACQUISITION && !notices.empty())
    {
        std::string text = messageStart + shownAs + " was opened with a warning:";
        for (const std::string& notice : notices)
            text += "\n" + namedBySources(notice, copies);
        m_mainWindow->showMessageBox("Warning", text);
    }
}

void ControllerFileManagerToolTab::showLoadFailure(const std::string& messageStart, const std::string& path,
                                                   const std::string& reason)
{
    if (m_mainWindow == nullptr)
        return;
    // The first line is the load's own message; the second says why.
    std::string text = messageStart + path + " can not be opened!";
    if (!reason.empty())
        text += "\n" + reason;
    m_mainWindow->showMessageBox("Alert", text);
}
