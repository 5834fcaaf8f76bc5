// Window services of MainWindow: placement grid, visualization tabs paired
// with modules, change notifications, tool tabs and tool lookups, driven
// through a window whose services record what they are asked.

#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/framework/BaseToolTab.h"
#include "shell/framework/MainWindow.h"
#include "shell/framework/ProgressDialog.h"
#include "shell/framework/ProgressDialogAbortException.h"
#include "shell/framework/Tool.h"
#include "shell/framework/VisualizationTab.h"
#include "shell/modules/ModuleManager.h"

namespace {

using Log = std::vector<std::string>;

// A tab without any drawing behind it. Its name is the title the window was asked for, which lets
// FakeTool log which tab it was shown, and closeEvents counts the close events that reached it.
class FakeTab : public VisualizationTab
{
public:
    explicit FakeTab(std::string name) : VisualizationTab("FakeTab"), name(std::move(name)) {}
    RenderingSurface* createRenderingSurface(felnAbstractRender*, std::function<void(RenderingSurface*)>,
                                             std::string, bool, std::string) override
    {
        // No surface is made, so whoever asks this tab for one gets null.
        return nullptr;
    }
    void handleCloseEvent() override { ++closeEvents; }
    std::string name;
    int closeEvents = 0;
};

// A tool that records each change of the current tab as one text line. The log belongs to the
// caller and is held by reference, so it must outlive the tool; FakeWindow meets this by declaring
// toolLog before tools, since members are destroyed in reverse order.
class FakeTool : public ToolBase
{
public:
    FakeTool(std::string toolClassName, Log& log) : ToolBase(std::move(toolClassName)), m_log(log) {}
    void updateComponents() override {}
    void currentVisualizationTabChanged(VisualizationTab* tab) override
    {
        // The cast gives null both for a null tab and for a tab of another class, so the log line
        // reads "null" in either case.
        auto* fake = dynamic_cast<FakeTab*>(tab);
        m_log.push_back(getToolClassName() + " shows " + (fake != nullptr ? fake->name : "null"));
    }

private:
    Log& m_log;
};

// Keeps the tab pointers it was told about, in order and including null ones, without owning them.
// A test can thus tell "told that there is no tab" from "not told at all".
class FakeToolTab : public feln::BaseToolTab
{
public:
    explicit FakeToolTab(std::string toolTabClassName) : BaseToolTab(std::move(toolTabClassName), "Misc.") {}
    void updateComponents() override {}
    void currentVisualizationTabChanged(VisualizationTab* tab) override { shownTabs.push_back(tab); }
    std::vector<VisualizationTab*> shownTabs;
};

// A window whose "factories" know the tool classes in `knownTools`; the tab
// area behaves like the Qt one: making a tab current reports it back.
class FakeWindow : public MainWindow
{
public:
    // Class names that makeTool can build. Tests insert further names before requesting them; a
    // name that is neither here nor in preset makes the creation fail.
    std::set<std::string> knownTools{"ToolCursor", "ToolMPR", "ToolCR", "ToolA", "ToolB", "ToolC", "ToolD"};
    // One line per recorded request, in call order. Tests compare these strings exactly, so a
    // change to the wording or spacing of an entry must be carried into the expectations.
    Log calls;
    Log toolLog;
    std::vector<std::unique_ptr<FakeTool>> tools;
    // Owns the tabs for the whole life of the window. Closing a tab does not remove it from this
    // list, so a test may still use its pointer afterwards, for example to check that the window
    // no longer finds it.
    std::vector<std::unique_ptr<FakeTab>> tabs;
    std::vector<std::unique_ptr<FakeToolTab>> toolTabs;
    std::map<std::string, ToolBase*> preset; // tools made elsewhere, handed out by class name

