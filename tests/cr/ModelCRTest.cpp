/*
 * Tests the state kept for cropping: the model with its mesh, layer slots and selected layer, the
 * Wavefront text made from a layer, and the UI flags tied to a StateManager. Setters and
 * computations return an event saying what changed, and the UI setters notify no observer
 * themselves. Conflicts raised in the StateManager work the other way and reach subscribed
 * observers directly. A computation needs a volume first, then a mesh, then the crop, and one that
 * throws must leave the model as it was.
 */
#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMeshCheck.h"
#include "shell/core/StateManager.h"

#include "tests/cr/CRPhantoms.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

/// A model holding a computed stack of `layers` with that step and thickness.
void giveStack(ModelCR& model, int layers, float step, int thickness)
{
    ModelCR::CropResult result;
    result.layers = std::make_unique<CRLayerSlots>();
    result.loops = std::make_unique<CRLayerSlots>();
    for (int k = 0; k < layers; ++k)
        (*result.layers)[k] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    result.count = layers;
    result.depthStep = step;
    result.thickness = thickness;
    model.commitCrop(std::move(result), true);
}

TEST(ModelCR, FreshModelAnswersItsDefaults)
{
    ModelCR model;
    // Layer 1 is selected although there is no stack yet; with thickness 0 it corresponds to the
    // crop distance of 0 below.
    EXPECT_EQ(model.getSlideDepth(), 1);
    EXPECT_EQ(model.getCropDistance(), 0.0f);
    EXPECT_EQ(model.getDepthStep(), 1.0f);
    EXPECT_EQ(model.getMaxSliceDepth(), 0);
    EXPECT_FALSE(model.isMeshCreated());
    EXPECT_EQ(model.Mesh(), nullptr);
    EXPECT_FALSE(model.isCropComputed());
    EXPECT_TRUE(model.getSkipMeasuring());
    EXPECT_EQ(model.getSlice(), 0);
    EXPECT_EQ(model.getCrystalEffectThickness(), 2);
    EXPECT_EQ(model.getCrystalEffectOpacity(), 25);
    EXPECT_EQ(model.deleteCrop(), ModelCREvent::NOTHING);
    EXPECT_EQ(model.deleteMesh(), ModelCREvent::NOTHING);
    const unsigned short dims[3] = {256, 256, 180};
    model.setDIM(dims);
    int minimum = -1, maximum = -1;
    model.getAxialSlidelInterval(minimum, maximum);
    EXPECT_EQ(minimum, 0);
    // The upper end is the number of slices, 180, not the last index 179.
    EXPECT_EQ(maximum, 180);
}

TEST(ModelCR, CropDistanceChoosesTheLayer)
{
    struct Case
    {
        int layers;
        float step;
        int thickness;
        float distance;
        int layer;
    };
    // In this table, distances strictly between 0 and two steps give layer 1 whatever the
    // thickness, such as 0.6 with step 0.5. Otherwise, with a stack, the layer is (distance -
    // thickness) / step, rounded, plus 1, and held within the stack: 7.3 gives 4.6, so 5 + 1 = 6;
    // 50 gives 91, held at 90; 4.2 falls below 0 and gives 0. Without a stack the remaining
    // distances give 0.
    const Case cases[] = {
        {91, 0.5f, 5, -1.0f, 0}, {91, 0.5f, 5, 4.2f, 0}, {91, 0.5f, 5, 0.6f, 1}, {91, 0.5f, 5, 5.0f, 1},
        {91, 0.5f, 5, 7.3f, 6},  {91, 0.5f, 5, 50.0f, 90}, {91, 0.5f, 5, 0.0f, 0}, {91, 0.5f, 5, 2.0f, 0},
        {91, 0.5f, 0, 0.0f, 1},  {91, 0.5f, 0, 0.5f, 1},  {91, 0.5f, 0, 1.0f, 3},
        {0, 1.0f, 0, 0.0f, 0},   {0, 1.0f, 0, 30.0f, 0},  {0, 1.0f, 0, 1.5f, 1},
    };
    for (const Case& c : cases)
    {
        ModelCR model;
        if (c.layers > 0)
            giveStack(model, c.layers, c.step, c.thickness);
        // The event comes back even if the layer stays the same, as in the last case, where a
        // fresh model is already at layer 1.
        EXPECT_EQ(model.setCropDistance(c.distance), ModelCREvent::SLIDE_DEPTH);
        EXPECT_EQ(model.getSlideDepth(), c.layer) << c.thickness << " mm, " << c.distance;
    }
    ModelCR model;
    giveStack(model, 91, 0.5f, 5);
    model.setCropDistance(7.3f);
    // The distance read back belongs to the selected layer, not to the request: 5 + (6 - 1) * 0.5
    // = 7.5.
    EXPECT_FLOAT_EQ(model.getCropDistance(), 7.5f);
    // The selected layer always names a slot.
    EXPECT_EQ(model.setSlideDepth(5000), ModelCREvent::SLIDE_DEPTH);
    // The limit is the last slot, not the last of the 91 layers, so the selection can name an
    // empty slot.
    EXPECT_EQ(model.getSlideDepth(), 630);
    model.setSlideDepth(-3);
    EXPECT_EQ(model.getSlideDepth(), 0);
}

