// The CR state of a diffusion pair and its structural floating tab: the
// whole-state copies of the CR model and of the CR UI state (what they carry,
// the events the destination hears, the guard), and the sub-module that makes
// them when the views are ready and when the user enters one of the two tabs,
// over a window without Qt.
#include "../modules/framework/FakeWindow.h"
#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "modules/visualization/submodules/registered_pairs/cr/CoordinatedCRRegDiffHandler.h"
#include "modules/visualization/submodules/registered_pairs/cr/VisSubModuleCoordinatedCRRegDiff.h"
#include "renderer/felnRender2D.h"
#include "renderer/felnRender3D.h"
#include "shell/core/StateManager.h"
#include "shell/modules/ModuleManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Events = std::vector<int>;

/// Records the events a model delivers, and whether a copy of the pair was
/// running when each came.
template <class Model, class Event>
class Recorder : public ModelObserver<Model, Event>
{
public:
    // The guard is optional; without one, duringCopy holds false for every event. Only the listed
    // events are subscribed to, so others go unrecorded.
    Recorder(Model& model, std::initializer_list<Event> events, const RegisterCoordinationData* guard = nullptr)
        : m_Model(model), m_Events(events), m_Guard(guard)
    {
        for (Event e : m_Events)
            model.subscribe(this, e);
    }
    // The model holds a plain pointer to this observer, so it is taken back here. A recorder must
    // therefore be declared after its model, to be destroyed before it.
    ~Recorder() override
    {
        for (Event e : m_Events)
            m_Model.unsubscribe(this, e);
    }
    // Events are kept as integers so that one list type serves both models. The two vectors grow
    // together: duringCopy[i] tells whether the guard was set when seen[i] arrived.
    void update(Model*, Event event) override
    {
        seen.push_back(static_cast<int>(event));
        duringCopy.push_back(m_Guard != nullptr && m_Guard->isCoordinating());
    }
    Events seen;
    std::vector<bool> duringCopy;

private:
    Model& m_Model;
    std::vector<Event> m_Events;
    const RegisterCoordinationData* m_Guard;
};
using CRRecorder = Recorder<ModelCR, ModelCREvent>;
using UIRecorder = Recorder<ModelCRUIState, ModelCRUIStateEvent>;

// The tests compare these as numbers: slice is 1, selected layer 2, scalp mesh 3 and crop layers
// 4.
const std::initializer_list<ModelCREvent> kCREvents = {ModelCREvent::SLICE, ModelCREvent::SLIDE_DEPTH,
                                                       ModelCREvent::MESH, ModelCREvent::CROP};
const std::initializer_list<ModelCRUIStateEvent> kUIEvents = {
    ModelCRUIStateEvent::SINGLE_LAYER, ModelCRUIStateEvent::MODE, ModelCRUIStateEvent::CR,
    ModelCRUIStateEvent::SLICE_SELECTION};

/// A computed stack of `layers` flat layers, each with its own height.
void giveStack(ModelCR& model, int layers, float step, int thickness)
{
    // Builds the result by hand, so no real crop has to be computed. Slots from `layers` on stay
    // as constructed, and `layers` must not exceed the number of slots.
    ModelCR::CropResult result;
    result.layers = std::make_unique<CRLayerSlots>();
    result.loops = std::make_unique<CRLayerSlots>();
    for (int k = 0; k < layers; ++k)
    {
        // Layer 0 lies at 0.5 and each further one 0.01 lower, so layer 5 is at 0.45. Distinct
        // heights make a swapped or repeated layer visible in the comparison.
        const float z = 0.5f - 0.01f * k;
        (*result.layers)[k] = {0, 0, z, 1, 0, z, 0, 1, z};
        (*result.loops)[k] = {0, 0, z, 1, 0, z};
    }
    result.count = layers;
    result.depthStep = step;
    result.thickness = thickness;
    // The model takes over the layer slots by move; `result` must not be used afterwards.
    model.commitCrop(std::move(result), true);
}

/// A CR model with everything the copy carries set apart from the defaults.
void fill(ModelCR& model)
{
    // The values 17, 6, 0.75, 3 and 4 all differ, so a copy that mixed up two fields would be
    // noticed. The selected depth 4 is set last and lies within the 6 layers committed before it.
    model.setSlice(17);
    model.setMesh(std::make_shared<felnHalfMesh>());
    giveStack(model, 6, 0.75f, 3);
    model.setSlideDepth(4);
}

