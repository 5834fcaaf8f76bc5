#pragma once

#include "modules/visualization/submodules/register/Ui_QToolRegister.h"
#include "shell/framework/MainWindow.h"

#include <QString>

#include <functional>

/// What both register forms do with their controller (the tool panel's
/// ControllerBaseRegisterCreationTool or the tool tab's
/// IToolTabRegisterCreationController): refresh the buttons and run Load and Save.
namespace RegisterPanelActions
{
template <class Controller>
void refresh(Ui_RegisterForm& ui, Controller* controller)
{
    if (controller == nullptr)
    {
        ui.m_pushButtonRegister->setEnabled(false);
        ui.m_pushButtonLoadRegister->setEnabled(false);
        ui.m_pushButtonSaveRegister->setEnabled(false);
        return;
    }
    ui.m_pushButtonRegister->setEnabled(controller->isRegisterUIEnabled());
    ui.m_pushButtonLoadRegister->setEnabled(controller->isLoadRegisterUIEnabled());
    ui.m_pushButtonSaveRegister->setEnabled(controller->isSaveRegisterUIEnabled());
    ui.m_pushButtonReferenceLandmark->setEnabled(controller->isReferenceLandmarkPickingEnabled());
    ui.m_pushButtonFloatingLandmark->setEnabled(controller->isFloatingLandmarkPickingEnabled());
    ui.m_checkBoxRefLandmarkStatus->setChecked(controller->isReferenceLandmarkPickingFinished());
    ui.m_checkBoxFloatLandmarkStatus->setChecked(controller->isFloatingLandmarkPickingFinished());
}

/// Load: with two ticked tabs ask for a file and hand its name over; else say why.
template <class Controller>
void load(Controller* controller, MainWindow* window, const std::function<QString()>& askFile)
{
    if (controller == nullptr)
        return;
    if (window != nullptr && window->getNumSelectedTabs() != 2)
    {
        window->showMessageBox("Alert", "You have to check on 2 tabs to start the Registry.");
        return;
    }
    const QString name = askFile();
    if (!name.isEmpty())
        controller->loadRegister(name.toUtf8().toStdString());
}

template <class Controller>
void save(Controller* controller, const std::function<QString()>& askFile)
{
    if (controller == nullptr)
        return;
    const QString name = askFile();
    if (!name.isEmpty())
        controller->SaveRegister(name.toUtf8().toStdString());
}

/// The main window a panel lives in, found among its parents.
inline MainWindow* windowOf(QWidget* widget)
{
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
        if (auto* found = dynamic_cast<MainWindow*>(w))
            return found;
    return nullptr;
}

QString askOpenRegisterFile(QWidget* parent);
QString askSaveRegisterFile(QWidget* parent);

/// Makes the two status boxes display-only.
void makeStatusDisplayOnly(Ui_RegisterForm& ui);
} // namespace RegisterPanelActions