TEST(ModelCR, DeletingAndCopying)
{
    ModelCR source;
    giveStack(source, 91, 0.5f, 5);
    source.setSlideDepth(7);
    source.setSlice(40);
    auto mesh = std::make_shared<felnHalfMesh>();
    EXPECT_EQ(source.setMesh(mesh), ModelCREvent::MESH);
    const float point[3] = {1, 2, 3};
    ModelCR target;
    target.setRightTemporalPoint(point);
    target.setSkipMeasuring(false);
    // Fetched before the copy to show that copy fills the existing slots; replacing the array
    // would leave holders of this pointer with a stale one.
    std::vector<float>* slots = target.getMeshDisplaced();
    // Takes over mesh, stack, selected layer and slice, but leaves the target's temporal point and
    // skip-measuring flag alone.
    target.copy(&source);
    EXPECT_EQ(target.getMeshDisplaced(), slots); // the slots never move
    EXPECT_EQ(target.Mesh(), source.Mesh());
    EXPECT_EQ(target.getMaxSliceDepth(), 91);
    EXPECT_EQ(target.getSlideDepth(), 7);
    EXPECT_EQ(target.getSlice(), 40);
    EXPECT_EQ(slots[90], source.getMeshDisplaced()[90]);
    EXPECT_FALSE(target.getSkipMeasuring());
    float kept[3];
    target.getRightTemporalPoint(kept);
    EXPECT_EQ(kept[2], 3.0f);

    // Deleting the source's mesh leaves the target's in use.
    source.deleteMesh();
    // The mesh is held through a shared_ptr, so the source gave up only its own reference.
    EXPECT_NE(target.Mesh(), nullptr);
    EXPECT_TRUE(target.isMeshCreated());

    EXPECT_EQ(target.deleteCrop(), ModelCREvent::CROP);
    for (int k = 0; k < ModelCR::kSlots; ++k)
        EXPECT_TRUE(slots[k].empty());
    EXPECT_EQ(target.getDepthStep(), 1.0f);
    // Deleting the crop resets the step but not the selection, so layer 7 stays selected with an
    // empty slot.
    EXPECT_EQ(target.getSlideDepth(), 7);
    EXPECT_EQ(target.setMesh(nullptr), ModelCREvent::MESH);
    EXPECT_FALSE(target.isMeshCreated());
}

TEST(ObjText, OneLayerAsWavefrontText)
{
    auto slots = std::make_unique<CRLayerSlots>();
    (*slots)[0] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Face indices count from 1 and read vertex//normal. The comparison is by text, so the sign of
    // a zero in the normal matters too.
    EXPECT_EQ(CoreCR::saveDisplaceMeshToObjString("cr", *slots, 0, false),
              "o cr\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 -0 1\nf 1//1 2//1 3//1\n");
    // The last argument negates the normal, 0 -0 1 becoming -0 0 -1, while the corner order in the
    // face stays 1 2 3.
    EXPECT_EQ(CoreCR::saveDisplaceMeshToObjString("scalp", *slots, 0, true),
              "o scalp\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn -0 0 -1\nf 1//1 2//1 3//1\n");
    EXPECT_EQ(CoreCR::saveDisplaceMeshToObjString("cr", *slots, 1, false), "o cr\n");

    // Two triangles, one degenerate, one with numbers that need rounding.
    (*slots)[2] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 0.1234567f, 2, -3, 1, 2, -3, 0.1234567f, 3, -3};
    const std::string text = CoreCR::saveDisplaceMeshToObjString("cr", *slots, 2, false);
    std::istringstream lines(text);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    // One header, 3 v and 1 vn for each of 2 triangles, then 2 faces: 1 + 8 + 2 = 11. Asserted,
    // because the fixed indices below would otherwise run past the end.
    ASSERT_EQ(all.size(), 11u);
    // The three corners coincide, so the normal has no length; it must be written as zeros and not
    // as the nan that dividing by that length would give.
    EXPECT_EQ(all[4], "vn 0 -0 0");
    EXPECT_EQ(all[5], "v 0.123457 2 -3");
    EXPECT_EQ(all[9], "f 1//1 2//1 3//1");
    // Triangles share no vertices in the text, so the second one starts at vertex 4 and uses
    // normal 2.
    EXPECT_EQ(all[10], "f 4//2 5//2 6//2");
    EXPECT_EQ(CoreCR::saveDisplaceMeshToObjString("cr", *slots, 2, true).find("vn -0 0 -0\n") != std::string::npos,
              true);
    EXPECT_EQ(CoreCR::saveDisplaceMeshToObjString("cr", *slots, 5000, false), "o cr\n");
}

