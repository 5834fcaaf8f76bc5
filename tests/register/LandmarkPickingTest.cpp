/*
 * Drives landmark picking through a fake module and a fake cursor, and checks the millimetre
 * positions that texture coordinates turn into. A picking test starts a pick with a cursor and a
 * module, releases a mouse button on the handler or through a view, then reads the handler's flags
 * and landmark, the window's message boxes and what the cursor recorded. The cursor's onVolume and
 * texture decide whether a release hits the volume and at which point. Two further tests call
 * landmarkFromTexture without a handler, one of them against a known rigid register.
 */
#include "modules/visualization/submodules/register/LandmarkPickingHandler.h"

#include "../modules/framework/FakeWindow.h"
#include "../registration/RegistrationPhantoms.h"
#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/register/LandmarkPosition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using feln_test::FakeWindow;

/// The part of the cursor model a pick uses, recording what it is told.
class FakeCursor
{
public:
    enum Event
    {
        NONE = 0,
        STATE = 1
    };
    // Reports STATE only when the value really changes; asking for the state it already has gives
    // NONE and leaves everything as it was.
    Event setActivated(bool on)
    {
        if (on == activated)
            return NONE;
        activated = on;
        return STATE;
    }
    // Delivers to nobody: it checks that the caller passes this same cursor and the same event
    // twice, then keeps the event so that a test can count deliveries.
    void notifyAll(Event event, FakeCursor* cursor, Event again)
    {
        EXPECT_EQ(cursor, this);
        EXPECT_EQ(event, again);
        deliveries.push_back(event);
    }
    bool isActivated() const { return activated; }
    /// What the views draw: `texture` everywhere, or nothing of the volume.
    bool textureDrawnAt(LandmarkCursor::View view, int x, int y, int height, glm::vec3& out) const
    {
        // Recorded before the answer is known, so a release that misses the volume leaves its
        // question behind too.
        asked.push_back({view, x, y, height});
        // On a miss, out keeps whatever the caller had in it; only the return value tells the two
        // cases apart.
        if (onVolume)
            out = texture;
        return onVolume;
    }

    struct Question
    {
        LandmarkCursor::View view;
        int x, y, height;
    };
    bool activated = false;
    bool onVolume = true;
    glm::vec3 texture{0.5f};
    // Mutable because textureDrawnAt is const and still has to log each question.
    mutable std::vector<Question> asked;
    std::vector<Event> deliveries;
};

/// A module with an acquisition and three recording 2D views and a 3D view.
class FakeModule
{
public:
    // Sizes are in voxels and spacings in millimetres, both in x, y, z order. The index of a view
    // is fixed here and used by the tests: 0 is the 3D view, 1 axial, 2 coronal, 3 sagittal.
    FakeModule(std::uint16_t nx, std::uint16_t ny, std::uint16_t nz, double sx, double sy, double sz)
    {
        const std::uint16_t dims[3] = {nx, ny, nz};
        const double spacing[3] = {sx, sy, sz};
        for (std::uint16_t a = 0; a < 3; ++a)
        {
            acquisition.setDimensions(a, dims[a]);
            acquisition.setPixelSpacing(a, spacing[a]);
        }
        for (int v = 0; v < 4; ++v)
            views.push_back(std::make_unique<feln_test::RecordingSurface>(nullptr, nullptr, nullptr, "view"));
        set.setRenderingSurface3D(views[0].get());
        set.setRenderingSurfaceAxial(views[1].get());
        set.setRenderingSurfaceCoronal(views[2].get());
        set.setRenderingSurfaceSagittal(views[3].get());
    }
    ~FakeModule()
    {
        // The set must let its surfaces go before they die.
        set.setRenderingSurface3D(nullptr);
        set.setRenderingSurfaceAxial(nullptr);
        set.setRenderingSurfaceCoronal(nullptr);
        set.setRenderingSurfaceSagittal(nullptr);
    }
    felnAcquisition* getAcquisition() { return &acquisition; }
    RenderingSurfaceSet* getRenderingSurfaceSet() { return &set; }
    RenderingSurface* view(int i) { return views[static_cast<std::size_t>(i)].get(); }
    // Counts attachments over all four views, so a controller attached twice to one view counts
    // twice. A running pick is expected to give 3 and an ended one 0.
    int attachedViews(ControllerRenderingSurface* controller)
    {
        int count = 0;
        for (auto& v : views)
            for (ControllerRenderingSurface* c : v->getControllers())
                count += c == controller;
        return count;
    }

