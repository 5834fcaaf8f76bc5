#pragma once

#include <QApplication>

/// The program's application object. Every event, and so every slot called
/// from the event loop, passes through notify(): an exception that a handler
/// or slot let through is reported once (FailureReport: standard error and,
/// once the start-up has installed it, a message box) and stops there, so
/// the program keeps running instead of ending in std::terminate.
class felnApplication : public QApplication
{
public:
    felnApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    /// Installs the user notifier of FailureReport: one "Alert" box per new
    /// failure, shown from the event loop (never from inside the handler that
    /// failed, which may be drawing).
    static void showFailuresInMessageBoxes();

private:
    /// Reports the failure; when that fails too (no memory left to build the
    /// report), writes a fixed line to standard error. Never throws.
    static void report(QObject* receiver, const char* reason, bool outOfMemory) noexcept;
};
