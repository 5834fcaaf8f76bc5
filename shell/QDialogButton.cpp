/*
 * Builds a button together with a dialog that starts empty and is filled through setCustomWidget;
 * clicking the button shows the dialog.
 */
#include "shell/QDialogButton.h"

#include <QDialog>
#include <QHBoxLayout>

#include "ui_QDialogButton.h"

QDialogButton::QDialogButton(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::QDialogButton>())
{
    ui->setupUi(this);
    m_dialog = new QDialog(this);
    m_dialogLayout = new QHBoxLayout(m_dialog);
    m_dialogLayout->setContentsMargins(0, 0, 0, 0);
}

QDialogButton::~QDialogButton() = default;

void QDialogButton::setButtonText(std::string text)
{
    ui->m_pushButton->setText(QString::fromStdString(text));
}

void QDialogButton::setCustomWidget(QWidget* widget)
{
    if (widget != nullptr)
        m_dialogLayout->addWidget(widget);
}

QDialog* QDialogButton::getDialog() const
{
    return m_dialog;
}

// setupUi connects this slot by its name, which must keep matching the form's m_pushButton.
void QDialogButton::on_m_pushButton_clicked()
{
    m_dialog->show();
}