void expectSameCR(ModelCR& got, ModelCR& want)
{
    // These are non-fatal checks, so one run reports every field that differs.
    EXPECT_EQ(got.getSlice(), want.getSlice());
    EXPECT_EQ(got.Mesh(), want.Mesh()) << "the scalp mesh is shared";
    EXPECT_EQ(got.isMeshCreated(), want.isMeshCreated());
    EXPECT_EQ(got.isCropComputed(), want.isCropComputed());
    EXPECT_EQ(got.getMaxSliceDepth(), want.getMaxSliceDepth());
    EXPECT_EQ(got.getDepthStep(), want.getDepthStep());
    EXPECT_EQ(got.getThickness(), want.getThickness());
    EXPECT_EQ(got.getSlideDepth(), want.getSlideDepth());
    // Goes over eight slots although fill() uses six, so leftovers in the last two would show up
    // as well.
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ(got.getMeshDisplaced()[k], want.getMeshDisplaced()[k]) << "layer " << k;
        EXPECT_EQ(got.getMeshBoundary()[k], want.getMeshBoundary()[k]) << "loop " << k;
    }
}

/// Two modules' CR UI states, each with a state manager of its own.
struct UIPair
{
    // The managers are declared before the models and so outlive them; each side has its own,
    // which lets a test tell whose features were switched.
    StateManager sourceManager, destinationManager;
    ModelCRUIState source, destination;
    UIPair()
    {
        source.setStateManager(&sourceManager);
        destination.setStateManager(&destinationManager);
    }
    // The body runs before any member is destroyed, so both models let go of their managers while
    // all four objects still exist.
    ~UIPair()
    {
        source.setStateManager(nullptr);
        destination.setStateManager(nullptr);
    }
};

// Filled by position in the tests: CR, slice selection, single layer, mode. The first three are
// all bool, so a swapped pair would compile unnoticed.
struct UIState
{
    bool cr, sliceSelection, singleLayer;
    ModelCRUIState::CRMode mode;
};

// Meant for a freshly made state: CR is switched on before slice selection, the order the copy
// also keeps when switching on.
void setState(ModelCRUIState& state, const UIState& s)
{
    state.setCRActivated(s.cr);
    state.setSliceSelectionActivated(s.sliceSelection);
    state.setSingleLayerActivated(s.singleLayer);
    state.setCRMode(s.mode);
}
} // namespace

TEST(CoordinatedCRRegDiffHandler, TheCRModelCopyCarriesTheLayersAndTellsTheDestinationInOrder)
{
    RegisterCoordinationData guard;
    CoordinatedCRRegDiffHandler handler;
    handler.setRegisterCoordinationData(&guard);
    ModelCR source, destination;
    fill(source);
    // Subscribed after fill() and before the copy, so only the events of the copy itself are
    // recorded.
    CRRecorder heard(destination, kCREvents, &guard);
    CRRecorder sourceHeard(source, kCREvents);

    // The copy goes from the first argument to the second. The flag is false here and true for the
    // copy back below, without changing which argument is the source.
    handler.coordinateCRData(&source, &destination, false);

    expectSameCR(destination, source);
    // The selected layer is told last, when the layers it points into are already in the
    // destination.
    EXPECT_EQ(heard.seen, (Events{1, 3, 4, 2})) << "slice, scalp mesh, crop layers, selected layer";
    EXPECT_EQ(heard.duringCopy, (std::vector<bool>{true, true, true, true})) << "the pair's guard is set meanwhile";
    EXPECT_TRUE(sourceHeard.seen.empty());
    EXPECT_FALSE(guard.isCoordinating());
    // The guard must be released at the end, or the next copy of this pair would be refused.
    EXPECT_EQ(guard.getCoordinationDirection(), RegisterCoordinationData::NONE);

    // Copying back an emptied model empties the destination again.
    ModelCR empty;
    handler.coordinateCRData(&empty, &destination, true);
    EXPECT_FALSE(destination.isCropComputed());
    EXPECT_FALSE(destination.isMeshCreated());
    // The 17 and the depth 4 of the first copy give way to 0 and 1, the values of a model nobody
    // has touched.
    EXPECT_EQ(destination.getSlice(), 0);
    EXPECT_EQ(destination.getSlideDepth(), 1);
}

