/*
 * Lets a test stand in for the window and then read back what a module asked of it. FakeWindow
 * answers requests for tabs, pages and tools with its own fakes or with null, as the test's
 * switches and maker table say. The tabs, views and progress dialogs it makes write to the
 * window's one log through raw pointers, so entries from different fakes stand in the order they
 * happened, and the window must outlive them. A ScriptedTab runs no ready callback by itself: a
 * module keeps waiting for its views until the test calls makeReady.
 */
#pragma once

// A MainWindow without Qt for driving modules in tests: visualization tabs
// that hand out recording views and keep their ready callbacks, tool tabs and
// tools made from the tests' own classes, recorded message boxes and a
// progress dialog that runs its task at once.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/framework/MainWindow.h"
#include "shell/framework/ProgressDialog.h"
#include "shell/framework/ToolBase.h"
#include "shell/framework/VisualizationTab.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/misc/ToolTabMisc.h"
#include "shell/modules/worksession/ToolWorkSession.h"

namespace feln_test {

/// A view that records how the module uses it.
class RecordingSurface : public RenderingSurface
{
public:
    RecordingSurface(felnAbstractRender* renderer, RenderingSurfaceCallback onReady, std::vector<std::string>* log,
                     std::string title)
        : RenderingSurface(renderer, std::move(onReady)), m_log(log), title(std::move(title))
    {
    }

    void enableDebug(bool, std::string) override {}
    // No context is made current; the entry only marks the moment, so a test can check that it
    // comes right before the hook that needs it. A view titled "Axial view" writes "context:Axial
    // view".
    void setRenderingContext() override
    {
        if (m_log != nullptr)
            m_log->push_back("context:" + title);
    }
    void updateRendering() override {}
    void createFocusBorder() override {}
    void removeFocusBorder() override {}
    // Counts the calls and writes no image.
    void saveImage(bool) override { ++savedImages; }
    void setAutoUpdateEnabled(bool) override {}
    void setCursorEnum(int) override {}
    void initializeGlew() override {}

    // Not owned. Null turns off the context entries, while savedImages still counts.
    std::vector<std::string>* m_log;
    std::string title;
    int savedImages = 0;
};

// The arguments of one createRenderingSurface call together with the view it returned. Both
// pointers are borrowed: the view belongs to the tab, and the renderer may be gone once its module
// is, so after that its address must not be followed.
struct SurfaceRequest
{
    felnAbstractRender* renderer;
    RenderingSurfaceCallback onReady;
    std::string title;
    bool debug;
    std::string debugText;
    RecordingSurface* surface;
};

/// Puts the requested views into the module's set under their titles, as the
/// window does once they are ready (their hooks are not run: no OpenGL here).
inline void installRequestedViews(const std::vector<SurfaceRequest>& requests, RenderingSurfaceSet* views)
{
    for (const SurfaceRequest& request : requests)
    {
        // Titles must match exactly; a request with any other title is passed over silently.
        if (request.title == "3D view")
            views->setRenderingSurface3D(request.surface);
        else if (request.title == "Axial view")
            views->setRenderingSurfaceAxial(request.surface);
        else if (request.title == "Coronal view")
            views->setRenderingSurfaceCoronal(request.surface);
        else if (request.title == "Sagittal view")
            views->setRenderingSurfaceSagittal(request.surface);
    }
}

/// A tab whose views come up when the test says so (makeReady).
class ScriptedTab : public VisualizationTab
{
public:
    explicit ScriptedTab(std::vector<std::string>* log) : VisualizationTab("OpenGLVisualizationTab"), m_log(log) {}

    RenderingSurface* createRenderingSurface(felnAbstractRender* renderer, RenderingSurfaceCallback onReady,
                                             std::string title, bool debug, std::string debugText) override
    {
        // The callback is copied, not moved, because the request below needs it too. Holding the
        // view by unique_ptr keeps its address when the vector grows, so the pointer in the
        // request and the one given to the module stay good.
        m_surfaces.push_back(std::make_unique<RecordingSurface>(renderer, onReady, m_log, title));
        requests.push_back(SurfaceRequest{renderer, onReady, title, debug, debugText, m_surfaces.back().get()});
        return m_surfaces.back().get();
    }

    /// Calls the ready callback of the view with that title.
    void makeReady(const std::string& title)
    {
        // Runs every request with this title, and runs it again on a second call, since nothing is
        // taken off the list. An unknown title does nothing. The callback must not request another
        // view from this tab, as that could move the vector under the loop.
        for (SurfaceRequest& request : requests)
            if (request.title == title)
                request.onReady(request.surface);
    }

