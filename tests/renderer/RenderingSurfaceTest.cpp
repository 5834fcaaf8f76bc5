/*
 * Tests a view, the placeholder view and the set of four views without a window or an OpenGL
 * context. Lifecycle calls go from the view to its renderer and then to its controllers, while
 * mouse events go straight to the controllers; the journal shared by the doubles proves that
 * order. The set starts out with placeholders that report requests on standard error, and hands
 * controllers over when a real view replaces one. Expected journals are compared whole, so an
 * extra call fails a test just as a missing one does.
 */
#include "RecordingDoubles.h"

#include "renderer/NullRenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(RenderingSurfaceTest, DuplicateControllerGetsEachEventOnce)
{
    Journal journal;
    RecordingController a(journal, "a");
    RecordingSurface view(journal, "view", nullptr);
    view.addController(&a);
    CaptureStdout();
    view.addController(&a);
    EXPECT_EQ(GetCapturedStdout(), "RenderingSurface::addController -> Duplicated addition of controller found!\n");

    MouseEvent press(3, 4, MouseEvent::LEFT_BUTTON, MouseEvent::DEFAULT_TYPE);
    view.handleMousePressEvent(press);
    // The second add is refused, so one press gives one entry; the trailing 1 is the numeric value
    // of LEFT_BUTTON.
    EXPECT_EQ(journal, (Journal{"a.press(3,4,1)"}));
    EXPECT_EQ(a.lastSurface, &view);
}

TEST(RenderingSurfaceTest, RemoveKeepsOrderAndReportsUnknownController)
{
    Journal journal;
    RecordingController a(journal, "a"), b(journal, "b"), c(journal, "c");
    RecordingSurface view(journal, "view", nullptr);
    view.addController(&a);
    view.addController(&b);
    view.addController(&c);
    // Taking the middle one off shows that the rest close up in their old order, a before c.
    view.removeController(&b);
    EXPECT_EQ(view.getControllers(), (std::vector<ControllerRenderingSurface*>{&a, &c}));

    CaptureStdout();
    view.removeController(&b);
    EXPECT_EQ(GetCapturedStdout(), "RenderingSurface::removeController -> Controller not found!\n");
    EXPECT_EQ(view.getControllers().size(), 2u);
}

TEST(RenderingSurfaceTest, LifecycleCallsReachRendererThenControllers)
{
    Journal journal;
    RecordingRenderer renderer(journal);
    RecordingController a(journal, "a"), b(journal, "b");
    RenderingSurface* initialised = nullptr;
    RecordingSurface view(journal, "view", &renderer, [&](RenderingSurface* s) {
        initialised = s;
        journal.push_back("callback");
    });
    // Reaches the renderer at once, ahead of initialisation, so a renderer must accept a pixel
    // ratio before its OpenGL setup.
    view.updatePixelRatio(2.0f);
    view.addController(&a);
    view.addController(&b);
    view.doInitializeGL();
    view.doResizeGL(640, 480);
    view.doPaintGL();
    MouseEvent move(1, 2, MouseEvent::RIGHT_BUTTON, MouseEvent::DEFAULT_TYPE);
    view.handleMouseMoveEvent(move);
    MouseEvent release(5, 6, MouseEvent::NO_BUTTON, MouseEvent::DEFAULT_TYPE);
    view.handleMouseReleaseEvent(release);

    // The callback comes after the renderer's initialisation, so code in it can count on an
    // initialised renderer; afterRendering follows the draw, controller by controller. Right and
    // no button are printed as 2 and 0.
    EXPECT_EQ(journal, (Journal{"renderer.ratio(2.000000)", "view.glew", "renderer.initialize", "callback",
                                "renderer.resize(640,480)", "renderer.render", "a.afterRendering",
                                "b.afterRendering", "a.move(1,2,2)", "b.move(1,2,2)", "a.release(5,6,0)",
                                "b.release(5,6,0)"}));
    EXPECT_EQ(initialised, &view);
    EXPECT_EQ(view.getWidth(), 640);
    EXPECT_EQ(view.getHeight(), 480);
    EXPECT_FLOAT_EQ(view.getPixelRatio(), 2.0f);
}

TEST(RenderingSurfaceTest, ViewWithoutRendererNeverCallsBack)
{
    Journal journal;
    RecordingController a(journal, "a");
    bool called = false;
    RecordingSurface view(journal, "view", nullptr, [&](RenderingSurface*) { called = true; });
    view.addController(&a);
    view.doInitializeGL();
    view.doResizeGL(10, 20);
    view.doPaintGL();
    EXPECT_FALSE(called);
    // initializeGlew is still called and the size stored, but the callback and afterRendering are
    // skipped, since nothing was initialised or drawn.
    EXPECT_EQ(journal, (Journal{"view.glew"}));
    EXPECT_EQ(view.getWidth(), 10);
}

