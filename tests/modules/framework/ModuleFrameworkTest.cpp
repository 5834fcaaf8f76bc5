// The visualization module skeleton: order of renderers, tab, sub-modules and
// views, the hooks each sub-module sees, the ready count, lookups by name,
// sessions and the work-session binding.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakeWindow.h"
#include "renderer/RenderingSurfaceSet.h"
#include "renderer/SubRendererBase.h"
#include "renderer/felnRender2D.h"
#include "renderer/felnRender3D.h"
#include "shell/modules/visualization/VisualizationModule.h"
#include "shell/modules/visualization/VisualizationSubModule.h"
#include "shell/modules/worksession/ControllerWorkSessionTool.h"

using feln_test::FakeWindow;
using feln_test::FakeWorkSessionTool;

namespace {

// Writes one "name:hook" line for each hook it receives, so the order of calls across all
// sub-modules can be compared as a plain list of strings.
class LoggingSubModule : public VisualizationSubModule
{
public:
    LoggingSubModule(std::string name, std::vector<std::string>* log, std::vector<std::string> lookups = {})
        : VisualizationSubModule(std::move(name)), m_log(log), m_lookups(std::move(lookups))
    {
    }
    // Destruction is logged too, so the log must outlive every sub-module.
    ~LoggingSubModule() override { add("delete"); }

    void init(VisualizationModule* module) override
    {
        add("init");
        // Asks for siblings at the moment of init, which shows who is registered by then: A looks
        // for B and logs "A:sees B=no", while B, added later, finds A.
        for (const std::string& sibling : m_lookups)
            add(std::string("sees ") + sibling + "=" + (module->getVisSubModule(sibling) ? "yes" : "no"));
    }
    void configure3DView() override { add("configure3D"); }
    void configureAxialView() override { add("configureAxial"); }
    void configureCoronalView() override { add("configureCoronal"); }
    void configureSagittalView() override { add("configureSagittal"); }
    void on3DRenderingSurfaceCreated() override { add("created3D"); }
    void onAxialRenderingSurfaceCreated() override { add("createdAxial"); }
    void onCoronalRenderingSurfaceCreated() override { add("createdCoronal"); }
    void onSagittalRenderingSurfaceCreated() override { add("createdSagittal"); }
    void onAllRenderingSurfacesCreated() override { add("allCreated"); }
    void saveWorkSesseion(std::string directory) override { add("save " + directory); }
    void loadWorkSesseion(std::string directory) override { add("load " + directory); }

private:
    // Two sub-modules with the same name write identical lines; only their position in the log
    // tells them apart.
    void add(const std::string& what) { m_log->push_back(getVisSubModuleName() + ":" + what); }

    std::vector<std::string>* m_log;
    std::vector<std::string> m_lookups;
};

// A module with three sub-modules, two of them called "A", and real renderers. It logs each
// renderer it makes into the same list as the sub-modules, so renderer creation can be placed
// relative to their hooks.
class TestModule : public VisualizationModule
{
public:
    explicit TestModule(std::vector<std::string>* log) : VisualizationModule("TestModule"), m_log(log) {}

    int renderer3DCalls = 0;
    int renderer2DCalls = 0;

protected:
    void loadSubModules() override
    {
        createVisualizationTab("title", true);
        createVisualizationTab("second title", false); // a module has one tab
        addVisSubModule(new LoggingSubModule("A", m_log, {"B"}));
        addVisSubModule(new LoggingSubModule("B", m_log, {"A"}));
        // A namesake of the first, for the lookup test. It has no lookups, so its init leaves one
        // line and no "sees" line.
        addVisSubModule(new LoggingSubModule("A", m_log));
    }
    std::unique_ptr<felnAbstractRender> createRenderer3D() override
    {
        ++renderer3DCalls;
        m_log->push_back("renderer3D");
        return std::make_unique<felnRender3D>();
    }
    std::unique_ptr<felnAbstractRender> createRenderer2D() override
    {
        ++renderer2DCalls;
        m_log->push_back("renderer2D");
        return std::make_unique<felnRender2D>();
    }

private:
    std::vector<std::string>* m_log;
};

// Picks the entries that start with `prefix` and returns what follows it: with "A:created", the
// entry "A:createdAxial" gives "Axial". An entry equal to the prefix gives an empty string and
// still counts, so an empty result means there was no match at all.
std::vector<std::string> entriesFor(const std::vector<std::string>& log, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& entry : log)
        if (entry.rfind(prefix, 0) == 0)
            out.push_back(entry.substr(prefix.size()));
    return out;
}

