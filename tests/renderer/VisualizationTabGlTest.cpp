// The visualization tab in a real window under Xvfb: four views in docks on
// one shared context, device-pixel mouse positions with a pixel ratio of 2,
// focus borders, and the view's frame as a screenshot and as a file.

#include "GlDrawing.h"
#include "GlTestSupport.h"
#include "RecordingDoubles.h"
#include "tests/FailureRecorder.h"

#include "renderer/DoubleClickEventFilter.h"
#include "renderer/GLObject.h"
#include "renderer/OpenGLVisualizationTab.h"
#include "renderer/QFrameContentWindow.h"
#include "renderer/QWidgetOpenGL.h"
#include "renderer/RenderingSurfaceSet.h"
#include "renderer/felnRender2D.h"
#include "renderer/felnRender3D.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QFileInfo>
#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace
{
/// Every test of this binary runs with a device pixel ratio of 2.
QApplication& scaledApplication()
{
    qputenv("QT_SCALE_FACTOR", "2");
    return gltest::application("feln_tab_test");
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        if (condition())
            return true;
        QTest::qWait(10);
    }
    return condition();
}

int occurrences(const std::string& text, const std::string& what)
{
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

struct FrameCounter : ControllerRenderingSurface
{
    int frames = 0;
    void afterRendering() override { ++frames; }
};

/// A module's four views in a shown tab, with the renderers a module makes.
struct FourViewTab
{
    /// `configure` runs before the views exist, as a module's sub-modules add
    /// their passes. A tab with a `parent` is shown when the parent is.
    explicit FourViewTab(const std::function<void(FourViewTab&)>& configure = {}, QWidget* parent = nullptr)
        : tab(std::make_unique<OpenGLVisualizationTab>(parent))
    {
        if (configure)
            configure(*this);
        tab->resize(480, 420);
        const char* names[4] = {"3D view", "Axial view", "Coronal view", "Sagittal view"};
        felnAbstractRender* renderers[4] = {&render3D, &axial, &coronal, &sagittal};
        for (int i = 0; i < 4; ++i)
            surfaces[i] = tab->createRenderingSurface(renderers[i], [this](RenderingSurface*) { ++initialised; },
                                                      names[i], false, "");
        for (int i = 0; i < 4; ++i)
            surfaces[i]->addController(&painted[i]);
        tab->show();
    }
    ~FourViewTab()
    {
        for (int i = 0; i < 4; ++i)
            surfaces[i]->removeController(&painted[i]);
    }
    /// Until every view is initialised and has painted a frame.
    bool waitForViews()
    {
        return QTest::qWaitForWindowExposed(tab.get()) && waitUntil([this] {
                   return initialised == 4 && painted[0].frames > 0 && painted[1].frames > 0 &&
                          painted[2].frames > 0 && painted[3].frames > 0;
               });
    }
    QWidgetOpenGL* view(int i) const { return tab->getViews().at(i); }

    felnRender3D render3D;
    felnRender2D axial, coronal, sagittal;
    std::unique_ptr<OpenGLVisualizationTab> tab;
    RenderingSurface* surfaces[4] = {};
    FrameCounter painted[4];
    int initialised = 0;
};

#define REQUIRE_DISPLAY()                                                                                          \
    ASSERT_TRUE(gltest::hasDisplay()) << "no display: run the GL tests under xvfb-run -a -s '-screen 0 1920x1080x24'"; \
    scaledApplication()
} // namespace

