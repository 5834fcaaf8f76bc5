#pragma once

#include <atomic>
#include <memory>

#include <QObject>
#include <QThread>

#include "shell/framework/ProgressDialog.h"

class QProgressDialog;
class QWidget;
class QCustomProgressDialog;

/// Runs the task of one QCustomProgressDialog.
class QCustomProgressDialogWorker : public QThread
{
    Q_OBJECT

public:
    explicit QCustomProgressDialogWorker(QCustomProgressDialog* dialog);

protected:
    void run() override;

private:
    QCustomProgressDialog* m_dialog;
};

/// Qt form of ProgressDialog. start() shows a window-modal progress window
/// over the parent, runs the task on a worker thread and keeps the GUI thread
/// processing events, checking every 50 ms whether the task has finished.
/// Progress reported off the GUI thread reaches the window as queued calls;
/// no widget is touched from the worker.
///
/// While the task runs its window stays shown, keeping the user from
/// starting other work: closing it (or Escape) asks the task to stop
/// (isCancelRequested, and the next onProgressUpdate throws), and the window
/// goes once the task has stopped.
class QCustomProgressDialog : public QObject, public ProgressDialog
{
    Q_OBJECT

public:
    explicit QCustomProgressDialog(QWidget* parent);
    ~QCustomProgressDialog() override;

    void start() override;
    void finish() override;
    void onProgressUpdate(bool labelChanged) override;
    bool wasCancelled() const override;
    bool isCancelRequested() const override;

    /// Creates and shows the progress window.
    void createProgressDialog();

    /// The progress window between start() and finish(), null otherwise.
    QProgressDialog* getProgressWindow() const;

    /// Milliseconds between two checks of the finished flag.
    static constexpr unsigned long pollIntervalMs = 50;

protected:
    /// While the task runs: a close or an Escape on the progress window is a
    /// request to stop the task, not the end of the window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Keeps a cancel of the window once the window is gone.
    void rememberCancel();

    std::unique_ptr<QProgressDialog> m_progressDialog;
    QWidget* m_parentWidget;
    std::atomic<bool> m_canceled{false};
    /// Between the start of the task and its end (GUI thread only).
    bool m_taskRunning = false;
};
