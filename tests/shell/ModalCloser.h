#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Answers the modal message boxes that appear while it runs, recording
// "title|text" of each; `button` is pressed (Escape when it is NoButton).
class ModalCloser : public QObject
{
public:
    explicit ModalCloser(QMessageBox::StandardButton button = QMessageBox::Ok) : m_button(button)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    QStringList seen;

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        seen << box->windowTitle() + "|" + box->text();
        if (m_button == QMessageBox::NoButton)
            box->reject();
        else if (QAbstractButton* button = box->button(m_button))
            button->click();
        else
            box->reject();
    }

    QTimer m_timer;
    QMessageBox::StandardButton m_button;
};
