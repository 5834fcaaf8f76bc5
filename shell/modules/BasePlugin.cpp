/*
 * Keeps a plug-in's name, fixed at construction; the start-up work is left to the subclass's init.
 */
#include "shell/modules/BasePlugin.h"

#include <utility>

namespace feln {

BasePlugin::BasePlugin(std::string pluginName) : m_pluginName(std::move(pluginName)) {}

BasePlugin::~BasePlugin() = default;

std::string BasePlugin::getPluginName() const
{
    return m_pluginName;
}

} // namespace feln