    std::vector<SurfaceRequest> requests;

private:
    std::vector<std::string>* m_log;
    std::vector<std::unique_ptr<RecordingSurface>> m_surfaces;
};

// Keeps the last controller it was given, null until then, and the number of refreshes, where a
// real page would change its widgets.
class FakeMiscPage : public ToolTabMisc
{
public:
    void updateController(IToolTabMiscController* controller) override { shown = controller; }
    void updateComponents() override { ++refreshes; }
    IToolTabMiscController* shown = nullptr;
    int refreshes = 0;
};

// The flag is set only when updateComponentsEnabled runs, not when it is read, so a change of
// controller without a refresh leaves the old value visible to the test.
class FakeWorkSessionTool : public ToolWorkSession
{
public:
    void updateComponentsEnabled() override { enabled = getController() != nullptr; }
    bool enabled = false;
};

class ImmediateProgressDialog : public ProgressDialog
{
public:
    explicit ImmediateProgressDialog(std::vector<std::string>* log) : m_log(log) {}
    void start() override
    {
        // Written before the task runs, so entries made by the task follow it. A label "Load" with
        // the range 0 to 50 gives "progress:Load:0-50".
        if (m_log != nullptr)
            m_log->push_back("progress:" + getLabelText() + ":" + std::to_string(getMinPercentage()) + "-" +
                             std::to_string(getMaxPercentage()));
        // Runs on the caller's thread, so the task has finished when start() returns.
        executeTask();
    }
    void finish() override {}
    void onProgressUpdate(bool) override {}

private:
    std::vector<std::string>* m_log;
};

class FakeWindow : public MainWindow
{
public:
    /// Tools the window can make, by class name.
    std::map<std::string, std::function<ToolBase*()>> toolMakers;
    // Switch it off before the module is added; tab requests are then recorded but answered with
    // null.
    bool giveTabs = true;
    bool giveMiscPage = true;
    // Declared ahead of the tabs and tools, so it is destroyed after them and their pointers to it
    // hold to the end.
    std::vector<std::string> log;
    std::vector<std::pair<std::string, std::string>> messageBoxes;
    std::vector<std::unique_ptr<ScriptedTab>> tabs;
    std::vector<std::tuple<std::string, bool>> tabRequests; // title, checkable
    std::vector<std::unique_ptr<feln::BaseToolTab>> toolTabs;
    std::vector<std::unique_ptr<ToolBase>> tools;

    FakeWindow()
    {
        toolMakers["ToolWorkSession"] = [] { return new FakeWorkSessionTool(); };
    }
    // Has to happen in this destructor: by the time the base class's destructor runs, the log,
    // tabs and tools declared here are already destroyed.
    ~FakeWindow() override { releaseApplicationLogic(); }

    // Null past the end, so a test can assert on the result before using it.
    ScriptedTab* tab(std::size_t i) { return i < tabs.size() ? tabs[i].get() : nullptr; }
    FakeMiscPage* miscPage()
    {
        for (auto& page : toolTabs)
            if (auto* misc = dynamic_cast<FakeMiscPage*>(page.get()))
                return misc;
        return nullptr;
    }
    template <class T>
    T* findTool()
    {
        for (auto& tool : tools)
            if (auto* typed = dynamic_cast<T*>(tool.get()))
                return typed;
        return nullptr;
    }

    // Sends the change notification directly, with no tab widget between, so its effects are
    // complete on return.
    void setCurrentVisualizationTab(short index) override { currentVisualizationTabChanged(index); }
    // Not kept by the window, unlike tabs and tools: the caller holds the only pointer.
    ProgressDialog* createProgressDialog() override { return new ImmediateProgressDialog(&log); }
    VisualizationTab* addVisualizationTab(std::string, std::string title, bool checkable) override
    {
        // Recorded before the switch is looked at, so a refused request counts as well.
        tabRequests.emplace_back(title, checkable);
        if (!giveTabs)
            return nullptr;
        tabs.push_back(std::make_unique<ScriptedTab>(&log));
        return tabs.back().get();
    }
    int getNumSelectedTabs() override { return 0; }
    std::vector<unsigned short> getIndexSelectedTabs() override { return {}; }
    void setCurrentToolTab(short) override {}
    short getCurrentToolTab() override { return -1; }
    void showMessageBox(std::string title, std::string text) override { messageBoxes.emplace_back(title, text); }
    bool showQuestionMessageBox(std::string, std::string) override { return false; }
    void uncheckAllVisualizationTab() override {}
    void blockToolTabs(bool) override {}
    void blockVisualizationTabs(bool) override {}
    feln::BaseToolTab* addToolTab(std::string toolTabClassName, std::string) override
    {
        if (toolTabClassName != "QTabMisc" || !giveMiscPage)
            return nullptr;
        toolTabs.push_back(std::make_unique<FakeMiscPage>());
        return toolTabs.back().get();
    }
    ToolBase* addTool(std::string toolClassName, std::string, unsigned short, unsigned short, unsigned short,
                      unsigned short) override
    {
        return make(toolClassName);
    }
    ToolBase* addToolAsDialogWindow(std::string, std::string, std::string, unsigned short, unsigned short,
                                    unsigned short, unsigned short) override
    {
        return nullptr;
    }
    ToolBase* addMenuToolbaseUnique(std::string, std::string, std::string) override { return nullptr; }
    // Goes through the same makers as addTool; the menu and title arguments are dropped.
    ToolBase* addMenuToolbaseUniqueAddingDialog(std::string, std::string, std::string toolClassName,
                                                std::string) override
    {
        return make(toolClassName);
    }
    ToolBase* addMenuToolBaseforTools(std::string, std::string, std::string, std::string) override { return nullptr; }

private:
    ToolBase* make(const std::string& toolClassName)
    {
        auto maker = toolMakers.find(toolClassName);
        if (maker == toolMakers.end())
            return nullptr;
        // The window takes ownership. Each call makes a new tool and never hands out an earlier
        // one, so a single entry in `tools` shows that only one was asked for.
        tools.emplace_back(maker->second());
        return tools.back().get();
    }
};

} // namespace feln_test
