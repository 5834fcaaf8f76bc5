#pragma once

// Names of widgets in the messages of window tests.

#include <QObject>
#include <QString>
#include <QWidget>

namespace feln_test
{

/// Where a widget sits: its object names (or class names, where it has none)
/// up to the top-level window.
inline QString widgetPath(const QWidget* widget)
{
    QString path;
    for (const QObject* o = widget; o != nullptr; o = o->parent())
        path = (o->objectName().isEmpty() ? QString(o->metaObject()->className()) : o->objectName()) +
               (path.isEmpty() ? QString() : "/" + path);
    return path;
}

} // namespace feln_test
