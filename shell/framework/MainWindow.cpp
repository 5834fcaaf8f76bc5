/*
 * Does the bookkeeping behind the window: parallel lists of visualization tabs and their modules,
 * tools grouped by page name, an occupancy grid per tool page and three handler lists. The widgets
 * come from the virtual add calls, and the returned pointers are recorded without ownership. A
 * change of the current tab runs through currentVisualizationTabChanged(), which updates the tabs,
 * then the tool tabs, the tools and last the registered handlers; a tool or tool tab created later
 * is told the current tab at once. Closing a tab first drops the bindings to it and then releases
 * its module.
 */
#include "shell/framework/MainWindow.h"

#include <iostream>
#include <utility>

#include "shell/framework/BaseToolTab.h"
#include "shell/framework/ToolBase.h"
#include "shell/framework/VisualizationTab.h"
#include "shell/modules/ModuleManager.h"

namespace {

// Delivers to every handler in ascending id. The next id is looked up after
// each call, so a handler added during the delivery (its id is the largest)
// is still called, and one removed during it is not. Each call runs on a copy
// of the handler, so a handler may remove itself.
template <class Handler, class... Args>
void deliver(const std::map<int, Handler>& handlers, Args&&... args)
{
    // With ids 1, 2 and 5, a handler 1 that removes handler 2 makes upper_bound(1) find 5.
    // Incrementing the iterator instead would be undefined once a handler had erased its own
    // entry.
    auto it = handlers.begin();
    while (it != handlers.end()) {
        const int id = it->first;
        Handler handler = it->second;
        // The arguments go in as lvalues and are not forwarded: a forwarded temporary string could
        // be emptied by the first handler before the next one reads it.
        handler(args...);
        it = handlers.upper_bound(id);
    }
}

} // namespace

MainWindow::_ui_free_space::_ui_free_space()
{
    for (auto& row : m_cells)
        for (bool& cell : row)
            cell = true;
}

bool MainWindow::_ui_free_space::fits(unsigned short row, unsigned short column, unsigned short rowSpan,
                                      unsigned short columnSpan) const
{
    // The sums are computed as int, so large spans cannot wrap around and slip through. Column 8
    // with a span of 3 gives 11, which exceeds 10 and is refused.
    if (row >= m_rows || column >= m_columns || row + rowSpan > m_rows || column + columnSpan > m_columns)
        return false;
    for (int r = row; r < row + rowSpan; ++r)
        for (int c = column; c < column + columnSpan; ++c)
            if (!m_cells[r][c])
                return false;
    return true;
}

bool MainWindow::_ui_free_space::isInRange(unsigned short row, unsigned short column, unsigned short rowSpan,
                                           unsigned short columnSpan) const
{
    if (row < m_rows && column < m_columns && row + rowSpan <= m_rows && column + columnSpan <= m_columns)
        return true;
    std::cerr << "UIFreeSpace --> Location (" << row << "," << column << "," << rowSpan << "," << columnSpan
              << ") is out of range!" << std::endl;
    return false;
}

bool MainWindow::_ui_free_space::isAvailable(unsigned short row, unsigned short column, unsigned short rowSpan,
                                             unsigned short columnSpan) const
{
    // The range test runs first, so a rectangle outside the grid is logged and its cells are not
    // looked at.
    return isInRange(row, column, rowSpan, columnSpan) && fits(row, column, rowSpan, columnSpan);
}

void MainWindow::_ui_free_space::mark(unsigned short row, unsigned short column, unsigned short rowSpan,
                                      unsigned short columnSpan)
{
    // Keeps the loops below inside m_cells. Cells that are already taken simply stay taken.
    if (!isInRange(row, column, rowSpan, columnSpan))
        return;
    for (int r = row; r < row + rowSpan; ++r)
        for (int c = column; c < column + columnSpan; ++c)
            m_cells[r][c] = false;
}

// Tries each cell as the top-left corner, left to right and then downwards. If only columns 0 to 8
// of row 0 are taken, a 1 x 2 request fails at (0, 9), since 9 + 2 exceeds 10, and lands at (1,
// 0). The output parameters stay untouched when nothing fits.
bool MainWindow::_ui_free_space::findFree(unsigned short rowSpan, unsigned short columnSpan, unsigned short& row,
                                          unsigned short& column) const
{
    for (unsigned short r = 0; r < m_rows; ++r)
        for (unsigned short c = 0; c < m_columns; ++c)
            if (fits(r, c, rowSpan, columnSpan)) {
                row = r;
                column = c;
                return true;
            }
    return false;
}

