/*
 * Keeps a controller's class name and a tool tab pointer that it does not own: null until
 * setToolTab() is called and left alone by the destructor.
 */
#include "shell/framework/ControllerToolTab.h"

#include <utility>

ControllerToolTab::ControllerToolTab(std::string toolTabClassName) : m_toolTabClassName(std::move(toolTabClassName)) {}

ControllerToolTab::~ControllerToolTab() = default;

void ControllerToolTab::setToolTab(feln::BaseToolTab* toolTab)
{
    m_toolTab = toolTab;
}

feln::BaseToolTab* ControllerToolTab::getToolTab() const
{
    return m_toolTab;
}

std::string ControllerToolTab::getToolTabClassName() const
{
    return m_toolTabClassName;
}

bool ControllerToolTab::isUIEnabled() const
{
    return m_uiEnabled;
}