TEST(OpenGLVisualizationTabTest, TwoTabsSetUpOnceAndShareOneContext)
{
    REQUIRE_DISPLAY();
    CaptureStdout();
    FourViewTab first;
    ASSERT_TRUE(first.waitForViews());
    FourViewTab second;
    ASSERT_TRUE(second.waitForViews());
    const std::string out = GetCapturedStdout();

    EXPECT_EQ(occurrences(out, "This system has OpenGL support\n"), 2) << out;
    EXPECT_EQ(occurrences(out, "***Checking Current System Profile***"), 1) << out;
    EXPECT_EQ(occurrences(out, "***Setting GLFormat***"), 1) << out;
    EXPECT_EQ(occurrences(out, "Format Profile: CoreProfile\nOpenGL Version Profile: 4.3\n"), 1) << out;
    EXPECT_EQ(occurrences(out, "*****************Initializing Glew*****************\n"
                               "Experimental Glew is enabled\nInitialize Glew is ok\n"),
              1)
        << out;
    EXPECT_EQ(occurrences(out, "fixing dock minimum size \n"), 2) << "once per tab: " << out;

    ASSERT_NE(OpenGLVisualizationTab::getSharedWidget(), nullptr);
    EXPECT_FALSE(OpenGLVisualizationTab::getSharedWidget()->isEnabled());
    EXPECT_FALSE(OpenGLVisualizationTab::getSharedWidget()->isVisible());
    for (FourViewTab* t : {&first, &second})
        for (int i = 0; i < 4; ++i)
        {
            const QGLFormat format = t->view(i)->format();
            EXPECT_EQ(format.profile(), QGLFormat::CoreProfile);
            EXPECT_GE(format.majorVersion() * 10 + format.minorVersion(), 43);
            EXPECT_TRUE(format.depth());
            EXPECT_TRUE(format.alpha());
            EXPECT_TRUE(t->view(i)->isSharing());
            EXPECT_EQ(t->surfaces[i], static_cast<RenderingSurface*>(t->view(i)));
        }

    // A texture made in one view of the first tab is valid in a view of the second.
    first.view(0)->makeCurrent();
    const GLTexture texture = GLTexture::make();
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();
    second.view(3)->makeCurrent();
    EXPECT_EQ(glIsTexture(texture), GL_TRUE);
}

