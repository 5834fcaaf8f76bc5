#pragma once

// The application's main window with its start-up plug-ins, for GL tests that
// open files through the file manager, as a user does, and read the views of
// the new tab back.

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/filemanager/FileManagerModule.h"
#include "renderer/QWidgetOpenGL.h"
#include "renderer/RenderingSurface.h"
#include "shell/QMainWindowFELN.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/visualization/VisualizationModule.h"
#include "tests/modules/TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace feln_test
{
/// Processes events until `condition` holds or `milliseconds` have passed.
/// Between two looks at the condition the thread sleeps in the event loop
/// until an event comes, at most 5 ms (a timer wakes it, for conditions that
/// another thread changes without posting an event): a wait that spun took
/// a whole core for as long as it waited.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(5);
    while (!condition())
    {
        if (timer.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

/// A newly drawn frame of the view; empty when the view is no OpenGL view.
inline QImage frameOf(VisualizationModule& module, int view)
{
    auto* widget = dynamic_cast<QWidgetOpenGL*>(module.getRenderingSurface(static_cast<VisualizationModule::View>(view)));
    if (widget == nullptr)
        return QImage();
    return widget->grabRenderedFrame();
}

/// The view's widget, or null when the view is no OpenGL view.
inline QWidget* viewWidget(VisualizationModule& module, int view)
{
    return dynamic_cast<QWidget*>(module.getRenderingSurface(static_cast<VisualizationModule::View>(view)));
}

/// Waits (up to `milliseconds`) until the dock layout has given each 2D view
/// at least `minHeight` pixels; true when it has.
inline bool waitForTwoDViews(VisualizationModule& module, int minHeight, int milliseconds)
{
    return waitFor(
        [&] {
            for (int view = VisualizationModule::VIEW_AXIAL; view <= VisualizationModule::VIEW_SAGITTAL; ++view)
            {
                QWidget* widget = viewWidget(module, view);
                if (widget == nullptr || widget->height() < minHeight)
                    return false;
            }
            return true;
        },
        milliseconds);
}

/// The square viewport of a view in device pixels (x, y from the bottom
/// left), as the renderers set it.
struct ViewSquare
{
    int width = 0, height = 0; // the view
    int x = 0, y = 0, side = 0;

    explicit ViewSquare(const RenderingSurface* surface)
        : width(surface->getWidth()), height(surface->getHeight()), side(std::min(width, height))
    {
        x = (width - side) / 2;
        y = (height - side) / 2;
    }

    /// The frame pixel (top-down) of the point (u, v) of [-1, 1]^2 of the square.
    QPoint framePixel(float u, float v) const
    {
        return QPoint(x + static_cast<int>(std::lround((u + 1.0f) / 2.0f * side)),
                      height - (y + static_cast<int>(std::lround((v + 1.0f) / 2.0f * side))));
    }
};

/// How many pixels of `frame` within `radius` (a square) of `centre` pass `test`.
template <class Test>
int countPixelsAround(const QImage& frame, QPoint centre, int radius, Test test)
{
    int n = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y)
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x)
            if (x >= 0 && y >= 0 && x < frame.width() && y < frame.height() && test(frame.pixel(x, y)))
                ++n;
    return n;
}

/// The drawn red of the cursor.
inline bool isCursorRed(QRgb c)
{
    return qRed(c) > 170 && qGreen(c) < 90 && qBlue(c) < 90;
}

/// Saves the four views of the module side by side (3D, axial, coronal, sagittal).
inline void saveViews(VisualizationModule& module, const std::string& path)
{
    QImage frames[4];
    int width = 0, height = 0;
    for (int view = 0; view < 4; ++view)
    {
        frames[view] = frameOf(module, view);
        width += frames[view].width();
        height = std::max(height, frames[view].height());
    }
    QImage montage(width, height, QImage::Format_RGB32);
    montage.fill(Qt::black);
    QPainter painter(&montage);
    int x = 0;
    for (const QImage& frame : frames)
    {
        painter.drawImage(x, 0, frame);
        x += frame.width();
    }
    painter.end();
    montage.save(QString::fromStdString(path));
}

/// Sends a press at `from`, one move to each point of `path` with the button
/// held, and a release at the last point, to the view as the window system
/// would (positions in widget pixels).
inline void dragInView(QWidget* view, QPoint from, const std::vector<QPoint>& path,
                       Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, button, button, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QPoint last = from;
    for (const QPoint& p : path)
    {
        QMouseEvent move(QEvent::MouseMove, p, Qt::NoButton, button, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        last = p;
    }
    QMouseEvent release(QEvent::MouseButtonRelease, last, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
}

/// A press and release of the button at `at`.
inline void clickInView(QWidget* view, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    dragInView(view, at, {}, button);
}

class MainWindowGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        glApplication();
        registerStartupPlugins();
        window = std::make_unique<QMainWindowFELN>();
        window->resize(windowSize());
        window->show();
        QApplication::processEvents();
        fileManager = std::dynamic_pointer_cast<FileManagerModule>(
            window->getModuleManager()->getModule(std::string("FileManagerModule")));
        ASSERT_TRUE(fileManager);
    }

    void TearDown() override
    {
        window.reset();
        // The models of closed modules are freed from the event loop.
        QApplication::processEvents();
    }

    /// The size the window is given before it is shown. Under llvmpipe most
    /// of a window test's time goes to drawing the views, in proportion to
    /// their pixels: a fixture whose tests read no frame and drive no view by
    /// its pixels may ask for a lower window.
    virtual QSize windowSize() const { return QSize(1200, 900); }

    /// The first module of that class, or an empty pointer.
    template <class Module>
    std::shared_ptr<Module> moduleOfClass(const std::string& moduleClassName) const
    {
        return std::dynamic_pointer_cast<Module>(window->getModuleManager()->getModule(moduleClassName));
    }

    /// Opens a NIfTI file through the file manager (what the loaders print is
    /// swallowed) and returns the first module of that class once its four
    /// views are initialised; an empty pointer when no such module came or its
    /// views were not ready within 30 s.
    template <class Module>
    std::shared_ptr<Module> openNiftiModule(const std::string& path, const std::string& moduleClassName)
    {
        ::testing::internal::CaptureStdout();
        fileManager->getController()->loadNiftiFile(path);
        ::testing::internal::GetCapturedStdout();
        std::shared_ptr<Module> module = moduleOfClass<Module>(moduleClassName);
        if (!module || !waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 30000))
            return nullptr;
        return module;
    }

    std::unique_ptr<QMainWindowFELN> window;
    std::shared_ptr<FileManagerModule> fileManager;
};
} // namespace feln_test