TEST(CoordinatedCRRegDiffHandler, NothingIsCopiedWithoutBothModelsOrWhileACopyOfThePairRuns)
{
    RegisterCoordinationData guard;
    CoordinatedCRRegDiffHandler handler;
    handler.setRegisterCoordinationData(&guard);
    ModelCR source, destination;
    fill(source);
    CRRecorder heard(destination, kCREvents);
    UIPair ui;
    setState(ui.source, {true, true, true, ModelCRUIState::SEMI_AUTOMATIC});
    UIRecorder uiHeard(ui.destination, kUIEvents);

    // coordinateCRData is overloaded for the two kinds of model, so a bare nullptr would be
    // ambiguous; the cast picks the overload.
    handler.coordinateCRData(static_cast<ModelCR*>(nullptr), &destination, false);
    handler.coordinateCRData(&source, static_cast<ModelCR*>(nullptr), false);
    handler.coordinateCRData(static_cast<ModelCRUIState*>(nullptr), &ui.destination, false);
    handler.coordinateCRData(&ui.source, static_cast<ModelCRUIState*>(nullptr), false);
    // A refused call must not leave the guard set, since that would block later copies.
    EXPECT_EQ(guard.getCoordinationDirection(), RegisterCoordinationData::NONE);

    // Stands for a copy of the same pair already under way; both overloads must then return
    // without doing anything.
    guard.setCoordinationDirection(RegisterCoordinationData::FROM_REGISTER);
    handler.coordinateCRData(&source, &destination, false);
    handler.coordinateCRData(&ui.source, &ui.destination, false);
    // Resetting the direction to NONE on this early return would end the protection of the copy
    // that set it.
    EXPECT_EQ(guard.getCoordinationDirection(), RegisterCoordinationData::FROM_REGISTER) << "another copy's guard kept";

    EXPECT_TRUE(heard.seen.empty());
    EXPECT_TRUE(uiHeard.seen.empty());
    EXPECT_EQ(destination.getSlice(), 0);
    EXPECT_FALSE(destination.isCropComputed());
    EXPECT_FALSE(ui.destination.isCRActivated());

    // Events reaching the handler copy nothing: it watches no model.
    guard.setCoordinationDirection(RegisterCoordinationData::NONE);
    // With all four models known and the guard free again, nothing but the handler's own update()
    // keeps the events below from starting a copy.
    handler.setModelCRRegister(&source);
    handler.setModelCRFloating(&destination);
    handler.setModelCRUIRegister(&ui.source);
    handler.setModelCRUIFloating(&ui.destination);
    // The handler is an observer of two model types; the cast chooses which base's update() is
    // called.
    static_cast<ModelObserver<ModelCR, ModelCREvent>&>(handler).update(&source, ModelCREvent::CROP);
    static_cast<ModelObserver<ModelCRUIState, ModelCRUIStateEvent>&>(handler).update(&ui.source,
                                                                                     ModelCRUIStateEvent::CR);
    EXPECT_FALSE(destination.isCropComputed());
    EXPECT_FALSE(ui.destination.isCRActivated());
}