// The window is declared first because the module takes a pointer to its log; the fixture's own
// reference to the module is therefore dropped before the window goes.
struct ModuleFixture : ::testing::Test
{
    FakeWindow window;
    std::shared_ptr<TestModule> module = std::make_shared<TestModule>(&window.log);

    // Left to each test rather than done in a constructor, so that switches such as giveTabs can
    // be set beforehand.
    void addToManager() { window.getModuleManager()->addModule(module); }
};

} // namespace

TEST_F(ModuleFixture, InitBuildsRenderersThenSubModulesEachWithItsConfigureHooksThenViews)
{
    addToManager();
    EXPECT_EQ(module->renderer3DCalls, 1);
    EXPECT_EQ(module->renderer2DCalls, 3);
    ASSERT_EQ(window.tabRequests.size(), 1u) << "a second createVisualizationTab must change nothing";
    EXPECT_EQ(std::get<0>(window.tabRequests[0]), "title");
    EXPECT_TRUE(std::get<1>(window.tabRequests[0]));

    // All four renderers come before any sub-module, and each sub-module goes through init and its
    // four configure hooks before the next one is added. That is why A, asking during its init,
    // does not see B.
    const std::vector<std::string> expected = {
        "renderer3D", "renderer2D", "renderer2D", "renderer2D",
        "A:init", "A:sees B=no", "A:configure3D", "A:configureAxial", "A:configureCoronal", "A:configureSagittal",
        "B:init", "B:sees A=yes", "B:configure3D", "B:configureAxial", "B:configureCoronal", "B:configureSagittal",
        "A:init", "A:configure3D", "A:configureAxial", "A:configureCoronal", "A:configureSagittal",
    };
    EXPECT_EQ(window.log, expected);

    feln_test::ScriptedTab* tab = window.tab(0);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->requests.size(), 4u);
    const char* titles[] = {"3D view", "Axial view", "Coronal view", "Sagittal view"};
    // In the same order as the titles, so index i pairs each view with the renderer it must have
    // been given.
    felnAbstractRender* renderers[] = {module->getRenderer3D(), module->getRendererAxial(),
                                       module->getRendererCoronal(), module->getRendererSagittal()};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tab->requests[i].title, titles[i]);
        EXPECT_EQ(tab->requests[i].renderer, renderers[i]);
        EXPECT_FALSE(tab->requests[i].debug);
        EXPECT_EQ(tab->requests[i].debugText, "");
    }
    EXPECT_NE(dynamic_cast<felnRender3D*>(module->getRenderer3D()), nullptr);
    EXPECT_NE(dynamic_cast<felnRender2D*>(module->getRendererSagittal()), nullptr);
    // The three 2D views must not share one renderer.
    EXPECT_NE(module->getRendererAxial(), module->getRendererCoronal());
}

TEST_F(ModuleFixture, ViewsReadyInAnyOrderDeliverAllCreatedOnceAfterTheLast)
{
    addToManager();
    feln_test::ScriptedTab* tab = window.tab(0);
    ASSERT_NE(tab, nullptr);
    // Drops the entries from init, so the checks below can compare from the very start of the log.
    window.log.clear();

    ::testing::internal::CaptureStdout();
    // An order unlike that of the requests, with the coronal view last, so the final hook cannot
    // depend on one particular view closing the series.
    tab->makeReady("Sagittal view");
    tab->makeReady("Axial view");
    tab->makeReady("3D view");
    EXPECT_TRUE(entriesFor(window.log, "A:allCreated").empty());
    tab->makeReady("Coronal view");
    const std::string out = ::testing::internal::GetCapturedStdout();

    const std::string line = "call onAllRenderingSurfacesCreated 4 4\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    // The first and the last occurrence being at the same place means that the line was printed
    // once.
    EXPECT_EQ(out.find(line), out.rfind(line)) << "printed more than once: " << out;
    EXPECT_EQ(module->getNumInitializedRenderingSurfaces(), 4);

    // Each hook runs with its view's context made current just before it.
    const std::vector<std::string> sagittal = {"context:Sagittal view", "A:createdSagittal", "context:Sagittal view",
                                               "B:createdSagittal", "context:Sagittal view", "A:createdSagittal"};
    // The sagittal view was made ready first, so its six entries open the log: a context line
    // before the hook of each of the three sub-modules.
    EXPECT_TRUE(std::equal(sagittal.begin(), sagittal.end(), window.log.begin()));
    const std::vector<std::string> tail = {"A:allCreated", "B:allCreated", "A:allCreated"};
    // Compared from the back: the last three entries must be the allCreated hooks in the order the
    // sub-modules were added, with nothing after them.
    EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), window.log.rbegin()));

    RenderingSurfaceSet* set = module->getRenderingSurfaceSet();
    // Although the views became ready in another order, each must sit in its own slot; the indices
    // follow the order of the requests: 3D, axial, coronal, sagittal.
    EXPECT_EQ(set->getRenderingSurface3D(), tab->requests[0].surface);
    EXPECT_EQ(set->getRenderingSurfaceAxial(), tab->requests[1].surface);
    EXPECT_EQ(set->getRenderingSurfaceCoronal(), tab->requests[2].surface);
    EXPECT_EQ(set->getRenderingSurfaceSagittal(), tab->requests[3].surface);
}

