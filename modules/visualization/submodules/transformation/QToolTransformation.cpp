/*
 * Shows the state of the current controller on the panel and passes the user's clicks back to it.
 * The two directions are kept apart: the update methods block signals while they set check marks,
 * and the slots write to the controller. The panel stores no transformation state of its own, so
 * each method asks getController anew; with no controller the switches are cleared and clicks
 * change nothing.
 */
#include "modules/visualization/submodules/transformation/QToolTransformation.h"

#include "modules/visualization/submodules/transformation/Ui_QToolTransformation.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QSignalBlocker>

QToolTransformation::QToolTransformation(QWidget* parent)
    : QWidget(parent), m_Ui(std::make_unique<Ui_QToolTransformation>()), m_ButtonGroup(new QButtonGroup(this))
{
    m_Ui->setupUi(this);
    // Automatic ids, in this order: -2 rotate, -3 zoom, -4 move.
    m_ButtonGroup->addButton(m_Ui->m_radioButtonMouseRotation);
    // The ids double as the mode numbers exchanged with the controller, so the order of these
    // calls matters: with move added second, it would become -3 and be taken for zoom.
    m_ButtonGroup->addButton(m_Ui->m_radioButtonMouseScale);
    m_ButtonGroup->addButton(m_Ui->m_radioButtonMouseMove);
    // idClicked comes from user clicks, not from setChecked. The connection is made by hand
    // because the slot's name lacks the on_ prefix that connectSlotsByName looks for.
    connect(m_ButtonGroup, &QButtonGroup::idClicked, this,
            &QToolTransformation::m_buttonGroupMouseTools_buttonClicked);
    // Must follow setupUi, which creates the children and sets the object names matched here.
    QMetaObject::connectSlotsByName(this);
}

// Defined here, where Ui_QToolTransformation is complete, because unique_ptr has to delete it.
QToolTransformation::~QToolTransformation() = default;

void QToolTransformation::setModeButtonsEnabled(bool enabled)
{
    m_Ui->m_radioButtonMouseRotation->setEnabled(enabled);
    m_Ui->m_radioButtonMouseMove->setEnabled(enabled);
    m_Ui->m_radioButtonMouseScale->setEnabled(enabled);
    m_Ui->m_pushButtonResetMouseTools->setEnabled(enabled);
}

void QToolTransformation::updateTransformationEnabled()
{
    ControllerToolTransformation* controller = getController();
    QCheckBox* box3D = m_Ui->m_checkBoxActive3D;
    QCheckBox* box2D = m_Ui->m_checkBoxActive2D;
    if (controller == nullptr)
    {
        const QSignalBlocker block3D(box3D);
        const QSignalBlocker block2D(box2D);
        box3D->setEnabled(false);
        box3D->setChecked(false);
        box2D->setEnabled(false);
        box2D->setChecked(false);
        setModeButtonsEnabled(false);
        return;
    }
    box3D->setEnabled(controller->is3DTransformationEnabled());
    {
        // Without the blocker a changed check mark would emit toggled, and the slot would write
        // the state just read back to the controller.
        const QSignalBlocker blocker(box3D);
        box3D->setChecked(controller->is3DTransformationActivated());
    }
    box2D->setEnabled(controller->is2DTransformationEnabled());
    {
        const QSignalBlocker blocker(box2D);
        box2D->setChecked(controller->is2DTransformationActivated());
    }
    setModeButtonsEnabled(controller->is3DTransformationActivated() || controller->is2DTransformationActivated());
}

void QToolTransformation::updateMouseMode()
{
    ControllerToolTransformation* controller = getController();
    if (controller == nullptr)
        return;
    // An id outside -2 to -4 yields null, and the marks then stay as they are.
    QAbstractButton* button = m_ButtonGroup->button(controller->getMouseMode());
    if (button == nullptr)
        return;
    const QSignalBlocker groupBlocker(m_ButtonGroup);
    const QSignalBlocker buttonBlocker(button);
    button->setChecked(true);
}

void QToolTransformation::m_buttonGroupMouseTools_buttonClicked(int id)
{
    if (ControllerToolTransformation* controller = getController())
        controller->setMouseMode(static_cast<short>(id));
}

void QToolTransformation::on_m_pushButtonResetMouseTools_clicked()
{
    if (ControllerToolTransformation* controller = getController())
        controller->resetTransformations();
}

void QToolTransformation::on_m_checkBoxActive3D_toggled(bool checked)
{
    ControllerToolTransformation* controller = getController();
    if (controller == nullptr)
        return;
    controller->set3DTransformationActivated(checked);
    // Switching 3D off while 2D is active gives false || true, so the mode buttons stay usable.
    setModeButtonsEnabled(checked || controller->is2DTransformationActivated());
}

void QToolTransformation::on_m_checkBoxActive2D_toggled(bool checked)
{
    ControllerToolTransformation* controller = getController();
    if (controller == nullptr)
        return;
    controller->set2DTransformationActivated(checked);
    setModeButtonsEnabled(checked || controller->is3DTransformationActivated());
}