    felnAcquisition acquisition;
    // Owns the surfaces; the set below is handed plain pointers to them.
    std::vector<std::unique_ptr<feln_test::RecordingSurface>> views;
    RenderingSurfaceSet set;
};

using Handler = LandmarkPickingHandler<FakeModule, FakeModule, FakeCursor>;

// The position is the same for each such event, which does no harm because the fake cursor answers
// alike at any point. Tests that look at the position build their own event.
MouseEvent release(MouseEvent::MouseButton button)
{
    return MouseEvent(10, 10, button, MouseEvent::DEFAULT_TYPE);
}

// Joins title and text of each box in the order shown, so one comparison covers wording, order and
// number of messages.
std::vector<std::string> texts(const FakeWindow& window)
{
    std::vector<std::string> out;
    for (const auto& box : window.messageBoxes)
        out.push_back(box.first + ": " + box.second);
    return out;
}
} // namespace

TEST(LandmarkPicking, OnlyARightReleaseInATwoDViewEndsAPick)
{
    FakeWindow window;
    auto module = std::make_shared<FakeModule>(64, 64, 32, 1.0, 1.0, 2.0);
    FakeCursor cursor;
    Handler handler(&window);
    int callbacks = 0;
    EXPECT_EQ(handler.addFinishedCallback([&] { ++callbacks; }), 1);
    handler.initReferenceLandmarkPicking(&cursor, module);
    EXPECT_TRUE(cursor.activated);
    EXPECT_EQ(cursor.deliveries, std::vector<FakeCursor::Event>{FakeCursor::STATE});
    EXPECT_EQ(module->attachedViews(&handler), 3);
    EXPECT_TRUE(module->view(0)->getControllers().empty()) << "the 3D view does not get the handler";

    auto left = release(MouseEvent::LEFT_BUTTON);
    auto none = release(MouseEvent::NO_BUTTON);
    auto right = release(MouseEvent::RIGHT_BUTTON);
    // Three releases that must leave the pick running: two with the wrong button in 2D views, and
    // one with the right button but in the 3D view.
    handler.mouseReleaseEvent(left, module->view(1));
    handler.mouseReleaseEvent(none, module->view(2));
    handler.mouseReleaseEvent(right, module->view(0));
    EXPECT_TRUE(handler.isPickingReference());
    EXPECT_FALSE(handler.isReferenceFinished());
    EXPECT_EQ(callbacks, 0);

    // Goes through the surface instead of straight to the handler, so the pick ends only if the
    // handler is really attached to the sagittal view.
    module->view(3)->handleMouseReleaseEvent(right);
    EXPECT_FALSE(handler.isPickingReference());
    EXPECT_TRUE(handler.isReferenceFinished());
    EXPECT_FALSE(handler.isFloatingFinished());
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(cursor.activated) << "off before the pick, off after it";
    // One delivery for switching the cursor on and one for switching it off.
    EXPECT_EQ(cursor.deliveries.size(), 2u);
    EXPECT_EQ(module->attachedViews(&handler), 0);
    // The whole list is compared, so the three ignored releases must have shown nothing, and one
    // finished pick alone must not bring up the completion message.
    EXPECT_EQ(texts(window),
              (std::vector<std::string>{"Reference Landmark Picking: Position the cursor over the desired reference "
                                        "landmark and press the right mouse button to select it.",
                                        "Landmark Picking: Reference landmark selected successfully."}));
}

