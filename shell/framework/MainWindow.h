#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/framework/UIFactoryBase.h"

class BaseModule;
class ModuleManager;
class ProgressDialog;
class ToolBase;
class VisualizationTab;
namespace feln {
class BaseToolTab;
}

/// The window service every module, sub-module, tool controller and plug-in
/// holds: visualization tabs paired with their modules, tool tabs, tools
/// placed on a 3 x 10 grid per tool tab, menu dialog tools, message boxes,
/// progress dialogs and three change notifications. It has no Qt base; the
/// concrete Qt window implements the eighteen pure services.
///
/// All operations run on the GUI thread. The window owns the module manager
/// and the UI factories; it never deletes tabs or tools, which are widgets of
/// the concrete window.
class MainWindow
{
public:
    using TabCheckBoxToggledHandler = std::function<void(unsigned short tabIndex, bool checked)>;
    using CurrentVisualizationTabChangedHandler = std::function<void(unsigned short tabIndex)>;
    using CurrentToolTabChangedHandler = std::function<void(unsigned short index, std::string toolTabName)>;

    /// Occupancy of one tool tab's placement grid; a cell is true while free.
    struct _ui_free_space
    {
        unsigned short m_rows = 3;
        unsigned short m_columns = 10;
        bool m_cells[3][10];

        _ui_free_space();
        /// Inside the grid; writes the out-of-range line to standard error when not.
        bool isInRange(unsigned short row, unsigned short column, unsigned short rowSpan,
                       unsigned short columnSpan) const;
        /// Inside the grid and every cell free.
        bool isAvailable(unsigned short row, unsigned short column, unsigned short rowSpan,
                         unsigned short columnSpan) const;
        /// Same test without the out-of-range diagnostic (used by the searches).
        bool fits(unsigned short row, unsigned short column, unsigned short rowSpan,
                  unsigned short columnSpan) const;
        /// Marks every cell of the rectangle taken (nothing when out of range).
        void mark(unsigned short row, unsigned short column, unsigned short rowSpan,
                  unsigned short columnSpan);
        /// First top-left cell, row by row, where a rectangle of these spans is
        /// free; false when there is none.
        bool findFree(unsigned short rowSpan, unsigned short columnSpan, unsigned short& row,
                      unsigned short& column) const;
    };

    MainWindow();
    virtual ~MainWindow();

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Services implemented by the concrete window, in slot order.
    virtual void setCurrentVisualizationTab(short index) = 0;
    /// A new progress dialog parented to the window; the caller deletes it after finish().
    virtual ProgressDialog* createProgressDialog() = 0;
    virtual VisualizationTab* addVisualizationTab(std::string tabClassName, std::string title, bool checkable) = 0;
    virtual int getNumSelectedTabs() = 0;
    /// Checked visualization tab indices in the order they were checked.
    virtual std::vector<unsigned short> getIndexSelectedTabs() = 0;
    virtual void setCurrentToolTab(short index) = 0;
    /// Index of the current tool tab, -1 when there is none.
    virtual short getCurrentToolTab() = 0;
    virtual void showMessageBox(std::string title, std::string text) = 0;
    /// True when the user answers Yes.
    virtual bool showQuestionMessageBox(std::string title, std::string text) = 0;
    virtual void uncheckAllVisualizationTab() = 0;
    virtual void blockToolTabs(bool block) = 0;
    virtual void blockVisualizationTabs(bool block) = 0;
    virtual feln::BaseToolTab* addToolTab(std::string toolTabClassName, std::string title) = 0;
    virtual ToolBase* addTool(std::string toolClassName, std::string toolTabName, unsigned short row,
                              unsigned short column, unsigned short rowSpan, unsigned short columnSpan) = 0;
    virtual ToolBase* addToolAsDialogWindow(std::string toolClassName, std::string toolTabName,
                                            std::string buttonText, unsigned short row, unsigned short column,
                                            unsigned short rowSpan, unsigned short columnSpan) = 0;
    virtual ToolBase* addMenuToolbaseUnique(std::string menuName, std::string toolClassName,
                                            std::string uiFactoryName) = 0;
    virtual ToolBase* addMenuToolbaseUniqueAddingDialog(std::string menuName, std::string actionTitle,
                                                        std::string toolClassName, std::string uiFactoryName) = 0;
    virtual ToolBase* addMenuToolBaseforTools(std::string mainMenuName, std::string subMenuName,
                                              std::string toolClassName, std::string uiFactoryName) = 0;
    /// The tool tip of a visualization tab (what it shows: the file's path, a
    /// DICOM series and its folder). Windows without tool tips ignore it.
    virtual void setVisualizationTabToolTip(VisualizationTab* tab, std::string toolTip);

    /// Starts the application logic (the module manager); called once, by the
    /// concrete window as the last step of its construction.
    void init();
    ModuleManager* getModuleManager();