    void setCurrentVisualizationTab(short index) override
    {
        // Logged before the change is reported back, so this entry comes ahead of whatever the
        // change itself causes to be logged.
        calls.push_back("setCurrentVisualizationTab " + std::to_string(index));
        currentVisualizationTabChanged(index);
    }
    ProgressDialog* createProgressDialog() override { return nullptr; }
    VisualizationTab* addVisualizationTab(std::string tabClassName, std::string title, bool checkable) override
    {
        // The request is recorded before the class name is checked, so a refused tab leaves an
        // entry too. "FakeTab" is the one class name that yields a tab.
        calls.push_back("addVisualizationTab " + tabClassName + " " + title + (checkable ? " checkable" : ""));
        if (tabClassName != "FakeTab")
            return nullptr;
        tabs.push_back(std::make_unique<FakeTab>(title));
        return tabs.back().get();
    }
    int getNumSelectedTabs() override { return 0; }
    std::vector<unsigned short> getIndexSelectedTabs() override { return {}; }
    void setCurrentToolTab(short) override {}
    short getCurrentToolTab() override { return -1; }
    void showMessageBox(std::string, std::string) override {}
    bool showQuestionMessageBox(std::string, std::string) override { return false; }
    void uncheckAllVisualizationTab() override {}
    void blockToolTabs(bool) override {}
    void blockVisualizationTabs(bool) override {}
    feln::BaseToolTab* addToolTab(std::string toolTabClassName, std::string title) override
    {
        // As with the visualization tabs, the entry is written first, which lets a test see that
        // an unknown tool tab was asked for even though null came back.
        calls.push_back("addToolTab " + toolTabClassName + " '" + title + "'");
        if (toolTabClassName != "QTabMisc")
            return nullptr;
        toolTabs.push_back(std::make_unique<FakeToolTab>(toolTabClassName));
        return toolTabs.back().get();
    }
    ToolBase* addTool(std::string toolClassName, std::string toolTabName, unsigned short row, unsigned short column,
                      unsigned short rowSpan, unsigned short columnSpan) override
    {
        // The four numbers are row, column, row span and column span as the window finally chose
        // them, which may differ from what the test requested when the window fell back to another
        // place.
        calls.push_back("addTool " + toolClassName + " " + toolTabName + " " + std::to_string(row) + " " +
                        std::to_string(column) + " " + std::to_string(rowSpan) + " " + std::to_string(columnSpan));
        return makeTool(toolClassName);
    }
    ToolBase* addToolAsDialogWindow(std::string, std::string, std::string, unsigned short, unsigned short,
                                    unsigned short, unsigned short) override
    {
        return nullptr;
    }
    ToolBase* addMenuToolbaseUnique(std::string, std::string, std::string) override { return nullptr; }
    ToolBase* addMenuToolbaseUniqueAddingDialog(std::string menuName, std::string actionTitle,
                                                std::string toolClassName, std::string uiFactoryName) override
    {
        calls.push_back("addMenuTool " + menuName + " " + actionTitle + " " + toolClassName + " " + uiFactoryName);
        return makeTool(toolClassName);
    }
    ToolBase* addMenuToolBaseforTools(std::string, std::string, std::string, std::string) override { return nullptr; }

private:
    // Shared by the page tools and the menu tools. A preset tool wins and needs no entry in
    // knownTools; it stays owned by the test. Otherwise an unknown name gives null, and a known
    // one gives a new FakeTool owned by this window, so two calls with the same name would make
    // two tools.
    ToolBase* makeTool(const std::string& toolClassName)
    {
        auto found = preset.find(toolClassName);
        if (found != preset.end())
            return found->second;
        if (knownTools.count(toolClassName) == 0)
            return nullptr;
        tools.push_back(std::make_unique<FakeTool>(toolClassName, toolLog));
        return tools.back().get();
    }
};

// One tool request. The numbers are plain int, although createTool is handed unsigned short, so
// that a row of -1 can mark the form without a position.
struct Placement
{
    Placement(std::string name, int r, int c, int h, int w)
        : toolClassName(std::move(name)), row(r), column(c), rowSpan(h), columnSpan(w)
    {
    }
    std::string toolClassName;
    int row, column, rowSpan, columnSpan; // row -1: the first form (no position)
};

bool request(MainWindow& window, const Placement& placement, const std::string& page = "Exploration")
{
    // The test for a negative row comes before the casts; otherwise -1 would turn into 65535 as an
    // unsigned short. In this form the column and the spans of the placement are ignored.
    if (placement.row < 0)
        return window.createTool(placement.toolClassName, page);
    return window.createTool(placement.toolClassName, page, static_cast<unsigned short>(placement.row),
                             static_cast<unsigned short>(placement.column),
                             static_cast<unsigned short>(placement.rowSpan),
                             static_cast<unsigned short>(placement.columnSpan));
}

// One row of the table below. The placements in before are requested first on a new window, then
// placement is the request under test, and the three expected values describe that last request
// alone.
struct GridCase
{
    const char* name;
    std::vector<Placement> before;
    Placement placement;
    bool expectedResult;
    std::string expectedError;
    Log expectedCalls; // addTool calls made by the request itself
};

// Fills the page so that only the cells listed in `freeCells` stay free.
std::vector<Placement> fillAllBut(const std::set<std::pair<int, int>>& freeCells)
{
    // Walks the grid of 3 rows and 10 columns and puts a 1 by 1 tool on each cell not listed. With
    // (2, 3) and (2, 7) free it returns 28 placements, Filler0 to Filler27. The names must differ,
    // because a tool already on the page is confirmed without taking another cell. The caller has
    // to add them to knownTools.
    std::vector<Placement> placements;
    int n = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 10; ++c)
            if (freeCells.count({r, c}) == 0)
                placements.push_back({"Filler" + std::to_string(n++), r, c, 1, 1});
    return placements;
}

