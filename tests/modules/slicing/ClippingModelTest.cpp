// The 3D clipping box: clamping, the partner position dragged along, the
// frames of the positions, the feature "3D_CLIPPING" and the proxy cube
// written by its event handler.
#include "modules/visualization/submodules/slicing/EventHandler3DClipping.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "shell/core/StateManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using ClippingEvent = Model3DClippingEvent;
using O = Model3DClipping;

// Records each event before running the hook, so an event is kept even when the hook then calls
// back into the model.
struct ClippingRecorder : ModelObserver<Model3DClipping, Model3DClippingEvent>
{
    std::vector<ClippingEvent> events;
    // Runs inside the delivery, which lets a test call setters while a notification is still in
    // progress. Calling an empty std::function throws, so update tests it first.
    std::function<void(Model3DClipping*)> onUpdate;
    void update(Model3DClipping* model, Model3DClippingEvent event) override
    {
        events.push_back(event);
        if (onUpdate)
            onUpdate(model);
    }
};

// Six positions in the order the tests list them by brace initialisation. There is no rule that
// left is below right or bottom below top: which one is larger depends on the frame they were read
// in.
struct Box
{
    std::uint16_t left, right, bottom, top, back, front;
    bool operator==(const Box& o) const
    {
        return left == o.left && right == o.right && bottom == o.bottom && top == o.top && back == o.back &&
               front == o.front;
    }
};

// Lets gtest print both boxes when a comparison fails; without it the output would be raw bytes.
std::ostream& operator<<(std::ostream& s, const Box& b)
{
    return s << "{" << b.left << ", " << b.right << ", " << b.bottom << ", " << b.top << ", " << b.back << ", "
             << b.front << "}";
}

Box box(const Model3DClipping& m, Model3DClipping::Orientation o)
{
    return {m.getLeftClipping(o),  m.getRightClipping(o), m.getBottomClipping(o),
            m.getTopClipping(o),   m.getBackClipping(o),  m.getFrontClipping(o)};
}

/// A model with intervals 1..x, 1..y, 1..z, reset, its queue delivered.
struct Sized
{
    Model3DClipping model;
    ClippingRecorder recorder;
    // The intervals come before the reset because positions stay zero until the limits are known.
    // The reset's event is delivered before the recorder subscribes, so every test starts with an
    // empty queue and an empty record. The model is given the recorder's address, so a Sized must
    // stay where it was built.
    Sized(std::uint16_t x, std::uint16_t y, std::uint16_t z)
    {
        model.setLeftRightInterval(1, x);
        model.setBottomTopInterval(1, y);
        model.setBackFrontInterval(1, z);
        model.resetClipping();
        model.notify(nullptr);
        for (ClippingEvent e : {ClippingEvent::POSITIONS, ClippingEvent::ACTIVATION, ClippingEvent::ORIENTATION})
            model.subscribe(&recorder, e);
    }
    // Clears the record first, so the result holds just what was queued since the last delivery.
    // It also serves to drain the queue after setup. Events that were notified at once are lost
    // here and have to be read from the recorder directly.
    std::vector<ClippingEvent> delivered()
    {
        recorder.events.clear();
        model.notify(nullptr);
        return recorder.events;
    }
};
} // namespace

