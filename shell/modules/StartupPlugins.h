#pragma once

/// Lists the application's start-up plug-ins with
/// ModuleManager::setStartupPlugins, in the order ModuleManager::init must
/// create them (file manager, structural visualization, diffusion
/// visualization). main calls it before the main window is built.
void registerStartupPlugins();
