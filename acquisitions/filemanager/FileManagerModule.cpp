#include "acquisitions/filemanager/FileManagerModule.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/ToolFileReader.h"
#include "acquisitions/filemanager/UIFactoryFileReader.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "shell/framework/MainWindow.h"

FileManagerModule::FileManagerModule()
    : BaseModule("FileManagerModule")
    , m_set(std::make_shared<ModelAcquisitionSet>())
    , m_controller(std::make_shared<ControllerFileManagerToolTab>())
{
    m_controller->setModelAcquisitionSet(m_set);
}

FileManagerModule::~FileManagerModule() = default;

void FileManagerModule::init(MainWindow* mainWindow)
{
    m_mainWindow = mainWindow;
    m_controller->setFileManagerModule(this);
    m_controller->setMainWindow(mainWindow);
    if (mainWindow == nullptr)
        return;

    mainWindow->addUIFactory(std::make_unique<UIFactoryFileReader>());
    const std::string toolClassName = m_controller->getToolClassName();
    mainWindow->createTool(toolClassName, "File");
    // One controller for every visualization tab.
    if (auto* tool = dynamic_cast<ToolFileReader*>(mainWindow->getTool(toolClassName, "File")))
        tool->setFixedController(m_controller.get());
}