TEST(OpenGLVisualizationTabTest, DockLayoutAndScreenshot)
{
    REQUIRE_DISPLAY();
    gltest::FillPass square(glm::vec4(1, 1, 1, 1));
    CaptureStdout();
    FourViewTab t([&](FourViewTab& v) { v.axial.addSubRenderer(&square); });
    ASSERT_TRUE(t.waitForViews());
    QTest::qWait(100);
    GetCapturedStdout();

    QFrameContentWindow* content = t.tab->getContentWindow();
    ASSERT_EQ(content->getDocks().size(), 4);
    QMainWindow* inner = content->getInnerMainWindow();
    EXPECT_EQ(inner->dockWidgetArea(content->getDocks()[0]), Qt::LeftDockWidgetArea);
    QRect dock[4];
    for (int i = 0; i < 4; ++i)
    {
        QDockWidget* d = content->getDocks()[i];
        if (i > 0)
        {
            EXPECT_EQ(inner->dockWidgetArea(d), Qt::RightDockWidgetArea);
        }
        EXPECT_FALSE(d->features() & QDockWidget::DockWidgetClosable);
        EXPECT_EQ(content->getFrames()[i]->minimumSize(), QSize(75, 75)) << "relaxed after the first resize";
        dock[i] = QRect(d->mapTo(t.tab.get(), QPoint(0, 0)), d->size());
    }
    EXPECT_LT(dock[0].right(), dock[1].left()) << "3D view on the left";
    EXPECT_EQ(dock[1].left(), dock[2].left());
    EXPECT_EQ(dock[2].left(), dock[3].left());
    EXPECT_LT(dock[1].bottom(), dock[2].top()) << "axial above coronal";
    EXPECT_LT(dock[2].bottom(), dock[3].top()) << "coronal above sagittal";
    EXPECT_EQ(content->getDocks()[1]->windowTitle(), "Axial view");

    // The screen as the X server has it, in device pixels.
    const qreal ratio = t.tab->devicePixelRatioF();
    auto centreOf = [&](int i) {
        const QWidget* v = t.view(i);
        const QPoint c = v->mapTo(t.tab.get(), QPoint(v->width() / 2, v->height() / 2));
        return QPoint(qRound(c.x() * ratio), qRound(c.y() * ratio));
    };
    // The screen as the X server has it, in device pixels. Other GL tests may
    // map windows on the same display at the same place: raise ours and take
    // the shot again until the four views show, or give up after a while.
    QImage shot;
    waitUntil(
        [&] {
            t.tab->raise();
            QTest::qWait(20);
            shot = t.tab->screen()->grabWindow(t.tab->winId()).toImage();
            return !shot.isNull() && shot.pixelColor(centreOf(1)) == QColor(255, 255, 255) &&
                   shot.pixelColor(centreOf(2)) == QColor(0, 0, 0) && shot.pixelColor(centreOf(0)).red() > 100;
        },
        5000);
    ASSERT_FALSE(shot.isNull());
    const QColor view3D = shot.pixelColor(centreOf(0));
    EXPECT_NEAR(view3D.red(), 128, 2);
    EXPECT_NEAR(view3D.green(), 128, 2);
    EXPECT_NEAR(view3D.blue(), 128, 2);
    EXPECT_EQ(shot.pixelColor(centreOf(1)), QColor(255, 255, 255)) << "the axial pass's square";
    EXPECT_EQ(shot.pixelColor(centreOf(2)), QColor(0, 0, 0));
    EXPECT_EQ(shot.pixelColor(centreOf(3)), QColor(0, 0, 0));
    // The axial view is wider than high: black margins left and right of its square.
    const QWidget* axialView = t.view(1);
    ASSERT_GT(axialView->width(), axialView->height() + 8);
    const QPoint left = axialView->mapTo(t.tab.get(), QPoint(2, axialView->height() / 2));
    EXPECT_EQ(shot.pixelColor(qRound(left.x() * ratio), qRound(left.y() * ratio)), QColor(0, 0, 0));

    // A double click on a dock's title bar does not float it.
    QDockWidget* axialDock = content->getDocks()[1];
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(10, 5), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(axialDock, &doubleClick);
    QTest::qWait(20);
    EXPECT_FALSE(axialDock->isFloating());
    // The same double click floats a dock without the filter: the event did reach the title bar.
    DoubleClickEventFilter* filter = axialDock->findChild<DoubleClickEventFilter*>();
    ASSERT_NE(filter, nullptr);
    axialDock->removeEventFilter(filter);
    QMouseEvent again(QEvent::MouseButtonDblClick, QPointF(10, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(axialDock, &again);
    EXPECT_TRUE(axialDock->isFloating());
    axialDock->setFloating(false);
}

TEST(OpenGLVisualizationTabTest, TheFloatButtonShowsTheViewOverTheWholeTabAndDocksItBackInItsPlace)
{
    REQUIRE_DISPLAY();
    CaptureStdout();
    FourViewTab t;
    ASSERT_TRUE(t.waitForViews());
    QTest::qWait(100);
    GetCapturedStdout();
    QFrameContentWindow* content = t.tab->getContentWindow();
    QMainWindow* inner = content->getInnerMainWindow();
    QDockWidget* axial = content->getDocks()[1];
    QDockWidget* coronal = content->getDocks()[2];
    auto placeOf = [&](QDockWidget* d) { return QRect(d->mapTo(t.tab.get(), QPoint(0, 0)), d->size()); };
    const QRect axialBefore = placeOf(axial);
    const QRect coronalBefore = placeOf(coronal);

    auto* floatButton = axial->findChild<QAbstractButton*>("qt_dockwidget_floatbutton");
    ASSERT_NE(floatButton, nullptr);
    QTest::mouseClick(floatButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return axial->isFloating() && axial->isVisible(); }));
    // Over the whole of the tab's views: no part of the coronal view (its
    // title bar among them) is left showing as a strip beside the axial one.
    // The window system may place and size the floating window a while after
    // it is shown (a busy machine): wait for it rather than a fixed time.
    const QRect area(inner->mapToGlobal(QPoint(0, 0)), inner->size());
    waitUntil([&] { return axial->geometry() == area; }, 5000);
    EXPECT_EQ(axial->geometry(), area);
    const QRect coronalOnScreen(coronal->mapToGlobal(QPoint(0, 0)), coronal->size());
    EXPECT_TRUE(axial->geometry().contains(coronalOnScreen));

    // The same button docks it again above the coronal view, at its height.
    floatButton = axial->findChild<QAbstractButton*>("qt_dockwidget_floatbutton");
    ASSERT_NE(floatButton, nullptr);
    QTest::mouseClick(floatButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !axial->isFloating(); }));
    QTest::qWait(50);
    EXPECT_EQ(inner->dockWidgetArea(axial), Qt::RightDockWidgetArea);
    EXPECT_LT(placeOf(axial).bottom(), placeOf(coronal).top()) << "axial above coronal";
    EXPECT_NEAR(placeOf(axial).height(), axialBefore.height(), 8);
    EXPECT_NEAR(placeOf(coronal).height(), coronalBefore.height(), 8);
}

