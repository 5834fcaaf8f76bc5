// The slice event handler (slice planes of the 2D views, highlighted planes
// of the 3D view, clipping orientation) and the slice synchroniser (slices
// copied into the clipping box while "SLICE_SYNCRONIZER" is on).
#include "modules/visualization/submodules/slicing/CommonObjects2DSlice.h"
#include "modules/visualization/submodules/slicing/EventHandler2DSlice.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/slicing/SliceSynchronizer.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "shell/core/StateManager.h"
#include "tests/modules/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using O = Model3DClipping;

using feln_test::EventRecorder;
using feln_test::UNIT_SCALE;

/// One module's worth of slice objects over a 256 x 200 x 100 volume.
struct Slices
{
    // Has to stay above rendering3D: members are initialised in the order of their declaration,
    // and that one reads these sizes.
    std::uint16_t dims[3] = {256, 200, 100};
    Model2DSlice slice;
    Model3DClipping clipping;
    Model2DRendering rendering2D{UNIT_SCALE};
    Model3DRendering rendering3D{UNIT_SCALE, dims};
    EventRecorder<Model2DRendering, Model2DRenderingEvent> planes;
    EventRecorder<Model3DRendering, Model3DRenderingEvent> highlights;
    EventRecorder<Model3DClipping, Model3DClippingEvent> clippingEvents;

    // Builds both models to their full range and delivers the clipping queue before the recorders
    // subscribe, so their lists start empty. The two models announce changes differently: the
    // slice model's calls return an event for the caller to notify, while the clipping model
    // queues its own until notify is called.
    Slices()
    {
        // Axial slices run along z, coronal along y and sagittal along x, hence the sizes taken
        // from last to first.
        slice.setAxialInterval(1, dims[2]);
        slice.setCoronalInterval(1, dims[1]);
        slice.setSagittalInterval(1, dims[0]);
        slice.resetSlices();
        clipping.setLeftRightInterval(1, dims[0]);
        clipping.setBottomTopInterval(1, dims[1]);
        clipping.setBackFrontInterval(1, dims[2]);
        clipping.resetClipping();
        clipping.notify(nullptr);
        for (auto e : {Model2DRenderingEvent::AXIAL_PLANE, Model2DRenderingEvent::CORONAL_PLANE,
                       Model2DRenderingEvent::SAGITTAL_PLANE})
            rendering2D.subscribe(&planes, e);
        rendering3D.subscribe(&highlights, Model3DRenderingEvent::HIGHLIGHTED_SLICES);
        for (auto e : {Model3DClippingEvent::POSITIONS, Model3DClippingEvent::ORIENTATION})
            clipping.subscribe(&clippingEvents, e);
    }

    // Picks one of the four texture corners of a slice plane, with index from 0 to 3. The tests
    // use corner 0, the upper right one; the coordinate across the plane is the same at all
    // corners, so it tells which slice is shown.
    glm::vec3 corner(Model2DRendering::SliceData& data, int index)
    {
        glm::vec3 c[4];
        data.getPlaneTexCoord(c[0], c[1], c[2], c[3]);
        return c[index];
    }
};
} // namespace

TEST(CommonObjects2DSlice, HandsOutWhatItWasGiven)
{
    Slices s;
    // Three different made-up addresses, so that a getter returning the wrong pointer is noticed.
    // They are compared and must not be dereferenced.
    Model2DSliceUIState* state = reinterpret_cast<Model2DSliceUIState*>(0x10);
    SliceSynchronizer* sync = reinterpret_cast<SliceSynchronizer*>(0x20);
    RenderingSurfaceSet* views = reinterpret_cast<RenderingSurfaceSet*>(0x30);
    CommonObjects2DSlice common(&s.clipping, &s.slice, state, sync, views, &s.rendering2D, &s.rendering3D);
    EXPECT_EQ(common.getModel3DClipping(), &s.clipping);
    EXPECT_EQ(common.getModel2DSlice(), &s.slice);
    EXPECT_EQ(common.getModel2DSliceUIState(), state);
    EXPECT_EQ(common.getSliceSynchronizer(), sync);
    EXPECT_EQ(common.getRenderingSurfaceSet(), views);
    EXPECT_EQ(common.getModel2DRendering(), &s.rendering2D);
    EXPECT_EQ(common.getModel3DRendering(), &s.rendering3D);
}

