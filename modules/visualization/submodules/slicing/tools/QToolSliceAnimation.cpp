/*
 * Turns the animation buttons into slice steps on the current controller. Every step slot fetches
 * the controller anew and does nothing when it is null, so a click or timer tick between tabs is
 * harmless. Play only starts the timer, and each tick runs the Next slot, so playing and clicking
 * share one path.
 */
#include "modules/visualization/submodules/slicing/tools/QToolSliceAnimation.h"

#include "modules/visualization/submodules/slicing/tools/Ui_QToolSliceAnimation.h"

#include <QTimer>

QToolSliceAnimation::QToolSliceAnimation(QWidget* parent)
    : QWidget(parent), m_Ui(std::make_unique<Ui_QToolSliceAnimation>()), m_Timer(new QTimer(this))
{
    // The form must be built first: connectSlotsByName finds the buttons by object name among the
    // existing children.
    m_Ui->setupUi(this);
    // The timer is connected by hand because the slot name refers to the button's clicked signal,
    // not to timeout.
    connect(m_Timer, &QTimer::timeout, this, &QToolSliceAnimation::on_m_pushButtonNext_clicked);
    QMetaObject::connectSlotsByName(this);
}

QToolSliceAnimation::~QToolSliceAnimation() = default;

void QToolSliceAnimation::updateComponentsEnabled()
{
    ControllerToolSliceAnimation* controller = getController();
    // The null test comes first, so a missing controller disables the buttons.
    const bool enabled = controller != nullptr && controller->is2DSliceActivated();
    // Pause would be out of reach with the buttons disabled.
    if (!enabled)
        m_Timer->stop();
    for (QPushButton* button : {m_Ui->m_pushButtonFirst, m_Ui->m_pushButtonPlay, m_Ui->m_pushButtonLast,
                                m_Ui->m_pushButtonBack, m_Ui->m_pushButtonPause, m_Ui->m_pushButtonNext})
        button->setEnabled(enabled);
}

void QToolSliceAnimation::on_m_pushButtonPlay_clicked()
{
    // Restarting a running timer keeps one timer and restarts its interval.
    m_Timer->start(100);
}

void QToolSliceAnimation::on_m_pushButtonPause_clicked()
{
    m_Timer->stop();
}

void QToolSliceAnimation::on_m_pushButtonNext_clicked()
{
    if (ControllerToolSliceAnimation* controller = getController())
        controller->setNextSlice();
}

void QToolSliceAnimation::on_m_pushButtonBack_clicked()
{
    if (ControllerToolSliceAnimation* controller = getController())
        controller->setPreviousSlice();
}

void QToolSliceAnimation::on_m_pushButtonFirst_clicked()
{
    if (ControllerToolSliceAnimation* controller = getController())
        controller->setFirstSlice();
}

void QToolSliceAnimation::on_m_pushButtonLast_clicked()
{
    if (ControllerToolSliceAnimation* controller = getController())
        controller->setLastSlice();
}
