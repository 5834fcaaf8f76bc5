#pragma once

#include <string>

class VisualizationTab;

/// Logic side of a tool panel, known to the main window by its tool class name
/// (the name of the tool's class, e.g. "ToolMPR").
class ToolBase
{
public:
    explicit ToolBase(std::string toolClassName);
    virtual ~ToolBase();

    /// Refreshes every widget from the controller now shown, or disables them
    /// when there is none.
    virtual void updateComponents() = 0;

    /// Called by the main window when the current visualization tab changes
    /// and once when the tool is created (with null before any tab exists).
    virtual void currentVisualizationTabChanged(VisualizationTab* tab) = 0;

    /// Called by the main window when `tab` goes away, before its page is
    /// deleted: the tool forgets every binding of that tab. Nothing to forget
    /// for a tool without per-tab bindings.
    virtual void visualizationTabRemoved(VisualizationTab* tab);

    std::string getToolClassName() const;

private:
    const std::string m_toolClassName;
};
