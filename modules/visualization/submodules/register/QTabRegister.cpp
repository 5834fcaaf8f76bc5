/*
 * Connects the buttons of the register panel to the tab's creation controller. Each click asks for
 * the controller anew and hands the work to it, directly or through RegisterPanelActions, which
 * also refreshes the widgets and shows the file dialogs.
 */
#include "modules/visualization/submodules/register/QTabRegister.h"

#include "modules/visualization/submodules/register/RegisterPanelActions.h"
#include "modules/visualization/submodules/register/Ui_QToolRegister.h"

QTabRegister::QTabRegister(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui_QTabRegister>())
{
    m_ui->setupUi(this);
    RegisterPanelActions::makeStatusDisplayOnly(*m_ui);
    // Matches slots to child widgets by object name, so it must follow setupUi, and renaming a
    // button without its slot breaks the link.
    QMetaObject::connectSlotsByName(this);
    mainWindow = RegisterPanelActions::windowOf(parent);
}

QTabRegister::~QTabRegister() = default;

void QTabRegister::updateComponents()
{
    IToolTabRegisterCreationController* controller = getCreationController();
    // A controller whose UI is disabled is passed as null, just like a missing one.
    RegisterPanelActions::refresh(*m_ui, controller != nullptr && controller->isUIEnabled() ? controller : nullptr);
}

QString QTabRegister::askOpenFileName()
{
    return RegisterPanelActions::askOpenRegisterFile(this);
}

QString QTabRegister::askSaveFileName()
{
    return RegisterPanelActions::askSaveRegisterFile(this);
}

void QTabRegister::on_m_pushButtonRegister_clicked()
{
    // Clears the checked state before the controller starts, so the button does not stay down.
    m_ui->m_pushButtonRegister->setChecked(false);
    if (IToolTabRegisterCreationController* controller = getCreationController())
        controller->createNewRegister();
}

void QTabRegister::on_m_pushButtonLoadRegister_clicked()
{
    RegisterPanelActions::load(getCreationController(), mainWindow, [this] { return askOpenFileName(); });
}

void QTabRegister::on_m_pushButtonSaveRegister_clicked()
{
    RegisterPanelActions::save(getCreationController(), [this] { return askSaveFileName(); });
}

void QTabRegister::on_m_pushButtonReferenceLandmark_clicked()
{
    if (IToolTabRegisterCreationController* controller = getCreationController())
        controller->pickReferenceLandmark();
}

void QTabRegister::on_m_pushButtonFloatingLandmark_clicked()
{
    if (IToolTabRegisterCreationController* controller = getCreationController())
        controller->pickFloatingLandmark();
}