TEST(ToolPlacementGrid, RequestsFallBackOnlyToCellsThatAreFree)
{
    // Two traces. With ToolA on row 0, columns 0 to 4, and ToolB on (1, 4), a two-row tool finds
    // its first free pair at (0, 5) and (1, 5). With just (2, 3) and (2, 7) free, no two-row
    // rectangle fits, so the spans shrink to 1 by 1 and the tool takes (2, 3), the first free cell
    // in row order.
    const std::vector<GridCase> cases = {
        {"a free rectangle is used as requested",
         {},
         {"ToolMPR", 0, 4, 2, 1},
         true,
         "",
         {"addTool ToolMPR Exploration 0 4 2 1"}},
        {"a tool already on the page is confirmed without output or creation",
         {{"ToolCursor", 1, 0, 1, 1}},
         {"ToolCursor", 0, 9, 1, 1},
         true,
         "",
         {}},
        {"a partly taken rectangle moves to the first place where it fits",
         {{"ToolA", 0, 0, 1, 5}, {"ToolB", 1, 4, 1, 1}},
         {"ToolMPR", 0, 4, 2, 1},
         true,
         "MainWindow::createTool -->> UI space (0, 4, 2, 1) not available!\n\tUsing next available space (0, 5)!\n",
         {"addTool ToolMPR Exploration 0 5 2 1"}},
        {"a first free cell whose column below is taken is skipped for a two-row tool",
         {{"ToolA", 1, 0, 1, 1}},
         {"ToolMPR", 0, 0, 2, 1},
         true,
         "MainWindow::createTool -->> UI space (0, 0, 2, 1) not available!\n\tUsing next available space (0, 1)!\n",
         {"addTool ToolMPR Exploration 0 1 2 1"}},
        {"a rectangle out of range is reported twice and falls back",
         {},
         {"ToolMPR", 2, 0, 2, 1},
         true,
         "UIFreeSpace --> Location (2,0,2,1) is out of range!\n"
         "MainWindow::createTool -->> UI space (2, 0, 2, 1) not available!\n\tUsing next available space (0, 0)!\n",
         {"addTool ToolMPR Exploration 0 0 2 1"}},
        {"when the spans fit nowhere the tool takes one free cell",
         fillAllBut({{2, 3}, {2, 7}}),
         {"ToolMPR", 0, 4, 2, 1},
         true,
         "MainWindow::createTool -->> UI space (0, 4, 2, 1) not available!\n"
         "\tUsing next available space (2, 3) with spans (1, 1)!\n",
         {"addTool ToolMPR Exploration 2 3 1 1"}},
        {"a full page refuses the first form",
         fillAllBut({}),
         {"ToolMPR", -1, 0, 0, 0},
         false,
         "ToolTabManager::createTool -->> No UI space available!\n",
         {}},
        {"a full page refuses the second form after its not-available line",
         fillAllBut({}),
         {"ToolMPR", 1, 1, 1, 1},
         false,
         "MainWindow::createTool -->> UI space (1, 1, 1, 1) not available!\n"
         "ToolTabManager::createTool -->> No UI space available!\n",
         {}},
        {"a tool no factory knows is not placed",
         {},
         {"ToolUnknown", 0, 0, 1, 1},
         false,
         "",
         {"addTool ToolUnknown Exploration 0 0 1 1"}},
        {"after a failed creation the page keeps an all-free grid",
         {{"ToolUnknown", 0, 0, 1, 1}},
         {"ToolCursor", -1, 0, 0, 0},
         true,
         "",
         {"addTool ToolCursor Exploration 0 0 1 1"}},
    };

    for (const GridCase& gridCase : cases) {
        SCOPED_TRACE(gridCase.name);
        FakeWindow window;
        for (const Placement& placement : gridCase.before) {
            // ToolUnknown is kept out of the known names on purpose: the last case needs its setup
            // request to fail, to show that a failed creation leaves cell (0, 0) free for the next
            // tool.
            if (placement.toolClassName != "ToolUnknown")
                window.knownTools.insert(placement.toolClassName);
            request(window, placement);
        }
        // Drops the entries made by the setup requests. The error capture also starts after them,
        // so both comparisons see the request under test alone.
        window.calls.clear();
        testing::internal::CaptureStderr();
        const bool result = request(window, gridCase.placement);
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, gridCase.expectedResult);
        EXPECT_EQ(error, gridCase.expectedError);
        EXPECT_EQ(window.calls, gridCase.expectedCalls);
    }
}

