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
    load(&ModelAcquisitionSet::readDicom, path, "Loading DICOM file...", "The DICOM file ", path, {});
}

void ControllerFileManagerToolTab::loadDicomFolder(std::string path)
{
    load(&ModelAcquisitionSet::readDicom, path, "Loading DICOM folder...", "The DICOM folder ", path, {});
}

void ControllerFileManagerToolTab::loadNiftiFile(std::string path)
{
    load(&ModelAcquisitionSet::readNiftiFile, path, "Loading NIfTI file...", "The NIfTI file ", path, {});
}

void ControllerFileManagerToolTab::loadDicomSeries(std::string path, std::string shownAs,
                                                   std::vector<std::pair<std::string, std::string>> copies)
{
    load(&ModelAcquisitionSet::readDicom, path, "Loading DICOM folder...", "The DICOM ", shownAs, copies);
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

void ControllerFileManagerToolTab::load(SetRead setRead, const std::string& path, const char* label,
                                        const char* messageStart, const std::string& shownAs,
                                        const std::vector<std::pair<std::string, std::string>>& copies)
{
    if (!m_set || m_mainWindow == nullptr)
        return;
    if (m_loading) {
        // The GUI thread keeps handling events while a load runs; whatever
        // asked for this one must not start a second read beside it.
        showLoadFailure(messageStart, shownAs, "Another file is still being loaded: open this one once it is done.");
        return;
    }
    struct Running
    {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_loading);

    // What the worker reads; the set takes it over on this thread once the
    // worker is done. A task that throws (an allocation failure, an exception
    // the readers let through) leaves a failure: the user is told, and
    // nothing is announced as loaded.
    ModelAcquisitionSet::Read read;
    std::unique_ptr<ProgressDialog> dialog(m_mainWindow->createProgressDialog());
    if (dialog != nullptr) {
        const ProgressDialog* progress = dialog.get();
        const ModelAcquisitionSet::CancelCheck cancelled = [progress] { return progress->isCancelRequested(); };
        dialog->setMinPercentage(0);
        dialog->setMaxPercentage(0);
        dialog->setTask([setRead, path, cancelled, &read] { read = setRead(path, cancelled); });
        dialog->setLabelText(label);
        dialog->start();
        // start() returns after the worker has finished, so `read` is settled.
        if (dialog->hasTaskFailed()) {
            std::cerr << "ControllerFileManagerToolTab::load -->> " << dialog->getTaskErrorText() << std::endl;
            read = ModelAcquisitionSet::Read();
            read.failureReason = dialog->getTaskErrorText();
        }
        // A cancel that came after the read's last check still cancels.
        if (dialog->wasCancelled()) {
            read.acquisition.reset();
            read.cancelled = true;
        }
        dialog->finish();
        dialog.reset();
    } else {
        read = setRead(path, ModelAcquisitionSet::CancelCheck());
    }
    if (read.cancelled) {
        std::cerr << "ControllerFileManagerToolTab::load -->> The load of " << path << " was cancelled." << std::endl;
        return;
    }

    const ModelAcquisitionSetEvent event = m_set->adopt(std::move(read));
    if (event == ACQUISITION_LOAD_FAILED)
        showLoadFailure(messageStart, shownAs, namedBySources(m_set->getLoadFailureReason(), copies));
    // Loaded, but read in a way the user must know of: said once the tab is
    // open (taken before the observers run: one may discard the acquisition).
    std::vector<std::string> notices;
    if (event == NEW_ACQUISITION && m_set->getNewAcquisition() != nullptr)
        notices = m_set->getNewAcquisition()->getLoadNotices();
    m_set->notify(event, nullptr);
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