// The manager receives this window before the module list, m_tools and m_freeSpace are built and
// before the concrete window's overrides are in place, so its constructor must not call back; the
// modules are started by init().
MainWindow::MainWindow()
    : m_moduleManager(std::make_unique<ModuleManager>(this)),
      m_modulesWithVisualizationTab(std::make_unique<std::vector<std::shared_ptr<BaseModule>>>()),
      m_tools(std::make_unique<std::map<std::string, std::vector<ToolBase*>>>()),
      m_freeSpace(std::make_unique<std::map<std::string, _ui_free_space>>())
{
}

void MainWindow::releaseApplicationLogic()
{
    // The modules' destructors may still look tools up and unbind their
    // controllers, so the registry stays until they are gone.
    m_moduleManager.reset();
    // A module with a tab can outlive the manager through its entry here; clearing the list gives
    // up the window's share. The pointer is tested because the destructor resets it.
    if (m_modulesWithVisualizationTab)
        m_modulesWithVisualizationTab->clear();
}

MainWindow::~MainWindow()
{
    // Has nothing left to do when the concrete destructor has already run it. Otherwise the
    // modules go while virtual calls on this object no longer reach the concrete window.
    releaseApplicationLogic();
    m_modulesWithVisualizationTab.reset();
    m_tools.reset();
    m_freeSpace.reset();
    // Destroys the factories one by one in registration order, so that clear() only removes null
    // pointers.
    for (auto& factory : m_uiFactories)
        factory.reset();
    m_uiFactories.clear();
    m_tabCheckBoxToggledHandlers.clear();
    m_currentVisualizationTabChangedHandlers.clear();
    m_currentToolTabChangedHandlers.clear();
    m_toolTabs.clear();
    m_visualizationTabs.clear();
}

void MainWindow::init()
{
    // The manager is null once releaseApplicationLogic() has run.
    if (m_moduleManager)
        m_moduleManager->init();
}

ModuleManager* MainWindow::getModuleManager()
{
    return m_moduleManager.get();
}

void MainWindow::setVisualizationTabToolTip(VisualizationTab*, std::string) {}

VisualizationTab* MainWindow::createVisualizationTab(std::string title, BaseModule* module, std::string tabClassName,
                                                     bool checkable)
{
    // The service takes the class name before the title, the reverse of this method's parameters.
    // Both are strings, so a mix-up would still compile.
    VisualizationTab* tab = addVisualizationTab(std::move(tabClassName), std::move(title), checkable);
    if (tab == nullptr)
        return nullptr;

    // One entry per tab, so that entry i stays the module of tab i even for a
    // module listed twice in the manager (or not at all).
    std::shared_ptr<BaseModule> owner;
    // Looks up the manager's own shared pointer instead of wrapping the raw `module`: a second,
    // independent owner would delete the module twice. The entry stays null when the manager does
    // not hold it.
    for (int i = 0; i < m_moduleManager->getSize(); ++i) {
        std::shared_ptr<BaseModule> candidate = m_moduleManager->getModule(static_cast<unsigned short>(i));
        if (candidate.get() == module) {
            owner = std::move(candidate);
            break;
        }
    }
    // Both lists grow before the tab becomes current, because the tools and handlers told of the
    // change may look up the new index in either.
    m_modulesWithVisualizationTab->push_back(std::move(owner));
    m_visualizationTabs.push_back(tab);

    // The first tab is announced here directly with index 0. Later ones are selected through the
    // window's service, the third one with index 2.
    if (m_visualizationTabs.size() == 1)
        currentVisualizationTabChanged(0);
    else
        setCurrentVisualizationTab(static_cast<short>(m_visualizationTabs.size() - 1));
    return tab;
}