TEST_F(ModuleFixture, LookupIsExactAndReturnsTheFirstOfTwoNamesakes)
{
    addToManager();
    ASSERT_EQ(module->getVisSubModules().size(), 3u);
    // Index 2 is also called "A", so this shows that the earlier one wins.
    EXPECT_EQ(module->getVisSubModule("A"), module->getVisSubModules()[0]);
    EXPECT_EQ(module->getVisSubModule("B"), module->getVisSubModules()[1]);
    // Case matters, and an unknown or empty name gives null rather than some default.
    EXPECT_EQ(module->getVisSubModule("a"), nullptr);
    EXPECT_EQ(module->getVisSubModule(""), nullptr);
}

TEST_F(ModuleFixture, StateManagerIsCreatedOnceOnFirstRequest)
{
    StateManager* first = module->getStateManager();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(module->getStateManager(), first);
}

TEST_F(ModuleFixture, WorkSessionToolDrivesTheModuleOfTheCurrentTabOnly)
{
    addToManager();
    auto second = std::make_shared<TestModule>(&window.log);
    window.getModuleManager()->addModule(second);
    // One tool for every module.
    ASSERT_EQ(window.tools.size(), 1u);
    auto* tool = window.findTool<FakeWorkSessionTool>();
    ASSERT_NE(tool, nullptr);
    // Adding the second module has made its tab the current one, so the shared tool already points
    // at its controller.
    EXPECT_EQ(tool->getController(), second->getWorkSessionController());
    EXPECT_TRUE(tool->enabled);

    window.log.clear();
    tool->getController()->saveSession("/tmp/session");
    // Both modules write the same names into the same log, so three lines instead of six show that
    // only one of them was reached.
    EXPECT_EQ(window.log, (std::vector<std::string>{"A:save /tmp/session", "B:save /tmp/session",
                                                    "A:save /tmp/session"}));

    // Tab 0 is the first module's; the tool must change controllers without being made anew.
    window.currentVisualizationTabChanged(0);
    EXPECT_EQ(tool->getController(), module->getWorkSessionController());
    window.log.clear();
    tool->getController()->loadSession("/data");
    EXPECT_EQ(window.log.size(), 3u);
    EXPECT_EQ(window.log.front(), "A:load /data");

    ControllerWorkSessionTool orphan;
    orphan.saveSession("/nowhere"); // no module: nothing, no crash
}

TEST_F(ModuleFixture, DestroyedModuleDeletesSubModulesInOrderAndLeavesTheToolWithoutItsController)
{
    addToManager();
    auto* tool = window.findTool<FakeWorkSessionTool>();
    ASSERT_NE(tool, nullptr);
    ASSERT_EQ(tool->getController(), module->getWorkSessionController());

    window.log.clear();
    // The module has three holders here: the manager, the fixture and the window's list of modules
    // with a tab. They are released one after another, and only the last release may destroy it.
    window.getModuleManager()->removeModule(module);
    ::testing::internal::CaptureStdout();
    module.reset();
    // The window's own list of modules with a tab still holds it.
    EXPECT_TRUE(window.log.empty());
    // Closing the tab gives up the last reference, so the sub-modules are deleted here, in the
    // order they were added.
    window.visualizationTabClosed(0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("VisualizationModule delete\n"), std::string::npos) << out;
    EXPECT_EQ(window.log, (std::vector<std::string>{"A:delete", "B:delete", "A:delete"}));
    // The tool belongs to the window and lives on, so it must not keep a pointer to the controller
    // of the destroyed module; `enabled` shows that it was refreshed as well.
    EXPECT_EQ(tool->getController(), nullptr);
    EXPECT_FALSE(tool->enabled);
}