/// A shell head in a small volume with its model set up as the sub-module does.
struct ShellModel
{
    // The model is handed the raw pointer, so volume is declared before it and is destroyed after
    // it.
    std::unique_ptr<felnAcquisition> volume;
    ModelCR model;

    ShellModel()
    {
        crtest::ShellPhantom shell;
        shell.centre[0] = shell.centre[1] = 80.0f;
        shell.centre[2] = 75.0f;
        volume = crtest::makeVolume(160, 160, 150, 1.0, 1.0, 1.0, shell);
        model.setACQ(volume.get());
        const unsigned short dims[3] = {160, 160, 150};
        model.setDIM(dims);
        model.setSlice(75);
    }
};

TEST(ModelCR, ComputationsFillTheSlotsAndTheTexts)
{
    ShellModel s;
    EXPECT_EQ(s.model.createSemiCRMesh(500), ModelCREvent::MESH);
    ASSERT_TRUE(s.model.isMeshCreated());
    std::vector<int> percents;
    // The callback collects the percentages; they may repeat but must never fall or pass 100.
    EXPECT_EQ(s.model.computeSemiAutomaticCrop(0, [&](int p) { percents.push_back(p); }), ModelCREvent::CROP);
    EXPECT_EQ(s.model.getMaxSliceDepth(), 91);
    EXPECT_EQ(s.model.getDepthStep(), 0.5f);
    EXPECT_GT(s.model.getThickness(), 0);
    EXPECT_TRUE(s.model.isCropComputed());
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LE(percents.back(), 100);
    // The mesh itself was moved to the last layer.
    std::vector<long> faces;
    s.model.Mesh()->getAllFaces(&faces);
    std::vector<long> corners;
    s.model.Mesh()->getFVertices(faces.front(), &corners);
    // The first corner of the first face opens every slot's list, so its x is float 0 of slot 90,
    // the last of 91 layers.
    EXPECT_EQ(s.model.Mesh()->getVGeomPtr(corners.front())->x, s.model.getMeshDisplaced()[90][0]);
    EXPECT_TRUE(checkHalfMesh(*s.model.Mesh()).valid);
    // Texts of layer 0 and of the selected layer.
    EXPECT_EQ(s.model.getScalpObjText().rfind("o scalp\n", 0), 0u);
    EXPECT_EQ(s.model.getCRObjText().rfind("o cr\n", 0), 0u);
    // No layer has been chosen yet, so the text is that of the default layer 1.
    EXPECT_EQ(s.model.getCRObjText(), CoreCR::saveDisplaceMeshToObjString("cr", s.model.getMeshDisplacedSlots(), 1, false));
    s.model.setSlideDepth(40);
    EXPECT_EQ(s.model.getCRObjText(), CoreCR::saveDisplaceMeshToObjString("cr", s.model.getMeshDisplacedSlots(), 40, false));
    // A second computation replaces the stack instead of extending it.
    const std::size_t before = s.model.getMeshDisplaced()[0].size();
    s.model.computeSemiAutomaticCrop(0);
    EXPECT_EQ(s.model.getMeshDisplaced()[0].size(), before);
    EXPECT_TRUE(s.model.getMeshDisplaced()[91].empty());
}