TEST(CoordinatedCRRegDiffHandler, TheUIStateCopyFollowsTheSourceThroughTheStateManager)
{
    struct Case
    {
        const char* name;
        UIState source;
        UIState destination;
        // The expected events in order, as numbers: 1 is the single-layer flag, 3 the mode, 4 CR
        // and 5 slice selection.
        Events heard;
    };
    // CR and slice selection are told only when they change, the other two every time. So the
    // third case lacks a 4, because CR is on at both ends, and the last one hears only 1 and 3.
    const Case cases[] = {
        {"CR switched on with slice selection",
         {true, true, true, ModelCRUIState::SEMI_AUTOMATIC},
         {false, false, false, ModelCRUIState::NONE},
         {4, 5, 1, 3}},
        {"CR switched off: slice selection goes first, while CR is still on",
         {false, false, false, ModelCRUIState::NONE},
         {true, true, true, ModelCRUIState::SEMI_AUTOMATIC},
         {5, 4, 1, 3}},
        {"CR stays on, the selection ends and the mode changes",
         {true, false, false, ModelCRUIState::MANUAL},
         {true, true, true, ModelCRUIState::SEMI_AUTOMATIC},
         {5, 1, 3}},
        {"nothing differs: only the single-layer flag and the mode are told again",
         {true, true, false, ModelCRUIState::TEMPORAL},
         {true, true, false, ModelCRUIState::TEMPORAL},
         {1, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Guard, handler and states are made anew for each case, so nothing carries over from the
        // one before.
        RegisterCoordinationData guard;
        CoordinatedCRRegDiffHandler handler;
        handler.setRegisterCoordinationData(&guard);
        UIPair ui;
        setState(ui.source, c.source);
        setState(ui.destination, c.destination);
        // Created after both setState() calls, so the preparation is not heard, and declared after
        // `ui`, so it unsubscribes while the model still exists.
        UIRecorder heard(ui.destination, kUIEvents, &guard);

        handler.coordinateCRData(&ui.source, &ui.destination, false);

        EXPECT_EQ(heard.seen, c.heard);
        // An empty list would pass this loop, but the comparison above has already required the
        // events to be there.
        for (bool running : heard.duringCopy)
            EXPECT_TRUE(running);
        EXPECT_FALSE(guard.isCoordinating());
        EXPECT_EQ(ui.destination.isCRActivated(), c.source.cr);
        EXPECT_EQ(ui.destination.isSliceSelectionActivated(), c.source.sliceSelection);
        EXPECT_EQ(ui.destination.isSingleLayerActivated(), c.source.singleLayer);
        EXPECT_EQ(ui.destination.getModeCR(), c.source.mode);
        // The destination module's features follow.
        EXPECT_EQ(ui.destinationManager.isActivated(ModelCRUIState::FEATURE_CR), c.source.cr);
        EXPECT_EQ(ui.destinationManager.isActivated(ModelCRUIState::FEATURE_SLICE_SELECTION), c.source.sliceSelection);
        // The source is left as it was.
        EXPECT_EQ(ui.source.isCRActivated(), c.source.cr);
        EXPECT_EQ(ui.sourceManager.isActivated(ModelCRUIState::FEATURE_CR), c.source.cr);
    }
}

// ---- the sub-module over a window without Qt, with tabs whose CR is models only ----

namespace
{
/// A tab's CR feature as far as the coordination reads it: its two models,
/// the UI state in the module's state manager.
class FakeCR : public VisualizationSubModule, public CRModelsHolder
{
public:
    // Binding the UI state to the module's manager makes the CR features appear there, which is
    // where the tests look for them.
    FakeCR(const char* name, StateManager* manager) : VisualizationSubModule(name)
    {
        ui.setStateManager(manager);
    }
    ~FakeCR() override { ui.setStateManager(nullptr); }
    void init(VisualizationModule*) override {}
    ModelCR* getModelCR() const override { return &model; }
    ModelCRUIState* getModelCRUIState() const override { return &ui; }
    // Mutable because the const getters above hand out non-const pointers to these members. The
    // sub-module keeps ownership.
    mutable ModelCR model;
    mutable ModelCRUIState ui;
};

/// A structural tab with its CR feature.
class CRModule : public VisualizationModule
{
public:
    CRModule() : VisualizationModule("AcquisitionModule") {}
    // Looked up by name on each call, so it finds the feature only after loadSubModules() has run.
    // The name must match the one given there.
    FakeCR* cr() { return dynamic_cast<FakeCR*>(getVisSubModule("VisSubModuleCR")); }

protected:
    void loadSubModules() override
    {
        createVisualizationTab("T1", true);
        addVisSubModule(new FakeCR("VisSubModuleCR", getStateManager()));
    }
    std::unique_ptr<felnAbstractRender> createRenderer3D() override { return std::make_unique<felnRender3D>(); }
    std::unique_ptr<felnAbstractRender> createRenderer2D() override { return std::make_unique<felnRender2D>(); }
};

/// A diffusion pair as the coordination sees it: its floating module, its
/// guard, its CR feature (or none) and the coordinated sub-module.
class CRPair : public VisualizationModule
{
public:
    using Coordinated = VisSubModuleCoordinatedCRRegDiff<CRPair, CRModule, CRModule>;
    // The pair shares ownership of its floating module, which therefore lives at least as long as
    // the pair.
    CRPair(std::shared_ptr<CRModule> floating, bool withCR)
        : VisualizationModule("DiffusionRegisterVisualizationModel"), m_Floating(std::move(floating)), m_WithCR(withCR)
    {
    }
    std::shared_ptr<CRModule> getFloatingModule() const { return m_Floating; }
    RegisterCoordinationData* getRegisterCoordinationData() const { return &guard; }
    FakeCR* cr() { return dynamic_cast<FakeCR*>(getVisSubModule("VisSubModuleRegisteredDiffCR")); }
    Coordinated* coordinated() { return dynamic_cast<Coordinated*>(getVisSubModule("VisSubModuleCoordinatedCRRegDiff")); }
    mutable RegisterCoordinationData guard;

protected:
    // The CR feature goes in before the coordinated sub-module, which needs it when it sets up its
    // handler. With m_WithCR false there is no such feature and getHandler() gives null.
    void loadSubModules() override
    {
        createVisualizationTab("Reg", false);
        if (m_WithCR)
            addVisSubModule(new FakeCR("VisSubModuleRegisteredDiffCR", getStateManager()));
        addVisSubModule(new Coordinated());
    }
    std::unique_ptr<felnAbstractRender> createRenderer3D() override { return std::make_unique<felnRender3D>(); }
    std::unique_ptr<felnAbstractRender> createRenderer2D() override { return std::make_unique<felnRender2D>(); }

private:
    std::shared_ptr<CRModule> m_Floating;
    bool m_WithCR;
};

class CoordinatedCRSubModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<feln_test::FakeWindow>();
        window->init();
        floating = open();
        other = open();
        floatingCR = floating->cr();
        ASSERT_NE(floatingCR, nullptr);
    }
    // The fixture's references go first, the pair before the floating module it shares, and the
    // window with its own references goes last.
    void TearDown() override
    {
        pair.reset();
        floating.reset();
        other.reset();
        window.reset();
    }

    // Loading prints to standard output; the capture keeps that out of the test log and out of
    // what enter() later returns.
    std::shared_ptr<CRModule> open()
    {
        auto module = std::make_shared<CRModule>();
        ::testing::internal::CaptureStdout();
        window->getModuleManager()->addModule(module);
        ::testing::internal::GetCapturedStdout();
        return module;
    }
    void openPair(bool withCR)
    {
        pair = std::make_shared<CRPair>(floating, withCR);
        ::testing::internal::CaptureStdout();
        window->getModuleManager()->addModule(pair);
        ::testing::internal::GetCapturedStdout();
    }
    /// The four views of the pair's tab come up (the last tab the window gave).
    void viewsReady()
    {
        // Takes the newest tab, so this must be called before any other module is opened after the
        // pair.
        feln_test::ScriptedTab* tab = window->tabs.back().get();
        for (const char* view : {"3D view", "Axial view", "Coronal view", "Sagittal view"})
            tab->makeReady(view);
    }
    // Asked anew on each use, because a stored index may no longer fit once a tab has been closed.
    short tabOf(VisualizationModule& module) { return window->getVisualizationTabIndexOf(module.getVisualizationTab()); }
    /// What the tab-change handlers print when the user enters `module`'s tab.
    std::string enter(VisualizationModule& module)
    {
        ::testing::internal::CaptureStdout();
        // The module must have an open tab: an index of -1 would turn into 65535 in this cast.
        window->notifyCurrentVisualizationTabChanged(static_cast<unsigned short>(tabOf(module)));
        return ::testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<feln_test::FakeWindow> window;
    std::shared_ptr<CRModule> floating, other;
    std::shared_ptr<CRPair> pair;
    // Points into the floating module and is not owned here; valid only while that module lives.
    FakeCR* floatingCR = nullptr;
};
} // namespace

TEST_F(CoordinatedCRSubModule, ThePairTakesTheFloatingTabsStateWhenItsViewsAreReady)
{
    ModelCR& source = *floatingCR->getModelCR();
    fill(source);
    setState(*floatingCR->getModelCRUIState(), {true, true, false, ModelCRUIState::SEMI_AUTOMATIC});
    openPair(true);
    // The handler exists as soon as the pair is opened, yet the copy waits for the views, as the
    // slice still at 0 shows.
    ASSERT_NE(pair->coordinated()->getHandler(), nullptr);
    EXPECT_EQ(pair->cr()->model.getSlice(), 0) << "nothing before the views exist";

    viewsReady();

    expectSameCR(pair->cr()->model, source);
    EXPECT_TRUE(pair->cr()->ui.isCRActivated());
    EXPECT_TRUE(pair->cr()->ui.isSliceSelectionActivated());
    EXPECT_EQ(pair->cr()->ui.getModeCR(), ModelCRUIState::SEMI_AUTOMATIC);
    // The state was set in the floating tab, whose manager is a different one, so CR can be active
    // here only through the copy.
    EXPECT_TRUE(pair->getStateManager()->isActivated("CR")) << "CR runs in the pair's own state manager";
    EXPECT_FALSE(pair->guard.isCoordinating());
}

TEST_F(CoordinatedCRSubModule, TheTabEnteredTakesTheStateOfTheOtherOne)
{
    openPair(true);
    // Done before anything is filled in, so the copy made when the views come up carries only
    // default values and cannot be mistaken for the later ones.
    viewsReady();
    ModelCR& floatingModel = *floatingCR->getModelCR();
    ModelCR& pairModel = pair->cr()->model;

    // Made in the floating tab: reaches the pair when the user goes there.
    fill(floatingModel);
    setState(*floatingCR->getModelCRUIState(), {true, false, true, ModelCRUIState::TEMPORAL});
    EXPECT_EQ(pairModel.getSlice(), 0) << "not copied until a tab is entered";
    // The printed line tells which direction ran: this one when the pair's tab is entered, the
    // other one below for the floating tab.
    EXPECT_EQ(enter(*pair), "coordinating register\n");
    expectSameCR(pairModel, floatingModel);
    EXPECT_TRUE(pair->cr()->ui.isCRActivated());
    EXPECT_TRUE(pair->cr()->ui.isSingleLayerActivated());
    EXPECT_EQ(pair->cr()->ui.getModeCR(), ModelCRUIState::TEMPORAL);

    // Made in the pair's tab: reaches the floating tab when the user goes back.
    pairModel.setSlideDepth(5);
    // The pair now holds depth 5 and slice 3 against 4 and 17 in the floating tab, so the checks
    // after the switch show which side won.
    pairModel.setSlice(3);
    pair->cr()->ui.setCRMode(ModelCRUIState::MANUAL);
    EXPECT_EQ(enter(*floating), "coordinate floating\n");
    EXPECT_EQ(floatingModel.getSlideDepth(), 5);
    EXPECT_EQ(floatingModel.getSlice(), 3);
    EXPECT_EQ(floatingCR->getModelCRUIState()->getModeCR(), ModelCRUIState::MANUAL);

    // A tab that is neither copies nothing and prints nothing.
    pairModel.setSlideDepth(2);
    EXPECT_EQ(enter(*other), "");
    // The pair's depth is now 2; the floating tab keeping 5 shows that entering an unrelated tab
    // moves nothing.
    EXPECT_EQ(floatingModel.getSlideDepth(), 5);
    EXPECT_EQ(floatingCR->getModelCR()->getSlice(), 3);
    EXPECT_FALSE(pair->guard.isCoordinating());
}

TEST_F(CoordinatedCRSubModule, WithoutTheRegisterCRNothingIsCoordinated)
{
    fill(*floatingCR->getModelCR());
    openPair(false);
    // A missing CR feature is a normal case: the sub-module is still loaded but makes no handler,
    // and tab changes pass without output.
    EXPECT_EQ(pair->coordinated()->getHandler(), nullptr);
    viewsReady();
    EXPECT_EQ(enter(*pair), "") << "no tab-change handler";
    EXPECT_EQ(enter(*floating), "");
    EXPECT_EQ(floatingCR->getModelCR()->getSlice(), 17);
}

TEST_F(CoordinatedCRSubModule, AGonePairIsNeverCalledBackOnATabChange)
{
    openPair(true);
    viewsReady();
    // The index has to be read while the pair is still at hand, since the fixture's pointer is
    // given up before the tab is closed.
    const short pairTab = tabOf(*pair);
    ASSERT_GE(pairTab, 0);
    std::weak_ptr<CRPair> alive = pair;
    // Drops the fixture's reference; closing the tab below must then release the last one.
    pair.reset();
    ::testing::internal::CaptureStdout();
    window->visualizationTabClosed(pairTab);
    ::testing::internal::GetCapturedStdout();
    // Fatal, because with the pair still alive the tab changes below would prove nothing.
    ASSERT_TRUE(alive.expired()) << "the window released the pair";
    fill(*floatingCR->getModelCR());
    // A handler left registered by the pair would print "coordinate floating" here and reach into
    // a destroyed object.
    EXPECT_EQ(enter(*floating), "");
    EXPECT_EQ(enter(*other), "");
    EXPECT_EQ(floatingCR->getModelCR()->getSlice(), 17);
}
