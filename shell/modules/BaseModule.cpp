/*
 * Stores the class name that ModuleManager::getModule compares when it looks up a module.
 */
#include "shell/modules/BaseModule.h"

#include <utility>

BaseModule::BaseModule(std::string moduleClassName) : m_moduleClassName(std::move(moduleClassName)) {}

BaseModule::~BaseModule() = default;

std::string BaseModule::getModuleClassName() const
{
    return m_moduleClassName;
}