TEST(ModelCR, FailedOrCancelledComputationsLeaveTheModelAsItWas)
{
    ShellModel s;
    // No surface in an empty volume: the model keeps no mesh.
    auto empty = crtest::makeVolume(32, 32, 32, 1.0, 1.0, 1.0, [](float, float, float) { return 0; });
    ModelCR bare;
    bare.setACQ(empty.get());
    EXPECT_THROW(bare.createSemiCRMesh(100), CRError);
    EXPECT_FALSE(bare.isMeshCreated());
    EXPECT_THROW(bare.computeSemiAutomaticCrop(0), CRError);

    s.model.createSemiCRMesh(500);
    std::vector<float> positions;
    for (const auto& [id, v] : s.model.Mesh()->vertexMap())
        positions.push_back(static_cast<const felnEntities::Point3D*>(v->GeomPtr)->z);
    // Unrelated to CRError, so catching it below shows that the callback's exception leaves the
    // computation with its own type.
    struct Cancel
    {
    };
    for (bool temporal : {false, true})
    {
        // Throws at the first report of 50 or more, part of the way through the work. The slots
        // must still be empty afterwards and the vertices back at exactly their old positions.
        EXPECT_THROW(temporal ? s.model.computeTemporalCrop(0, [](int p) { if (p >= 50) throw Cancel(); })
                              : s.model.computeSemiAutomaticCrop(0, [](int p) { if (p >= 50) throw Cancel(); }),
                     Cancel);
        EXPECT_FALSE(s.model.isCropComputed());
        EXPECT_EQ(s.model.getMaxSliceDepth(), 0);
        for (int k = 0; k < ModelCR::kSlots; ++k)
            ASSERT_TRUE(s.model.getMeshDisplaced()[k].empty());
        std::size_t k = 0;
        for (const auto& [id, v] : s.model.Mesh()->vertexMap())
            EXPECT_EQ(static_cast<const felnEntities::Point3D*>(v->GeomPtr)->z, positions[k++]);
        std::vector<long> faces;
        s.model.Mesh()->getAllFaces(&faces);
        EXPECT_EQ(long(faces.size()), checkHalfMesh(*s.model.Mesh()).faces);
    }
}

// ---------------------------------------------------------------- UI state

/// A state manager with the features CR meets in a structural module.
struct Features
{
    StateManager manager;
    Features()
    {
        manager.addStateWithRestrictions("3D_CLIPPING", {"2DSLICE_TO_3DCLIPPING_SYNC", "2D_SLICE", "MULTIPLANAR"});
        // This entry names CR, while the 3D_CLIPPING list above does not, so the conflict between
        // CR and 3D_CLIPPING has to come from the restrictions that CR itself registers.
        manager.addStateWithRestrictions("HIGHLIGHTED_3D_PLANE", {"CR"});
        manager.addDefaultFeature("MOVABLE_CURSOR");
    }
};

struct EventLog : ModelObserver<ModelCRUIState, ModelCRUIStateEvent>
{
    std::vector<ModelCRUIStateEvent> events;
    void update(ModelCRUIState*, ModelCRUIStateEvent event) override { events.push_back(event); }
    void watch(ModelCRUIState& state)
    {
        // Runs over the numeric event values, so an event numbered above 8 would go unlogged.
        for (int e = 1; e <= 8; ++e)
            state.subscribe(this, ModelCRUIStateEvent(e));
    }
};

TEST(ModelCRUIState, FeaturesWinAndLoseTheirConflicts)
{
    struct Case
    {
        const char* other;
        bool paint; // switch painting on before
        ModelCRUIStateEvent expected;
    };
    for (const Case& c : {Case{"3D_CLIPPING", false, ModelCRUIStateEvent::CR},
                          Case{"HIGHLIGHTED_3D_PLANE", false, ModelCRUIStateEvent::CR},
                          Case{"MOVABLE_CURSOR", true, ModelCRUIStateEvent::PAINTING}})
    {
        SCOPED_TRACE(c.other);
        Features f;
        ModelCRUIState state;
        state.setStateManager(&f.manager);
        EventLog log;
        log.watch(state);
        // The cursor is left out here and in the check below because it conflicts with painting,
        // not with CR, and may stay active when CR is switched on.
        if (std::string(c.other) != "MOVABLE_CURSOR")
            f.manager.activateFeature(c.other, -1);
        EXPECT_EQ(state.setCRActivated(true), ModelCRUIStateEvent::CR);
        EXPECT_TRUE(f.manager.isActivated("CR"));
        EXPECT_FALSE(f.manager.isActivated(c.other) && std::string(c.other) != "MOVABLE_CURSOR");
        if (c.paint)
        {
            EXPECT_EQ(state.setPaitingActivated(true), ModelCRUIStateEvent::PAINTING);
            EXPECT_FALSE(f.manager.isActivated("MOVABLE_CURSOR"));
        }
        EXPECT_TRUE(log.events.empty()); // the setters notify nobody
        f.manager.activateFeature(c.other, -1);
        // Here the flag is lost to another feature and not through a setter, so observers are
        // told, exactly once.
        ASSERT_EQ(log.events.size(), 1u);
        EXPECT_EQ(log.events[0], c.expected);
        if (c.paint)
        {
            // The cursor takes away painting alone; CR stays on.
            EXPECT_FALSE(state.isPaintingActivated());
            EXPECT_TRUE(state.isCRActivated());
        }
        else
        {
            EXPECT_FALSE(state.isCRActivated());
        }
    }
}

