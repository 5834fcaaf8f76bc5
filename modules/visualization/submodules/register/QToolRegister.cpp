/*
 * Carries clicks on the register panel to the controller shown at that moment, and brings the
 * controller's flags back to the widgets in updateUI(). Each slot fetches the controller afresh
 * and does nothing without one. Load and Save hand their file dialogs over as callbacks, so the
 * shared helpers decide whether a dialog opens at all.
 */
#include "modules/visualization/submodules/register/QToolRegister.h"

#include "modules/visualization/submodules/register/RegisterPanelActions.h"
#include "modules/visualization/submodules/register/Ui_QToolRegister.h"

QToolRegister::QToolRegister(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui_QToolRegister>())
{
    m_ui->setupUi(this);
    RegisterPanelActions::makeStatusDisplayOnly(*m_ui);
    // Finds the on_..._clicked slots' senders by object name, so it must follow setupUi(), which
    // creates and names the buttons.
    QMetaObject::connectSlotsByName(this);
    // Null when no parent is a MainWindow; load() then skips its check for two ticked tabs.
    mainWindow = RegisterPanelActions::windowOf(parent);
}

QToolRegister::~QToolRegister() = default;

void QToolRegister::updateUI()
{
    ControllerBaseRegisterCreationTool* controller = getController();
    RegisterPanelActions::refresh(*m_ui, controller);
    // Named before Register and Load: the order of ticking decides which
    // way a register is computed or a file applied.
    const QString roles =
        controller != nullptr
            ? QString::fromStdString(controller->describeReference() + "   " + controller->describeFloating())
            : QString();
    // Without a controller the text is empty, so the names of an earlier pair do not linger.
    m_ui->m_labelPairRoles->setText(roles);
}

QString QToolRegister::askOpenFileName()
{
    return RegisterPanelActions::askOpenRegisterFile(this);
}

QString QToolRegister::askSaveFileName()
{
    return RegisterPanelActions::askSaveRegisterFile(this);
}

void QToolRegister::on_m_pushButtonRegister_clicked()
{
    // The button is checkable in its form; it never stays down.
    m_ui->m_pushButtonRegister->setChecked(false);
    if (ControllerBaseRegisterCreationTool* controller = getController())
        controller->createNewRegister();
}

void QToolRegister::on_m_pushButtonLoadRegister_clicked()
{
    // askOpenFileName() is virtual and runs only after load() has passed its own checks.
    RegisterPanelActions::load(getController(), mainWindow, [this] { return askOpenFileName(); });
}

void QToolRegister::on_m_pushButtonSaveRegister_clicked()
{
    RegisterPanelActions::save(getController(), [this] { return askSaveFileName(); });
}

void QToolRegister::on_m_pushButtonReferenceLandmark_clicked()
{
    if (ControllerBaseRegisterCreationTool* controller = getController())
        controller->pickReferenceLandmark();
}

void QToolRegister::on_m_pushButtonFloatingLandmark_clicked()
{
    if (ControllerBaseRegisterCreationTool* controller = getController())
        controller->pickFloatingLandmark();
}
