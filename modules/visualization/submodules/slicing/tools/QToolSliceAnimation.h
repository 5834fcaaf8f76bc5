#pragma once

#include "modules/visualization/submodules/slicing/tools/ToolSliceAnimation.h"

#include <QWidget>

#include <memory>

class QTimer;
class Ui_QToolSliceAnimation;

/// The "Slice animation" dialog: pages the focused 2D view of the current tab
/// and, in play mode, advances one slice every 100 ms, wrapping from the last
/// slice to the first, until Pause. Whenever the buttons are disabled the
/// animation stops too, so that a running animation can always be paused.
class QToolSliceAnimation : public QWidget, public ToolSliceAnimation
{
    Q_OBJECT

public:
    explicit QToolSliceAnimation(QWidget* parent = nullptr);
    ~QToolSliceAnimation() override;

    void updateComponentsEnabled() override;

    /// The play-mode timer (a child of the panel).
    QTimer* getTimer() const { return m_Timer; }

private slots:
    void on_m_pushButtonPlay_clicked();
    void on_m_pushButtonPause_clicked();
    void on_m_pushButtonNext_clicked();
    void on_m_pushButtonBack_clicked();
    void on_m_pushButtonFirst_clicked();
    void on_m_pushButtonLast_clicked();

private:
    std::unique_ptr<Ui_QToolSliceAnimation> m_Ui;
    QTimer* m_Timer;
};
