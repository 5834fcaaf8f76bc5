/*
 * Shows the controller's volume number and display state in a spin box and a radio button, and
 * sends the user's changes back to it. Refreshes block the widgets' signals, so that values read
 * from the model do not return to it as edits.
 */
#include "modules/visualization/submodules/volume_renderer/diffusion/QToolDiffusion.h"

#include "modules/visualization/submodules/volume_renderer/diffusion/ControllerDiffusionTool.h"
#include "ui_QToolDiffusion.h"

#include <QButtonGroup>
#include <QSignalBlocker>

QToolDiffusion::QToolDiffusion(QWidget* parent)
    : QWidget(parent), m_Ui(std::make_unique<Ui::QToolDiffusion>()), m_ButtonGroup(std::make_unique<QButtonGroup>())
{
    m_Ui->setupUi(this);
    m_ButtonGroup->setExclusive(true);
    m_ButtonGroup->addButton(m_Ui->m_radioButtonDWI);
    // setupUi() has already connected the slots by name, and raising the minimum can change the
    // value and emit valueChanged.
    const QSignalBlocker blocker(m_Ui->m_spinBoxVolumeNumber);
    m_Ui->m_spinBoxVolumeNumber->setMinimum(1);
}

QToolDiffusion::~QToolDiffusion() = default;

void QToolDiffusion::updateDiffusion()
{
    ControllerDiffusionTool* controller = getController();
    if (controller == nullptr)
        return;
    if (controller->isDWIRenderingActivated())
    {
        // Otherwise setChecked could run the toggled slot and write the state back.
        const QSignalBlocker blocker(m_Ui->m_radioButtonDWI);
        m_Ui->m_radioButtonDWI->setChecked(true);
        m_Ui->m_spinBoxVolumeNumber->setEnabled(true);
    }
    else
    {
        m_Ui->m_spinBoxVolumeNumber->setEnabled(false);
    }
    const QSignalBlocker blocker(m_Ui->m_spinBoxVolumeNumber);
    // The maximum goes first because setValue clamps to it: with an old maximum of 10, volume 25
    // would show as 10.
    m_Ui->m_spinBoxVolumeNumber->setMaximum(controller->getDWIVolumeNumberMax());
    m_Ui->m_spinBoxVolumeNumber->setValue(controller->getDWIVolumeNumber());
}

void QToolDiffusion::updateDiffusionEnabled()
{
    ControllerDiffusionTool* controller = getController();
    const bool enabled = controller != nullptr && controller->isDiffusionEnabled();
    m_Ui->m_radioButtonDWI->setEnabled(enabled);
    m_Ui->m_spinBoxVolumeNumber->setEnabled(enabled);
}

void QToolDiffusion::on_m_radioButtonDWI_toggled(bool checked)
{
    ControllerDiffusionTool* controller = getController();
    if (controller == nullptr)
        return;
    controller->setDWIRenderingActivated(checked);
    // Done here because the controller leaves itself out of its notification, so updateDiffusion()
    // does not follow.
    m_Ui->m_spinBoxVolumeNumber->setEnabled(checked);
}

void QToolDiffusion::on_m_spinBoxVolumeNumber_valueChanged(int value)
{
    // This does lead back to updateDiffusion(), whose blocker ends the loop.
    if (ControllerDiffusionTool* controller = getController())
        controller->setDWIVolumeNumber(static_cast<std::uint16_t>(value));
}