TEST(OpenGLVisualizationTabTest, FocusBordersFollowTheSet)
{
    REQUIRE_DISPLAY();
    CaptureStdout();
    FourViewTab t;
    ASSERT_TRUE(t.waitForViews());
    GetCapturedStdout();
    RenderingSurfaceSet set;
    set.setRenderingSurface3D(t.surfaces[0]);
    set.setRenderingSurfaceAxial(t.surfaces[1]);
    set.setRenderingSurfaceCoronal(t.surfaces[2]);
    set.setRenderingSurfaceSagittal(t.surfaces[3]);
    const auto& docks = t.tab->getContentWindow()->getDocks();
    for (QDockWidget* d : docks)
        EXPECT_EQ(d->styleSheet(), QWidgetOpenGL::normalBorderStyleSheet());
    set.setFocusAxial();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(docks[i]->styleSheet(),
                  i == 1 ? QWidgetOpenGL::focusBorderStyleSheet() : QWidgetOpenGL::normalBorderStyleSheet());
}

TEST(QWidgetOpenGLTest, MouseEventsReachControllersInDevicePixels)
{
    REQUIRE_DISPLAY();
    CaptureStdout();
    Journal journal;
    RecordingController controller(journal, "c");
    RecordingPass pass(journal, "pass");
    FourViewTab t([&](FourViewTab& v) { v.coronal.addSubRenderer(&pass); });
    ASSERT_TRUE(t.waitForViews());
    GetCapturedStdout();
    QWidgetOpenGL* view = t.view(2);
    ASSERT_DOUBLE_EQ(view->devicePixelRatioF(), 2.0) << "QT_SCALE_FACTOR=2 expected to give ratio 2";
    EXPECT_EQ(journal.front(), "pass.ratio(2.000000)") << "ratio handed on from the constructor";
    EXPECT_FLOAT_EQ(view->getPixelRatio(), 2.0f);
    EXPECT_EQ(view->getWidth(), 2 * view->width()) << "resize in device pixels";
    EXPECT_EQ(view->getHeight(), 2 * view->height());
    view->addController(&controller);
    journal.clear();

    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, button, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, {10.5, 3.2}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {-2.5, 7.5}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, {4, 4}, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    send(QEvent::MouseButtonRelease, {4, 4}, Qt::LeftButton, Qt::RightButton);
    send(QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton, Qt::NoButton);
    send(QEvent::MouseMove, {6, 6}, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, {1, 1}, Qt::MiddleButton, Qt::MiddleButton);
    send(QEvent::MouseButtonRelease, {1, 1}, Qt::MiddleButton, Qt::NoButton);
    EXPECT_EQ(journal, (Journal{"c.press(22,6,1)", "c.move(-4,16,1)", "c.release(8,8,1)", "c.move(10,10,2)",
                                "c.release(10,10,2)", "c.release(2,2,0)"}));
    EXPECT_EQ(controller.lastSurface, static_cast<RenderingSurface*>(view));

    // A double click reaches the controllers as a second press.
    journal.clear();
    send(QEvent::MouseButtonPress, {3, 3}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {3, 3}, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, {3, 3}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {3, 3}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(journal, (Journal{"c.press(6,6,1)", "c.release(6,6,1)", "c.press(6,6,1)", "c.release(6,6,1)"}));

    // A new screen gives every pass the ratio again.
    journal.clear();
    view->screenChanged(view->screen());
    EXPECT_EQ(journal, (Journal{"pass.ratio(2.000000)"}));
    view->removeController(&controller);
}

TEST(QWidgetOpenGLTest, DevicePixelPositionTable)
{
    struct Case
    {
        QPointF local;
        float ratio;
        QPoint expected;
    };
    const Case cases[] = {
        {{10.5, 3.2}, 2.0f, {22, 6}}, {{2.5, -2.5}, 1.0f, {3, -2}}, {{1, 1}, 1.5f, {1, 1}},
        {{-3, 0}, 1.5f, {-4, 0}},     {{100.49, 0.5}, 1.0f, {100, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QWidgetOpenGL::devicePixelPosition(c.local, c.ratio), c.expected)
            << c.local.x() << "," << c.local.y() << " x " << c.ratio;
}

TEST(QWidgetOpenGLTest, CursorAutoUpdateAndDebugLabel)
{
    REQUIRE_DISPLAY();
    CaptureStdout();
    FourViewTab t;
    ASSERT_TRUE(t.waitForViews());
    GetCapturedStdout();
    QWidgetOpenGL* view = t.view(1);
    for (int shape : {5, 6, 0})
    {
        view->setCursorEnum(shape);
        EXPECT_EQ(view->cursor().shape(), static_cast<Qt::CursorShape>(shape));
    }
    view->enableDebug(true, "axial");
    EXPECT_TRUE(view->isDebugEnabled());
    EXPECT_EQ(view->getDebugLabel(), "axial\n");

    FrameCounter counter;
    view->addController(&counter);
    view->setAutoUpdateEnabled(true);
    EXPECT_TRUE(view->isAutoUpdateEnabled());
    view->updateRendering();
    EXPECT_TRUE(waitUntil([&] { return counter.frames >= 3; }, 3000)) << "each frame schedules the next";
    view->setAutoUpdateEnabled(false);
    QTest::qWait(100);
    // Without auto update frames come only from requests (or an expose by a
    // window of another test on the same display), not one after another.
    const int settled = counter.frames;
    QTest::qWait(300);
    EXPECT_LE(counter.frames - settled, 2);
    view->updateRendering();
    view->updateRendering();
    EXPECT_TRUE(waitUntil([&] { return counter.frames > settled; }, 3000));
    view->removeController(&counter);
}

namespace
{
/// Paints the left half of the view red over the renderer's grey.
struct HalfRedPass : SubRendererBase
{
    int width = 0, height = 0;
    void initialize() override {}
    void resize(int w, int h) override
    {
        width = w;
        height = h;
    }
    void render() override
    {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, width / 2, height);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    /// The frame this pass gives at its size, as the view's image.
    QImage expected() const
    {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, x < width / 2 ? qRgb(255, 0, 0) : qRgb(128, 128, 128));
        return image;
    }
};

/// Pixels where two images differ by more than one level in a channel.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
        {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1 ||
                std::abs(qBlue(p) - qBlue(q)) > 1)
                ++differing;
        }
    return differing;
}
} // namespace

