#include "shell/QSplashScreenCopyright.h"

#include <QTimer>

#include "ui_QSplashScreenCopyright.h"

QSplashScreenCopyright::QSplashScreenCopyright(QWidget* parent)
    : QWidget(parent), ui(new Ui::QSplashScreenCopyright), m_timer(nullptr), m_elapsedTime(0), m_timeLimit(5000)
{
    ui->setupUi(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(counterTimeClose()));
    m_timer->start(1000);
}

QSplashScreenCopyright::~QSplashScreenCopyright()
{
    delete ui;
}

QTimer* QSplashScreenCopyright::getTimer() const
{
    return m_timer;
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
    if (m_elapsedTime == m_timeLimit) {
        m_timer->stop();
        disconnect(m_timer, SIGNAL(timeout()), this, SLOT(counterTimeClose()));
        delete m_timer;
        m_timer = nullptr;
        close();
    }
}

void QSplashScreenCopyright::on_m_start_app_clicked()
{
    close();
    if (m_timer != nullptr) {
        disconnect(m_timer, SIGNAL(timeout()), this, SLOT(counterTimeClose()));
        delete m_timer;
        m_timer = nullptr;
    }
}