TEST(ModelCRUIState, RefusedSettersReturnNothing)
{
    Features f;
    ModelCRUIState state;
    state.setStateManager(&f.manager);
    // CR off: the sub-features refuse.
    EXPECT_EQ(state.setSliceSelectionActivated(true), ModelCRUIStateEvent::NOTHING);
    EXPECT_EQ(state.setPointSelectionActivated(true), ModelCRUIStateEvent::NOTHING);
    EXPECT_EQ(state.setPaitingActivated(true), ModelCRUIStateEvent::NOTHING);
    EXPECT_FALSE(state.isSliceSelectionActivated());
    EXPECT_EQ(state.setCRActivated(false), ModelCRUIStateEvent::NOTHING);
    EXPECT_EQ(state.setCRActivated(true), ModelCRUIStateEvent::CR);
    EXPECT_EQ(state.setCRActivated(true), ModelCRUIStateEvent::NOTHING);
    EXPECT_EQ(state.setPaitingActivated(true), ModelCRUIStateEvent::PAINTING);
    EXPECT_EQ(state.setPaitingActivated(true), ModelCRUIStateEvent::NOTHING);
    // CR off keeps painting, which can no longer change through its setter.
    EXPECT_EQ(state.setCRActivated(false), ModelCRUIStateEvent::CR);
    EXPECT_TRUE(state.isPaintingActivated());
    // Refused because CR is off, even though the flag would really change.
    EXPECT_EQ(state.setPaitingActivated(false), ModelCRUIStateEvent::NOTHING);
    // The other three always answer.
    EXPECT_EQ(state.setCRMode(ModelCRUIState::NONE), ModelCRUIStateEvent::MODE);
    EXPECT_EQ(state.setSingleLayerActivated(false), ModelCRUIStateEvent::SINGLE_LAYER);
    EXPECT_EQ(state.set2DLineRendererActivated(true), ModelCRUIStateEvent::SHOW_LINE);
    // Without a state manager the flags still change.
    ModelCRUIState alone;
    EXPECT_EQ(alone.setCRActivated(true), ModelCRUIStateEvent::CR);
    EXPECT_TRUE(alone.isCRActivated());
}

TEST(ModelCRUIState, DisablingAndRegistration)
{
    Features f;
    ModelCRUIState state;
    state.setStateManager(&f.manager);
    EventLog log;
    log.watch(state);
    state.setCRActivated(true);
    // Disabling an active CR also switches it off, hence the single CR event.
    f.manager.disableFeature("CR", -1);
    EXPECT_FALSE(state.isCREnabled());
    EXPECT_FALSE(state.isCRActivated());
    EXPECT_EQ(log.events, std::vector<ModelCRUIStateEvent>{ModelCRUIStateEvent::CR});
    EXPECT_EQ(state.setCRActivated(true), ModelCRUIStateEvent::NOTHING);
    // With false, enabling only lifts the block: CR stays off and no second event is logged.
    f.manager.enableFeature("CR", -1, false);
    EXPECT_TRUE(state.isCREnabled());
    EXPECT_FALSE(state.isCRActivated());
    EXPECT_EQ(log.events.size(), 1u);

    // A manager that has "CR" already: kept, not subscribed.
    StateManager other;
    other.addStateWithRestrictions("CR", {});
    ModelCRUIState second;
    second.setStateManager(&other);
    // -1 means no subscription was made for the entry that already existed. CR_PAINTING was not in
    // this manager, so it is added and subscribed as usual.
    EXPECT_EQ(second.getSubscriptionId("CR"), -1);
    EXPECT_GT(second.getSubscriptionId("CR_PAINTING"), 0);
}

TEST(ModelCRUIState, DestructionLeavesTheStateManager)
{
    // Declared outside the inner block so that the manager is still alive when the model's
    // destructor removes its features from it.
    Features f;
    {
        ModelCRUIState state;
        state.setStateManager(&f.manager);
        state.setCRActivated(true);
        EXPECT_TRUE(f.manager.isAdded("CR_SLICE_SELECTION"));
    }
    EXPECT_FALSE(f.manager.isAdded("CR"));
    EXPECT_FALSE(f.manager.isAdded("CR_PAINTING"));
    // A conflict afterwards calls nothing of the destroyed model.
    f.manager.activateFeature("3D_CLIPPING", -1);
    EXPECT_TRUE(f.manager.isActivated("3D_CLIPPING"));
}

} // namespace