TEST(Model3DClipping, BeforeIntervalsEveryPositionIsZero)
{
    Model3DClipping m;
    EXPECT_EQ(box(m, O::STORED), (Box{0, 0, 0, 0, 0, 0}));
    // With no interval set the upper limit is zero, so 40 and 7 both clamp to 0.
    m.setLeftClipping(40);
    m.setFrontClipping(7);
    EXPECT_EQ(box(m, O::STORED), (Box{0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(m.isActivated());
    EXPECT_TRUE(m.isEnabled());
    EXPECT_EQ(m.getOrientation(), O::RADIOLOGICAL);
}

TEST(Model3DClipping, ResetGivesTheWholeVolumeInEachFrame)
{
    Sized s(256, 256, 150);
    // The stored frame is radiological here, where y counts from the top: bottom is 256 and top is
    // 1. Volume order turns y round, giving bottom 1 and top 256. The neurological frame keeps the
    // radiological y but mirrors x as n + 1 - x, so left becomes 257 - 1 = 256. Back and front are
    // the same in all three.
    EXPECT_EQ(box(s.model, O::STORED), (Box{1, 256, 256, 1, 1, 150}));
    EXPECT_EQ(box(s.model, O::VOLUME), (Box{1, 256, 1, 256, 1, 150}));
    EXPECT_EQ(box(s.model, O::NEUROLOGICAL), (Box{256, 1, 256, 1, 1, 150}));
    s.model.resetClipping();
    EXPECT_EQ(s.delivered(), std::vector<ClippingEvent>{ClippingEvent::POSITIONS}) << "queued also when nothing changed";
}

TEST(Model3DClipping, SettersClampAndDragThePartner)
{
    // Each row builds `before`, makes one setter call and compares with `after`. The orientation
    // decides which side of a pair is the larger one, and so when the partner has to follow.
    struct Case
    {
        const char* what;
        Model3DClipping::Orientation orientation;
        void (Model3DClipping::*setter)(std::uint16_t);
        std::uint16_t value;
        Box before; // stored, set with the setters from the reset box
        Box after;
    };
    // In the first row 300 clamps to 256 and right is already there. In the neurological row left
    // is the upper end, so right 200 passes left 100 and pulls it to 200. In the radiological top
    // row bottom is the upper end, so top 200 pulls bottom up from 100. In volume order bottom is
    // the lower end, so bottom 230 pulls top up from 200.
    const Case cases[] = {
        {"left beyond max", O::RADIOLOGICAL, &Model3DClipping::setLeftClipping, 300, {1, 256, 256, 1, 1, 150},
         {256, 256, 256, 1, 1, 150}},
        {"right below left (neuro)", O::NEUROLOGICAL, &Model3DClipping::setRightClipping, 200,
         {100, 1, 256, 1, 1, 150}, {200, 200, 256, 1, 1, 150}},
        {"front below back", O::RADIOLOGICAL, &Model3DClipping::setFrontClipping, 5, {1, 256, 256, 1, 10, 150},
         {1, 256, 256, 1, 5, 5}},
        {"back above front", O::RADIOLOGICAL, &Model3DClipping::setBackClipping, 20, {1, 256, 256, 1, 1, 10},
         {1, 256, 256, 1, 20, 20}},
        {"top above bottom (radio)", O::RADIOLOGICAL, &Model3DClipping::setTopClipping, 200,
         {1, 256, 100, 1, 1, 150}, {1, 256, 200, 200, 1, 150}},
        {"bottom above top (volume)", O::VOLUME, &Model3DClipping::setBottomClipping, 230, {1, 256, 1, 200, 1, 150},
         {1, 256, 230, 230, 1, 150}},
        {"bottom zero clamps", O::VOLUME, &Model3DClipping::setBottomClipping, 0, {1, 256, 5, 200, 1, 150},
         {1, 256, 1, 200, 1, 150}},
    };
    for (const Case& c : cases)
    {
        Sized s(256, 256, 150);
        // The orientation is set before the reset so that the box starts at its full width in that
        // frame, for example left 256 and right 1 in the neurological one.
        s.model.setOrientation(c.orientation);
        s.model.resetClipping();
        // Build `before` without crossing: widen first, then narrow.
        s.model.setBackClipping(c.before.back);
        s.model.setFrontClipping(c.before.front);
        s.model.setBackClipping(c.before.back);
        // Starting from the widest box, a narrowing step never passes its partner as long as
        // `before` is ordered for its frame. A new row with a crossed `before` would be dragged
        // and stop at the assertion below.
        s.model.setLeftClipping(c.before.left);
        s.model.setRightClipping(c.before.right);
        s.model.setBottomClipping(c.before.bottom);
        s.model.setTopClipping(c.before.top);
        ASSERT_EQ(box(s.model, O::STORED), c.before) << c.what;
        // Throws away the events of the setup, so the next delivery shows the tested call alone.
        s.delivered();
        (s.model.*c.setter)(c.value);
        EXPECT_EQ(box(s.model, O::STORED), c.after) << c.what;
        // One POSITIONS event comes out even when the setter moved the partner too.
        EXPECT_EQ(s.delivered(), std::vector<ClippingEvent>{ClippingEvent::POSITIONS}) << c.what;
        (s.model.*c.setter)(c.value);
        // The comparison is made after clamping: asking for 300 again gives 256 again, which is no
        // change.
        EXPECT_TRUE(s.delivered().empty()) << c.what << ": unchanged queues nothing";
    }
}

TEST(Model3DClipping, OrientationMirrorsLeftRightOnceAndQueuesItsEvents)
{
    Sized s(256, 256, 150);
    s.model.setLeftClipping(10);
    s.model.setRightClipping(200);
    s.model.setBottomClipping(100);
    s.delivered();
    s.model.setOrientation(O::NEUROLOGICAL);
    // Mirroring is 256 + 1 - x, so 10 becomes 247 and 200 becomes 57. Left is now the larger of
    // the two.
    EXPECT_EQ(s.model.getLeftClipping(O::STORED), 247);
    EXPECT_EQ(s.model.getRightClipping(O::STORED), 57);
    EXPECT_EQ(s.model.getBottomClipping(O::STORED), 100) << "y is not mirrored";
    EXPECT_EQ(s.delivered(), (std::vector<ClippingEvent>{ClippingEvent::ORIENTATION, ClippingEvent::POSITIONS}));
    // Setting the same orientation again must do nothing, as a second mirroring would bring the
    // old values back under the new orientation.
    s.model.setOrientation(O::NEUROLOGICAL);
    EXPECT_TRUE(s.delivered().empty());
    // The same voxels in the radiological frame.
    EXPECT_EQ(s.model.getLeftClipping(O::RADIOLOGICAL), 10);
    EXPECT_EQ(s.model.getRightClipping(O::RADIOLOGICAL), 200);
    // Mirroring is its own inverse: 257 - 247 = 10.
    s.model.setOrientation(O::RADIOLOGICAL);
    EXPECT_EQ(s.model.getLeftClipping(O::STORED), 10);
    EXPECT_EQ(s.model.getBackClipping(O::VOLUME), s.model.getBackClipping(O::NEUROLOGICAL));
}

TEST(Model3DClipping, FeatureRegistrationActivationAndManagerChanges)
{
    // Declared before the model so that it is destroyed after it, since the model is handed its
    // address.
    StateManager manager;
    Sized s(10, 10, 10);
    s.model.setStateManager(&manager);
    EXPECT_TRUE(manager.isAdded("3D_CLIPPING"));
    EXPECT_FALSE(manager.isDefaultFeature("3D_CLIPPING"));
    EXPECT_TRUE(s.model.isActivated()) << "a new feature leaves the flag";
    s.model.setActivated(false);
    EXPECT_EQ(s.delivered(), std::vector<ClippingEvent>{ClippingEvent::ACTIVATION});

    // A default feature gives way while a conflicting one is active and returns when that one
    // ends, as the checks further down show.
    manager.addDefaultFeature("2D_SLICE");
    s.model.setActivated(true);
    EXPECT_TRUE(manager.isActivated("3D_CLIPPING"));
    EXPECT_FALSE(manager.isActivated("2D_SLICE")) << "listed as a conflict";
    // The change goes through the manager, yet observers get a single event and no echo of it.
    EXPECT_EQ(s.delivered(), std::vector<ClippingEvent>{ClippingEvent::ACTIVATION});

    // The manager's change comes back through the handler, notified at once.
    s.recorder.events.clear();
    manager.deactivateFeature("3D_CLIPPING", -1, true);
    EXPECT_FALSE(s.model.isActivated());
    EXPECT_TRUE(manager.isActivated("2D_SLICE"));
    // Read from the recorder without calling delivered(), which would clear the record and hide
    // that the event had already arrived.
    EXPECT_EQ(s.recorder.events, std::vector<ClippingEvent>{ClippingEvent::ACTIVATION});

    // Disabled: inactive, and setActivated does nothing.
    s.model.setActivated(true);
    // Delivers and drops the event of the reactivation, so that the one seen next comes from the
    // handler call.
    s.model.notify(nullptr);
    s.recorder.events.clear();
    s.model.handle3DClippingStateChanged("3D_CLIPPING", FeatureState::DISABLED);
    EXPECT_FALSE(s.model.isEnabled());
    EXPECT_FALSE(s.model.isActivated());
    EXPECT_EQ(s.recorder.events, std::vector<ClippingEvent>{ClippingEvent::ACTIVATION});
    s.model.setActivated(true);
    EXPECT_FALSE(s.model.isActivated());
    EXPECT_TRUE(s.delivered().empty());

    // A manager that knows the feature already lends its state.
    StateManager other;
    other.addStateWithRestrictions("3D_CLIPPING", {});
    other.activateFeature("3D_CLIPPING", -1);
    Model3DClipping second;
    // The flag starts out true, so it is cleared first; the true read back afterwards can then
    // come from the manager alone.
    second.setActivated(false);
    second.setStateManager(&other);
    EXPECT_TRUE(second.isActivated());
}

TEST(Model3DClipping, SettersDuringANotificationWarnAndStillApply)
{
    Sized s(20, 20, 20);
    s.recorder.onUpdate = [](Model3DClipping* m) {
        if (m->getLeftClipping(O::STORED) != 1)
            return;
        m->setLeftClipping(2);
        m->resetClipping();
        m->setFrontClipping(3);
    };
    ::testing::internal::CaptureStderr();
    // Delivers this one event directly. The hook runs within it, and each of its three calls
    // writes one warning, in call order.
    s.model.notify(ClippingEvent::ACTIVATION, nullptr);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Model3DClipping::setLeftClipping -->> A notification is in progress!\n"
                      "Model3DClipping::resetClipping -->> A notification is in progress!\n"
                      "Model3DClipping::setFrontClipping -->> A notification is in progress!\n");
    // The calls took effect despite the warnings: the reset put back and front at 1 and 20, then
    // front moved to 3 without reaching back.
    EXPECT_EQ(s.model.getFrontClipping(O::STORED), 3);
    EXPECT_EQ(s.model.getBackClipping(O::STORED), 1);
}

TEST(EventHandler3DClipping, PositionsBecomeTheProxyCubeAtTheOuterFacesOfTheirVoxels)
{
    const float scale[4] = {1, 1, 1, 1};
    const std::uint16_t dims[3] = {4, 8, 2};
    Model3DRendering rendering(scale, dims);
    // Counts how often the cube is written, which the dimensions alone would not tell.
    struct Counter : ModelObserver<Model3DRendering, Model3DRenderingEvent>
    {
        std::vector<Model3DRenderingEvent> events;
        void update(Model3DRendering*, Model3DRenderingEvent e) override { events.push_back(e); }
    } counter;
    rendering.subscribe(&counter, Model3DRenderingEvent::PROXY_GEOMETRY);

    Model3DClipping clipping;
    clipping.setLeftRightInterval(1, 4);
    clipping.setBottomTopInterval(1, 8);
    clipping.setBackFrontInterval(1, 2);
    EventHandler3DClipping handler;
    handler.setModel3DClipping(&clipping);
    handler.setModel3DRendering(&rendering);
    // The reset only queues its event; the handler gets to write the cube when the queue is
    // delivered on the next line.
    clipping.resetClipping();
    clipping.notify(nullptr);
    ASSERT_EQ(counter.events.size(), 1u);
    float l, r, b, t, f, k;
    rendering.getProxyGeometryDim(l, r, b, t, f, k);
    // The whole volume, to the outer faces of its end voxels.
    EXPECT_FLOAT_EQ(l, -1.0f);
    EXPECT_FLOAT_EQ(r, 1.0f);
    // Stored bottom is 8 in the radiological frame but 1 in volume order, and voxel 1 has its
    // outer face at -1.
    EXPECT_FLOAT_EQ(b, -1.0f) << "radiological bottom read in volume order";
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_FLOAT_EQ(k, -1.0f);
    EXPECT_FLOAT_EQ(f, 1.0f);
    // Slice 3 of 4 as left, slice 6 of 8 as top (volume order): the outer
    // faces of those voxels.
    clipping.setLeftClipping(3);
    clipping.setTopClipping(3); // radiological: slice 3 from the top is slice 6 in volume order
    clipping.notify(nullptr);
    // Two setters followed by one delivery lead to one write of the cube.
    ASSERT_EQ(counter.events.size(), 2u);
    rendering.getProxyGeometryDim(l, r, b, t, f, k);
    // The lower face of voxel v among n lies at 2(v - 1)/n - 1, so slice 3 of 4 gives 2 * 2/4 - 1
    // = 0.
    EXPECT_FLOAT_EQ(l, 0.0f);
    // The upper face lies at 2v/n - 1. Top 3 is 8 + 1 - 3 = 6 in volume order, which gives 12/8 -
    // 1 = 0.5.
    EXPECT_FLOAT_EQ(t, 0.5f);

    // Activation changes are received and ignored.
    clipping.setActivated(false);
    clipping.notify(nullptr);
    EXPECT_EQ(counter.events.size(), 2u);
}
