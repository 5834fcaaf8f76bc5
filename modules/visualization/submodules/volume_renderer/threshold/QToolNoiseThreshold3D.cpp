/*
 * Shows the threshold state of the bound controller in three widgets and sends the user's edits
 * back to it. Refreshes from the model run with widget signals blocked, while user edits run
 * through the slots. Both number widgets lead to the slider's slot, the one place that sets the
 * threshold.
 */
#include "modules/visualization/submodules/volume_renderer/threshold/QToolNoiseThreshold3D.h"

#include "ui_QToolNoiseThreshold3D.h"

#include <QSignalBlocker>

QToolNoiseThreshold3D::QToolNoiseThreshold3D(QWidget* parent)
    : QWidget(parent), m_Ui(std::make_unique<Ui::QToolNoiseThreshold3D>())
{
    // Also connects the on_<object>_<signal> slots by name, so renaming a widget or slot breaks
    // the link without a compile error.
    m_Ui->setupUi(this);
}

QToolNoiseThreshold3D::~QToolNoiseThreshold3D() = default;

void QToolNoiseThreshold3D::updateNoiseThreshold3DEnabled()
{
    ControllerThresholdTool* controller = getController();
    const bool enabled = controller != nullptr && controller->isNoiseThreshold3DEnabled();
    m_Ui->m_groupBoxNoiseThreshold->setEnabled(enabled);
    m_Ui->m_horizontalSliderThreshold->setEnabled(enabled);
    m_Ui->m_spinBoxThreshold->setEnabled(enabled);
}

void QToolNoiseThreshold3D::updateNoiseThreshold3D()
{
    ControllerThresholdTool* controller = getController();
    if (controller == nullptr)
        return;
    int minimum = 0, maximum = 0, value = 0;
    bool on = false;
    controller->getThresholdData(minimum, maximum, value, on);
    {
        // Without the blocker, setChecked would emit toggled and write the state just read back to
        // the controller.
        const QSignalBlocker blocker(m_Ui->m_groupBoxNoiseThreshold);
        m_Ui->m_groupBoxNoiseThreshold->setChecked(on);
    }
    {
        const QSignalBlocker blocker(m_Ui->m_horizontalSliderThreshold);
        m_Ui->m_horizontalSliderThreshold->setEnabled(on);
        // The range goes first because setValue clamps to the current one: with a maximum of 99
        // still set, a value of 300 would become 99.
        m_Ui->m_horizontalSliderThreshold->setRange(0, maximum);
        m_Ui->m_horizontalSliderThreshold->setValue(value);
    }
    {
        const QSignalBlocker blocker(m_Ui->m_spinBoxThreshold);
        m_Ui->m_spinBoxThreshold->setEnabled(on);
        m_Ui->m_spinBoxThreshold->setRange(minimum, maximum);
        m_Ui->m_spinBoxThreshold->setValue(value);
    }
}

void QToolNoiseThreshold3D::on_m_spinBoxThreshold_valueChanged(int value)
{
    // Typing 120 moves the slider to 120, whose slot sets the threshold and writes 120 back here;
    // an unchanged value emits no signal, so the loop ends.
    m_Ui->m_horizontalSliderThreshold->setValue(value);
}

void QToolNoiseThreshold3D::on_m_horizontalSliderThreshold_valueChanged(int value)
{
    if (ControllerThresholdTool* controller = getController())
        controller->setThreshold(value);
    m_Ui->m_spinBoxThreshold->setValue(value);
}

void QToolNoiseThreshold3D::on_m_groupBoxNoiseThreshold_toggled(bool on)
{
    if (ControllerThresholdTool* controller = getController())
        controller->setThresholdState(on);
    m_Ui->m_horizontalSliderThreshold->setEnabled(on);
    m_Ui->m_spinBoxThreshold->setEnabled(on);
}
