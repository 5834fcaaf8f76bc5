/*
 * Holds a tab's class name, fixed at construction, and its current-tab flag, which starts false
 * and changes only through the setter; closing does nothing unless a subclass overrides the hook.
 */
#include "shell/framework/VisualizationTab.h"

#include <utility>

VisualizationTab::VisualizationTab(std::string tabClassName) : m_tabClassName(std::move(tabClassName)) {}

VisualizationTab::~VisualizationTab() = default;

void VisualizationTab::handleCloseEvent() {}

void VisualizationTab::setStateCurrentTab(bool isCurrent)
{
    m_isCurrentTab = isCurrent;
}

bool VisualizationTab::getStateCurrentTab() const
{
    return m_isCurrentTab;
}

std::string VisualizationTab::getTabClassName() const
{
    return m_tabClassName;
}
