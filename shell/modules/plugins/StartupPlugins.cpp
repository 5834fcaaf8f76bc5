#include "shell/modules/StartupPlugins.h"

#include "shell/modules/ModuleManager.h"
#include "shell/modules/plugins/StartupPluginClasses.h"

void registerStartupPlugins()
{
    // The acquisition plug-ins look up the "FileManagerModule" that the first one adds.
    ModuleManager::setStartupPlugins({
        [] { return std::make_shared<PluginFileManager>(); },
        [] { return std::make_shared<PluginAcquisitionVisualization>(); },
        [] { return std::make_shared<PluginDiffusionAcquisitionVisualization>(); },
    });
}
