#pragma once

#include <functional>
#include <string>

class felnAbstractRender;
class RenderingSurface;

/// The page of one visualization module in the main window's visualization
/// tab area. The main window keeps the current-tab flag of every tab and calls
/// handleCloseEvent() on each when it closes.
class VisualizationTab
{
public:
    explicit VisualizationTab(std::string tabClassName);
    virtual ~VisualizationTab();

    /// Called on every tab when the main window closes; does nothing by default.
    virtual void handleCloseEvent();

    /// Creates one view drawn by `renderer`. `onReady` is called once, on the
    /// GUI thread, when the view's OpenGL context is initialised. Returns null
    /// when the tab has no OpenGL support.
    virtual RenderingSurface* createRenderingSurface(felnAbstractRender* renderer,
                                                     std::function<void(RenderingSurface*)> onReady,
                                                     std::string title,
                                                     bool debug,
                                                     std::string debugText) = 0;

    void setStateCurrentTab(bool isCurrent);
    bool getStateCurrentTab() const;
    std::string getTabClassName() const;

private:
    bool m_isCurrentTab = false;
    const std::string m_tabClassName;
};
