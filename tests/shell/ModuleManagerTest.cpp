// The module registry the main window owns: lookups, removal and the order
// of the start-up plug-ins.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/modules/ModuleManager.h"

namespace {

using Log = std::vector<std::string>;

// Writes "init <class name>" to the test's log. The log is held by reference, so it must be
// declared before the modules and the manager and outlive them.
class NamedModule : public BaseModule
{
public:
    NamedModule(std::string className, Log& log) : BaseModule(std::move(className)), m_log(log) {}
    void init(MainWindow*) override { m_log.push_back("init " + getModuleClassName()); }

private:
    Log& m_log;
};

// Logs its destruction as well as its init. The destructor may still ask for getPluginName()
// because the base part is destroyed after it, and it writes to the log, so the log must outlive
// the last shared_ptr to the plug-in.
class LoggingPlugin : public feln::BasePlugin
{
public:
    LoggingPlugin(std::string name, Log& log) : BasePlugin(std::move(name)), m_log(log) {}
    ~LoggingPlugin() override { m_log.push_back("release " + getPluginName()); }
    void init(MainWindow*) override { m_log.push_back("init " + getPluginName()); }

private:
    Log& m_log;
};

TEST(ModuleManager, LookupsByIndexAndExactClassName)
{
    Log log;
    ModuleManager manager(nullptr);
    auto files = std::make_shared<NamedModule>("FileManagerModule", log);
    auto first = std::make_shared<NamedModule>("AcquisitionModule", log);
    auto second = std::make_shared<NamedModule>("AcquisitionModule", log);
    manager.addModule(files);
    manager.addModule(first);
    manager.addModule(second);
    EXPECT_EQ(log, (Log{"init FileManagerModule", "init AcquisitionModule", "init AcquisitionModule"}));
    EXPECT_EQ(manager.getSize(), 3);
    EXPECT_EQ(manager.getModule(0), files);
    EXPECT_EQ(manager.getModule("FileManagerModule"), files);
    // Two modules carry this class name and the one added first is returned; a mere prefix of the
    // name finds nothing.
    EXPECT_EQ(manager.getModule("AcquisitionModule"), first);
    EXPECT_EQ(manager.getModule("Acquisition"), nullptr);

    manager.removeModule(first);
    EXPECT_EQ(manager.getSize(), 2);
    EXPECT_EQ(manager.getModule(1), second);
    manager.removeModule(first); // not listed: nothing
    EXPECT_EQ(manager.getSize(), 2);

    manager.addModule(files); // listed twice, initialised twice
    EXPECT_EQ(manager.getSize(), 3);
    // One call removes both entries of the module: the size goes from 3 to 1 and `second` is what
    // remains.
    manager.removeModule(files);
    EXPECT_EQ(manager.getSize(), 1);
}

TEST(ModuleManager, StartupPluginsRunInOrderAndAreReleasedInReverse)
{
    Log log;
    // The factories capture `log` by reference and are stored statically, beyond the life of any
    // manager. They are therefore replaced by an empty list before `log` goes out of scope.
    ModuleManager::setStartupPlugins({
        [&] { return std::make_shared<LoggingPlugin>("PluginFileManager", log); },
        [&] { return std::make_shared<LoggingPlugin>("PluginAcquisitionVisualization", log); },
        [&] { return std::make_shared<LoggingPlugin>("PluginDiffusionAcquisitionVisualization", log); },
    });
    {
        // The inner scope destroys the manager, so the release lines are already in the log when
        // it is compared.
        ModuleManager manager(nullptr);
        manager.init();
    }
    ModuleManager::setStartupPlugins({});
    EXPECT_EQ(log, (Log{"init PluginFileManager", "init PluginAcquisitionVisualization",
                        "init PluginDiffusionAcquisitionVisualization", "release PluginDiffusionAcquisitionVisualization",
                        "release PluginAcquisitionVisualization", "release PluginFileManager"}));
}

} // namespace
