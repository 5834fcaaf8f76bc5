// The ROI model: ids, events, records, the feature "ROI", the voxelisation of
// outlines and the tracking lists.

#include "ROITestSupport.h"

#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "shell/core/StateManager.h"

#include <gtest/gtest.h>

#include <map>

using roitest::Recorder;
using roitest::Voxel;

namespace
{
// Gives the model a grid of 32 by 32 by 8 voxels, so valid indices run from 0 to 31 in x and y and
// from 0 to 7 in z. Vertices passed to drawnRegion in these tests have to stay inside that range.
void squareVolume(ModelROI& model)
{
    model.setDataAcquisition(32, 32, 8, 1.0, 1.0, 1.0, "PATIENT");
}

/// A region of the plane whose outline passes through the voxel vertices
/// given (and back to the first), closed as the drawing closes it.
std::uint32_t drawnRegion(ModelROI& model, ModelROI::roi_type type, ModelROI::roi_plane plane,
                          const std::vector<Voxel>& vertices, int tract = 0)
{
    // newROI supplies a fresh id and fills in type and tract. The record is then copied out,
    // changed and added back under the same id, so the caller gets a region that is complete in
    // one step without going through addPoint and endROI.
    model.newROI(type, "tract", tract);
    const std::uint32_t id = model.getCurrentActiveROIid();
    ModelROI::roi record = model.getROIbyID(id);
    // The original has to go before addROI puts the changed copy back, otherwise two records would
    // share one id. The flag true keeps the removal from sending an event.
    model.removeROI(id, true);
    record.plane = plane;
    for (const Voxel& v : vertices)
        record.points.push_back(roitest::pointAt(model, v[0], v[1], v[2], plane));
    // front() of an empty vector is undefined, so an outline without vertices stays empty.
    // Otherwise the first point is repeated at the end: four vertices give five points.
    if (!record.points.empty())
        record.points.push_back(record.points.front());
    record.active = true;
    model.addROI(record);
    return id;
}
} // namespace

