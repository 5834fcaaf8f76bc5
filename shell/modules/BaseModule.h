#pragma once

#include <string>

class MainWindow;

/// A module of the module manager: one whole function plugged into the main
/// window (the file manager, one visualization module per acquisition, ...).
class BaseModule
{
public:
    explicit BaseModule(std::string moduleClassName);
    virtual ~BaseModule();

    virtual void init(MainWindow* mainWindow) = 0;

    std::string getModuleClassName() const;

private:
    const std::string m_moduleClassName;
};
