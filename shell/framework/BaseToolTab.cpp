/*
 * Keeps a tool tab page's class name and title, both fixed at construction and returned as copies;
 * the removal hook does nothing until a subclass overrides it.
 */
#include "shell/framework/BaseToolTab.h"

#include <utility>

namespace feln {

BaseToolTab::BaseToolTab(std::string toolTabClassName, std::string title)
    : m_toolTabClassName(std::move(toolTabClassName)), m_title(std::move(title))
{
}

BaseToolTab::~BaseToolTab() = default;

void BaseToolTab::visualizationTabRemoved(VisualizationTab*) {}

std::string BaseToolTab::getToolTabClassName() const
{
    return m_toolTabClassName;
}

std::string BaseToolTab::getToolTabTitle() const
{
    return m_title;
}

} // namespace feln