TEST(EventHandler2DSlice, AMovedSliceMovesOnlyItsViewAndItsHighlightedPlane)
{
    Slices s;
    // The handler needs no interface state, synchroniser or surface set for this work, so those
    // stay null.
    CommonObjects2DSlice common(&s.clipping, &s.slice, nullptr, nullptr, nullptr, &s.rendering2D, &s.rendering3D);
    EventHandler2DSlice handler(&common);
    StateManager manager;
    s.rendering3D.setStateManager(&manager);
    s.rendering3D.setHighlightedPlanesActivated(true);
    // Highlight events are announced only while the planes are on. Without this check a failed
    // activation would look like a fault in the handler.
    ASSERT_TRUE(s.rendering3D.isHighlightedPlanesActivated());

    // Nothing moved since the handler was made: nothing is pushed.
    s.slice.notify(s.slice.resetSlices(), nullptr);
    // The reset puts the slices where they already were. The handler compares them with what it
    // last pushed and finds no difference.
    EXPECT_TRUE(s.planes.events.empty());
    EXPECT_TRUE(s.highlights.events.empty());

    s.slice.notify(s.slice.setCoronalSlice(40), nullptr);
    EXPECT_EQ(s.planes.events, std::vector<Model2DRenderingEvent>{Model2DRenderingEvent::CORONAL_PLANE});
    EXPECT_EQ(s.highlights.events, std::vector<Model3DRenderingEvent>{Model3DRenderingEvent::HIGHLIGHTED_SLICES});
    // The highlighted coronal plane counts the other way along y: 200 + 1 - 40 = 161.
    EXPECT_EQ(s.rendering3D.getHighlightedPlaneCoronal(), 161u) << "n + 1 - s";
    // Slices are sampled at the centre of their voxel, hence the half. With y turned round, slice
    // 40 of 200 lies at 1 - 39.5/200 = 0.8025.
    EXPECT_FLOAT_EQ(s.corner(s.rendering2D.getCoronalData(), 0).y, 1.0f - (40 - 0.5f) / 200);
    // Telling, because no axial slice of 100 can give 0.5: slice 50 lies at 0.495 and slice 51 at
    // 0.505. The value can only be the one the plane had before a push.
    EXPECT_FLOAT_EQ(s.corner(s.rendering2D.getAxialData(), 0).z, 0.5f) << "axial untouched (model default)";

    // The same change notified again pushes nothing.
    s.slice.notify(Model2DSliceEvent::SLICE_CHANGED, nullptr);
    // The event alone is not enough to cause a push; some slice must differ from what was pushed
    // last.
    EXPECT_EQ(s.planes.events.size(), 1u);

    // Highlighted planes off: the index follows, unannounced.
    s.rendering3D.setHighlightedPlanesActivated(false);
    s.highlights.events.clear();
    s.planes.events.clear();
    // The returned event is dropped on purpose here. One notification covers both moves, since the
    // handler looks at all three slices each time.
    s.slice.setAxialSlice(10);
    s.slice.notify(s.slice.setSagittalSlice(3), nullptr);
    EXPECT_EQ(s.planes.events, (std::vector<Model2DRenderingEvent>{Model2DRenderingEvent::AXIAL_PLANE,
                                                                  Model2DRenderingEvent::SAGITTAL_PLANE}));
    EXPECT_TRUE(s.highlights.events.empty());
    // Axial and sagittal indices are passed on as they are in radiological order; of the three,
    // coronal is the one turned round.
    EXPECT_EQ(s.rendering3D.getHighlightedPlaneAxial(), 10u);
    EXPECT_EQ(s.rendering3D.getHighlightedPlaneSagittal(), 3u);
    EXPECT_FLOAT_EQ(s.corner(s.rendering2D.getAxialData(), 0).z, (10 - 0.5f) / 100);
    EXPECT_FLOAT_EQ(s.corner(s.rendering2D.getSagittalData(), 0).x, (3 - 0.5f) / 256);
}

