#include "shell/modules/StartupPlugins.h"

#include "shell/modules/ModuleManager.h"

void registerStartupPlugins()
{
    // The plug-ins join this list as their modules land.
    ModuleManager::setStartupPlugins({});
}