// A module deletes its renderers while its views may still be hidden, resized
// or painted before the tab's widgets go.
TEST(RenderingSurfaceTest, ViewCallsNothingOnceItsRendererIsGone)
{
    Journal journal;
    RecordingController a(journal, "a");
    auto renderer = std::make_unique<RecordingRenderer>(journal);
    RecordingSurface view(journal, "view", renderer.get());
    view.addController(&a);
    view.doInitializeGL();
    EXPECT_EQ(view.getRenderer(), renderer.get());
    // The test does not tell the view that the renderer goes; the view has to notice by itself,
    // and getRenderer returns null from here on.
    renderer.reset();
    EXPECT_EQ(view.getRenderer(), nullptr);
    view.updatePixelRatio(2.0f);
    view.doResizeGL(10, 20);
    view.doVisibilityChanged(false);
    view.doPaintGL();
    // The four calls after the deletion add nothing, not even an afterRendering entry, yet the
    // resize still updates the stored width.
    EXPECT_EQ(journal, (Journal{"view.glew", "renderer.initialize"}));
    EXPECT_EQ(view.getWidth(), 10);
}

TEST(RenderingSurfaceTest, ControllerOverridingOnlyReleaseSeesOnlyReleases)
{
    // Compiles only because the base class gives the other handlers default bodies; those defaults
    // receive the press, move and paint sent below.
    struct ReleaseOnly : ControllerRenderingSurface
    {
        int releases = 0;
        void mouseReleaseEvent(MouseEvent&, RenderingSurface*) override { ++releases; }
    } controller;
    Journal journal;
    RecordingRenderer renderer(journal);
    RecordingSurface view(journal, "view", &renderer);
    view.addController(&controller);
    MouseEvent e(0, 0, MouseEvent::LEFT_BUTTON, MouseEvent::DEFAULT_TYPE);
    view.handleMousePressEvent(e);
    view.handleMouseMoveEvent(e);
    view.doPaintGL();
    view.handleMouseReleaseEvent(e);
    EXPECT_EQ(controller.releases, 1);
}

TEST(NullRenderingSurfaceTest, ReportsEveryRequestOnStandardError)
{
    NullRenderingSurface placeholder;
    // Pairs a request with the exact text it must print. An empty string is a requirement too:
    // debug switching, focus borders and GLEW setup stay silent.
    struct Case
    {
        std::function<void()> call;
        const char* expected;
    };
    Journal journal;
    RecordingController a(journal, "a");
    const Case cases[] = {
        {[&] { placeholder.addController(&a); }, "NullRenderingSurface::addController called!\n"},
        {[&] { placeholder.removeController(&a); }, "NullRenderingSurface::removeController called!\n"},
        {[&] { placeholder.setCursorEnum(5); }, "NullRenderingSurface::setCursorEnum called!\n"},
        {[&] { placeholder.setRenderingContext(); }, "NullRenderingSurface::setRenderingContext called!\n"},
        {[&] { placeholder.saveImage(false); }, "NullRenderingSurface::saveImage called!\n"},
        {[&] { placeholder.setAutoUpdateEnabled(true); }, "NullRenderingSurface::setAutoUpdateEnabled called!\n"},
        {[&] { placeholder.updateRendering(); }, "NullRenderingSurface::updateRendering called!\n"},
        {[&] { placeholder.enableDebug(true, "x"); }, ""},
        {[&] { placeholder.createFocusBorder(); }, ""},
        {[&] { placeholder.removeFocusBorder(); }, ""},
        {[&] { placeholder.initializeGlew(); }, ""},
    };
    for (const Case& c : cases)
    {
        CaptureStderr();
        c.call();
        EXPECT_EQ(GetCapturedStderr(), c.expected);
    }
}

TEST(RenderingSurfaceSetTest, ControllersOnPlaceholderMoveToRealViewInOrder)
{
    RenderingSurfaceSet set;
    Journal journal;
    RecordingController a(journal, "a"), b(journal, "b"), c(journal, "c");
    CaptureStderr();
    // No real view is set yet, so the getter returns a placeholder, which keeps the controllers
    // for later as well as printing the warning.
    set.getRenderingSurfaceAxial()->addController(&a);
    set.getRenderingSurfaceAxial()->addController(&b);
    set.getRenderingSurfaceAxial()->addController(&c);
    EXPECT_EQ(GetCapturedStderr(), "NullRenderingSurface::addController called!\n"
                                   "NullRenderingSurface::addController called!\n"
                                   "NullRenderingSurface::addController called!\n");

    RecordingSurface axial(journal, "axial", nullptr);
    axial.addController(&b); // already on the real view: the duplicate check applies
    CaptureStdout();
    // Handover goes through addController in the order a, b, c. The real view already holds b, so
    // its list grows from {b} to {b, a}, b is refused with the message, and c ends up last.
    set.setRenderingSurfaceAxial(&axial);
    EXPECT_EQ(GetCapturedStdout(), "RenderingSurface::addController -> Duplicated addition of controller found!\n");
    EXPECT_EQ(set.getRenderingSurfaceAxial(), &axial);
    EXPECT_EQ(axial.getControllers(), (std::vector<ControllerRenderingSurface*>{&b, &a, &c}));
}

