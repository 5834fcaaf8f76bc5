#include "shell/modules/StartupPlugins.h"

#include "shell/modules/ModuleManager.h"
#include "shell/modules/plugins/StartupPluginClasses.h"

#include "modules/visualization/submodules/registered_pairs/pairs/RegisterVisualizationModel.h"

void registerStartupPlugins()
{
    // The acquisition plug-ins look up the "FileManagerModule" that the first one adds.
    ModuleManager::setStartupPlugins({
        [] { return std::make_shared<PluginFileManager>(); },
        [] { return std::make_shared<PluginAcquisitionVisualization>(); },
        [] { return std::make_shared<PluginDiffusionAcquisitionVisualization>(); },
    });
    // Register creation opens its pairs through these makers.
    installRegisteredPairModules();
}
