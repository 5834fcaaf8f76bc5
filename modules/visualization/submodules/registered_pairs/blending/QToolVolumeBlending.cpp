/*
 * Connects the blending slider and spin box to the bound controller. User changes run from the
 * slider's slot to the controller, while updateVolumeBlending() carries the stored value back to
 * the widgets with their signals blocked.
 */
#include "modules/visualization/submodules/registered_pairs/blending/QToolVolumeBlending.h"

#include "ui_QToolVolumeBlending.h"

#include <QSignalBlocker>

QToolVolumeBlending::QToolVolumeBlending(QWidget* parent)
    : QWidget(parent), m_Ui(std::make_unique<Ui::QToolVolumeBlending>())
{
    m_Ui->setupUi(this);
}

QToolVolumeBlending::~QToolVolumeBlending() = default;

void QToolVolumeBlending::enableComponents(bool enabled)
{
    m_Ui->m_horizontalSliderBlender->setEnabled(enabled);
    m_Ui->m_spinBoxBlender->setEnabled(enabled);
}

void QToolVolumeBlending::updateVolumeBlendingEnabled()
{
    enableComponents(getController() != nullptr);
}

void QToolVolumeBlending::updateVolumeBlending()
{
    ControllerVolumeBlendingTool* controller = getController();
    if (controller == nullptr)
        return;
    {
        // Without the blocker, setValue() would emit valueChanged and the slot would send the
        // value back to the controller, repainting the views.
        const QSignalBlocker blocker(m_Ui->m_horizontalSliderBlender);
        m_Ui->m_horizontalSliderBlender->setValue(controller->getBlendingFactor());
    }
    {
        const QSignalBlocker blocker(m_Ui->m_spinBoxBlender);
        // Set separately, because the blocked slider announces no change that the spin box could
        // follow.
        m_Ui->m_spinBoxBlender->setValue(controller->getBlendingFactor());
    }
}

// setupUi() connects this slot by its name, so renaming the slider or the slot breaks the link
// without a compile error.
void QToolVolumeBlending::on_m_horizontalSliderBlender_valueChanged(int value)
{
    if (ControllerVolumeBlendingTool* controller = getController())
        controller->setBlendingFactor(value);
}
