#pragma once

#include <memory>

#include "shell/modules/BasePlugin.h"

class AcquisitionObserver;
class DiffusionAcquisitionObserver;
class FileManagerModule;

/// Adds the file manager module (and so the "File" tool tab); first plug-in.
class PluginFileManager : public feln::BasePlugin
{
public:
    PluginFileManager();
    ~PluginFileManager() override;

    void init(MainWindow* mainWindow) override;

    std::shared_ptr<FileManagerModule> getFileManagerModule() const { return m_fileManagerModule; }

private:
    std::shared_ptr<FileManagerModule> m_fileManagerModule;
};

/// Subscribes an AcquisitionObserver to the file manager's acquisition set;
/// without a "FileManagerModule" it stays without observer.
class PluginAcquisitionVisualization : public feln::BasePlugin
{
public:
    PluginAcquisitionVisualization();
    ~PluginAcquisitionVisualization() override;

    void init(MainWindow* mainWindow) override;

    AcquisitionObserver* getObserver() const { return m_observer.get(); }

private:
    std::unique_ptr<AcquisitionObserver> m_observer;
};

/// The same with a DiffusionAcquisitionObserver.
class PluginDiffusionAcquisitionVisualization : public feln::BasePlugin
{
public:
    PluginDiffusionAcquisitionVisualization();
    ~PluginDiffusionAcquisitionVisualization() override;

    void init(MainWindow* mainWindow) override;

    DiffusionAcquisitionObserver* getObserver() const { return m_observer.get(); }

private:
    std::unique_ptr<DiffusionAcquisitionObserver> m_observer;
};