// Ids are counted up from 0, and a new region starts inactive and without a plane. The recorder's
// list is cumulative, so the second creation is seen as {6, 6} and not as a single 6.
TEST(ModelROI, NewRegionsTakeCountedIdsAndBecomeCurrent)
{
    ModelROI model;
    Recorder recorder(model);
    EXPECT_EQ(model.newROI(ModelROI::TYPE_SEED, "bundle", 4), ModelROISetEvent::ROI_CREATED);
    EXPECT_EQ(recorder.seen, std::vector<int>{6});
    EXPECT_EQ(model.newROI(ModelROI::TYPE_AND, "bundle", 4), ModelROISetEvent::ROI_CREATED);
    EXPECT_EQ(recorder.seen, (std::vector<int>{6, 6}));
    EXPECT_EQ(model.getROIidInformation(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(model.getCurrentActiveROIid(), 1u);
    EXPECT_EQ(model.getROIActivityInformation(), (std::vector<bool>{false, false}));
    const ModelROI::roi second = model.getROIbyID(1);
    EXPECT_EQ(second.type, ModelROI::TYPE_AND);
    EXPECT_EQ(second.tractId, 4);
    EXPECT_EQ(second.tractName, "bundle");
    EXPECT_EQ(second.plane, ModelROI::PLANE_NONE);

    // The newROI overload used next has no tract argument. It takes the tract from this setting,
    // which is why region 40 reports tract 9.
    model.setCurrentEditableTractID(9);
    // The id is given by the caller here, so 40 is used although only 0 and 1 were handed out
    // before.
    EXPECT_EQ(model.newROI(ModelROI::TYPE_NOT, ModelROI::PLANE_CORONAL, 40u), ModelROISetEvent::ROI_CREATED);
    EXPECT_EQ(model.getTractID(40), 9);
    EXPECT_EQ(model.getPlane(40), ModelROI::PLANE_CORONAL);
}

// A record can arrive with an id of its own, for instance one that was removed and added again.
// The counter must end up beyond it, or a later new region would get an id that is already taken.
TEST(ModelROI, AddedRecordsMoveTheIdCounterPastThem)
{
    struct Case
    {
        std::uint32_t id;
        std::uint32_t counterAfter;
    };
    // The three new_id calls leave the counter at 3. Adding id 2 keeps it there, id 3 moves it to
    // 4 and id 7 to 8. The last case needs more than 16 bits: 65536 must lead to 65537 and not
    // wrap round to 1.
    for (const Case& c : std::vector<Case>{{7, 8}, {2, 3}, {3, 4}, {65536, 65537}})
    {
        ModelROI model;
        for (int i = 0; i < 3; ++i)
            model.new_id();
        Recorder recorder(model);
        ModelROI::roi record;
        record.id = c.id;
        EXPECT_EQ(model.addROI(record), ModelROISetEvent::ROI_RECORD_ADDED);
        EXPECT_EQ(recorder.seen, std::vector<int>{6});
        EXPECT_EQ(model.getIdCounter(), c.counterAfter) << c.id;
        EXPECT_EQ(model.getCurrentActiveROIid(), c.id);
    }
}

TEST(ModelROI, IdsAreFoundAtFullWidth)
{
    ModelROI model;
    ModelROI::roi record;
    // 65536 is the first value that does not fit in 16 bits; cut down to 16 bits it would become
    // 0. That is why id 0 is looked up below and must not find this record.
    record.id = 65536;
    record.name = "wide";
    model.addROI(record);
    EXPECT_EQ(model.getROIbyID(65536).name, "wide");
    EXPECT_EQ(model.getROIbyID(0).name, "");
    // A failed lookup returns a default record whose id is 0, which is also a valid region id. The
    // id alone therefore does not tell a caller whether the region exists.
    EXPECT_EQ(model.getROIbyID(0).id, 0u);
    model.setROIactivity(true, 65536);
    EXPECT_EQ(model.getActiveROIs(0), std::vector<std::uint32_t>{65536});
    EXPECT_EQ(model.removeROI(65536, true), ModelROISetEvent::ROI_LAST_REMOVED);
}

// endROI either closes the outline by repeating its first point or, with fewer than three points,
// removes the region. In both cases the drawing mode ends.
TEST(ModelROI, ClosingKeepsOutlinesOfThreePointsAndDropsShorterStrokes)
{
    // otherRegion decides which removal result is due: with another region left it is ROI_REMOVED,
    // otherwise ROI_LAST_REMOVED. In the second case event 7 comes before 16, and the order is
    // part of the comparison.
    struct Case
    {
        int points;
        bool otherRegion;
        ModelROISetEvent result;
        std::vector<int> events;
        std::size_t regionsLeft;
    };
    const std::vector<Case> cases = {
        {3, false, ModelROISetEvent::ROI_CLOSED, {16}, 1},
        {5, true, ModelROISetEvent::ROI_CLOSED, {16}, 2},
        {2, false, ModelROISetEvent::ROI_LAST_REMOVED, {7, 16}, 0},
        {2, true, ModelROISetEvent::ROI_REMOVED, {16}, 1},
        {0, false, ModelROISetEvent::ROI_LAST_REMOVED, {7, 16}, 0},
    };
    for (const Case& c : cases)
    {
        ModelROI model;
        if (c.otherRegion)
            model.newROI(ModelROI::TYPE_SEED, "t", 0);
        // Created after the optional other region, so the stroke always belongs to the current
        // one: id 1 if there is another region, id 0 if not.
        model.newROI(ModelROI::TYPE_SEED, "t", 0);
        const std::uint32_t id = model.getCurrentActiveROIid();
        model.setROIEditionActivated(true);
        for (int i = 0; i < c.points; ++i)
            EXPECT_EQ(model.addPoint(id, glm::vec3(0.1f * i, 0.2f, 0.0f)), ModelROISetEvent::ROI_POINT_ADDED);
        // Attached after the points have been added, so that the list holds just the events sent
        // by endROI.
        Recorder recorder(model);
        EXPECT_EQ(model.endROI(id), c.result) << c.points;
        EXPECT_EQ(recorder.seen, c.events) << c.points;
        EXPECT_EQ(model.getNumberOfROIs(), c.regionsLeft);
        EXPECT_FALSE(model.getRoiEditionActivated()) << "the stroke ended";
        if (c.result == ModelROISetEvent::ROI_CLOSED)
        {
            // The points were laid out with growing x, so first and last can only be equal if
            // endROI appended the closing point. Three drawn points thus give an outline of four.
            const std::vector<glm::vec3> outline = model.getROIpoints(id);
            ASSERT_EQ(outline.size(), static_cast<std::size_t>(c.points) + 1);
            EXPECT_EQ(outline.back(), outline.front());
        }
        else
        {
            EXPECT_EQ(model.getLastRemovedROIid(), id);
        }
    }
}

// Walks a list of three regions down to none. The second argument of removeROI silences the events
// but leaves the result and the last-removed values as they would be otherwise.
TEST(ModelROI, RemovalResultsAndQuietRemoval)
{
    ModelROI model;
    EXPECT_EQ(model.removeROI(3, false), ModelROISetEvent::ROI_ID_NOT_FOUND);
    model.newROI(ModelROI::TYPE_SEED, "t", 0);
    model.newROI(ModelROI::TYPE_SEED, "t", 0);
    model.newROI(ModelROI::TYPE_SEED, "t", 0);
    Recorder recorder(model);
    EXPECT_EQ(model.removeROI(17, false), ModelROISetEvent::ROI_ID_NOT_FOUND);
    EXPECT_EQ(model.removeROI(0, true), ModelROISetEvent::ROI_REMOVED);
    // Neither the failed removal of 17 nor the quiet removal of 0 has sent anything.
    EXPECT_TRUE(recorder.seen.empty());
    // The third region was current at index 2. Taking out index 0 shifts the ones behind it down
    // by one, so the current index has to follow to 1 to keep naming the same region.
    EXPECT_EQ(model.getCurrentActiveROIindex(), 1);
    EXPECT_EQ(model.getLastRemovedROIid(), 0u);
    EXPECT_EQ(model.getLastRemovedROIindex(), 0);
    EXPECT_EQ(model.removeROI(2, false), ModelROISetEvent::ROI_REMOVED);
    EXPECT_EQ(recorder.seen, std::vector<int>{16});
    EXPECT_EQ(model.removeROI(1, false), ModelROISetEvent::ROI_LAST_REMOVED);
    // Removing the last region adds 7 and then 16 to the earlier 16. An ordinary removal sends 16
    // alone.
    EXPECT_EQ(recorder.seen, (std::vector<int>{16, 7, 16}));
    // With no regions left there is no valid index, and -1 stands for that.
    EXPECT_EQ(model.getCurrentActiveROIindex(), -1);
}

// Getters answer an unknown id with a fixed value and setters with ROI_ID_NOT_FOUND. The one real
// region has id 0, which shows at the end that a zero id is not mistaken for a missing one.
TEST(ModelROI, LookupsOfUnknownIdsGiveNeutralValues)
{
    ModelROI model;
    model.newROI(ModelROI::TYPE_NOT, "t", 3);
    EXPECT_EQ(model.getPlane(99), ModelROI::PLANE_NONE);
    EXPECT_EQ(model.getSlice(99), 100000u);
    EXPECT_EQ(model.getTractID(99), -1);
    EXPECT_TRUE(model.getROIpoints(99).empty());
    EXPECT_EQ(model.addPoint(99, glm::vec3(0.0f)), ModelROISetEvent::ROI_ID_NOT_FOUND);
    EXPECT_EQ(model.endROI(99), ModelROISetEvent::ROI_ID_NOT_FOUND);
    EXPECT_EQ(model.setPlane(99, ModelROI::PLANE_AXIAL), ModelROISetEvent::ROI_ID_NOT_FOUND);
    EXPECT_EQ(model.setCurrentActiveROIid(99), ModelROISetEvent::ROI_ID_NOT_FOUND);
    // The id is stored even though the call reported that it was not found. Code that reads the
    // current id must therefore be ready for one that names no region.
    EXPECT_EQ(model.getCurrentActiveROIid(), 99u);
    // An index past the end gives a default record instead of reading beyond the list.
    EXPECT_EQ(model.getROIbyIndex(5).id, 0u);
    EXPECT_EQ(model.getROIbyIndex(0).type, ModelROI::TYPE_NOT);
    EXPECT_EQ(model.getTractID(0), 3);
}

// setPlane copies the slice shown in the matching view into the region, and making a region
// current sends its stored slice back to the view.
TEST(ModelROI, PlaneTakesTheViewsSliceAndTheCurrentRegionMovesTheSliceBack)
{
    // Declared before the model, which is handed its address, so that it is destroyed after the
    // model.
    Model2DSlice slices;
    slices.setAxialInterval(1, 8);
    slices.setCoronalInterval(1, 32);
    slices.setSagittalInterval(1, 32);
    slices.setAxialSlice(6);
    slices.setCoronalSlice(20);
    slices.setSagittalSlice(11);
    ModelROI model;
    squareVolume(model);
    model.setModel2DSlice(&slices);
    model.newROI(ModelROI::TYPE_SEED, "t", 0);
    EXPECT_EQ(model.setPlane(0, ModelROI::PLANE_AXIAL), ModelROISetEvent::ROI_PLANE_SET);
    EXPECT_EQ(model.getSlice(0), 6u);
    model.newROI(ModelROI::TYPE_SEED, "t", 0);
    model.setPlane(1, ModelROI::PLANE_CORONAL);
    // The expected value is read back in view order instead of being written as 20, because
    // coronal slices may be numbered the other way round there.
    EXPECT_EQ(model.getSlice(1), slices.getCoronalSlice(Model2DSlice::VIEW_ORDER));
    model.newROI(ModelROI::TYPE_SEED, "t", 0);
    model.setPlane(2, ModelROI::PLANE_SAGITTAL);
    EXPECT_EQ(model.getSlice(2), 11u);

    // The view is moved away from slice 6 first. Without this the check for 6 below would hold
    // even if the change of region moved nothing.
    slices.setAxialSlice(2);
    EXPECT_EQ(model.setCurrentActiveROIid(0), ModelROISetEvent::ROI_CURRENT_CHANGED);
    EXPECT_EQ(slices.getAxialSlice(Model2DSlice::VIEW_ORDER), 6);
}

// The drawing mode and the manager's feature "ROI" have to agree, whichever side makes the change.
// setStateManager registers the feature, so it must come before the first setEnabled.
TEST(ModelROI, DrawingModeFollowsTheFeatureROI)
{
    StateManager manager;
    manager.addStateWithRestrictions("MULTIPLANAR", {});
    ModelROI model;
    model.setStateManager(&manager);
    ASSERT_TRUE(manager.isAdded("ROI"));
    Recorder recorder(model);
    EXPECT_EQ(model.setEnabled(true), ModelROISetEvent::ROI_FEATURE_CHANGED);
    // Asking for the state the model already has changes nothing and is reported as NO_EVENT.
    EXPECT_EQ(model.setEnabled(true), ModelROISetEvent::NO_EVENT);
    EXPECT_TRUE(manager.isActivated("ROI"));
    EXPECT_TRUE(recorder.seen.empty()) << "the model's own switch is not announced back to it";

    // Activating the other feature switches "ROI" off. This time the change comes from outside the
    // model, so the model updates its own flag and announces it with event 13.
    manager.activateFeature("MULTIPLANAR", -1);
    EXPECT_FALSE(manager.isActivated("ROI"));
    EXPECT_FALSE(model.isEnabled());
    EXPECT_EQ(recorder.seen, std::vector<int>{13});

    EXPECT_EQ(model.setEnabled(true), ModelROISetEvent::ROI_FEATURE_CHANGED);
    // The exclusion works in both directions: enabling the drawing mode pushes out the feature
    // that had displaced it.
    EXPECT_FALSE(manager.isActivated("MULTIPLANAR"));
    EXPECT_EQ(model.setEnabled(false), ModelROISetEvent::ROI_FEATURE_CHANGED);
    EXPECT_FALSE(manager.isActivated("ROI"));

    // A second model of the same manager joins the feature's state.
    manager.activateFeature("ROI", -1);
    ModelROI joined;
    joined.setStateManager(&manager);
    EXPECT_TRUE(joined.isEnabled());
}

// Regions 0, 2 and 3 belong to tract 1 and region 1 to tract 2, while 0, 1 and 3 are active.
// Region 2 is thus what separates the lists that look at activity from those that do not.
TEST(ModelROI, ListsOfTheBundlesRegions)
{
    ModelROI model;
    model.newROI(ModelROI::TYPE_SEED, "a", 1);
    model.newROI(ModelROI::TYPE_NOT, "b", 2);
    model.newROI(ModelROI::TYPE_AND, "a", 1);
    model.newROI(ModelROI::TYPE_AND, "a", 1);
    model.setROIactivity(true, 0);
    model.setROIactivity(true, 1);
    model.setROIactivity(true, 3);
    model.setNameROI(3, "last");
    EXPECT_EQ(model.getActiveROIs(1), (std::vector<std::uint32_t>{0, 3}));
    EXPECT_EQ(model.getActiveROIs(2), std::vector<std::uint32_t>{1});
    // Activity plays no part here, so the inactive region 2 is listed too. The regions themselves
    // stay in the model: the name and tract lists checked next still have four entries.
    EXPECT_EQ(model.deletedTract(1), (std::vector<std::uint32_t>{0, 2, 3}));
    // The "a" and "b" given to newROI are tract names. A region's own name stays empty until
    // setNameROI is called.
    EXPECT_EQ(model.getROInameInformation(), (std::vector<std::string>{"", "", "", "last"}));
    EXPECT_EQ(model.getROItractIdInfo(), (std::vector<int>{1, 2, 1, 1}));
    model.setTractROI(2, "c", 5);
    EXPECT_EQ(model.getTractID(2), 5);
    EXPECT_EQ(model.getROIbyID(2).tractName, "c");
}

// Each outline runs through voxel vertices, and the voxels on the outline count as part of the
// region. The table covers the three planes, a concave shape, outlines without area and one along
// the edge of the volume.
TEST(ModelROI, VoxelisationOfDrawnOutlines)
{
    struct Case
    {
        const char* name;
        ModelROI::roi_plane plane;
        std::vector<Voxel> vertices;
        std::set<Voxel> expected;
    };
    // Both ends of each range are included: box(10, 20, 10, 20, 3, 3) has 11 by 11 voxels, 121 in
    // all.
    auto box = [](int x0, int x1, int y0, int y1, int z0, int z1) {
        std::set<Voxel> out;
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                for (int z = z0; z <= z1; ++z)
                    out.insert({x, y, z});
        return out;
    };
    // The U is a bar over y 2 to 8 with two arms up to y 20. The gap at x 9 to 13 above y 8 must
    // stay empty, which filling the bounding box or the convex hull would not do. The arms overlap
    // the bar at y 8, and the set merges those voxels.
    std::set<Voxel> u = box(2, 20, 2, 8, 4, 4);
    for (const Voxel& v : box(2, 8, 8, 20, 4, 4))
        u.insert(v);
    for (const Voxel& v : box(14, 20, 8, 20, 4, 4))
        u.insert(v);
    const std::vector<Case> cases = {
        {"axial square", ModelROI::PLANE_AXIAL, {{10, 10, 3}, {20, 10, 3}, {20, 20, 3}, {10, 20, 3}},
         box(10, 20, 10, 20, 3, 3)},
        {"axial U", ModelROI::PLANE_AXIAL,
         {{2, 2, 4}, {20, 2, 4}, {20, 20, 4}, {14, 20, 4}, {14, 8, 4}, {8, 8, 4}, {8, 20, 4}, {2, 20, 4}}, u},
        {"coronal rectangle", ModelROI::PLANE_CORONAL, {{4, 9, 1}, {12, 9, 1}, {12, 9, 6}, {4, 9, 6}},
         box(4, 12, 9, 9, 1, 6)},
        {"sagittal rectangle", ModelROI::PLANE_SAGITTAL, {{7, 3, 2}, {7, 25, 2}, {7, 25, 5}, {7, 3, 5}},
         box(7, 7, 3, 25, 2, 5)},
        {"a row of voxels", ModelROI::PLANE_AXIAL, {{3, 5, 2}, {9, 5, 2}}, box(3, 9, 5, 5, 2, 2)},
        {"one voxel", ModelROI::PLANE_AXIAL, {{3, 5, 2}, {3, 5, 2}}, box(3, 3, 5, 5, 2, 2)},
        {"the whole slice", ModelROI::PLANE_AXIAL, {{0, 0, 0}, {31, 0, 0}, {31, 31, 0}, {0, 31, 0}},
         box(0, 31, 0, 31, 0, 0)},
    };
    for (const Case& c : cases)
    {
        ModelROI model;
        squareVolume(model);
        const std::uint32_t id = drawnRegion(model, ModelROI::TYPE_SEED, c.plane, c.vertices);
        model.computeIndexes(id);
        const std::vector<int> voxels = model.getROIbyID(id).voxelIndices;
        EXPECT_EQ(roitest::voxelSet(voxels), c.expected) << c.name;
        // The set comparison above hides repeated voxels. The raw list holds three integers per
        // voxel, so its length reveals them: the axial square must give 363.
        EXPECT_EQ(voxels.size(), 3 * c.expected.size()) << c.name << ": a voxel listed twice";
    }
}

// Here the order of the voxels counts and not just which ones are present, so vectors are compared
// instead of sets. x is the outer loop and y the inner: (10,10), (10,11) and so on to (10,20),
// then (11,10).
TEST(ModelROI, TheSquareOfTheDrawingComesXFirstThenY)
{
    ModelROI model;
    squareVolume(model);
    const std::uint32_t id = drawnRegion(model, ModelROI::TYPE_SEED, ModelROI::PLANE_AXIAL,
                                         {{10, 10, 5}, {20, 10, 5}, {20, 20, 5}, {10, 20, 5}});
    model.computeIndexes(id);
    const std::vector<Voxel> voxels = roitest::triples(model.getROIbyID(id).voxelIndices);
    ASSERT_EQ(voxels.size(), 121u);
    std::vector<Voxel> expected;
    for (int x = 10; x <= 20; ++x)
        for (int y = 10; y <= 20; ++y)
            expected.push_back({x, y, 5});
    EXPECT_EQ(voxels, expected);
}

TEST(ModelROI, OutlinesOutsideTheVolumeGiveNoVoxels)
{
    ModelROI model;
    squareVolume(model);
    model.newROI(ModelROI::TYPE_SEED, "t", 0);
    model.setPlane(0, ModelROI::PLANE_AXIAL);
    // Each point leaves the volume along a different axis. The volume is 8 voxels deep against 32
    // across, so 0.3 is already too far in z.
    for (const glm::vec3 p : {glm::vec3(1.5f, 0.0f, 0.0f), glm::vec3(0.0f, -1.2f, 0.0f), glm::vec3(0.0f, 0.0f, 0.3f)})
        model.addPoint(0, p);
    model.computeIndexes(0);
    EXPECT_TRUE(model.getROIbyID(0).voxelIndices.empty());

    // A single point inside is not enough to give a voxel. The "one voxel" outline in the test
    // above differs in that its one position occurs repeatedly.
    model.newROI(ModelROI::TYPE_SEED, "t", 0);
    model.addPoint(1, glm::vec3(1.5f, 0.0f, 0.0f));
    model.addPoint(1, glm::vec3(0.1f, 0.1f, 0.0f)); // the only point inside
    model.addPoint(1, glm::vec3(1.7f, 0.0f, 0.0f));
    model.computeIndexes(1);
    EXPECT_TRUE(model.getROIbyID(1).voxelIndices.empty());
}

TEST(ModelROI, VoxelsAreComputedOncePerRegion)
{
    ModelROI model;
    squareVolume(model);
    const std::uint32_t id = drawnRegion(model, ModelROI::TYPE_SEED, ModelROI::PLANE_AXIAL,
                                         {{1, 1, 1}, {3, 1, 1}, {3, 3, 1}, {1, 3, 1}});
    model.computeIndexes(id);
    const std::vector<int> first = model.getROIbyID(id).voxelIndices;
    // The far corner would enlarge the region if it were voxelised again. The second
    // computeIndexes keeps the list it finds, so points added after the first call have no effect
    // on the voxels.
    model.addPoint(id, roitest::pointAt(model, 30, 30, 1, ModelROI::PLANE_AXIAL));
    model.computeIndexes(id);
    EXPECT_EQ(model.getROIbyID(id).voxelIndices, first);
    // Three by three voxels with three integers each.
    EXPECT_EQ(first.size(), 27u);
}

// The steps build on each other: computeIndexes fills the voxels of each region,
// multipleROIindexesComputed picks the regions from a list of ids, and setMultipleIndexes joins
// their voxels into one list per region type.
TEST(ModelROI, TrackingListsCarryPlaneMarkersAndRegionSizes)
{
    ModelROI model;
    squareVolume(model);
    const std::uint32_t sagittal = drawnRegion(model, ModelROI::TYPE_SEED, ModelROI::PLANE_SAGITTAL,
                                               {{7, 3, 2}, {7, 4, 2}, {7, 4, 3}, {7, 3, 3}});
    const std::uint32_t no = drawnRegion(model, ModelROI::TYPE_NOT, ModelROI::PLANE_AXIAL, {{1, 1, 1}, {5, 1, 1}});
    const std::uint32_t axial = drawnRegion(model, ModelROI::TYPE_SEED, ModelROI::PLANE_AXIAL,
                                            {{1, 1, 4}, {2, 1, 4}, {2, 2, 4}, {1, 2, 4}});
    const std::uint32_t both = drawnRegion(model, ModelROI::TYPE_AND, ModelROI::PLANE_CORONAL,
                                           {{1, 6, 1}, {2, 6, 1}, {2, 6, 2}, {1, 6, 2}});
    const std::uint32_t empty = drawnRegion(model, ModelROI::TYPE_AND, ModelROI::PLANE_CORONAL, {});
    model.newROI(ModelROI::TYPE_AND, "t", 0); // no points at all
    for (const std::uint32_t id : {sagittal, no, axial, both, empty})
        model.computeIndexes(id);
    // Holds a region without voxels and the unknown id 99 on purpose; neither may add anything to
    // the lists or stop the others from being joined.
    const std::vector<std::uint32_t> ids = {sagittal, no, axial, both, empty, 99};
    model.multipleROIindexesComputed(ids);
    model.setMultipleIndexes(model.getMultipleROIidsVisualization());

    // In the seed list a marker triple naming the plane stands before each region's voxels, -3 for
    // sagittal and -1 for axial. As a full triple it keeps the list in steps of three.
    std::vector<int> seeds = {-3, -3, -3};
    const std::vector<int> sagittalVoxels = model.getROIbyID(sagittal).voxelIndices;
    const std::vector<int> axialVoxels = model.getROIbyID(axial).voxelIndices;
    seeds.insert(seeds.end(), sagittalVoxels.begin(), sagittalVoxels.end());
    seeds.insert(seeds.end(), {-1, -1, -1});
    seeds.insert(seeds.end(), axialVoxels.begin(), axialVoxels.end());
    EXPECT_EQ(sagittalVoxels.size(), 12u);
    EXPECT_EQ(model.getIndexes_seed_concatenation(), seeds);
    EXPECT_EQ(model.getIndexes_not_concatenation().size(), 15u);
    // The stored number is one less than the region's voxel count: the row from x 1 to 5 has 5
    // voxels and gives 4. The list of 15 integers above shows that NOT regions carry no marker
    // triple.
    EXPECT_EQ(model.getNumberFilterNOT(), std::vector<int>{4});
    EXPECT_EQ(model.getIndexes_and_concatenation(), model.getROIbyID(both).voxelIndices);
    // The two by two AND region has 4 voxels and gives 3. An entry for the empty region would make
    // this list longer than the regions that have voxels.
    EXPECT_EQ(model.getNumberFilterAND(), std::vector<int>{3}) << "the AND region without voxels is left out";

    // An empty id list clears the joined lists, so nothing of the former selection stays behind.
    model.setMultipleIndexes({});
    EXPECT_TRUE(model.getIndexes_seed_concatenation().empty());
    EXPECT_TRUE(model.getNumberFilterAND().empty());
}

TEST(ModelROI, OutlinesOnEverySliceOfTheCursorLandOnThatSlicesVoxels)
{
    // Awkward spacings: the slice position of the cursor lies on a voxel face
    // up to rounding, on either side of it.
    ModelROI model;
    // The three dimensions differ, so a mix-up of axes would show in the slice counts or the
    // indices.
    model.setDataAcquisition(7, 9, 11, 0.7, 1.3, 2.1, "P");
    const ModelCursor* cursor = model.getModelCursor();
    const std::uint32_t* dims = model.getDimensions();
    struct View
    {
        ModelROI::roi_plane plane;
        int axis;
    };
    for (const View view : {View{ModelROI::PLANE_AXIAL, 2}, View{ModelROI::PLANE_CORONAL, 1},
                            View{ModelROI::PLANE_SAGITTAL, 0}})
    {
        // Cursor slices count from 1 and voxel indices from 0.
        for (std::uint16_t s = 1; s <= dims[view.axis]; ++s)
        {
            float position = 0.0f;
            int expected = 0;
            if (view.plane == ModelROI::PLANE_AXIAL)
            {
                position = cursor->axialPosition(s);
                expected = s - 1;
            }
            else if (view.plane == ModelROI::PLANE_CORONAL)
            {
                position = cursor->coronalPosition(s);
                // The coronal axis runs backwards: with 9 voxels in y, slice 1 lies on voxel 8 and
                // slice 9 on voxel 0. The other two views just subtract one.
                expected = static_cast<int>(dims[1]) - s;
            }
            else
            {
                position = cursor->sagittalPosition(s, 0.0f);
                expected = s - 1;
            }
            ModelROI::roi record;
            // All regions stay in the one model across the loops, so each needs an id of its own.
            record.id = model.new_id();
            record.plane = view.plane;
            // A small triangle around the volume's centre, on the slice.
            for (const glm::vec2 q : {glm::vec2(-0.1f, -0.1f), glm::vec2(0.1f, -0.1f), glm::vec2(0.1f, 0.1f),
                                      glm::vec2(-0.1f, -0.1f)})
            {
                // The cursor's position goes into the axis the view looks along, and q fills the
                // other two. The fourth q repeats the first, which closes the triangle.
                glm::vec3 p;
                if (view.axis == 0)
                    p = glm::vec3(position, q.x, q.y);
                else if (view.axis == 1)
                    p = glm::vec3(q.x, position, q.y);
                else
                    p = glm::vec3(q.x, q.y, position);
                record.points.push_back(p);
            }
            model.addROI(record);
            // addROI makes the added record current, so this is the id of the region just built.
            const std::uint32_t id = model.getCurrentActiveROIid();
            model.computeIndexes(id);
            const std::vector<Voxel> voxels = roitest::triples(model.getROIbyID(id).voxelIndices);
            // Without this check an empty result would pass, since the loop below would have
            // nothing to compare.
            ASSERT_FALSE(voxels.empty()) << view.axis << " slice " << s;
            for (const Voxel& v : voxels)
                ASSERT_EQ(v[view.axis], expected) << "axis " << view.axis << " slice " << s;
        }
    }
}
