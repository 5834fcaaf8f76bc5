#pragma once

#include <atomic>
#include <functional>
#include <string>

/// Runs one long task behind a progress window. The task runs on a worker
/// thread between start() and its return; the work reports progress with
/// setCurrentPercentage / setLabelText followed by onProgressUpdate, which
/// throws ProgressDialogAbortException after the user closed the window.
///
/// A task that throws does not take the program down: executeTask() catches
/// the exception, marks the task finished and failed, and keeps its message
/// for the caller (hasTaskFailed(), getTaskErrorText()) once start() returned.
class ProgressDialog
{
public:
    ProgressDialog();
    virtual ~ProgressDialog();

    /// Shows the window and runs the task; returns when the task is done.
    virtual void start() = 0;
    /// Deletes the window.
    virtual void finish() = 0;
    /// Shows the current percentage (and, when `labelChanged`, the label).
    /// Callable from the task's thread or the GUI thread.
    virtual void onProgressUpdate(bool labelChanged) = 0;
    /// True when the user cancelled during the last start(), even when the
    /// cancel came after the task's last progress report and the task ran to
    /// its end: the caller then drops the result as it would a cancelled run.
    virtual bool wasCancelled() const { return false; }
    /// True once the user has asked the running task to stop (by closing its
    /// window). Safe to ask from any thread: a task that reports no progress
    /// asks it between its steps and stops when it says yes.
    virtual bool isCancelRequested() const { return false; }

    int getCurrentPercentage() const;
    void setCurrentPercentage(int percentage);
    int getMinPercentage() const;
    void setMinPercentage(int percentage);
    int getMaxPercentage() const;
    void setMaxPercentage(int percentage);
    std::string getLabelText() const;
    void setLabelText(const std::string& text);
    std::string getTitleText() const;

    /// Stores a copy of the task; it stays stored after it has run.
    void setTask(const std::function<void()>& task);

    /// Clears the finished and failed state, runs the task, sets the finished
    /// flag. An exception out of the task is caught here and recorded.
    void executeTask();
    bool isTaskFinished() const;
    void resetState();

    /// True when the last run of the task ended with an exception
    /// (ProgressDialogAbortException included).
    bool hasTaskFailed() const;
    /// The what() of that exception ("unknown exception" for a non-standard one).
    std::string getTaskErrorText() const;

private:
    std::atomic<int> m_currentPercentage{0};
    int m_minPercentage = 0;
    int m_maxPercentage = 100;
    std::string m_labelText = "Processing...";
    std::string m_titleText = "FELN";
    std::function<void()> m_task;
    // Written by the thread that runs the task, read by the GUI thread.
    std::atomic<bool> m_taskFinished{false};
    std::atomic<bool> m_taskFailed{false};
    std::string m_taskErrorText; // published by the release store of m_taskFinished
};
