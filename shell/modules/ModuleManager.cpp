/*
 * Keeps modules and start-up plug-ins alive through shared pointers and hands each one the main
 * window through its init. The factory list is shared by the whole process and must be filled
 * before init() runs, because init() walks it just once per call. Modules stay in the order they
 * were added, which both lookups follow.
 */
#include "shell/modules/ModuleManager.h"

#include <algorithm>
#include <utility>

ModuleManager::ModuleManager(MainWindow* mainWindow) : m_mainWindow(mainWindow) {}

ModuleManager::~ModuleManager()
{
    // Popped one at a time because std::vector does not promise an order of destruction when it is
    // cleared.
    while (!m_plugins.empty())
        m_plugins.pop_back();
    m_modules.clear();
}

std::vector<ModuleManager::PluginFactory>& ModuleManager::startupPluginFactories()
{
    // A function-local static is built on first use, so it does not depend on the initialisation
    // order of other globals.
    static std::vector<PluginFactory> factories;
    return factories;
}

void ModuleManager::setStartupPlugins(std::vector<PluginFactory> factories)
{
    startupPluginFactories() = std::move(factories);
}

void ModuleManager::init()
{
    // Order matters: later plug-ins look up the modules that earlier ones added.
    for (const PluginFactory& factory : startupPluginFactories()) {
        // An empty factory, or one that returns null, is skipped and the rest still run.
        std::shared_ptr<feln::BasePlugin> plugin = factory ? factory() : nullptr;
        if (!plugin)
            continue;
        m_plugins.push_back(plugin);
        plugin->init(m_mainWindow);
    }
}

void ModuleManager::addModule(std::shared_ptr<BaseModule> module)
{
    if (!module)
        return;
    // Listed before init runs, so the module can be found during its own init; if init throws, the
    // entry stays until the caller removes it.
    m_modules.push_back(module);
    module->init(m_mainWindow);
}

void ModuleManager::removeModule(std::shared_ptr<BaseModule> module)
{
    m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), module), m_modules.end());
}

std::shared_ptr<BaseModule> ModuleManager::getModule(unsigned short index) const
{
    return m_modules[index];
}

std::shared_ptr<BaseModule> ModuleManager::getModule(std::string moduleClassName) const
{
    for (const auto& module : m_modules)
        if (module->getModuleClassName() == moduleClassName)
            return module;
    return nullptr;
}

int ModuleManager::getSize() const
{
    return static_cast<int>(m_modules.size());
}
