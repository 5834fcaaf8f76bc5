#pragma once

#include <QObject>

/// Consumes double clicks on a dock, so its title bar cannot float it.
class DoubleClickEventFilter : public QObject
{
    Q_OBJECT

public:
    explicit DoubleClickEventFilter(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
