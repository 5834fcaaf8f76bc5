#pragma once

#include <string>

class MainWindow;

namespace feln {

/// A start-up plug-in: runs once, from ModuleManager::init, and sets up a
/// standing behaviour of the application.
class BasePlugin
{
public:
    explicit BasePlugin(std::string pluginName);
    virtual ~BasePlugin();

    virtual void init(MainWindow* mainWindow) = 0;

    std::string getPluginName() const;

private:
    const std::string m_pluginName;
};

} // namespace feln
