/*
 * Counts one-second ticks from each showing and ends the box with result 0 when they reach the
 * timeout; a timeout of 0 ends it at the first tick.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/CustomMessageBox.h"

#include <QTimerEvent>

CustomMessageBox::CustomMessageBox(QWidget* parent) : QMessageBox(parent) {}

CustomMessageBox::~CustomMessageBox() = default;

void CustomMessageBox::showEvent(QShowEvent* event)
{
    m_Elapsed = 0;
    if (m_AutoClose)
    {
        // Showing the box again restarts the count with one timer, not two.
        if (m_TimerId != 0)
            killTimer(m_TimerId);
        m_TimerId = startTimer(1000, Qt::CoarseTimer);
    }
    QMessageBox::showEvent(event);
}

void CustomMessageBox::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_TimerId)
    {
        QMessageBox::timerEvent(event);
        return;
    }
    ++m_Elapsed;
    if (m_Elapsed >= m_Timeout)
    {
        killTimer(m_TimerId);
        m_TimerId = 0;
        done(0);
    }
}
