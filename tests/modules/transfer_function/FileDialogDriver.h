#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace feln_test
{
/// Answers the modal file dialogs that appear while it runs: each gets the
/// next name of `answers` and is accepted, or is cancelled when the name is
/// empty or the answers are used up. The captions seen are recorded.
class FileDialogDriver
{
public:
    explicit FileDialogDriver(QStringList answers) : m_Answers(std::move(answers))
    {
        m_Timer.setInterval(20);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { poll(); });
        m_Timer.start();
    }

    QStringList captions;
    QStringList filters;

private:
    void poll()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        captions << dialog->windowTitle();
        filters << dialog->nameFilters().join(QStringLiteral(";;"));
        const QString answer = m_Answers.isEmpty() ? QString() : m_Answers.takeFirst();
        if (answer.isEmpty())
        {
            dialog->reject();
            return;
        }
        // selectFile leaves the name field alone while it has the keyboard
        // focus (which the dialog gives it once its window is active): the
        // answer must not depend on how soon the dialog was caught.
        if (QWidget* focused = dialog->focusWidget())
            focused->clearFocus();
        dialog->selectFile(answer);
        static_cast<QDialog*>(dialog)->accept(); // the file dialog checks the name as for a click on its button
    }

    QStringList m_Answers;
    QTimer m_Timer;
};
} // namespace feln_test