TEST(QWidgetOpenGLTest, SavingTheFrame)
{
    REQUIRE_DISPLAY();
    HalfRedPass pattern;
    CaptureStdout();
    FourViewTab t([&](FourViewTab& tab) { tab.render3D.addSubRenderer(&pattern); });
    ASSERT_TRUE(t.waitForViews());
    GetCapturedStdout();
    QWidgetOpenGL* view = t.view(0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    view->saveImage(true);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    struct Case
    {
        QString given;
        QString written;
    };
    const Case cases[] = {{"frame.png", "frame.png"}, {"frame.bmp", "frame.bmp"}, {"plain", "plain.png"},
                          {"scan.v2", "scan.v2.png"}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(QWidgetOpenGL::imageFileNameWithFormat(c.given), c.written);
        // Saved right after a resize, before the event loop repaints: the
        // buffer of the last swap no longer holds the view's picture, so the
        // frame must be drawn for the file.
        view->resize(view->width() + 6, view->height() + 4);
        ASSERT_TRUE(view->saveFrameToFile(dir.filePath(c.given)));
        const QImage image(dir.filePath(c.written));
        ASSERT_FALSE(image.isNull()) << c.written.toStdString();
        EXPECT_EQ(image.size(), QSize(view->getWidth(), view->getHeight())) << "drawing-buffer size";
        EXPECT_FALSE(image.hasAlphaChannel());
        EXPECT_EQ(differingPixels(image, pattern.expected()), 0) << c.written.toStdString();
        // What the view shows afterwards is the saved picture, pixel for pixel.
        EXPECT_EQ(differingPixels(image, view->grabRenderedFrame()), 0) << c.written.toStdString();
    }

    // An unwritable target is reported to the user, not dropped silently.
    QString shown;
    QTimer::singleShot(200, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        {
            shown = box->text();
            box->accept();
        }
    });
    const QString unwritable = dir.filePath("missing-folder/frame.png");
    EXPECT_FALSE(view->saveFrameToFile(unwritable));
    EXPECT_TRUE(shown.startsWith("The image could not be saved to " + unwritable)) << shown.toStdString();
}

