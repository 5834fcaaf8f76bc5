#pragma once

// Widgets of the transfer-function editor driven without the main window.

#include "tests/modules/TestApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace feln_test
{
/// A fixture's first member when later members are widgets: the application
/// must exist before them, and each test may run in a process of its own.
struct ApplicationFirst
{
    ApplicationFirst() { widgetApplication(); }
};

/// Sends a mouse event straight to `widget`, as the window system would
/// deliver it (event filters first). `buttons` is the state during the event.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPoint position, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(position), widget->mapToGlobal(position), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

inline void press(QWidget* widget, QPoint position, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonPress, position, button, button);
}

inline void move(QWidget* widget, QPoint position, Qt::MouseButtons buttons = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseMove, position, Qt::NoButton, buttons);
}

inline void release(QWidget* widget, QPoint position, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonRelease, position, button, Qt::NoButton);
}

/// A left-button drag from `from` to `to` in one move.
inline void drag(QWidget* widget, QPoint from, QPoint to)
{
    press(widget, from);
    move(widget, to);
    release(widget, to);
}
} // namespace feln_test
