/*
 * Links the orientation combo box with the current controller in both directions. A user's choice
 * goes through the index slot to the controller, and updateSliceOrientation brings the
 * controller's order back with signals blocked.
 */
#include "modules/visualization/submodules/slicing/tools/QToolSliceOrientation.h"

#include "modules/visualization/submodules/slicing/tools/Ui_QToolSliceOrientation.h"

#include <QSignalBlocker>

QToolSliceOrientation::QToolSliceOrientation(QWidget* parent)
    : QWidget(parent), m_Ui(std::make_unique<Ui_QToolSliceOrientation>())
{
    m_Ui->setupUi(this);
    QMetaObject::connectSlotsByName(this);
}

QToolSliceOrientation::~QToolSliceOrientation() = default;

void QToolSliceOrientation::updateComponentsEnabled()
{
    ControllerToolSliceOrientation* controller = getController();
    m_Ui->m_comboBoxOrientation->setEnabled(controller != nullptr && controller->isOrientationEnabled());
}

void QToolSliceOrientation::updateSliceOrientation()
{
    ControllerToolSliceOrientation* controller = getController();
    if (controller == nullptr)
        return;
    // Without the blocker, setCurrentIndex would emit currentIndexChanged and the slot would write
    // the order just read back to the controller.
    const QSignalBlocker blocker(m_Ui->m_comboBoxOrientation);
    if (controller->isNeurological())
        m_Ui->m_comboBoxOrientation->setCurrentIndex(1);
    else if (controller->isRadiological())
        m_Ui->m_comboBoxOrientation->setCurrentIndex(0);
}

void QToolSliceOrientation::on_m_comboBoxOrientation_currentIndexChanged(int index)
{
    ControllerToolSliceOrientation* controller = getController();
    if (controller == nullptr)
        return;
    // Other indexes change nothing, for example the -1 that Qt reports when a combo box has no
    // current entry.
    if (index == 0)
        controller->setRadiologicalMode();
    else if (index == 1)
        controller->setNeurologicalMode();
}
