/*
 * Lets the user pick a folder and passes it to the current controller, which loads or saves the
 * session there.
 */
#include "shell/modules/worksession/QToolWorkSession.h"

#include <QDir>
#include <QFileDialog>

#include "ui_QToolWorkSession.h"

QToolWorkSession::QToolWorkSession(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::QToolWorkSession>())
{
    ui->setupUi(this);
    updateComponentsEnabled();
}

QToolWorkSession::~QToolWorkSession() = default;

void QToolWorkSession::updateComponentsEnabled()
{
    // Without a controller the whole group is disabled.
    ui->groupBox->setEnabled(getController() != nullptr);
}

std::string QToolWorkSession::chooseDirectory()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select directory"), QDir::currentPath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // A cancelled dialog gives an empty string, on which both slots stop.
    return folder.isEmpty() ? std::string() : folder.toUtf8().toStdString();
}

// setupUi connects this slot through its name, so renaming it or the button breaks the link
// without a compile error.
void QToolWorkSession::on_m_pushButtonLoad_pressed()
{
    const std::string folder = chooseDirectory();
    if (folder.empty() || getController() == nullptr)
        return;
    getController()->loadSession(folder);
}

void QToolWorkSession::on_m_pushButtonSave_pressed()
{
    const std::string folder = chooseDirectory();
    if (folder.empty() || getController() == nullptr)
        return;
    getController()->saveSession(folder);
}
