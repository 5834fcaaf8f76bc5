/*
 * Puts the file manager module into the main window's module manager and hooks two acquisition
 * observers to the acquisition set which that module hands out. The plug-ins are linked by a
 * lookup of the module's name at init time, so the file manager plug-in must be initialised before
 * the other two. Otherwise they find no set and create no observer.
 */
#include "shell/modules/plugins/StartupPluginClasses.h"

#include "acquisitions/filemanager/FileManagerModule.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/plugins/AcquisitionObserver.h"

namespace {

// A missing window, module manager, module of that name and type, or set all give null, which the
// callers treat alike: they create no observer.
std::shared_ptr<ModelAcquisitionSet> findAcquisitionSet(MainWindow* window)
{
    if (window == nullptr || window->getModuleManager() == nullptr)
        return nullptr;
    auto fileManager = std::dynamic_pointer_cast<FileManagerModule>(
        window->getModuleManager()->getModule(std::string("FileManagerModule")));
    return fileManager ? fileManager->getModelAcquisitionSet() : nullptr;
}

} // namespace

PluginFileManager::PluginFileManager() : feln::BasePlugin("PluginFileManager") {}

PluginFileManager::~PluginFileManager() = default;

void PluginFileManager::init(MainWindow* mainWindow)
{
    m_fileManagerModule = std::make_shared<FileManagerModule>();
    if (mainWindow != nullptr && mainWindow->getModuleManager() != nullptr)
        mainWindow->getModuleManager()->addModule(m_fileManagerModule);
}

PluginAcquisitionVisualization::PluginAcquisitionVisualization() : feln::BasePlugin("PluginAcquisitionVisualization") {}

// Defined here, where AcquisitionObserver is a complete type: the header only forward-declares it,
// and unique_ptr needs the full type to delete it.
PluginAcquisitionVisualization::~PluginAcquisitionVisualization() = default;

void PluginAcquisitionVisualization::init(MainWindow* mainWindow)
{
    std::shared_ptr<ModelAcquisitionSet> set = findAcquisitionSet(mainWindow);
    if (!set)
        return;
    m_observer = std::make_unique<AcquisitionObserver>(mainWindow, set);
}

PluginDiffusionAcquisitionVisualization::PluginDiffusionAcquisitionVisualization()
    : feln::BasePlugin("PluginDiffusionAcquisitionVisualization")
{
}

PluginDiffusionAcquisitionVisualization::~PluginDiffusionAcquisitionVisualization() = default;

void PluginDiffusionAcquisitionVisualization::init(MainWindow* mainWindow)
{
    std::shared_ptr<ModelAcquisitionSet> set = findAcquisitionSet(mainWindow);
    if (!set)
        return;
    m_observer = std::make_unique<DiffusionAcquisitionObserver>(mainWindow, set);
}
