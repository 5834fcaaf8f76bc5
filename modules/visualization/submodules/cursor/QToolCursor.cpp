/*
 * Shows the cursor's shapes in a combo box and writes the user's choice back to the controller.
 * The update methods pull from the controller into the widgets, and the slot carries a selection
 * the other way. A panel without a controller keeps its list and has its group disabled.
 */
#include "modules/visualization/submodules/cursor/QToolCursor.h"

#include "modules/visualization/submodules/cursor/Ui_QToolCursor.h"

#include <QSignalBlocker>

QToolCursor::QToolCursor(QWidget* parent) : QWidget(parent), m_Ui(std::make_unique<Ui_QToolCursor>())
{
    m_Ui->setupUi(this);
    // Finds the slot's sender by object name, so it has to follow setupUi, which creates and names
    // the combo box.
    QMetaObject::connectSlotsByName(this);
}

QToolCursor::~QToolCursor() = default;

void QToolCursor::updateComponentsEnabled()
{
    Controller2DCursorToolTab* controller = getController();
    m_Ui->m_groupBoxCursor->setEnabled(controller != nullptr && controller->isCursorEnabled());
}

void QToolCursor::updateCursor()
{
    Controller2DCursorToolTab* controller = getController();
    if (controller == nullptr)
        return;
    // Clearing and refilling move the current index, and without the blocker the slot would
    // overwrite the controller's shape with the first entry.
    const QSignalBlocker blocker(m_Ui->m_comboBoxSelectDraw);
    m_Ui->m_comboBoxSelectDraw->clear();
    for (const auto& [type, name] : controller->getMapDrawCursorType())
        m_Ui->m_comboBoxSelectDraw->addItem(QString::fromStdString(name), static_cast<int>(type));
}

void QToolCursor::updateDrawType()
{
    Controller2DCursorToolTab* controller = getController();
    if (controller == nullptr)
        return;
    const int index =
        m_Ui->m_comboBoxSelectDraw->findData(static_cast<int>(controller->getDrawCursorType()), Qt::UserRole,
                                             Qt::MatchExactly);
    // A shape missing from the list gives -1, which clears the selection and which the slot
    // ignores.
    m_Ui->m_comboBoxSelectDraw->setCurrentIndex(index);
}

void QToolCursor::on_m_comboBoxSelectDraw_currentIndexChanged(int index)
{
    Controller2DCursorToolTab* controller = getController();
    if (controller == nullptr || index < 0)
        return;
    controller->setDrawCursorType(static_cast<DrawCursorType>(m_Ui->m_comboBoxSelectDraw->itemData(index).toInt()));
}
