/*
 * Holds the parts of the panel helpers that do not depend on the controller's type: the two file
 * dialogs and the locking of the status boxes. An empty name from a dialog makes load() and save()
 * end without calling the controller.
 */
#include "modules/visualization/submodules/register/RegisterPanelActions.h"
#include "shell/framework/SaveFileDialog.h"

#include <QDir>
#include <QFileDialog>

namespace RegisterPanelActions
{
QString askOpenRegisterFile(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Load register file"), QDir::currentPath(),
                                        QStringLiteral("Register files (*.reg)"), nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QString askSaveRegisterFile(QWidget* parent)
{
    return askSaveFileName(parent, QStringLiteral("Save register file"), QString(),
                           QStringLiteral("Register files (*.reg)"), QStringLiteral("reg"),
                           QFileDialog::DontUseNativeDialog);
}

void makeStatusDisplayOnly(Ui_RegisterForm& ui)
{
    for (QCheckBox* status : {ui.m_checkBoxRefLandmarkStatus, ui.m_checkBoxFloatLandmarkStatus})
    {
        // Together these keep mouse and keyboard away without greying the box out; setChecked() in
        // refresh() still works.
        status->setAttribute(Qt::WA_TransparentForMouseEvents);
        status->setFocusPolicy(Qt::NoFocus);
    }
}
} // namespace RegisterPanelActions
