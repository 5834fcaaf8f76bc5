#pragma once

// The one application object of a test process. The tests of a program run
// in processes of their own under CTest, but a program run as a whole runs
// them all in one process: every test makes its application through these,
// so that there is never a second one.

#include <QApplication>

namespace feln_test
{
/// The process's application object, created on first use. Never destroyed:
/// the views' shared context widget lives until the process ends, a
/// QApplication destroyed at exit would outlive Qt's thread storage while it
/// tears that widget down, and widgets of a test may still be alive when
/// static objects go.
inline QApplication& testApplication()
{
    static int argc = 1;
    static char name[] = "feln_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

/// The application of the tests that open the main window or GL views.
inline QApplication& glApplication()
{
    return testApplication();
}

/// The application of the tests that drive widgets without the main window.
inline QApplication& widgetApplication()
{
    return testApplication();
}
} // namespace feln_test