TEST(EventHandler2DSlice, VoxelOrderRewritesThePlanesAndMirrorsTheSagittalHighlight)
{
    Slices s;
    CommonObjects2DSlice common(&s.clipping, &s.slice, nullptr, nullptr, nullptr, &s.rendering2D, &s.rendering3D);
    EventHandler2DSlice handler(&common);
    // Moves the slice off its starting position while the order is still radiological, so the
    // mirrored index below can be told from the plain one.
    s.slice.notify(s.slice.setSagittalSlice(100), nullptr);
    s.planes.events.clear();
    s.clipping.setLeftClipping(10);
    s.clipping.setRightClipping(200);
    // Empties the clipping queue, so the events checked later stem from the order change alone.
    s.clipping.notify(nullptr);
    s.clippingEvents.events.clear();

    s.slice.notify(s.slice.setNeurological(), nullptr);
    EXPECT_EQ(s.clipping.getOrientation(), O::NEUROLOGICAL);
    EXPECT_EQ(s.clipping.getLeftClipping(O::STORED), 247);
    // The test never notifies the clipping model after the order change. These events arrive
    // because the handler sets the orientation and delivers the queue itself.
    EXPECT_EQ(s.clippingEvents.events,
              (std::vector<Model3DClippingEvent>{Model3DClippingEvent::ORIENTATION, Model3DClippingEvent::POSITIONS}))
        << "the queued events, in queue order";
    // No slice has moved, but the corners of all three planes depend on the voxel order and are
    // written anew.
    EXPECT_EQ(s.planes.events, (std::vector<Model2DRenderingEvent>{Model2DRenderingEvent::AXIAL_PLANE,
                                                                  Model2DRenderingEvent::CORONAL_PLANE,
                                                                  Model2DRenderingEvent::SAGITTAL_PLANE}));
    // Neurological order mirrors x, so the highlighted sagittal plane becomes 256 + 1 - 100 = 157.
    EXPECT_EQ(s.rendering3D.getHighlightedPlaneSagittal(), 157u);
    EXPECT_FLOAT_EQ(s.corner(s.rendering2D.getAxialData(), 0).x, 0.0f) << "upper right samples x = 0";
    EXPECT_FLOAT_EQ(s.corner(s.rendering2D.getCoronalData(), 0).x, 0.0f);
    // The sampled voxel is mirrored in the same way, with x at 1 - 99.5/256.
    EXPECT_FLOAT_EQ(s.corner(s.rendering2D.getSagittalData(), 0).x, 1.0f - (100 - 0.5f) / 256);

    // The same order again: planes still rewritten.
    s.planes.events.clear();
    // Unlike a slice position, the order is not compared with the previous one: each order event
    // rewrites the planes.
    s.slice.notify(s.slice.setNeurological(), nullptr);
    EXPECT_EQ(s.planes.events.size(), 3u);
}

TEST(EventHandler2DSlice, ASliceMovedWithoutItsEventIsCaughtByTheNextOrderChange)
{
    Slices s;
    CommonObjects2DSlice common(&s.clipping, &s.slice, nullptr, nullptr, nullptr, &s.rendering2D, &s.rendering3D);
    EventHandler2DSlice handler(&common);
    // Remembered as the position the handler has seen, to be used again at the end.
    const std::uint16_t middle = s.slice.getAxialSlice(Model2DSlice::VIEW_ORDER);
    s.slice.setAxialSlice(10); // its event is never notified
    s.slice.notify(s.slice.setNeurological(), nullptr);
    // The order change pushes the current slices as well, including a move that was never
    // announced.
    EXPECT_FLOAT_EQ(s.corner(s.rendering2D.getAxialData(), 0).z, (10 - 0.5f) / 100);
    EXPECT_EQ(s.rendering3D.getHighlightedPlaneAxial(), 10u);

    // Moving it back is a change from what the views show.
    s.planes.events.clear();
    // Works only if the order change also updated what the handler remembers. Were the middle
    // still remembered, this move would look like no change and the view would stay at slice 10.
    s.slice.notify(s.slice.setAxialSlice(middle), nullptr);
    EXPECT_EQ(s.planes.events, std::vector<Model2DRenderingEvent>{Model2DRenderingEvent::AXIAL_PLANE});
    EXPECT_FLOAT_EQ(s.corner(s.rendering2D.getAxialData(), 0).z, (middle - 0.5f) / 100);
    EXPECT_EQ(s.rendering3D.getHighlightedPlaneAxial(), middle);
}