namespace
{
/// A pass, or a controller, that throws while `armed`.
struct ThrowingPass : SubRendererBase
{
    bool armed = false;
    int renders = 0;
    void initialize() override {}
    void render() override
    {
        ++renders;
        if (armed)
            throw std::runtime_error("the pass lost its buffer");
    }
    void resize(int, int) override {}
};

struct ThrowingController : ControllerRenderingSurface
{
    int presses = 0;
    void mousePressEvent(MouseEvent&, RenderingSurface*) override
    {
        ++presses;
        throw std::logic_error("no slice under the pointer");
    }
};
} // namespace

TEST(QWidgetOpenGLTest, AnExceptionOutOfAPassOrAMouseHandlerIsReportedOnceAndTheViewGoesOn)
{
    REQUIRE_DISPLAY();
    ThrowingPass pass;
    CaptureStdout();
    FourViewTab t([&](FourViewTab& tab) { tab.render3D.addSubRenderer(&pass); });
    ASSERT_TRUE(t.waitForViews());
    GetCapturedStdout();
    feln_test::FailureRecorder failures;
    QWidgetOpenGL* view = t.view(0);

    pass.armed = true;
    testing::internal::CaptureStderr();
    const int before = pass.renders;
    view->updateGL();
    view->updateGL();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pass.renders, before + 2) << "both frames reached the pass";
    ASSERT_EQ(failures.reasons.size(), 1u) << "the second throw is the same failure";
    EXPECT_EQ(failures.reasons[0], "A view cannot draw: the pass lost its buffer");
    EXPECT_EQ(occurrences(err, "QWidgetOpenGL::paintGL -->> A view cannot draw: the pass lost its buffer\n"), 1) << err;
    EXPECT_TRUE(view->isVisible());

    // The failed frame left no program or frame buffer bound: once the pass
    // stops throwing the view draws its grey again.
    pass.armed = false;
    view->updateGL();
    view->makeCurrent();
    GLint program = -1, framebuffer = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(framebuffer, 0);
    const QImage frame = view->grabRenderedFrame();
    EXPECT_NEAR(frame.pixelColor(frame.width() / 2, frame.height() / 2).red(), 128, 2);

    ThrowingController controller;
    t.view(1)->addController(&controller);
    testing::internal::CaptureStderr();
    QTest::mousePress(t.view(1), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseRelease(t.view(1), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mousePress(t.view(1), Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    QTest::mouseRelease(t.view(1), Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    const std::string mouseErr = testing::internal::GetCapturedStderr();
    t.view(1)->removeController(&controller);
    EXPECT_EQ(controller.presses, 2);
    ASSERT_EQ(failures.reasons.size(), 2u);
    EXPECT_EQ(failures.reasons[1], "A view could not handle the mouse: no slice under the pointer");
    EXPECT_EQ(occurrences(mouseErr, "QWidgetOpenGL::mousePressEvent -->> "), 1) << mouseErr;
}

namespace
{
/// Records the visibility changes the view hands to its passes.
struct VisibilityPass : SubRendererBase
{
    std::vector<bool> changes;
    bool contextCurrent = true;
    QGLWidget* view = nullptr;
    void initialize() override {}
    void render() override {}
    void resize(int, int) override {}
    void visibilityChanged(bool visible) override
    {
        changes.push_back(visible);
        contextCurrent = contextCurrent && view != nullptr && QGLContext::currentContext() == view->context();
    }
};
} // namespace

TEST(QWidgetOpenGLTest, HidingAndShowingAReadyViewTellsItsPassesWithItsContextCurrent)
{
    REQUIRE_DISPLAY();
    VisibilityPass pass;
    CaptureStdout();
    FourViewTab t([&](FourViewTab& tab) { tab.render3D.addSubRenderer(&pass); });
    ASSERT_TRUE(t.waitForViews());
    GetCapturedStdout();
    pass.view = t.view(0);
    pass.changes.clear();
    pass.contextCurrent = true;
    t.tab->hide();
    t.tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.tab.get()));
    EXPECT_EQ(pass.changes, (std::vector<bool>{false, true}));
    EXPECT_TRUE(pass.contextCurrent);
}

TEST(QWidgetOpenGLTest, HiddenViewsGiveUpTheirWindowBuffersKeepTheirSizeAndDrawTheSameFramesWhenShown)
{
    REQUIRE_DISPLAY();
    // The tab is a page of a stack, as a visualization tab is one of the
    // main window's: choosing the other page hides it without a new layout.
    QStackedWidget pages;
    pages.resize(480, 420);
    gltest::FillPass square(glm::vec4(1, 0.5f, 0.25f, 1));
    CaptureStdout();
    FourViewTab t([&](FourViewTab& v) { v.axial.addSubRenderer(&square); }, &pages);
    auto* other = new QWidget;
    pages.addWidget(t.tab.get());
    pages.addWidget(other);
    pages.setCurrentIndex(0);
    pages.show();
    ASSERT_TRUE(t.waitForViews());
    QTest::qWait(50);
    GetCapturedStdout();
    const qreal ratio = t.tab->devicePixelRatioF();
    QImage before[4];
    QSize sizes[4];
    for (int i = 0; i < 4; ++i)
    {
        before[i] = t.view(i)->grabRenderedFrame();
        sizes[i] = t.view(i)->size();
        ASSERT_EQ(before[i].size(), QSize(qRound(sizes[i].width() * ratio), qRound(sizes[i].height() * ratio)));
    }
    ASSERT_EQ(before[1].pixelColor(before[1].width() / 2, before[1].height() / 2), QColor(255, 128, 64));

    for (int round = 0; round < 2; ++round)
    {
        pages.setCurrentIndex(1);
        // The X server's reports of the smaller windows come in and stay out of Qt.
        QTest::qWait(100);
        for (int i = 0; i < 4; ++i)
        {
            QWidgetOpenGL* view = t.view(i);
            EXPECT_FALSE(view->isVisible());
            EXPECT_EQ(view->size(), sizes[i]) << "the widget keeps its size; view " << i << ", round " << round;
            // The drawing buffer is one pixel: a pixel read inside the view's
            // size lies outside it and is not written.
            view->makeCurrent();
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glReadBuffer(GL_BACK);
            unsigned char pixel[4] = {7, 7, 7, 7};
            glReadPixels(before[i].width() / 2, before[i].height() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            EXPECT_EQ(pixel[0], 7) << "view " << i << " kept a drawing buffer of its size while hidden";
            EXPECT_EQ(pixel[3], 7) << "view " << i;
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }

        const int framesBefore = square.frames;
        pages.setCurrentIndex(0);
        ASSERT_TRUE(waitUntil([&] { return square.frames > framesBefore; }));
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(t.view(i)->size(), sizes[i]);
            const QImage after = t.view(i)->grabRenderedFrame();
            EXPECT_EQ(after.size(), before[i].size()) << "view " << i << ", round " << round;
            EXPECT_TRUE(after == before[i]) << "view " << i << " draws another frame after being shown, round "
                                            << round;
        }
    }

    // Hidden and shown again before the X server's reports come in: they
    // still stay out of Qt.
    pages.setCurrentIndex(1);
    pages.setCurrentIndex(0);
    QTest::qWait(100);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(t.view(i)->size(), sizes[i]) << "view " << i << " shown at once";
        EXPECT_TRUE(t.view(i)->grabRenderedFrame() == before[i]) << "view " << i << " shown at once";
    }

    // A frame asked of a hidden view has the view's size and content, and
    // the view gives up its buffers again.
    pages.setCurrentIndex(1);
    QTest::qWait(50);
    EXPECT_TRUE(t.view(1)->grabRenderedFrame() == before[1]) << "the frame of a hidden view";
    QTest::qWait(50);
    EXPECT_EQ(t.view(1)->size(), sizes[1]);
    t.view(1)->makeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    unsigned char pixel[4] = {7, 7, 7, 7};
    glReadPixels(before[1].width() / 2, before[1].height() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 7) << "the hidden view keeps a buffer of its size after its frame was taken";
    pages.setCurrentIndex(0);
    QTest::qWait(50);
    EXPECT_TRUE(t.view(1)->grabRenderedFrame() == before[1]);
    pages.removeWidget(t.tab.get());
}
