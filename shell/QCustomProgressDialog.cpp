#include "shell/QCustomProgressDialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPoint>
#include <QProgressDialog>
#include <QString>
#include <QWidget>

#include "shell/framework/ProgressDialogAbortException.h"

QCustomProgressDialogWorker::QCustomProgressDialogWorker(QCustomProgressDialog* dialog) : m_dialog(dialog) {}

void QCustomProgressDialogWorker::run()
{
    if (m_dialog != nullptr)
        m_dialog->executeTask();
}

QCustomProgressDialog::QCustomProgressDialog(QWidget* parent) : QObject(parent), m_parentWidget(parent) {}

QCustomProgressDialog::~QCustomProgressDialog()
{
    finish();
}

QProgressDialog* QCustomProgressDialog::getProgressWindow() const
{
    return m_progressDialog.get();
}

void QCustomProgressDialog::createProgressDialog()
{
    m_progressDialog = std::make_unique<QProgressDialog>(QString::fromStdString(getLabelText()), QString(),
                                                         getMinPercentage(), getMaxPercentage(), m_parentWidget,
                                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    m_progressDialog->setWindowTitle(QString::fromStdString(getTitleText()));
    m_progressDialog->setWindowModality(Qt::WindowModal);
    // Escape hides a dialog without closing it: on this window it is a
    // cancel, as closing the window is, never a task left running unseen.
    QObject::connect(m_progressDialog.get(), &QDialog::rejected, m_progressDialog.get(), &QProgressDialog::cancel);
    m_progressDialog->show();
    if (m_parentWidget != nullptr) {
        const QPoint parentTopLeft = m_parentWidget->mapToGlobal(QPoint(0, 0));
        const int dx = (m_parentWidget->width() - m_progressDialog->width()) / 2;
        const int dy = (m_parentWidget->height() - m_progressDialog->height()) / 2;
        m_progressDialog->move(parentTopLeft + QPoint(dx, dy));
    }
}

void QCustomProgressDialog::start()
{
    m_progressDialog.reset();
    resetState();
    m_canceled.store(false);
    createProgressDialog();

    // The window stays while the task runs, whatever value it shows: the
    // main window must not take input while work goes on behind it.
    m_taskRunning = true;
    m_progressDialog->installEventFilter(this);
    m_progressDialog->setAutoClose(false);
    QCustomProgressDialogWorker worker(this);
    worker.start(QThread::InheritPriority);
    while (!isTaskFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (m_progressDialog != nullptr && m_progressDialog->wasCanceled())
            m_canceled.store(true);
        QThread::msleep(pollIntervalMs);
    }
    worker.quit();
    worker.wait();
    m_taskRunning = false;
    if (m_progressDialog != nullptr)
        m_progressDialog->setAutoClose(true);
    // Progress reported just before the task ended is still queued: show it.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    rememberCancel();
}

void QCustomProgressDialog::rememberCancel()
{
    if (m_progressDialog != nullptr && m_progressDialog->wasCanceled())
        m_canceled.store(true);
}

bool QCustomProgressDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (m_taskRunning && watched == m_progressDialog.get()) {
        const bool escape = event->type() == QEvent::KeyPress &&
                            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        if (event->type() == QEvent::Close || escape) {
            event->ignore();
            m_canceled.store(true);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool QCustomProgressDialog::isCancelRequested() const
{
    return m_canceled.load();
}

bool QCustomProgressDialog::wasCancelled() const
{
    return m_canceled.load() || (m_progressDialog != nullptr && m_progressDialog->wasCanceled());
}

void QCustomProgressDialog::finish()
{
    rememberCancel();
    m_progressDialog.reset();
}

void QCustomProgressDialog::onProgressUpdate(bool labelChanged)
{
    if (m_progressDialog == nullptr)
        return;

    bool canceled = false;
    if (QThread::currentThread() == thread()) {
        // A cancelled QProgressDialog shows itself again on setValue: the
        // value of a cancelled run is not shown.
        canceled = m_progressDialog->wasCanceled();
        if (!canceled) {
            if (labelChanged)
                m_progressDialog->setLabelText(QString::fromStdString(getLabelText()));
            m_progressDialog->setValue(getCurrentPercentage());
            canceled = m_progressDialog->wasCanceled();
        }
    } else {
        // Runs on the GUI thread when it next processes events; a window
        // deleted by then (finish()) drops the update.
        const bool setLabel = labelChanged;
        const QString label = QString::fromStdString(getLabelText());
        const int value = getCurrentPercentage();
        QMetaObject::invokeMethod(
            this,
            [this, setLabel, label, value] {
                if (m_progressDialog == nullptr || m_progressDialog->wasCanceled())
                    return;
                if (setLabel)
                    m_progressDialog->setLabelText(label);
                m_progressDialog->setValue(value);
            },
            Qt::QueuedConnection);
        canceled = m_canceled.load();
    }
    if (canceled)
        throw ProgressDialogAbortException();
}
