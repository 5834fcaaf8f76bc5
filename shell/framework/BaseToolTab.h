#pragma once

#include <string>

class VisualizationTab;

namespace feln {

/// Base of whole pages of the tool area ("QTabMisc", "QTabRegister").
class BaseToolTab
{
public:
    BaseToolTab(std::string toolTabClassName, std::string title);
    virtual ~BaseToolTab();

    virtual void updateComponents() = 0;
    virtual void currentVisualizationTabChanged(VisualizationTab* tab) = 0;

    /// Called by the main window when `tab` goes away: forget its bindings.
    virtual void visualizationTabRemoved(VisualizationTab* tab);

    std::string getToolTabClassName() const;
    /// The page title used when the main window is asked for the tab without one.
    std::string getToolTabTitle() const;

private:
    const std::string m_toolTabClassName;
    const std::string m_title;
};

} // namespace feln
