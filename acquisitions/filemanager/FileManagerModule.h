#pragma once

#include <memory>

#include "shell/modules/BaseModule.h"

class ControllerFileManagerToolTab;
class MainWindow;
class ModelAcquisitionSet;

/// The file manager ("FileManagerModule"): owns the run's acquisition set and
/// the file controller, and puts the "File" panel on the tool tab "File".
class FileManagerModule : public BaseModule
{
public:
    FileManagerModule();
    ~FileManagerModule() override;

    void init(MainWindow* mainWindow) override;

    std::shared_ptr<ModelAcquisitionSet> getModelAcquisitionSet() const { return m_set; }
    std::shared_ptr<ControllerFileManagerToolTab> getController() const { return m_controller; }

private:
    std::shared_ptr<ModelAcquisitionSet> m_set;
    std::shared_ptr<ControllerFileManagerToolTab> m_controller;
    MainWindow* m_mainWindow = nullptr; // not owned
};