void MainWindow::visualizationTabClosed(int index)
{
    std::cout << "vis closed index " << index << std::endl;

    // Each list is guarded by its own size, so an index outside them, such as -1, leaves nothing
    // but the log line.
    const bool isTab = index >= 0 && index < static_cast<int>(m_visualizationTabs.size());
    if (isTab) {
        // Every binding of the tab goes before its module does, while the
        // module's controllers are certainly alive.
        VisualizationTab* tab = m_visualizationTabs[static_cast<std::size_t>(index)];
        for (auto& entry : *m_tools)
            for (ToolBase* tool : entry.second)
                tool->visualizationTabRemoved(tab);
        for (feln::BaseToolTab* toolTab : m_toolTabs)
            toolTab->visualizationTabRemoved(tab);
        // Tools and tool tabs created before the next tab change are handed this pointer, so it
        // must not keep pointing to a tab whose page is about to be deleted.
        if (m_currentVisualizationTab == tab)
            m_currentVisualizationTab = nullptr;
    }

    if (index >= 0 && index < static_cast<int>(m_modulesWithVisualizationTab->size())) {
        auto position = m_modulesWithVisualizationTab->begin() + index;
        // The local share keeps the module alive while the manager removes it. It is dropped
        // before the erase, so the list entry is the last share held in this method.
        std::shared_ptr<BaseModule> module = *position;
        if (module)
            m_moduleManager->removeModule(module);
        module.reset();
        m_modulesWithVisualizationTab->erase(position);
    }

    // The tab leaves its list only after its module was released, so a module destroyed above can
    // still find the tab's index in its destructor.
    if (isTab)
        m_visualizationTabs.erase(m_visualizationTabs.begin() + index);
}

// Does only the bookkeeping; removing the page is left to an override, since this class knows no
// widgets.
void MainWindow::closeVisualizationTab(int index)
{
    visualizationTabClosed(index);
}

void MainWindow::currentVisualizationTabChanged(short index)
{
    const int count = static_cast<int>(m_visualizationTabs.size());
    // Without tabs nothing is updated and no handler is called.
    if (count == 0)
        return;
    // Each tab is told its state, not just the old and the new one, so one tab at most ends up
    // current.
    for (int i = 0; i < count; ++i)
        m_visualizationTabs[static_cast<std::size_t>(i)]->setStateCurrentTab(i == index);

    if (index >= 0 && index < count) {
        m_currentVisualizationTab = m_visualizationTabs[static_cast<std::size_t>(index)];
        for (feln::BaseToolTab* toolTab : m_toolTabs)
            toolTab->currentVisualizationTabChanged(m_currentVisualizationTab);
        for (auto& entry : *m_tools)
            for (ToolBase* tool : entry.second)
                tool->currentVisualizationTabChanged(m_currentVisualizationTab);
    }
    // The handlers run last, when getCurrentVisualizationTab() and the tools already reflect a
    // valid new index. An index of -1 reaches them as 65535.
    notifyCurrentVisualizationTabChanged(static_cast<unsigned short>(index));
}

void MainWindow::currentToolTabChanged(short index, std::string toolTabName)
{
    notifyCurrentToolTabChanged(index, std::move(toolTabName));
}

void MainWindow::notifyTabCheckBoxTooggled(unsigned short tabIndex, bool checked)
{
    deliver(m_tabCheckBoxToggledHandlers, tabIndex, checked);
}

void MainWindow::notifyCurrentVisualizationTabChanged(unsigned short tabIndex)
{
    deliver(m_currentVisualizationTabChangedHandlers, tabIndex);
}

void MainWindow::notifyCurrentToolTabChanged(short index, std::string toolTabName)
{
    // Each handler gets its own copy of the name (the handler takes it by value).
    deliver(m_currentToolTabChangedHandlers, static_cast<unsigned short>(index), toolTabName);
}

int MainWindow::addTabCheckBoxToggledHandler(TabCheckBoxToggledHandler handler)
{
    // The counter only grows, so an id is not given out again after a removal and a stale id
    // cannot remove somebody else's handler. Growing ids also make the map's order the order of
    // registration, in which deliver() calls the handlers.
    m_tabCheckBoxToggledHandlers[++m_tabCheckBoxToggledHandlerCounter] = std::move(handler);
    return m_tabCheckBoxToggledHandlerCounter;
}

int MainWindow::addCurrentVisualizationTabChangedHandler(CurrentVisualizationTabChangedHandler handler)
{
    m_currentVisualizationTabChangedHandlers[++m_currentVisualizationTabChangedHandlerCounter] = std::move(handler);
    return m_currentVisualizationTabChangedHandlerCounter;
}

int MainWindow::addCurrentToolTabChangedHandler(CurrentToolTabChangedHandler handler)
{
    m_currentToolTabChangedHandlers[++m_currentToolTabChangedHandlerCounter] = std::move(handler);
    return m_currentToolTabChangedHandlerCounter;
}

bool MainWindow::removeTabCheckBoxToggledHandler(int id)
{
    return m_tabCheckBoxToggledHandlers.erase(id) > 0;
}

bool MainWindow::removeCurrentVisualizationTabChangedHandler(int id)
{
    return m_currentVisualizationTabChangedHandlers.erase(id) > 0;
}