// The floating pick is run first, so the completion message has to depend on both picks being
// finished and not on the reference being picked first.
TEST(LandmarkPicking, BothPicksEndWithTheCompletionMessageAfterTheSecondOne)
{
    FakeWindow window;
    auto reference = std::make_shared<FakeModule>(64, 64, 32, 1.0, 1.0, 2.0);
    auto floating = std::make_shared<FakeModule>(40, 40, 40, 1.5, 1.5, 1.5);
    FakeCursor referenceCursor, floatingCursor;
    Handler handler(&window);
    auto right = release(MouseEvent::RIGHT_BUTTON);
    handler.initFloatingLandmarkPicking(&floatingCursor, floating);
    // A release in the other module's views does not end the floating pick.
    handler.mouseReleaseEvent(right, reference->view(1));
    EXPECT_TRUE(handler.isPickingFloating());
    handler.mouseReleaseEvent(right, floating->view(2));
    handler.initReferenceLandmarkPicking(&referenceCursor, reference);
    handler.mouseReleaseEvent(right, reference->view(1));
    const std::vector<std::string> shown = texts(window);
    // Stops the test here if a message is missing, since the checks below index into the list. The
    // five are a prompt and a success for each pick, then the completion.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], "Floating Landmark Picking: Position the cursor over the desired floating landmark and press "
                        "the right mouse button to select it.");
    EXPECT_EQ(shown[1], "Landmark Picking: Floating landmark selected successfully.");
    EXPECT_EQ(shown[3], "Landmark Picking: Reference landmark selected successfully.");
    EXPECT_EQ(shown[4], "Landmark Picking: Landmark picking completed successfully.");
    EXPECT_TRUE(handler.isReferenceFinished());
    EXPECT_TRUE(handler.isFloatingFinished());
}

TEST(LandmarkPicking, TheCentreOfTheVolumeIsHalfOfItsExtent)
{
    FakeWindow window;
    auto module = std::make_shared<FakeModule>(64, 48, 30, 1.0, 1.25, 2.5);
    FakeCursor cursor;
    Handler handler(&window);
    handler.initReferenceLandmarkPicking(&cursor, module);
    cursor.texture = glm::vec3(0.5f);
    auto right = release(MouseEvent::RIGHT_BUTTON);
    handler.mouseReleaseEvent(right, module->view(1));
    const glm::vec3 landmark = handler.getReferenceLandmark();
    // Texture times voxel count times spacing: 0.5 x 64 x 1.0 = 32, 0.5 x 48 x 1.25 = 30 and 0.5 x
    // 30 x 2.5 = 37.5 mm.
    EXPECT_FLOAT_EQ(landmark.x, 32.0f);
    EXPECT_FLOAT_EQ(landmark.y, 30.0f);
    EXPECT_FLOAT_EQ(landmark.z, 37.5f);
}

