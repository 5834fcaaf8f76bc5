/*
 * Keeps the factory's name and answers null to every createTool request unless a derived factory
 * overrides it.
 */
#include "shell/framework/UIFactoryBase.h"

#include <utility>

UIFactoryBase::UIFactoryBase(std::string uiFactoryClassName) : m_uiFactoryClassName(std::move(uiFactoryClassName)) {}

UIFactoryBase::~UIFactoryBase() = default;

ToolBase* UIFactoryBase::createTool(std::string)
{
    return nullptr;
}

std::string UIFactoryBase::getUIFactoryClassName() const
{
    return m_uiFactoryClassName;
}