bool MainWindow::removeCurrentToolTabChangedHandler(int id)
{
    return m_currentToolTabChangedHandlers.erase(id) > 0;
}

void MainWindow::handleCloseEvent()
{
    // A tab must not be closed from within its handleCloseEvent(): erasing it from this list would
    // invalidate the loop.
    for (VisualizationTab* tab : m_visualizationTabs)
        tab->handleCloseEvent();
}

std::shared_ptr<BaseModule> MainWindow::getModuleWithVisualizationTab(unsigned short index)
{
    // The index is not checked. The result is null for a tab whose module the manager did not hold
    // when the tab was created.
    return (*m_modulesWithVisualizationTab)[index];
}

unsigned short MainWindow::getNumVisualizationTab()
{
    // Counts the module list, which has one entry per tab, so the result is the exact bound for
    // getModuleWithVisualizationTab().
    return static_cast<unsigned short>(m_modulesWithVisualizationTab->size());
}

short MainWindow::getVisualizationTabIndexOf(VisualizationTab* tab)
{
    for (std::size_t i = 0; i < m_visualizationTabs.size(); ++i)
        if (m_visualizationTabs[i] == tab)
            return static_cast<short>(i);
    return -1;
}

VisualizationTab* MainWindow::getCurrentVisualizationTab() const
{
    return m_currentVisualizationTab;
}

std::vector<std::unique_ptr<UIFactoryBase>>& MainWindow::getUIFactories()
{
    return m_uiFactories;
}

void MainWindow::addUIFactory(std::unique_ptr<UIFactoryBase, std::default_delete<UIFactoryBase>> factory)
{
    m_uiFactories.push_back(std::move(factory));
}

feln::BaseToolTab* MainWindow::getToolTab(std::string toolTabClassName)
{
    for (feln::BaseToolTab* toolTab : m_toolTabs)
        if (toolTab->getToolTabClassName() == toolTabClassName)
            return toolTab;

    feln::BaseToolTab* toolTab = addToolTab(toolTabClassName, "");
    if (toolTab == nullptr) {
        std::cerr << "ToolTabManager::getToolTab -->> " << toolTabClassName << " tool tab not found!" << std::endl;
        return nullptr;
    }
    // The new page missed the earlier notifications, so it learns the current tab now. The pointer
    // is null while no tab is current, and implementations must accept that.
    toolTab->currentVisualizationTabChanged(m_currentVisualizationTab);
    m_toolTabs.push_back(toolTab);
    return toolTab;
}

ToolBase* MainWindow::getTool(std::string toolClassName, std::string toolTabName)
{
    // Uses find() and not the index operator, so that a failed lookup does not add an empty page
    // to the map.
    auto entry = m_tools->find(toolTabName);
    if (entry != m_tools->end())
        for (ToolBase* tool : entry->second)
            if (tool->getToolClassName() == toolClassName)
                return tool;
    std::cerr << "MainWindow::getTool -->> Not found " << toolClassName << " in " << toolTabName << " tooltab!"
              << std::endl;
    return nullptr;
}

ToolBase* MainWindow::getToolUniqueWindowFloat(std::string toolClassName)
{
    // Menu dialog tools share the map with the page tools, filed under their own class name
    // instead of a page name.
    auto entry = m_tools->find(toolClassName);
    if (entry != m_tools->end())
        for (ToolBase* tool : entry->second)
            if (tool->getToolClassName() == toolClassName)
                return tool;
    std::cerr << "MainWindow::getTool -->> Not found " << toolClassName << std::endl;
    return nullptr;
}

bool MainWindow::prepareToolTabPage(const std::string& toolClassName, const std::string& toolTabName)
{
    auto entry = m_tools->find(toolTabName);
    if (entry != m_tools->end()) {
        for (ToolBase* tool : entry->second)
            if (tool->getToolClassName() == toolClassName)
                return true;
        // A page can have tools but no grid when its entry was made by
        // createMenuToolBaseUniqueAddingDialog(). It gets an all-free grid here, while an existing
        // grid is kept, since replacing it would make taken cells look free.
        if (m_freeSpace->find(toolTabName) == m_freeSpace->end())
            (*m_freeSpace)[toolTabName] = _ui_free_space();
    } else {
        (*m_tools)[toolTabName];
        (*m_freeSpace)[toolTabName] = _ui_free_space();
    }
    return false;
}

