#pragma once

// The application's main window with its start-up plug-ins, for GL tests that
// open files through the file manager, as a user does, and read the views of
// the new tab back.

#include "acquisitions/filemanager/FileManagerModule.h"
#include "renderer/QWidgetOpenGL.h"
#include "shell/QMainWindowFELN.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace feln_test
{
/// The process's application object. Never destroyed: the views' shared
/// context widget lives until the process ends, and a QApplication destroyed
/// at exit would outlive Qt's thread storage while it tears that widget down.
inline QApplication& glApplication()
{
    static int argc = 1;
    static char name[] = "feln_gl_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

/// Processes events until `condition` holds or `milliseconds` have passed.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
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
        window->resize(1200, 900);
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

    /// The first module of that class, or an empty pointer.
    template <class Module>
    std::shared_ptr<Module> moduleOfClass(const std::string& moduleClassName) const
    {
        return std::dynamic_pointer_cast<Module>(window->getModuleManager()->getModule(moduleClassName));
    }

    std::unique_ptr<QMainWindowFELN> window;
    std::shared_ptr<FileManagerModule> fileManager;
};
} // namespace feln_test