// The landmark is the point the view draws where the button is released, in
// the volume of the tab the pick runs in; where the view draws none of the
// volume nothing is picked, the user is told, and the pick goes on.
TEST(LandmarkPicking, AReleaseOffTheVolumePicksNothingAndSaysSo)
{
    FakeWindow window;
    auto reference = std::make_shared<FakeModule>(64, 48, 30, 1.0, 1.25, 2.5);
    auto floating = std::make_shared<FakeModule>(40, 30, 20, 1.5, 2.0, 3.0);
    FakeCursor referenceCursor, floatingCursor;
    Handler handler(&window);
    handler.initReferenceLandmarkPicking(&referenceCursor, reference);
    // Both picks now run at once, each with its own cursor and module, so the handler must tell
    // from the view which of them a release belongs to.
    handler.initFloatingLandmarkPicking(&floatingCursor, floating);
    auto right = release(MouseEvent::RIGHT_BUTTON);
    handler.mouseReleaseEvent(right, reference->view(1));
    // With this flag still set, finishing the floating pick would add the completion message, and
    // the last message checked at the end would be another one.
    handler.setReferenceFinished(false); // only the floating pick is looked at here
    // Drops both prompts and the reference's success message, so the list compared below holds
    // only what the miss produced.
    window.messageBoxes.clear();

    floatingCursor.onVolume = false;
    // x and y differ so that swapping them on the way to the cursor would show.
    MouseEvent off(17, 23, MouseEvent::RIGHT_BUTTON, MouseEvent::DEFAULT_TYPE);
    handler.mouseReleaseEvent(off, floating->view(3));
    EXPECT_TRUE(handler.isPickingFloating());
    EXPECT_FALSE(handler.isFloatingFinished());
    EXPECT_EQ(floating->attachedViews(&handler), 3) << "the pick goes on";
    ASSERT_EQ(floatingCursor.asked.size(), 1u);
    EXPECT_EQ(floatingCursor.asked[0].view, LandmarkCursor::SAGITTAL);
    EXPECT_EQ(floatingCursor.asked[0].x, 17);
    EXPECT_EQ(floatingCursor.asked[0].y, 23);
    EXPECT_EQ(floatingCursor.asked[0].height, floating->view(3)->getHeight());
    EXPECT_EQ(texts(window), (std::vector<std::string>{
                                 "Landmark Picking: No floating landmark was picked: the view shows no voxel of the "
                                 "floating volume where the button was released. Release the right mouse button over "
                                 "the volume to pick one."}));

    floatingCursor.onVolume = true;
    // A different fraction on each axis, so mixed-up axes would show: y is 0.5 x 30 x 2.0 = 30 mm
    // and z is 0.125 x 20 x 3.0 = 7.5 mm.
    floatingCursor.texture = glm::vec3(0.25f, 0.5f, 0.125f);
    MouseEvent on(40, 12, MouseEvent::RIGHT_BUTTON, MouseEvent::DEFAULT_TYPE);
    handler.mouseReleaseEvent(on, floating->view(2));
    ASSERT_EQ(floatingCursor.asked.size(), 2u);
    EXPECT_EQ(floatingCursor.asked[1].view, LandmarkCursor::CORONAL);
    EXPECT_TRUE(handler.isFloatingFinished());
    EXPECT_FALSE(handler.isPickingFloating());
    const glm::vec3 landmark = handler.getFloatingLandmark();
    EXPECT_FLOAT_EQ(landmark.x, 15.0f); // a quarter of 40 x 1.5 mm
    EXPECT_FLOAT_EQ(landmark.y, 30.0f);
    EXPECT_FLOAT_EQ(landmark.z, 7.5f);
    EXPECT_EQ(texts(window).back(), "Landmark Picking: Floating landmark selected successfully.");
}

TEST(LandmarkPosition, TextureCoordinatesSpanTheWholeVolume)
{
    // 64 x 48 x 30 voxels of 1 x 1.25 x 2.5 mm: extents 64, 60 and 75 mm.
    const std::uint16_t dims[3] = {64, 48, 30};
    const double spacing[3] = {1.0, 1.25, 2.5};
    const glm::vec3 corner = landmarkFromTexture(dims, spacing, glm::vec3(1.0f));
    EXPECT_NEAR(corner.x, 64.0f, 1e-4f);
    EXPECT_NEAR(corner.y, 60.0f, 1e-4f);
    EXPECT_NEAR(corner.z, 75.0f, 1e-4f);
    EXPECT_EQ(landmarkFromTexture(dims, spacing, glm::vec3(0.0f)), glm::vec3(0.0f));
    // The centre of the first voxel: half a voxel in from the first face.
    const glm::vec3 first = landmarkFromTexture(dims, spacing, glm::vec3(0.5f / 64, 0.5f / 48, 0.5f / 30));
    // The voxel count cancels out and half the spacing is left: 0.5 x 1.0, 0.5 x 1.25 and 0.5 x
    // 2.5 mm.
    EXPECT_NEAR(first.x, 0.5f, 1e-5f);
    EXPECT_NEAR(first.y, 0.625f, 1e-5f);
    EXPECT_NEAR(first.z, 1.25f, 1e-5f);
}

