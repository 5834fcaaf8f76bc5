/*
 * Counts one-second timer ticks until the limit closes the splash, unless the start button closes
 * it first; both paths destroy the timer.
 */
#include "shell/QSplashScreenCopyright.h"

#include <QTimer>

#include "ui_QSplashScreenCopyright.h"

QSplashScreenCopyright::QSplashScreenCopyright(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::QSplashScreenCopyright>()), m_elapsedTime(0), m_timeLimit(5000)
{
    ui->setupUi(this);
    // The unique_ptr deletes the timer before the QWidget base deletes its children, so having a
    // parent too causes no double deletion.
    m_timer = std::make_unique<QTimer>(this);
    m_timer->setInterval(1000);
    connect(m_timer.get(), SIGNAL(timeout()), this, SLOT(counterTimeClose()));
    m_timer->start(1000);
}

// Defaulted here because deleting ui needs the complete Ui class.
QSplashScreenCopyright::~QSplashScreenCopyright() = default;

QTimer* QSplashScreenCopyright::getTimer() const
{
    return m_timer.get();
}

int QSplashScreenCopyright::getElapsedTime() const
{
    return m_elapsedTime;
}

void QSplashScreenCopyright::counterTimeClose()
{
    if (m_timer == nullptr)
        return;
    m_elapsedTime += m_timer->interval();
    // With a limit of 6000, the sixth tick matches (6 x 1000).
    if (m_elapsedTime == m_timeLimit) {
        m_timer->stop();
        disconnect(m_timer.get(), SIGNAL(timeout()), this, SLOT(counterTimeClose()));
        m_timer.reset();
        close();
    }
}

void QSplashScreenCopyright::on_m_start_app_clicked()
{
    close();
    if (m_timer != nullptr) {
        disconnect(m_timer.get(), SIGNAL(timeout()), this, SLOT(counterTimeClose()));
        m_timer.reset();
    }
}