bool MainWindow::placeTool(const std::string& toolClassName, const std::string& toolTabName, unsigned short row,
                           unsigned short column, unsigned short rowSpan, unsigned short columnSpan)
{
    // The cells are marked only after the window has returned a tool, so a failed attempt leaves
    // them free for the next one.
    ToolBase* tool = addTool(toolClassName, toolTabName, row, column, rowSpan, columnSpan);
    if (tool == nullptr)
        return false;
    // Brings the tool up to date with the current tab, which may be null. It is registered only
    // afterwards, so getTool() does not find it during this call.
    tool->currentVisualizationTabChanged(m_currentVisualizationTab);
    (*m_tools)[toolTabName].push_back(tool);
    (*m_freeSpace)[toolTabName].mark(row, column, rowSpan, columnSpan);
    return true;
}

bool MainWindow::createTool(std::string toolClassName, std::string toolTabName)
{
    if (prepareToolTabPage(toolClassName, toolTabName))
        return true;
    unsigned short row = 0;
    unsigned short column = 0;
    // The page was prepared above, so its grid exists. With (0, 0) and (0, 1) taken, the tool goes
    // to (0, 2).
    if (!(*m_freeSpace)[toolTabName].findFree(1, 1, row, column)) {
        std::cerr << "ToolTabManager::createTool -->> No UI space available!" << std::endl;
        return false;
    }
    return placeTool(toolClassName, toolTabName, row, column, 1, 1);
}

bool MainWindow::createTool(std::string toolClassName, std::string toolTabName, unsigned short row,
                            unsigned short column, unsigned short rowSpan, unsigned short columnSpan)
{
    // A tool already on the page stays where it is, even when a different rectangle is asked for
    // now.
    if (prepareToolTabPage(toolClassName, toolTabName))
        return true;
    const _ui_free_space& grid = (*m_freeSpace)[toolTabName];
    if (!grid.isAvailable(row, column, rowSpan, columnSpan)) {
        std::cerr << "MainWindow::createTool -->> UI space (" << row << ", " << column << ", " << rowSpan << ", "
                  << columnSpan << ") not available!" << std::endl;
        // The fallback must be a placement that really is free: first a place
        // for the whole requested rectangle, else a single free cell.
        unsigned short freeRow = 0;
        unsigned short freeColumn = 0;
        // On an empty page, a request for row 2, column 8 with spans 1 x 3 is refused because 8 +
        // 3 exceeds 10, and moves to (0, 0) with its spans kept. Spans of 4 x 1 fit nowhere in
        // three rows, so that request shrinks to the single cell (0, 0).
        if (grid.findFree(rowSpan, columnSpan, freeRow, freeColumn)) {
            std::cerr << "\tUsing next available space (" << freeRow << ", " << freeColumn << ")!" << std::endl;
        } else if (grid.findFree(1, 1, freeRow, freeColumn)) {
            std::cerr << "\tUsing next available space (" << freeRow << ", " << freeColumn << ") with spans (1, 1)!"
                      << std::endl;
            // The spans must change along with the position, because placeTool() both passes them
            // to the window and marks the cells they cover.
            rowSpan = 1;
            columnSpan = 1;
        } else {
            std::cerr << "ToolTabManager::createTool -->> No UI space available!" << std::endl;
            return false;
        }
        row = freeRow;
        column = freeColumn;
    }
    return placeTool(toolClassName, toolTabName, row, column, rowSpan, columnSpan);
}

bool MainWindow::createMenuToolBaseUniqueAddingDialog(std::string menuName, std::string actionTitle,
                                                      std::string toolClassName, std::string uiFactoryName)
{
    // The entry made below stays empty if the window returns no tool. A later call then tries
    // again, because it looks for the tool itself and not just for the entry. No grid is created,
    // as a dialog takes no cell.
    auto entry = m_tools->find(toolClassName);
    if (entry != m_tools->end()) {
        for (ToolBase* tool : entry->second)
            if (tool->getToolClassName() == toolClassName)
                return true;
    } else {
        (*m_tools)[toolClassName];
    }
    // The class name is passed as a copy while the other strings are moved, because it is still
    // needed as the map key below.
    ToolBase* tool = addMenuToolbaseUniqueAddingDialog(std::move(menuName), std::move(actionTitle), toolClassName,
                                                       std::move(uiFactoryName));
    if (tool == nullptr)
        return false;
    tool->currentVisualizationTabChanged(m_currentVisualizationTab);
    (*m_tools)[toolClassName].push_back(tool);
    return true;
}