// The two-row ToolMPR shrinks onto (2, 3). If that cell were not marked as taken, ToolCR would
// land on it as well instead of on (2, 7), and a cell would be left over for ToolCursor.
TEST(ToolPlacementGrid, FallbackPlacementIsMarkedAsTaken)
{
    FakeWindow window;
    for (const Placement& placement : fillAllBut({{2, 3}, {2, 7}})) {
        window.knownTools.insert(placement.toolClassName);
        request(window, placement);
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(request(window, {"ToolMPR", 0, 4, 2, 1}));
    EXPECT_TRUE(request(window, {"ToolCR", -1, 0, 0, 0}));
    EXPECT_FALSE(request(window, {"ToolCursor", -1, 0, 0, 0}));
    testing::internal::GetCapturedStderr();
    // Protects the index below, which counts back from the end. The refused ToolCursor adds no
    // entry, so the last two entries belong to ToolMPR and ToolCR.
    ASSERT_GE(window.calls.size(), 2u);
    EXPECT_EQ(window.calls[window.calls.size() - 2], "addTool ToolMPR Exploration 2 3 1 1");
    EXPECT_EQ(window.calls.back(), "addTool ToolCR Exploration 2 7 1 1");
}

TEST(ToolPlacementGrid, FirstFormFillsRowByRow)
{
    FakeWindow window;
    std::vector<std::string> expected;
    // Eleven tools are one more than a row holds: tool 9 goes to (0, 9), and tool 10 wraps to (1,
    // 0), since 10 / 10 is 1 and 10 % 10 is 0.
    for (int i = 0; i < 11; ++i) {
        const std::string tool = "T" + std::to_string(i);
        window.knownTools.insert(tool);
        EXPECT_TRUE(window.createTool(tool, "File"));
        expected.push_back("addTool " + tool + " File " + std::to_string(i / 10) + " " + std::to_string(i % 10) +
                           " 1 1");
    }
    EXPECT_EQ(window.calls, expected);
    // Pages are independent.
    EXPECT_TRUE(window.createTool("ToolCursor", "Exploration"));
    EXPECT_EQ(window.calls.back(), "addTool ToolCursor Exploration 0 0 1 1");
}

TEST(ToolPlacementGrid, NewToolIsToldTheCurrentTabAndFoundByLookup)
{
    FakeWindow window;
    EXPECT_TRUE(window.createTool("ToolCursor", "Exploration", 1, 0, 1, 1));
    // The window has no visualization tab yet, and the new tool is still told so, with null,
    // instead of being left without a notification.
    EXPECT_EQ(window.toolLog, (Log{"ToolCursor shows null"}));
    ToolBase* tool = window.getTool("ToolCursor", "Exploration");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->getToolClassName(), "ToolCursor");

    // Both lookups return null and write one line each. The lookup by page names the page in its
    // message; the one for floating windows has no page to name.
    testing::internal::CaptureStderr();
    EXPECT_EQ(window.getTool("ToolCursor", "File"), nullptr);
    EXPECT_EQ(window.getToolUniqueWindowFloat("ToolCursor"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MainWindow::getTool -->> Not found ToolCursor in File tooltab!\n"
              "MainWindow::getTool -->> Not found ToolCursor\n");
    // The failed lookup made no page: "File" is still new and starts at (0, 0).
    window.calls.clear();
    EXPECT_TRUE(window.createTool("ToolMPR", "File", 0, 0, 1, 1));
    EXPECT_EQ(window.calls, (Log{"addTool ToolMPR File 0 0 1 1"}));
}

// The tool's class name alone decides whether it exists already. The second call names another
// menu and title, yet it succeeds without reaching addMenuToolbaseUniqueAddingDialog, so the log
// keeps its single entry.
TEST(MenuDialogTool, CreatedOnceWhateverMenuOrTitleLaterCallsName)
{
    FakeWindow window;
    window.knownTools.insert("ToolWorkSession");
    EXPECT_TRUE(window.createMenuToolBaseUniqueAddingDialog("Tools", "Work session", "ToolWorkSession",
                                                            "UIFactoryWorkSessionQt"));
    EXPECT_TRUE(window.createMenuToolBaseUniqueAddingDialog("Diffusion", "Other", "ToolWorkSession",
                                                            "UIFactoryWorkSessionQt"));
    EXPECT_EQ(window.calls, (Log{"addMenuTool Tools Work session ToolWorkSession UIFactoryWorkSessionQt"}));
    ToolBase* tool = window.getToolUniqueWindowFloat("ToolWorkSession");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(window.toolLog, (Log{"ToolWorkSession shows null"}));

    // Here the creation itself returns null, and the window passes that on as false.
    EXPECT_FALSE(window.createMenuToolBaseUniqueAddingDialog("Tools", "X", "ToolUnknown", "UIFactoryX"));
}

// A module that asks for its tab while the manager initialises it, as the
// visualization modules do.
class TabModule : public BaseModule
{
public:
    TabModule(std::string title, bool* destroyed = nullptr)
        : BaseModule("TabModule"), m_title(std::move(title)), m_destroyed(destroyed)
    {
    }
    // Lets a test see the moment of destruction. The flag is written through a pointer, so it must
    // still exist when the last owner lets go of the module.
    ~TabModule() override
    {
        if (m_destroyed != nullptr)
            *m_destroyed = true;
    }
    // Passing this is what pairs the new tab with the module. The returned pointer is not owned
    // here, and it is null when the window cannot make the tab.
    void init(MainWindow* window) override { tab = window->createVisualizationTab(m_title, this, "FakeTab", true); }
    VisualizationTab* tab = nullptr;

private:
    std::string m_title;
    bool* m_destroyed;
};

struct WindowWithTabs
{
    FakeWindow window;
    // A second owner beside the module manager. A test that wants to see a module destroyed must
    // first reset its entry here.
    std::vector<std::shared_ptr<TabModule>> modules;
    bool destroyed[3] = {false, false, false};

    // Takes a count of at most 3, the size of both names and destroyed. Adding a module to the
    // manager runs its init, so when the constructor returns each module has its tab, and the last
    // tab added is the current one.
    explicit WindowWithTabs(int count)
    {
        const char* names[] = {"A", "B", "C"};
        for (int i = 0; i < count; ++i) {
            modules.push_back(std::make_shared<TabModule>(names[i], &destroyed[i]));
            window.getModuleManager()->addModule(modules.back());
        }
    }
};

TEST(VisualizationTabs, FirstTabBecomesCurrentDirectlyLaterOnesThroughTheTabArea)
{
    WindowWithTabs fixture(2);
    // Two tabs but one setCurrentVisualizationTab entry: tab A became current without a request to
    // the tab area. For tab B the request goes out, and the fake reports index 1 back through
    // currentVisualizationTabChanged, which moves the flags checked below.
    EXPECT_EQ(fixture.window.calls, (Log{"addVisualizationTab FakeTab A checkable", "addVisualizationTab FakeTab B checkable",
                                         "setCurrentVisualizationTab 1"}));
    EXPECT_EQ(fixture.window.getCurrentVisualizationTab(), fixture.modules[1]->tab);
    EXPECT_FALSE(fixture.modules[0]->tab->getStateCurrentTab());
    EXPECT_TRUE(fixture.modules[1]->tab->getStateCurrentTab());
    EXPECT_EQ(fixture.window.getNumVisualizationTab(), 2);
    EXPECT_EQ(fixture.window.getModuleWithVisualizationTab(0), fixture.modules[0]);
    EXPECT_EQ(fixture.window.getVisualizationTabIndexOf(fixture.modules[1]->tab), 1);
}

TEST(VisualizationTabs, UnknownTabClassRecordsNothing)
{
    FakeWindow window;
    auto module = std::make_shared<TabModule>("A");
    window.getModuleManager()->addModule(module);
    // Asks the window directly, with a module that already has a tab. The count stays at the 1
    // that init created, so the failed request left no half-made pair behind.
    EXPECT_EQ(window.createVisualizationTab("X", module.get(), "NoSuchTab", false), nullptr);
    EXPECT_EQ(window.getNumVisualizationTab(), 1);
}

TEST(VisualizationTabs, ClosingTheMiddleTabKeepsTabsAndModulesPaired)
{
    WindowWithTabs fixture(3);
    VisualizationTab* closed = fixture.modules[1]->tab;
    std::weak_ptr<TabModule> closedModule = fixture.modules[1];
    // Gives up the test's own reference; without this the weak pointer could not expire, even
    // after the window had released the module.
    fixture.modules[1].reset();

    testing::internal::CaptureStdout();
    fixture.window.visualizationTabClosed(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "vis closed index 1\n");

    EXPECT_TRUE(closedModule.expired());
    EXPECT_TRUE(fixture.destroyed[1]);
    EXPECT_EQ(fixture.window.getNumVisualizationTab(), 2);
    // Module C and its tab both move from index 2 to index 1. If just one of the two lists shrank,
    // index 1 would pair a tab with the wrong module.
    EXPECT_EQ(fixture.window.getModuleWithVisualizationTab(1), fixture.modules[2]);
    EXPECT_EQ(fixture.window.getVisualizationTabIndexOf(closed), -1);
    EXPECT_EQ(fixture.window.getVisualizationTabIndexOf(fixture.modules[2]->tab), 1);
    EXPECT_EQ(fixture.window.getModuleManager()->getSize(), 2);

    testing::internal::CaptureStdout();
    // An index past the end still prints its line but removes nothing.
    fixture.window.visualizationTabClosed(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "vis closed index 7\n");
    EXPECT_EQ(fixture.window.getNumVisualizationTab(), 2);
}

// A controller with no behaviour of its own, carrying the same tool class name as SharedTool
// below.
struct BoundController : ControllerTool
{
    BoundController() : ControllerTool("ToolBound") {}
};

// The real binding template, placed and driven by the window.
class SharedTool : public Tool<BoundController>
{
public:
    SharedTool() : Tool("ToolBound") {}
    void updateComponents() override {}
    // Remembers the controller the binding code last handed over, with null meaning that the tool
    // is bound to nothing.
    void updateController(BoundController* controller) override { shown = controller; }
    BoundController* shown = nullptr;
};

TEST(VisualizationTabs, ClosingTheCurrentTabUnbindsItsControllersFromEveryTool)
{
    WindowWithTabs fixture(2);
    FakeWindow& window = fixture.window;
    SharedTool shared;
    // Makes addTool hand out this very object, so the test can look inside the tool the window
    // drives. "ToolBound" is not in knownTools, so without this line createTool would fail.
    window.preset["ToolBound"] = &shared;
    ASSERT_TRUE(window.createTool("ToolBound", "Exploration"));
    VisualizationTab* tabA = fixture.modules[0]->tab;
    VisualizationTab* tabB = fixture.modules[1]->tab;

    BoundController forA, forB;
    shared.setController(tabA, &forA);
    shared.setController(tabB, &forB);
    // Tab B was added last and is the current one, so its controller is shown, while the one for
    // tab A is merely stored.
    ASSERT_EQ(shared.shown, &forB);
    ASSERT_EQ(forB.getTool(), &shared);

    testing::internal::CaptureStdout();
    window.visualizationTabClosed(1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(forB.getTool(), nullptr);
    EXPECT_EQ(shared.shown, nullptr);
    // Closing the current tab does not select a neighbour. Nothing is current until the tab area
    // reports a change, which the call with index 0 below stands for; tab A's stored controller is
    // then bound again.
    EXPECT_EQ(window.getCurrentVisualizationTab(), nullptr);
    // The closed tab's entry is gone: a new tab at that address starts unbound.
    EXPECT_EQ(std::get<0>(shared.getControllers(tabB)), nullptr);

    window.currentVisualizationTabChanged(0);
    EXPECT_EQ(shared.shown, &forA);
    EXPECT_EQ(forA.getTool(), &shared);
}

// Registrations for the two lists are interleaved on purpose: the check box handlers get 1, 2 and
// 3 while the tab handlers get 1 and 2, which a counter shared by the lists would not give.
TEST(Notifications, HandlerIdsCountPerListAndCallInRegistrationOrder)
{
    FakeWindow window;
    Log log;
    EXPECT_EQ(window.addTabCheckBoxToggledHandler([&](unsigned short i, bool c) {
        log.push_back("check1 " + std::to_string(i) + (c ? " on" : " off"));
    }), 1);
    EXPECT_EQ(window.addCurrentVisualizationTabChangedHandler(
                  [&](unsigned short i) { log.push_back("tab1 " + std::to_string(i)); }),
              1);
    EXPECT_EQ(window.addTabCheckBoxToggledHandler([&](unsigned short i, bool) {
        log.push_back("check2 " + std::to_string(i));
    }), 2);
    EXPECT_EQ(window.addCurrentVisualizationTabChangedHandler(
                  [&](unsigned short i) { log.push_back("tab2 " + std::to_string(i)); }),
              2);
    EXPECT_EQ(window.addTabCheckBoxToggledHandler([&](unsigned short, bool) { log.push_back("check3"); }), 3);
    EXPECT_EQ(window.addCurrentToolTabChangedHandler(
                  [&](unsigned short i, std::string name) { log.push_back("tool " + std::to_string(i) + name); }),
              1);

    window.notifyTabCheckBoxTooggled(4, true);
    window.notifyCurrentVisualizationTabChanged(2);
    window.currentToolTabChanged(0, "File");
    EXPECT_EQ(log, (Log{"check1 4 on", "check2 4", "check3", "tab1 2", "tab2 2", "tool 0File"}));
}

TEST(Notifications, RemovedHandlersAreNeverCalledAgain)
{
    FakeWindow window;
    Log log;
    // Captured by reference and filled in after the first handler is registered, so that handler
    // reads the real id when it runs, not the 0 set here.
    int second = 0;
    const int first = window.addCurrentVisualizationTabChangedHandler([&](unsigned short) {
        log.push_back("first");
        window.removeCurrentVisualizationTabChangedHandler(second); // during the delivery
        window.addCurrentVisualizationTabChangedHandler([&](unsigned short) { log.push_back("added"); });
    });
    second = window.addCurrentVisualizationTabChangedHandler([&](unsigned short) { log.push_back("second"); });
    window.notifyCurrentVisualizationTabChanged(0);
    // The second handler was removed before its turn and is skipped, while the one added during
    // the delivery is still reached by that same delivery.
    EXPECT_EQ(log, (Log{"first", "added"}));

    log.clear();
    EXPECT_TRUE(window.removeCurrentVisualizationTabChangedHandler(first));
    EXPECT_FALSE(window.removeCurrentVisualizationTabChangedHandler(first));
    window.notifyCurrentVisualizationTabChanged(0);
    // The first handler ran once, so it added just one new handler. Now that it is removed, no
    // further ones are added.
    EXPECT_EQ(log, (Log{"added"}));

    const int self = window.addTabCheckBoxToggledHandler([&](unsigned short, bool) { log.push_back("once"); });
    // Registered after the handler it removes, so in the first delivery that one has already
    // logged "once" when it is taken out; the second delivery then finds it gone. The id is
    // captured by value.
    window.addTabCheckBoxToggledHandler(
        [&, self](unsigned short, bool) { window.removeTabCheckBoxToggledHandler(self); });
    log.clear();
    window.notifyTabCheckBoxTooggled(0, true);
    window.notifyTabCheckBoxTooggled(0, false);
    EXPECT_EQ(log, (Log{"once"}));
}

TEST(Notifications, CurrentTabChangeOutsideTheListOnlyClearsFlagsAndNotifies)
{
    FakeWindow empty;
    int calls = 0;
    empty.addCurrentVisualizationTabChangedHandler([&](unsigned short) { ++calls; });
    // With no tabs at all the report is dropped and the handler is not called, unlike the
    // out-of-range index below.
    empty.currentVisualizationTabChanged(0);
    EXPECT_EQ(calls, 0);

    WindowWithTabs fixture(2);
    std::vector<unsigned short> received;
    fixture.window.addCurrentVisualizationTabChangedHandler([&](unsigned short i) { received.push_back(i); });
    VisualizationTab* before = fixture.window.getCurrentVisualizationTab();
    fixture.window.currentVisualizationTabChanged(5);
    EXPECT_EQ(received, (std::vector<unsigned short>{5}));
    // After index 5 of 2 tabs the window still returns the former current tab, although neither
    // tab carries the current flag any more. Code that reads one of the two must not assume that
    // it agrees with the other.
    EXPECT_EQ(fixture.window.getCurrentVisualizationTab(), before);
    EXPECT_FALSE(fixture.modules[0]->tab->getStateCurrentTab());
    EXPECT_FALSE(fixture.modules[1]->tab->getStateCurrentTab());
}

TEST(ToolTabs, CreatedOnceOnFirstRequestAndToldTheCurrentTab)
{
    FakeWindow window;
    feln::BaseToolTab* misc = window.getToolTab("QTabMisc");
    ASSERT_NE(misc, nullptr);
    // The cast is valid because addToolTab in FakeWindow creates nothing but FakeToolTab objects.
    auto* fake = static_cast<FakeToolTab*>(misc);
    EXPECT_EQ(fake->shownTabs, (std::vector<VisualizationTab*>{nullptr}));
    window.calls.clear();
    testing::internal::CaptureStderr();
    // The second request is answered from the stored tab: same pointer, no message and no new
    // addToolTab entry.
    EXPECT_EQ(window.getToolTab("QTabMisc"), misc);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(window.calls.empty());

    testing::internal::CaptureStderr();
    EXPECT_EQ(window.getToolTab("QTabUnknown"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ToolTabManager::getToolTab -->> QTabUnknown tool tab not found!\n");
    EXPECT_EQ(window.calls, (Log{"addToolTab QTabUnknown ''"}));
}

TEST(CloseEvent, EveryVisualizationTabHandlesIt)
{
    WindowWithTabs fixture(2);
    fixture.window.handleCloseEvent();
    EXPECT_EQ(static_cast<FakeTab*>(fixture.modules[0]->tab)->closeEvents, 1);
    EXPECT_EQ(static_cast<FakeTab*>(fixture.modules[1]->tab)->closeEvents, 1);
}

class RecordingProgressDialog : public ProgressDialog
{
public:
    // Runs the task on the calling thread, so the finished flag, the failure flag and the error
    // text can be read as soon as start returns.
    void start() override { executeTask(); }
    void finish() override {}
    void onProgressUpdate(bool) override {}
};

TEST(ProgressDialogTask, ThrowingTaskFinishesAndReportsFailure)
{
    struct TaskCase
    {
        const char* name;
        std::function<void()> task;
        bool failed;
        std::string errorText;
    };
    // The error text is the exception's what() where there is one. The thrown int has none, so a
    // fixed text takes its place.
    const std::vector<TaskCase> cases = {
        {"a task that returns", [] {}, false, ""},
        {"a standard exception", [] { throw std::runtime_error("file.nii: truncated"); }, true, "file.nii: truncated"},
        {"the abort exception", [] { throw ProgressDialogAbortException(); }, true, "RegistrationAbortException"},
        {"a non-standard exception", [] { throw 42; }, true, "unknown exception"},
    };
    for (const TaskCase& taskCase : cases) {
        SCOPED_TRACE(taskCase.name);
        RecordingProgressDialog dialog;
        dialog.setTask(taskCase.task);
        testing::internal::CaptureStderr();
        dialog.start();
        const std::string error = testing::internal::GetCapturedStderr();
        // Finished is true for failed tasks as well; a caller that needs to know whether the work
        // succeeded must also ask hasTaskFailed.
        EXPECT_TRUE(dialog.isTaskFinished());
        EXPECT_EQ(dialog.hasTaskFailed(), taskCase.failed);
        EXPECT_EQ(dialog.getTaskErrorText(), taskCase.errorText);
        EXPECT_EQ(error, taskCase.failed ? "ProgressDialog::executeTask -->> The task failed: " + taskCase.errorText + "\n"
                                         : "");
    }
}

TEST(ProgressDialogTask, DefaultsAndRerun)
{
    RecordingProgressDialog dialog;
    EXPECT_EQ(dialog.getLabelText(), "Processing...");
    EXPECT_EQ(dialog.getTitleText(), "FELN");
    EXPECT_EQ(dialog.getMinPercentage(), 0);
    EXPECT_EQ(dialog.getMaxPercentage(), 100);
    EXPECT_EQ(dialog.getCurrentPercentage(), 0);
    int runs = 0;
    // Throws on the first run and returns normally on the second, so a failure flag left over from
    // the first run would show up after the second.
    dialog.setTask([&] {
        if (++runs == 1)
            throw std::runtime_error("first run");
    });
    testing::internal::CaptureStderr();
    dialog.start();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(dialog.hasTaskFailed());
    dialog.start(); // the stored task runs again and its failure state is fresh
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(dialog.hasTaskFailed());
    // Clears the finished flag that the second run left set.
    dialog.resetState();
    EXPECT_FALSE(dialog.isTaskFinished());
}

} // namespace
