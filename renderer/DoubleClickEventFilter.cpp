/*
 * Returning true ends a double click's delivery; other events get QObject's default handling.
 */
#include "renderer/DoubleClickEventFilter.h"

#include <QEvent>

bool DoubleClickEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    return QObject::eventFilter(watched, event);
}