TEST(EventHandler2DSlice, UnsubscribesWhenDestroyed)
{
    Slices s;
    CommonObjects2DSlice common(&s.clipping, &s.slice, nullptr, nullptr, nullptr, &s.rendering2D, &s.rendering3D);
    {
        // The inner scope ends the handler's life while the models and the common objects still
        // exist, as its destructor has to unsubscribe from them.
        EventHandler2DSlice handler(&common);
    }
    ::testing::internal::CaptureStderr();
    // A subscription left behind would make these notifications call a destroyed object.
    s.slice.notify(s.slice.setAxialSlice(3), nullptr);
    s.slice.notify(s.slice.setNeurological(), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(s.planes.events.empty());
    // It is the handler that carries the voxel order over to the clipping box. With the handler
    // gone, the box keeps its orientation.
    EXPECT_EQ(s.clipping.getOrientation(), O::RADIOLOGICAL);
}

namespace
{
// The base class is built first and destroyed last, so the models outlive the synchroniser that is
// given their addresses. The manager outlives it too, being declared above it.
struct Synced : Slices
{
    StateManager manager;
    SliceSynchronizer sync;
    EventRecorder<SliceSynchronizer, SliceSynchronizerEvent> syncEvents;
    Synced()
    {
        sync.setModel2DSlice(&slice);
        sync.setModel3DClipping(&clipping);
        sync.setStateManager(&manager);
        // Subscribing comes last, so whatever the registration of the feature does is not in the
        // record.
        sync.subscribe(&syncEvents, SliceSynchronizerEvent::STATE_CHANGED);
    }
};
} // namespace

TEST(SliceSynchronizer, RegistersItsFeatureOffAndCopiesNothingWithoutAPairing)
{
    Synced s;
    EXPECT_TRUE(s.manager.isAdded("SLICE_SYNCRONIZER"));
    EXPECT_FALSE(s.manager.isActivated("SLICE_SYNCRONIZER"));
    EXPECT_FALSE(s.sync.isSynchronizationActivated());
    EXPECT_TRUE(s.sync.isEnabled());

    // A switch made through the setter is reported by its return value alone; observers hear of it
    // only if the caller notifies that event.
    EXPECT_EQ(s.sync.setSynchronizationActivated(true), SliceSynchronizerEvent::STATE_CHANGED);
    EXPECT_TRUE(s.manager.isActivated("SLICE_SYNCRONIZER"));
    EXPECT_TRUE(s.syncEvents.events.empty()) << "its own handler is skipped";
    EXPECT_EQ(s.sync.setSynchronizationActivated(true), SliceSynchronizerEvent::NONE);
    s.slice.notify(s.slice.setAxialSlice(40), nullptr);
    // Being switched on is not enough: with no pairing chosen, a moved slice leaves the box as it
    // was.
    EXPECT_EQ(s.clipping.getBackClipping(O::STORED), 1);
    EXPECT_TRUE(s.clippingEvents.events.empty());
}

TEST(SliceSynchronizer, EachPairingWritesItsPositionInEachVoxelOrder)
{
    // Each row selects a pairing, moves its slice to 40 and names the position that must receive
    // it. The partner is the opposite side, which should keep the value the reset gave it.
    struct Case
    {
        const char* what;
        SliceSynchronizerEvent (SliceSynchronizer::*select)(bool);
        Model2DSliceEvent (Model2DSlice::*move)(std::uint16_t);
        bool neurological;
        std::uint16_t (Model3DClipping::*written)(Model3DClipping::Orientation) const;
        std::uint16_t (Model3DClipping::*partner)(Model3DClipping::Orientation) const;
        // The far end of the range after the reset that comes with selecting. In neurological
        // order left starts at 256, so it stays there when right becomes 40; in the same way back
        // stays at 1 when front becomes 40. Coronal rows agree in both orders because y is not
        // mirrored.
        std::uint16_t partnerAfter;
    };
    const Case cases[] = {
        {"axial radio", &SliceSynchronizer::enableSyncOnlyAxialAndBackFront, &Model2DSlice::setAxialSlice, false,
         &Model3DClipping::getBackClipping, &Model3DClipping::getFrontClipping, 100},
        {"axial neuro", &SliceSynchronizer::enableSyncOnlyAxialAndBackFront, &Model2DSlice::setAxialSlice, true,
         &Model3DClipping::getFrontClipping, &Model3DClipping::getBackClipping, 1},
        {"coronal radio", &SliceSynchronizer::enableSyncOnlyCoronalAndBottomTop, &Model2DSlice::setCoronalSlice,
         false, &Model3DClipping::getTopClipping, &Model3DClipping::getBottomClipping, 200},
        {"coronal neuro", &SliceSynchronizer::enableSyncOnlyCoronalAndBottomTop, &Model2DSlice::setCoronalSlice,
         true, &Model3DClipping::getTopClipping, &Model3DClipping::getBottomClipping, 200},
        {"sagittal radio", &SliceSynchronizer::enableSyncOnlySagittalAndRightLeft, &Model2DSlice::setSagittalSlice,
         false, &Model3DClipping::getLeftClipping, &Model3DClipping::getRightClipping, 256},
        {"sagittal neuro", &SliceSynchronizer::enableSyncOnlySagittalAndRightLeft, &Model2DSlice::setSagittalSlice,
         true, &Model3DClipping::getRightClipping, &Model3DClipping::getLeftClipping, 256},
    };
    for (const Case& c : cases)
    {
        Synced s;
        // The handler keeps the clipping orientation with the voxel order.
        CommonObjects2DSlice common(&s.clipping, &s.slice, nullptr, &s.sync, nullptr, &s.rendering2D,
                                    &s.rendering3D);
        EventHandler2DSlice handler(&common);
        // Activation must come before the slice moves, since the synchroniser receives slice
        // events only while it is on.
        s.sync.setSynchronizationActivated(true);
        // The order is changed before the pairing is selected, so the reset made by the selection
        // already uses the final orientation.
        if (c.neurological)
            s.slice.notify(s.slice.setNeurological(), nullptr);
        // With false nothing is copied at the time of selection; the value arrives with the move
        // below.
        EXPECT_EQ((s.sync.*c.select)(false), SliceSynchronizerEvent::PAIRING_CHANGED) << c.what;
        EXPECT_EQ((s.sync.*c.select)(false), SliceSynchronizerEvent::NONE) << c.what;
        s.slice.notify((s.slice.*c.move)(40), nullptr);
        EXPECT_EQ((s.clipping.*c.written)(O::STORED), 40) << c.what;
        EXPECT_EQ((s.clipping.*c.partner)(O::STORED), c.partnerAfter) << c.what;
    }
}

TEST(SliceSynchronizer, AxialPairingDragsFrontAndIsResetByAVoxelOrderChange)
{
    Synced s;
    CommonObjects2DSlice common(&s.clipping, &s.slice, nullptr, &s.sync, nullptr, &s.rendering2D, &s.rendering3D);
    EventHandler2DSlice handler(&common);
    s.sync.setSynchronizationActivated(true);
    // Narrows the box so that the reset made by the selection becomes visible.
    s.clipping.setFrontClipping(30);
    s.clipping.notify(nullptr);
    s.sync.enableSyncOnlyAxialAndBackFront(false);
    EXPECT_EQ(s.clipping.getFrontClipping(O::STORED), 100) << "selecting a pairing resets the box";
    // Set again after that reset, to put front below the slice that is about to be copied into
    // back.
    s.clipping.setFrontClipping(30);
    s.clipping.notify(nullptr);
    s.slice.notify(s.slice.setAxialSlice(40), nullptr);
    EXPECT_EQ(s.clipping.getBackClipping(O::STORED), 40);
    // Slice 40 goes to back, which would pass front at 30, so the clipping setter pulls front
    // along to 40.
    EXPECT_EQ(s.clipping.getFrontClipping(O::STORED), 40) << "front moves up to back";

    s.slice.notify(s.slice.setNeurological(), nullptr);
    // The order change swaps the side that the axial slice drives, from back to front. Without a
    // reset the old back of 40 would remain as a limit nobody moves any more.
    EXPECT_EQ(s.clipping.getBackClipping(O::STORED), 1) << "reset";
    EXPECT_EQ(s.clipping.getFrontClipping(O::STORED), 100);
    s.slice.notify(s.slice.setAxialSlice(60), nullptr);
    // The same pairing now writes front: 60 goes there and back keeps its 1.
    EXPECT_EQ(s.clipping.getFrontClipping(O::STORED), 60);
    EXPECT_EQ(s.clipping.getBackClipping(O::STORED), 1);

    // Selecting with syncNow copies at once; the same pairing again resets nothing.
    EXPECT_EQ(s.sync.enableSyncOnlyCoronalAndBottomTop(true), SliceSynchronizerEvent::PAIRING_CHANGED);
    // Front returns from 60 to 100 because choosing another pairing clears what the previous one
    // had written.
    EXPECT_EQ(s.clipping.getFrontClipping(O::STORED), 100);
    EXPECT_EQ(s.clipping.getTopClipping(O::STORED), s.slice.getCoronalSlice(Model2DSlice::VIEW_ORDER));
    // A marker value: had the repeated selection reset the box, it would be back at 100.
    s.clipping.setFrontClipping(50);
    EXPECT_EQ(s.sync.enableSyncOnlyCoronalAndBottomTop(true), SliceSynchronizerEvent::NONE);
    EXPECT_EQ(s.clipping.getFrontClipping(O::STORED), 50);
}

TEST(SliceSynchronizer, StopAndSwitchOffCopyNothing)
{
    Synced s;
    s.sync.setSynchronizationActivated(true);
    s.sync.enableSyncOnlyAxialAndBackFront(false);
    // Stopping drops the pairing but leaves the feature switched on, so the two states are checked
    // separately.
    EXPECT_EQ(s.sync.stopSyncAllSlices(), SliceSynchronizerEvent::PAIRING_CHANGED);
    EXPECT_TRUE(s.sync.isSynchronizationActivated());
    EXPECT_FALSE(s.sync.isSyncAxialAndBackFrontEnabled());
    s.slice.notify(s.slice.setAxialSlice(40), nullptr);
    EXPECT_EQ(s.clipping.getBackClipping(O::STORED), 1);

    // A pairing chosen while off is used once on.
    s.sync.setSynchronizationActivated(false);
    EXPECT_FALSE(s.manager.isActivated("SLICE_SYNCRONIZER"));
    // The choice is kept although nothing can be copied yet.
    s.sync.enableSyncOnlyAxialAndBackFront(false);
    s.slice.notify(s.slice.setAxialSlice(41), nullptr);
    EXPECT_EQ(s.clipping.getBackClipping(O::STORED), 1) << "off: unsubscribed";
    s.sync.setSynchronizationActivated(true);
    // Copied without selecting again, which shows that the pairing chosen while off survived the
    // switch.
    s.slice.notify(s.slice.setAxialSlice(42), nullptr);
    EXPECT_EQ(s.clipping.getBackClipping(O::STORED), 42);
}

TEST(SliceSynchronizer, AConflictingFeatureSwitchesItOffAndTellsItsObservers)
{
    Synced s;
    // Lists the synchroniser's feature as a conflict, so that activating this one makes the
    // manager switch the other off.
    s.manager.addStateWithRestrictions("MULTIPLANAR", {"SLICE_SYNCRONIZER"});
    s.sync.setSynchronizationActivated(true);
    s.sync.enableSyncOnlySagittalAndRightLeft(false);
    s.manager.activateFeature("MULTIPLANAR", -1);
    EXPECT_FALSE(s.sync.isSynchronizationActivated());
    EXPECT_FALSE(s.sync.isSyncSagittalAndRightLeftEnabled());
    // A change made by the manager reaches the observers through the synchroniser's state handler.
    // The single entry also shows that the earlier call to the setter added none.
    EXPECT_EQ(s.syncEvents.events, std::vector<SliceSynchronizerEvent>{SliceSynchronizerEvent::STATE_CHANGED});

    // Switching on through the manager subscribes again.
    s.manager.deactivateFeature("MULTIPLANAR", -1, true);
    s.manager.activateFeature("SLICE_SYNCRONIZER", -1);
    EXPECT_TRUE(s.sync.isSynchronizationActivated());
    EXPECT_FALSE(s.manager.isActivated("MULTIPLANAR"));
    // Selected anew, as the pairing read as off after the conflict.
    s.sync.enableSyncOnlySagittalAndRightLeft(false);
    s.slice.notify(s.slice.setSagittalSlice(77), nullptr);
    // In radiological order the sagittal slice drives left, so 77 arrives there if the slice
    // events are received again.
    EXPECT_EQ(s.clipping.getLeftClipping(O::STORED), 77);

    s.syncEvents.events.clear();
    // The handler is called directly, in place of the manager. Disabling twice and enabling once
    // gives two events, since the repeated call brings no new state.
    s.sync.handleSyncStateChanged("", FeatureState::DISABLED);
    s.sync.handleSyncStateChanged("", FeatureState::DISABLED);
    EXPECT_FALSE(s.sync.isEnabled());
    s.sync.handleSyncStateChanged("", FeatureState::ENABLED);
    EXPECT_TRUE(s.sync.isEnabled());
    EXPECT_EQ(s.syncEvents.events.size(), 2u);
}