TEST(LandmarkPosition, CorrespondingPointsOfAKnownRegisterGiveCorrespondingLandmarks)
{
    // A reference of 2 mm voxels and a floating volume of other voxels, turned
    // and shifted: a floating voxel corner and its image through the true
    // register, each as texture coordinates, must give landmarks that the
    // register's millimetre map carries one onto the other.
    const phantom::Grid reference{{96, 96, 60}, {2.0, 2.0, 2.0}};
    const phantom::Grid floating{{128, 100, 50}, {1.5, 1.75, 2.5}};
    const double angles[3] = {0, 0, 6};
    const double shift[3] = {5, -4, 3};
    const phantom::Rigid map = phantom::turnedAndShifted(reference, floating, angles, shift);
    // The same motion in voxel terms: truth takes floating voxels to reference voxels, while map
    // takes floating millimetres to reference millimetres.
    const auto truth = phantom::trueRegister(reference, floating, map);

    // Divides by the voxel count with no half-voxel shift, because the positions used here are
    // voxel corners, with 0 on the first face.
    auto textureOf = [](const phantom::Grid& grid, const double* voxel) {
        glm::vec3 t;
        for (int i = 0; i < 3; ++i)
            t[i] = static_cast<float>(voxel[i] / grid.dims[i]);
        return t;
    };
    auto landmark = [](const phantom::Grid& grid, glm::vec3 t) {
        std::uint16_t dims[3];
        double spacing[3];
        for (int i = 0; i < 3; ++i)
        {
            dims[i] = static_cast<std::uint16_t>(grid.dims[i]);
            spacing[i] = grid.spacing[i];
        }
        return landmarkFromTexture(dims, spacing, t);
    };
    const double floatingVoxel[3] = {70, 31, 22};
    double referenceVoxel[3];
    // Applies truth as an affine matrix indexed row first, with the shift in column 3. The result
    // is usually no whole voxel, so it is kept as a double.
    for (int r = 0; r < 3; ++r)
        referenceVoxel[r] = truth[r][0] * floatingVoxel[0] + truth[r][1] * floatingVoxel[1] +
                            truth[r][2] * floatingVoxel[2] + truth[r][3];
    const glm::vec3 fl = landmark(floating, textureOf(floating, floatingVoxel));
    const glm::vec3 rl = landmark(reference, textureOf(reference, referenceVoxel));
    const double p[3] = {fl.x, fl.y, fl.z};
    double q[3];
    map.apply(p, q);
    for (int i = 0; i < 3; ++i)
    {
        // The landmark itself must be voxel times spacing, here 70 x 1.5 = 105, 31 x 1.75 = 54.25
        // and 22 x 2.5 = 55 mm. Without this check, two landmarks wrong in matching ways could
        // still satisfy the next one. The tolerance leaves room for the float texture coordinates.
        EXPECT_NEAR(fl[i], floatingVoxel[i] * floating.spacing[i], 1e-3) << i;
        EXPECT_NEAR(q[i], rl[i], 1e-3) << i;
    }
}

TEST(LandmarkPicking, ACursorShownBeforeThePickIsShownAfterIt)
{
    FakeWindow window;
    auto module = std::make_shared<FakeModule>(32, 32, 32, 1.0, 1.0, 1.0);
    FakeCursor cursor;
    // Set directly and not through setActivated, so the cursor is already on when the pick begins
    // and no delivery is recorded for it.
    cursor.activated = true;
    Handler handler(&window);
    handler.initReferenceLandmarkPicking(&cursor, module);
    EXPECT_TRUE(cursor.activated);
    auto right = release(MouseEvent::RIGHT_BUTTON);
    handler.mouseReleaseEvent(right, module->view(2));
    EXPECT_TRUE(handler.isReferenceFinished());
    EXPECT_TRUE(cursor.activated);
    // Cancelled picks leave it as it was too, and leave the views.
    cursor.activated = false;
    // Reuses the handler, cursor and module of the finished pick, this time with the cursor off,
    // so cancelling has to restore the state found at this start and not the earlier one.
    handler.initFloatingLandmarkPicking(&cursor, module);
    EXPECT_TRUE(cursor.activated);
    handler.cancelPicking();
    EXPECT_FALSE(cursor.activated);
    EXPECT_FALSE(handler.isPickingFloating());
    EXPECT_EQ(module->attachedViews(&handler), 0);
}
