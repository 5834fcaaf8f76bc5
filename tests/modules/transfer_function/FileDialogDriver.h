#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QObject>
#include <QPointer>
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
        // The dialog checks a chosen name against its directory listing,
        // which it reads on a thread of its own: a dialog still open after
        // an answer gets the same answer again, not the next one.
        if (dialog != m_Current)
        {
            m_Current = dialog;
            captions << dialog->windowTitle();
            filters << dialog->nameFilters().join(QStringLiteral(";;"));
            m_Answer = m_Answers.isEmpty() ? QString() : m_Answers.takeFirst();
        }
        if (m_Answer.isEmpty())
        {
            dialog->reject();
            return;
        }
        // selectFile leaves the name field alone while it has the keyboard
        // focus (which the dialog gives it once its window is active): the
        // answer must not depend on how soon the dialog was caught.
        if (QWidget* focused = dialog->focusWidget())
            focused->clearFocus();
        dialog->selectFile(m_Answer);
        static_cast<QDialog*>(dialog)->accept(); // the file dialog checks the name as for a click on its button
    }

    QStringList m_Answers;
    QPointer<QFileDialog> m_Current;
    QString m_Answer;
    QTimer m_Timer;
};
} // namespace feln_test
