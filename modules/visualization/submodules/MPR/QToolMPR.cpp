/*
 * Carries the user's choices on the panel to the current tab's controller, and shows that
 * controller's state in the widgets. The toggled slots write to the controller, while updateMPR
 * goes the other way and blocks the signals of the widget it sets, so a refresh is not sent back
 * as a user action. The controller may be null, so it is tested before use.
 */
#include "modules/visualization/submodules/MPR/QToolMPR.h"

#include "modules/visualization/submodules/MPR/Ui_QToolMPR.h"

#include <QButtonGroup>
#include <QSignalBlocker>

QToolMPR::QToolMPR(QWidget* parent) : QWidget(parent), m_Ui(std::make_unique<Ui_QToolMPR>())
{
    m_Ui->setupUi(this);
    m_ButtonGroup = new QButtonGroup(this);
    m_ButtonGroup->setExclusive(true);
    m_ButtonGroup->addButton(m_Ui->m_radioButtonMouseRotationPlane2D);
    m_ButtonGroup->addButton(m_Ui->m_radioButtonMouseMovePlane2D);
    // Connects the on_..._toggled slots by matching object names, so it must follow setupUi, which
    // creates and names the widgets. Renaming a widget or a slot alone breaks its connection
    // without a build error.
    QMetaObject::connectSlotsByName(this);
}

// Defined here because the unique_ptr needs the complete Ui_QToolMPR, which the header only
// declares.
QToolMPR::~QToolMPR() = default;

void QToolMPR::setRadioButtonsEnabled(bool enabled)
{
    m_Ui->m_radioButtonMouseRotationPlane2D->setEnabled(enabled);
    m_Ui->m_radioButtonMouseMovePlane2D->setEnabled(enabled);
}

void QToolMPR::updateComponentsEnabled()
{
    Controller2DMPRToolTab* controller = getController();
    m_Ui->m_groupBoxMultiplanar->setEnabled(controller != nullptr && controller->isMPREnabled());
}

void QToolMPR::updateMPR()
{
    Controller2DMPRToolTab* controller = getController();
    if (controller == nullptr)
        return;
    const bool activated = controller->isMultiplanarActivated();
    {
        const QSignalBlocker blocker(m_Ui->m_groupBoxMultiplanar);
        m_Ui->m_groupBoxMultiplanar->setChecked(activated);
    }
    // The slot that normally does this was blocked above, so the radio buttons are updated by
    // hand.
    setRadioButtonsEnabled(activated);
    const short code = controller->getMouseModeMultiplanar();
    if (code == Controller2DMPRToolTab::ROTATE_CODE)
    {
        // The exclusive group still unchecks the other button, whose toggled(false) its slot
        // ignores.
        const QSignalBlocker blocker(m_Ui->m_radioButtonMouseRotationPlane2D);
        m_Ui->m_radioButtonMouseRotationPlane2D->setChecked(true);
    }
    else if (code == Controller2DMPRToolTab::MOVE_CODE)
    {
        const QSignalBlocker blocker(m_Ui->m_radioButtonMouseMovePlane2D);
        m_Ui->m_radioButtonMouseMovePlane2D->setChecked(true);
    }
}

void QToolMPR::on_m_radioButtonMouseRotationPlane2D_toggled(bool checked)
{
    // A switch toggles both buttons; reacting to the checked one alone gives a single mode change.
    if (checked && getController() != nullptr)
        getController()->setMouseModeMultiplanar(Controller2DMPRToolTab::ROTATE_CODE);
}

void QToolMPR::on_m_radioButtonMouseMovePlane2D_toggled(bool checked)
{
    if (checked && getController() != nullptr)
        getController()->setMouseModeMultiplanar(Controller2DMPRToolTab::MOVE_CODE);
}

void QToolMPR::on_m_groupBoxMultiplanar_toggled(bool on)
{
    if (getController() != nullptr)
        getController()->setMultiplanarReformatingActivated(on);
    setRadioButtonsEnabled(on);
}

void QToolMPR::on_m_checkBoxLock3dView_toggled(bool on)
{
    if (getController() != nullptr)
        getController()->setUseMultiplanar3DTransormation(on);
}