// The module owns its renderers; its views outlive it (the tab's widgets go
// after it) and call them no more (here without an OpenGL context, a call
// would fail). A pass kept by someone else goes quietly afterwards.
TEST_F(ModuleFixture, DestroyedModuleDeletesItsRenderersAndItsViewsCallThemNoMore)
{
    addToManager();
    feln_test::ScriptedTab* tab = window.tab(0);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->requests.size(), 4u);
    // A pass that only counts its draw calls, so any paint that still reaches it shows up as a
    // number.
    struct Pass : SubRendererBase
    {
        void initialize() override {}
        void render() override { ++renders; }
        void resize(int, int) override {}
        int renders = 0;
    };
    // The test stays the owner; the renderer is given only the raw pointer and must not delete it.
    auto kept = std::make_unique<Pass>();
    module->getRendererAxial()->addSubRenderer(kept.get());
    // Weak pointers tell whether a renderer is gone without touching its memory; the raw pointers
    // in the requests could not.
    std::vector<std::weak_ptr<felnAbstractRender*>> lifetimes;
    for (const feln_test::SurfaceRequest& request : tab->requests) {
        ASSERT_EQ(request.surface->getRenderer(), request.renderer);
        lifetimes.push_back(request.renderer->getLifetime());
    }
    EXPECT_EQ(module->getRendererAxial()->getSubRenderers().back(), kept.get());

    window.getModuleManager()->removeModule(module);
    module.reset();
    ::testing::internal::CaptureStdout();
    window.visualizationTabClosed(0);
    ::testing::internal::GetCapturedStdout();
    for (std::size_t i = 0; i < lifetimes.size(); ++i) {
        EXPECT_TRUE(lifetimes[i].expired()) << tab->requests[i].title;
        // Still valid, because the fake tab stays in the window's `tabs` after
        // visualizationTabClosed.
        feln_test::RecordingSurface* view = tab->requests[i].surface;
        EXPECT_EQ(view->getRenderer(), nullptr) << tab->requests[i].title;
        // Resizing and painting a view whose renderer pointer is null must simply return.
        view->doResizeGL(8, 8);
        view->doPaintGL();
    }
    EXPECT_EQ(kept->renders, 0) << "no view reaches a pass through a deleted renderer";
    // The pass is destroyed after the renderer it was added to, so its destructor must not reach
    // back into that renderer.
    kept.reset();
}

TEST_F(ModuleFixture, ReadyCallbackAfterTheModuleHasGoneCallsNothing)
{
    addToManager();
    feln_test::ScriptedTab* tab = window.tab(0);
    ASSERT_NE(tab, nullptr);
    window.getModuleManager()->removeModule(module);
    module.reset();
    window.visualizationTabClosed(0);
    // Cleared after the module's end, so that the "delete" lines do not count as calls made by the
    // late callbacks.
    window.log.clear();
    ::testing::internal::CaptureStdout();
    // The tab still holds its copies of the callbacks, so they really are run here, with the
    // module they were made for destroyed.
    for (const char* title : {"3D view", "Axial view", "Coronal view", "Sagittal view"})
        tab->makeReady(title);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(window.log.empty());
    EXPECT_EQ(out.find("call onAllRenderingSurfacesCreated"), std::string::npos);
}

TEST_F(ModuleFixture, WithoutATabNoViewIsRequestedAndNothingIsCreated)
{
    // Must be set before the module is added, since the tab is requested while it initialises.
    window.giveTabs = false;
    addToManager();
    EXPECT_EQ(module->getVisualizationTab(), nullptr);
    for (auto view : {VisualizationModule::VIEW_3D, VisualizationModule::VIEW_AXIAL, VisualizationModule::VIEW_CORONAL,
                      VisualizationModule::VIEW_SAGITTAL})
        EXPECT_EQ(module->getRenderingSurface(view), nullptr);
    EXPECT_EQ(module->getNumInitializedRenderingSurfaces(), 0);
    // The prefix covers createdAxial and the other view hooks of A; its configure hooks are not
    // checked here.
    EXPECT_TRUE(entriesFor(window.log, "A:created").empty());
}
