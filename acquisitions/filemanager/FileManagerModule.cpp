/*
 * Creates the acquisition set and the controller that loads into it, then has the main window
 * create the "File" tool and hands that tool the controller. The set reaches the controller in the
 * constructor but the window only in init, and a load returns without reading until both are
 * there. Menu actions are wired last, straight to the panel's slots.
 */
#include "acquisitions/filemanager/FileManagerModule.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/QToolFileReader.h"
#include "acquisitions/filemanager/ToolFileReader.h"
#include "acquisitions/filemanager/UIFactoryFileReader.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "shell/framework/MainWindow.h"

#include <QAction>
#include <QWidget>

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

    // Added before createTool below, because this factory is what answers to the name
    // "ToolFileReader".
    mainWindow->addUIFactory(std::make_unique<UIFactoryFileReader>());
    const std::string toolClassName = m_controller->getToolClassName();
    mainWindow->createTool(toolClassName, "File");
    // One controller for every visualization tab.
    ToolBase* tool = mainWindow->getTool(toolClassName, "File");
    // The tool gets a raw pointer; m_controller is what keeps the object alive.
    if (auto* reader = dynamic_cast<ToolFileReader*>(tool))
        reader->setFixedController(m_controller.get());

    // The window's "File" menu opens files and folders as the panel does.
    auto* panel = dynamic_cast<QToolFileReader*>(tool);
    auto* window = dynamic_cast<QWidget*>(mainWindow);
    if (panel == nullptr || window == nullptr)
        return;
    // An action the window does not have is skipped, and its menu entry stays unconnected.
    if (auto* openFile = window->findChild<QAction*>("actionOpen_File"))
        QObject::connect(openFile, &QAction::triggered, panel, &QToolFileReader::openFile);
    if (auto* openDirectory = window->findChild<QAction*>("actionOpen_Files"))
        QObject::connect(openDirectory, &QAction::triggered, panel, &QToolFileReader::openDirectory);
}
