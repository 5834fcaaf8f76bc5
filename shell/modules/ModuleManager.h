#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/modules/BaseModule.h"
#include "shell/modules/BasePlugin.h"

class MainWindow;

/// Registry of the application's modules, owned by the main window.
///
/// The start-up plug-ins live in layers above the window services (they make
/// file-manager and visualization modules), so the manager does not name
/// them: the application lists their factories with setStartupPlugins()
/// before it builds the main window, and init() creates and initialises them
/// in that order.
class ModuleManager
{
public:
    using PluginFactory = std::function<std::shared_ptr<feln::BasePlugin>()>;

    explicit ModuleManager(MainWindow* mainWindow);
    /// Releases the plug-ins in reverse order of creation, then the modules.
    ~ModuleManager();

    ModuleManager(const ModuleManager&) = delete;
    ModuleManager& operator=(const ModuleManager&) = delete;

    /// Creates and initialises the start-up plug-ins; called once, by MainWindow::init.
    void init();

    /// Appends the module, then runs its init with the manager's window.
    void addModule(std::shared_ptr<BaseModule> module);
    /// Removes every entry holding that module; the module is not told.
    void removeModule(std::shared_ptr<BaseModule> module);
    /// The entry at `index`; the caller keeps `index` below getSize().
    std::shared_ptr<BaseModule> getModule(unsigned short index) const;
    /// The first module of that exact class name, or an empty pointer.
    std::shared_ptr<BaseModule> getModule(std::string moduleClassName) const;
    int getSize() const;

    static void setStartupPlugins(std::vector<PluginFactory> factories);

private:
    static std::vector<PluginFactory>& startupPluginFactories();

    std::vector<std::shared_ptr<BaseModule>> m_modules;
    MainWindow* m_mainWindow; // not owned
    std::vector<std::shared_ptr<feln::BasePlugin>> m_plugins;
};
