#pragma once

#include <functional>
#include <string>

/// Failures that must reach the user although no caller can handle them: a
/// view that cannot draw (a program that does not link, a texture that cannot
/// be uploaded), an exception that reached a view's GL or mouse handler, a Qt
/// slot or an event handler. Each distinct failure is written once to standard
/// error ("<where> -->> <reason>") and handed once to the user notifier; later
/// reports of the same failure are dropped, so a pass failing on every frame
/// does not flood the user. Without a notifier (tests) nothing is shown.
/// Safe to call from any thread; the notifier runs on the reporting thread.
class FailureReport
{
public:
    /// Receives the reason, a text meant for the user.
    using Notifier = std::function<void(const std::string& reason)>;

    /// Installs the user notifier (the application shows a message box); an
    /// empty function removes it.
    static void setNotifier(Notifier notifier);

    /// Reports a failure. Returns true when it was new (written and notified).
    static bool report(const std::string& where, const std::string& reason);

    /// Forgets the failures already reported (for tests that provoke the same
    /// failure twice in one process).
    static void forgetReported();
};
