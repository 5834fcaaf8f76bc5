#pragma once

#include <QWidget>

#include <memory>

class QTimer;

namespace Ui {
class QSplashScreenCopyright;
}

/// Start-up window with the logo, the makers and the disclaimer. It closes
/// itself when the counted time (1000 ms per tick) equals m_timeLimit, or at
/// once on "Start".
class QSplashScreenCopyright : public QWidget
{
    Q_OBJECT

public:
    explicit QSplashScreenCopyright(QWidget* parent = nullptr);
    ~QSplashScreenCopyright() override;

    /// The countdown timer; null once the splash has closed.
    QTimer* getTimer() const;
    int getElapsedTime() const;

private:
    std::unique_ptr<Ui::QSplashScreenCopyright> ui;
    std::unique_ptr<QTimer> m_timer;
    int m_elapsedTime;

public:
    /// Milliseconds after which the splash closes itself (5000 by default;
    /// main sets 6000). A limit that is not a multiple of 1000 is never reached.
    int m_timeLimit;

public slots:
    void on_m_start_app_clicked();
    void counterTimeClose();
};