    /// Asks the window for a tab (addVisualizationTab), pairs it with
    /// `module` (which the module manager must already hold) and makes it current.
    VisualizationTab* createVisualizationTab(std::string title, BaseModule* module, std::string tabClassName,
                                             bool checkable);
    /// Forgets the tab at `index`: the tools and tool tabs drop its bindings,
    /// its module leaves the module manager and is released. Called before the
    /// concrete window deletes the tab's page.
    void visualizationTabClosed(int index);
    /// Closes the tab at `index` as the user's close button does: the tab is
    /// forgotten (visualizationTabClosed) and its page removed.
    virtual void closeVisualizationTab(int index);
    void currentVisualizationTabChanged(short index);
    void currentToolTabChanged(short index, std::string toolTabName);

    void notifyTabCheckBoxTooggled(unsigned short tabIndex, bool checked);
    void notifyCurrentVisualizationTabChanged(unsigned short tabIndex);
    void notifyCurrentToolTabChanged(short index, std::string toolTabName);

    /// Handler ids count from 1 per list. A registrant that can be destroyed
    /// before the window withdraws its handler with the matching remove call;
    /// a handler removed during a notification is not called afterwards.
    int addTabCheckBoxToggledHandler(TabCheckBoxToggledHandler handler);
    int addCurrentVisualizationTabChangedHandler(CurrentVisualizationTabChangedHandler handler);
    int addCurrentToolTabChangedHandler(CurrentToolTabChangedHandler handler);
    /// False when no handler has that id.
    bool removeTabCheckBoxToggledHandler(int id);
    bool removeCurrentVisualizationTabChangedHandler(int id);
    bool removeCurrentToolTabChangedHandler(int id);

    /// handleCloseEvent() on every visualization tab, in tab order.
    void handleCloseEvent();

    /// The module of the tab at `index`; the caller keeps `index` below getNumVisualizationTab().
    std::shared_ptr<BaseModule> getModuleWithVisualizationTab(unsigned short index);
    unsigned short getNumVisualizationTab();
    /// -1 when `tab` is not (or no longer) a visualization tab of the window.
    short getVisualizationTabIndexOf(VisualizationTab* tab);
    VisualizationTab* getCurrentVisualizationTab() const;

    std::vector<std::unique_ptr<UIFactoryBase>>& getUIFactories();
    /// The window takes the factory over; factories of one name may repeat,
    /// the earliest registered answers first.
    void addUIFactory(std::unique_ptr<UIFactoryBase, std::default_delete<UIFactoryBase>> factory);

    /// The tool tab of that class, created (addToolTab) on the first request.
    feln::BaseToolTab* getToolTab(std::string toolTabClassName);
    /// The tool of that class placed on the tool tab page `toolTabName`, or null.
    ToolBase* getTool(std::string toolClassName, std::string toolTabName);
    /// The menu dialog tool of that class, or null.
    ToolBase* getToolUniqueWindowFloat(std::string toolClassName);

    /// Places the tool in the first free cell of the page (1 x 1) unless it
    /// is already there. True when the tool is on the page afterwards.
    bool createTool(std::string toolClassName, std::string toolTabName);
    /// Places the tool at the requested rectangle when it is inside the grid
    /// and free, else at the first position where a rectangle of the same
    /// spans is free, else in the first free cell with spans 1 x 1.
    bool createTool(std::string toolClassName, std::string toolTabName, unsigned short row,
                    unsigned short column, unsigned short rowSpan, unsigned short columnSpan);
    /// Creates the tool once as a dialog reached from the menu entry.
    bool createMenuToolBaseUniqueAddingDialog(std::string menuName, std::string actionTitle,
                                              std::string toolClassName, std::string uiFactoryName);

protected:
    /// Deletes the module manager and releases the modules with a tab, while
    /// the concrete window's services still work; the concrete window calls it
    /// first in its destructor. Idempotent; the destructor calls it too.
    void releaseApplicationLogic();

private:
    // Page preparation of both createTool forms: true when the tool is
    // already on the page.
    bool prepareToolTabPage(const std::string& toolClassName, const std::string& toolTabName);
    bool placeTool(const std::string& toolClassName, const std::string& toolTabName, unsigned short row,
                   unsigned short column, unsigned short rowSpan, unsigned short columnSpan);

    std::vector<VisualizationTab*> m_visualizationTabs;
    VisualizationTab* m_currentVisualizationTab = nullptr;
    std::vector<feln::BaseToolTab*> m_toolTabs;
    std::unique_ptr<ModuleManager> m_moduleManager;
    std::unique_ptr<std::vector<std::shared_ptr<BaseModule>>> m_modulesWithVisualizationTab;
    std::map<int, TabCheckBoxToggledHandler> m_tabCheckBoxToggledHandlers;
    int m_tabCheckBoxToggledHandlerCounter = 0;
    std::map<int, CurrentVisualizationTabChangedHandler> m_currentVisualizationTabChangedHandlers;
    int m_currentVisualizationTabChangedHandlerCounter = 0;
    std::map<int, CurrentToolTabChangedHandler> m_currentToolTabChangedHandlers;
    int m_currentToolTabChangedHandlerCounter = 0;
    std::vector<std::unique_ptr<UIFactoryBase>> m_uiFactories;
    std::unique_ptr<std::map<std::string, std::vector<ToolBase*>>> m_tools;
    std::unique_ptr<std::map<std::string, _ui_free_space>> m_freeSpace;
};
