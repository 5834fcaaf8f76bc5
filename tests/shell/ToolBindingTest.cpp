// Per-tab binding of controllers to shared tools (Tool / ToolFunctions) and
// to whole tool tabs (ToolTab / ToolTabFunctions).

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/framework/Tool.h"
#include "shell/framework/ToolTab.h"
#include "shell/framework/VisualizationTab.h"

namespace {

using Log = std::vector<std::string>;

// Serves only as a key: the tests bind controllers to its address and never render, so a null
// surface is enough.
class BindingFakeTab : public VisualizationTab
{
public:
    BindingFakeTab() : VisualizationTab("FakeTab") {}
    RenderingSurface* createRenderingSurface(felnAbstractRender*, std::function<void(RenderingSurface*)>,
                                             std::string, bool, std::string) override
    {
        return nullptr;
    }
};

// The name is what ends up in the log, so an expected log can say which object was handed over and
// not only its type.
struct NamedController : ControllerTool
{
    // In the initialiser the inner name is the parameter, which is moved into the member of the
    // same name.
    explicit NamedController(std::string name) : ControllerTool("RecordingTool"), name(std::move(name)) {}
    std::string name;
};
// Three separate types, because the slot a controller goes to is chosen by its static type through
// overloading. One shared type could not fill three slots.
struct ControllerA : NamedController { using NamedController::NamedController; };
struct ControllerB : NamedController { using NamedController::NamedController; };
struct ControllerC : NamedController { using NamedController::NamedController; };

// Lets the recording overrides log a null controller as "A:null" instead of dereferencing it.
template <class C>
std::string nameOf(C* controller)
{
    return controller != nullptr ? controller->name : "null";
}

// A tool over one slot (A) that records what the binding hands it.
class OneSlotTool : public Tool<ControllerA>
{
public:
    explicit OneSlotTool(Log& log) : Tool("RecordingTool"), m_log(log) {}
    void updateController(ControllerA* controller) override { m_log.push_back("A:" + nameOf(controller)); }
    // Logged so that the cases can pin its place: once per update, after the slots have been
    // handed their controllers.
    void updateComponents() override { m_log.push_back("components"); }

private:
    // Not owned; the log has to outlive the tool.
    Log& m_log;
};

// Three slots in the order A, B, C, as the tractography tool has.
class ThreeSlotTool : public Tool<ControllerA, ControllerB, ControllerC>
{
public:
    explicit ThreeSlotTool(Log& log) : Tool("RecordingTool"), m_log(log) {}
    // One override per slot, each with its own letter, so the log shows the order in which the
    // slots are served as well as what they receive.
    void updateController(ControllerA* controller) override { m_log.push_back("A:" + nameOf(controller)); }
    void updateController(ControllerB* controller) override { m_log.push_back("B:" + nameOf(controller)); }
    void updateController(ControllerC* controller) override { m_log.push_back("C:" + nameOf(controller)); }
    void updateComponents() override { m_log.push_back("components"); }

private:
    Log& m_log;
};

// Member order matters: the log is built first, since both tools keep a reference to it, and
// destroyed last. The tools go before the controllers and tabs whose addresses they were given.
struct Fixture
{
    Log log;
    BindingFakeTab tab1, tab2, tab3;
    ControllerA a1{"a1"}, a2{"a2"}, fixedA{"fixedA"};
    ControllerB b1{"b1"}, b2{"b2"};
    ControllerC c1{"c1"};
    OneSlotTool one{log};
    ThreeSlotTool three{log};
};

// One row of the table test. The log is cleared between arrange and act, so expectedLog covers the
// calls made by act alone; check then looks at the tool pointers and stored bindings.
struct BindingCase
{
    const char* name;
    // Set-up whose calls are not part of the expected log.
    std::function<void(Fixture&)> arrange;
    std::function<void(Fixture&)> act;
    // Compared as a whole, so extra, missing or reordered calls fail. An empty list demands
    // silence.
    Log expectedLog;
    std::function<void(Fixture&)> check;
};

// Pins two effects of each operation: which controllers the tool hands to its update methods, and
// which controllers point back to the tool through getTool. A controller is attached only while it
// is the one shown, either for the current tab or as the fixed one.
TEST(ToolBinding, CasesProduceTheExpectedCallsAndToolPointers)
{
    const std::vector<BindingCase> cases = {
        {"binding to a tab that is not current shows nothing",
         [](Fixture& f) { f.one.currentVisualizationTabChanged(&f.tab1); },
         [](Fixture& f) { f.one.setController(&f.tab2, &f.a2); },
         {},
         [](Fixture& f) { EXPECT_EQ(f.a2.getTool(), nullptr); }},
        {"switching to a bound tab hands its controller over",
         [](Fixture& f) {
             f.one.currentVisualizationTabChanged(&f.tab1);
             // Bound while tab1 is current, so nothing is shown until act switches to tab2.
             f.one.setController(&f.tab2, &f.a2);
         },
         [](Fixture& f) { f.one.currentVisualizationTabChanged(&f.tab2); },
         {"A:a2", "components"},
         [](Fixture& f) { EXPECT_EQ(f.a2.getTool(), &f.one); }},
        {"binding to the current tab shows at once",
         [](Fixture& f) { f.one.currentVisualizationTabChanged(&f.tab1); },
         [](Fixture& f) { f.one.setController(&f.tab1, &f.a1); },
         {"A:a1", "components"},
         [](Fixture& f) { EXPECT_EQ(f.a1.getTool(), &f.one); }},
        {"switching away detaches the previous tab's controller",
         [](Fixture& f) {
             f.one.currentVisualizationTabChanged(&f.tab1);
             f.one.setController(&f.tab1, &f.a1);
         },
         [](Fixture& f) { f.one.currentVisualizationTabChanged(&f.tab3); },
         {"A:null", "components"},
         [](Fixture& f) {
             EXPECT_EQ(f.a1.getTool(), nullptr);
             // getControllers yields a tuple with one entry per slot, so index 0 is slot A.
             // Nothing was ever bound to tab3, hence null.
             EXPECT_EQ(std::get<0>(f.one.getControllers(&f.tab3)), nullptr);
         }},
        {"removing another controller changes nothing",
         [](Fixture& f) {
             // a1 is the bound controller, while act asks to remove a2. The mismatch must leave
             // both the binding and the attachment alone.
             f.one.currentVisualizationTabChanged(&f.tab1);
             f.one.setController(&f.tab1, &f.a1);
         },
         [](Fixture& f) { f.one.removeController(&f.tab1, &f.a2); },
         {},
         [](Fixture& f) {
             EXPECT_EQ(f.a1.getTool(), &f.one);
             EXPECT_EQ(std::get<0>(f.one.getControllers(&f.tab1)), &f.a1);
         }},
        {"removing the bound controller of the current tab shows null",
         [](Fixture& f) {
             f.one.currentVisualizationTabChanged(&f.tab1);
             f.one.setController(&f.tab1, &f.a1);
         },
         [](Fixture& f) { f.one.removeController(&f.tab1, &f.a1); },
         {"A:null", "components"},
         [](Fixture& f) { EXPECT_EQ(f.a1.getTool(), nullptr); }},
        {"a fixed controller is shown instead of a controller bound to the current tab",
         [](Fixture& f) { f.one.currentVisualizationTabChanged(&f.tab1); },
         [](Fixture& f) {
             // This call logs the single expected pair. The setController after it targets the
             // current tab but logs nothing, because the fixed controller already occupies the
             // slot.
             f.one.setFixedController(&f.fixedA);
             f.one.setController(&f.tab1, &f.a1);
         },
         {"A:fixedA", "components"},
         [](Fixture& f) {
             EXPECT_TRUE(f.fixedA.isFixed());
             EXPECT_EQ(f.fixedA.getTool(), &f.one);
             // a1 is stored for tab1, as the next line shows, but not attached: a binding hidden
             // by a fixed controller does not get the tool pointer.
             EXPECT_EQ(f.a1.getTool(), nullptr);
             EXPECT_EQ(std::get<0>(f.one.getControllers(&f.tab1)), &f.a1);
         }},
        {"tab switches never detach the fixed controller",
         [](Fixture& f) {
             f.one.currentVisualizationTabChanged(&f.tab1);
             f.one.setFixedController(&f.fixedA);
             f.one.setController(&f.tab2, &f.a2);
         },
         [](Fixture& f) {
             // Each switch hands over the fixed controller again, so two switches give two pairs.
             // a2 stays unattached even while its own tab is current.
             f.one.currentVisualizationTabChanged(&f.tab2);
             f.one.currentVisualizationTabChanged(&f.tab1);
         },
         {"A:fixedA", "components", "A:fixedA", "components"},
         [](Fixture& f) {
             EXPECT_EQ(f.fixedA.getTool(), &f.one);
             EXPECT_EQ(f.a2.getTool(), nullptr);
         }},
        {"releasing the fixed controller shows and attaches the current tab's controller",
         [](Fixture& f) {
             f.one.currentVisualizationTabChanged(&f.tab1);
             f.one.setFixedController(&f.fixedA);
             // Stays hidden behind fixedA until act releases it. The release must then attach a1
             // without another tab switch.
             f.one.setController(&f.tab1, &f.a1);
         },
         [](Fixture& f) { f.one.setFixedController(nullptr); },
         {"A:a1", "components"},
         [](Fixture& f) {
             EXPECT_FALSE(f.fixedA.isFixed());
             EXPECT_EQ(f.fixedA.getTool(), nullptr);
             EXPECT_EQ(f.a1.getTool(), &f.one);
         }},
        {"releasing the fixed controller on an unbound tab shows null",
         [](Fixture& f) {
             f.one.currentVisualizationTabChanged(&f.tab1);
             // No controller is bound to tab1, so after the release there is nothing to fall back
             // on and the slot receives null.
             f.one.setFixedController(&f.fixedA);
         },
         [](Fixture& f) { f.one.setFixedController(nullptr); },
         {"A:null", "components"},
         [](Fixture&) {}},
        {"three slots with only slot 1 bound hand over null, b1, null in slot order",
         [](Fixture& f) {
             f.three.currentVisualizationTabChanged(&f.tab1);
             // The argument's type selects slot B. The switch in act still serves all three slots,
             // with null for the two unbound ones, and calls updateComponents once at the end.
             f.three.setController(&f.tab2, &f.b1);
         },
         [](Fixture& f) { f.three.currentVisualizationTabChanged(&f.tab2); },
         {"A:null", "B:b1", "C:null", "components"},
         [](Fixture& f) { EXPECT_EQ(f.b1.getTool(), &f.three); }},
        {"three slots bind, switch and detach independently",
         [](Fixture& f) {
             f.three.currentVisualizationTabChanged(&f.tab1);
             // Slots A and C are filled on tab1 and slot B on tab2, so one switch has to detach
             // two controllers and attach a third.
             f.three.setController(&f.tab1, &f.a1);
             f.three.setController(&f.tab1, &f.c1);
             f.three.setController(&f.tab2, &f.b2);
         },
         [](Fixture& f) { f.three.currentVisualizationTabChanged(&f.tab2); },
         {"A:null", "B:b2", "C:null", "components"},
         [](Fixture& f) {
             EXPECT_EQ(f.a1.getTool(), nullptr);
             EXPECT_EQ(f.c1.getTool(), nullptr);
             EXPECT_EQ(f.b2.getTool(), &f.three);
         }},
        {"a fixed controller in one slot leaves the other slots per tab",
         [](Fixture& f) {
             f.three.currentVisualizationTabChanged(&f.tab1);
             // Fixing is per slot: A keeps fixedA across the switch, while B and C still follow
             // the tab.
             f.three.setFixedController(&f.fixedA);
             f.three.setController(&f.tab2, &f.b2);
         },
         [](Fixture& f) { f.three.currentVisualizationTabChanged(&f.tab2); },
         {"A:fixedA", "B:b2", "C:null", "components"},
         [](Fixture& f) { EXPECT_EQ(f.fixedA.getTool(), &f.three); }},
        {"a removed current tab detaches its controllers and forgets them",
         [](Fixture& f) {
             f.three.currentVisualizationTabChanged(&f.tab1);
             f.three.setController(&f.tab1, &f.a1);
             f.three.setController(&f.tab1, &f.b1);
         },
         [](Fixture& f) {
             // Removing the current tab hands null to each slot, which gives the first four log
             // entries.
             f.three.visualizationTabRemoved(&f.tab1);
             // Gives the other four. Had the bindings survived the removal, this switch would log
             // a1 and b1 again, because a binding is looked up by the tab's address.
             f.three.currentVisualizationTabChanged(&f.tab1); // a new tab at the same address
         },
         {"A:null", "B:null", "C:null", "components", "A:null", "B:null", "C:null", "components"},
         [](Fixture& f) {
             EXPECT_EQ(f.a1.getTool(), nullptr);
             EXPECT_EQ(f.b1.getTool(), nullptr);
         }},
        {"a removed tab that is not current is forgotten silently",
         [](Fixture& f) {
             f.one.currentVisualizationTabChanged(&f.tab1);
             f.one.setController(&f.tab2, &f.a2);
         },
         [](Fixture& f) {
             f.one.visualizationTabRemoved(&f.tab2);
             // The tab is already unknown to the tool at this point; the call must be accepted and
             // log nothing.
             f.one.removeController(&f.tab2, &f.a2); // a sub-module unbinding late
         },
         {},
         [](Fixture& f) {
             EXPECT_EQ(std::get<0>(f.one.getControllers(&f.tab2)), nullptr);
             EXPECT_EQ(std::get<0>(f.one.getControllers(&f.tab1)), nullptr);
         }},
    };

    // Uses EXPECT checks, so a wrong log does not keep check or the remaining cases from running.
    for (const BindingCase& bindingCase : cases) {
        // Adds the case name to failure messages, which would otherwise all point at the same
        // lines.
        SCOPED_TRACE(bindingCase.name);
        // A new fixture per case keeps bindings and tool pointers from leaking into the next one.
        Fixture fixture;
        bindingCase.arrange(fixture);
        fixture.log.clear();
        bindingCase.act(fixture);
        EXPECT_EQ(fixture.log, bindingCase.expectedLog);
        bindingCase.check(fixture);
    }
}

// Starting values before any binding. For the tool tab variant this includes the UI being enabled.
TEST(ToolBinding, NewControllerHasNoToolIsNotFixedAndKeepsItsName)
{
    ControllerTool controller("ToolCursor");
    EXPECT_EQ(controller.getTool(), nullptr);
    EXPECT_FALSE(controller.isFixed());
    EXPECT_EQ(controller.getToolClassName(), "ToolCursor");

    ControllerToolTab toolTabController("QTabMisc");
    EXPECT_EQ(toolTabController.getToolTab(), nullptr);
    EXPECT_TRUE(toolTabController.isUIEnabled());
    EXPECT_EQ(toolTabController.getToolTabClassName(), "QTabMisc");
}

// Same idea as NamedController, on the base class for whole tool tabs. X and Y must be distinct
// types for the overloads to tell them apart.
struct TabControllerX : ControllerToolTab
{
    explicit TabControllerX(std::string name) : ControllerToolTab("RecordingToolTab"), name(std::move(name)) {}
    std::string name;
};
struct TabControllerY : ControllerToolTab
{
    explicit TabControllerY(std::string name) : ControllerToolTab("RecordingToolTab"), name(std::move(name)) {}
    std::string name;
};

// Counterpart of the recording tools above, with two slots logged as X and Y. The second
// constructor argument is the title that getToolTabTitle returns.
class RecordingToolTab : public ToolTab<TabControllerX, TabControllerY>
{
public:
    explicit RecordingToolTab(Log& log) : ToolTab("RecordingToolTab", "Recording"), m_log(log) {}
    void updateController(TabControllerX* controller) override { m_log.push_back("X:" + nameOf(controller)); }
    void updateController(TabControllerY* controller) override { m_log.push_back("Y:" + nameOf(controller)); }
    void updateComponents() override { m_log.push_back("components"); }

private:
    Log& m_log;
};

// Shows how a tool tab differs from a tool: the controller learns its tool tab when it is bound,
// even if the tab it is bound to is not current, and keeps it after a switch.
TEST(ToolTabBinding, ControllerKnowsItsToolTabFromTheBindingOn)
{
    Log log;
    BindingFakeTab tab1, tab2;
    RecordingToolTab toolTab(log);
    TabControllerX x2("x2");
    TabControllerY y1("y1");

    toolTab.currentVisualizationTabChanged(&tab1);
    // Drops what the first switch logged, so that the empty log below speaks for setController
    // alone.
    log.clear();
    toolTab.setController(&tab2, &x2);
    EXPECT_EQ(x2.getToolTab(), &toolTab);
    EXPECT_TRUE(log.empty());

    // tab1 is current, so the controller is shown at once, but only its own slot is updated: no X
    // entry appears.
    toolTab.setController(&tab1, &y1);
    EXPECT_EQ(log, (Log{"Y:y1", "components"}));

    log.clear();
    toolTab.currentVisualizationTabChanged(&tab2);
    EXPECT_EQ(log, (Log{"X:x2", "Y:null", "components"}));
    // Tool tabs never detach on a tab change.
    EXPECT_EQ(y1.getToolTab(), &toolTab);
    EXPECT_EQ(toolTab.getToolTabTitle(), "Recording");
}

// Follows one tool tab through fixing, releasing and removal. The steps build on each other, so
// their order cannot be changed freely.
TEST(ToolTabBinding, FixedControllerAndRemovedTab)
{
    Log log;
    BindingFakeTab tab1, tab2;
    RecordingToolTab toolTab(log);
    TabControllerX x1("x1"), fixedX("fixedX");

    toolTab.currentVisualizationTabChanged(&tab1);
    toolTab.setController(&tab1, &x1);
    toolTab.setFixedController(&fixedX);
    log.clear();
    // fixedX replaces x1 and stays through the switch, while the unfixed slot Y shows null for
    // tab2.
    toolTab.currentVisualizationTabChanged(&tab2);
    EXPECT_EQ(log, (Log{"X:fixedX", "Y:null", "components"}));

    log.clear();
    // With two slots a bare nullptr would fit both overloads, so the cast picks slot X. The
    // one-slot tool above needs no cast.
    toolTab.setFixedController(static_cast<TabControllerX*>(nullptr));
    // tab2 is current and x1 belongs to tab1, so releasing the fixed controller leaves null. Only
    // the released slot is updated.
    EXPECT_EQ(log, (Log{"X:null", "components"}));

    // Back to the tab that x1 is bound to, so that the removal below concerns the current tab.
    toolTab.currentVisualizationTabChanged(&tab1);
    log.clear();
    toolTab.visualizationTabRemoved(&tab1);
    // Removing the tab does detach the controller, unlike a mere tab change.
    EXPECT_EQ(x1.getToolTab(), nullptr);
    EXPECT_EQ(log, (Log{"X:null", "Y:null", "components"}));
}

} // namespace