TEST(RenderingSurfaceSetTest, RepaintRequestsBeforeWidgetsReachPlaceholders)
{
    RenderingSurfaceSet set;
    CaptureStderr();
    set.update2DRendering();
    // Three lines for the axial, coronal and sagittal views; the 3D view is not part of a 2D
    // repaint.
    EXPECT_EQ(GetCapturedStderr(), "NullRenderingSurface::updateRendering called!\n"
                                   "NullRenderingSurface::updateRendering called!\n"
                                   "NullRenderingSurface::updateRendering called!\n");
}

TEST(RenderingSurfaceSetTest, RepaintRequestsReachTheirViews)
{
    Journal journal;
    RecordingSurface s3d(journal, "3d", nullptr), ax(journal, "ax", nullptr), co(journal, "co", nullptr),
        sa(journal, "sa", nullptr);
    RenderingSurfaceSet set;
    set.setRenderingSurface3D(&s3d);
    set.setRenderingSurfaceAxial(&ax);
    set.setRenderingSurfaceCoronal(&co);
    set.setRenderingSurfaceSagittal(&sa);
    // Fans out in the order axial, coronal, sagittal, giving the first three entries; the
    // single-view requests that follow add one entry each.
    set.update2DRendering();
    set.update3DRendering();
    set.updateSagittalRendering();
    set.updateCoronalRendering();
    set.updateAxialRendering();
    EXPECT_EQ(journal, (Journal{"ax.update", "co.update", "sa.update", "3d.update", "sa.update", "co.update",
                                "ax.update"}));
}

TEST(RenderingSurfaceSetTest, FocusBordersChangeOnlyWhenFocusChanges)
{
    Journal journal;
    RecordingSurface s3d(journal, "3d", nullptr), ax(journal, "ax", nullptr), co(journal, "co", nullptr),
        sa(journal, "sa", nullptr);
    RenderingSurfaceSet set;
    // 0 means that no view has the focus yet, which is why the first setter below touches all four
    // borders.
    EXPECT_EQ(set.getFocus(), 0);
    set.setRenderingSurface3D(&s3d);
    set.setRenderingSurfaceAxial(&ax);
    set.setRenderingSurfaceCoronal(&co);
    set.setRenderingSurfaceSagittal(&sa);

    struct Case
    {
        void (RenderingSurfaceSet::*setter)();
        int code;
        Journal borders;
    };
    // Rows run in sequence on one set, so each starts from the focus left by the row before: the
    // repeated coronal row expects no border calls. The codes are 1 for 3D, 2 axial, 3 coronal and
    // 4 sagittal.
    const Case cases[] = {
        {&RenderingSurfaceSet::setFocusCoronal, 3,
         {"3d.normalBorder", "ax.normalBorder", "co.focusBorder", "sa.normalBorder"}},
        {&RenderingSurfaceSet::setFocusCoronal, 3, {}},
        {&RenderingSurfaceSet::setFocus3D, 1,
         {"3d.focusBorder", "ax.normalBorder", "co.normalBorder", "sa.normalBorder"}},
        {&RenderingSurfaceSet::setFocusAxial, 2,
         {"3d.normalBorder", "ax.focusBorder", "co.normalBorder", "sa.normalBorder"}},
        {&RenderingSurfaceSet::setFocusSagittal, 4,
         {"3d.normalBorder", "ax.normalBorder", "co.normalBorder", "sa.focusBorder"}},
    };
    for (const Case& c : cases)
    {
        journal.clear();
        (set.*c.setter)();
        EXPECT_EQ(set.getFocus(), c.code);
        EXPECT_EQ(journal, c.borders) << "focus " << c.code;
    }
}

TEST(RenderingSurfaceSetTest, SaveImageGoesToTheFocusedView)
{
    Journal journal;
    RecordingSurface s3d(journal, "3d", nullptr), ax(journal, "ax", nullptr), co(journal, "co", nullptr),
        sa(journal, "sa", nullptr);
    RenderingSurfaceSet set;
    set.setRenderingSurface3D(&s3d);
    set.setRenderingSurfaceAxial(&ax);
    set.setRenderingSurfaceCoronal(&co);
    set.setRenderingSurfaceSagittal(&sa);

    CaptureStdout();
    // Without a focused view there is no target, so a prompt is printed and no view is asked to
    // save.
    set.saveImageToFile();
    EXPECT_EQ(GetCapturedStdout(), "Click on a window to save the image.\n");
    EXPECT_TRUE(journal.empty());

    set.setFocusSagittal();
    // Setting the focus has journalled border changes, which would otherwise stand before the save
    // entry.
    journal.clear();
    set.saveImageToFile();
    EXPECT_EQ(journal, (Journal{"sa.saveImage(false)"}));
}
