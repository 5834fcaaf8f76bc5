#pragma once

class QApplication;

/// The program's start-up after the application object exists: registers
/// the font ":/font_main", runs the splash window in its own event loop, then
/// builds and shows the main window and runs the main loop. Returns the exit
/// code: 1 when the font cannot be registered, else the main loop's result.
int runApplication(QApplication& application);
