/*
 * Filters the application's events and reacts when a combo box's drop-down list is shown. widen
 * then measures the items and sets a larger geometry if the list is too narrow. The filter is a
 * child of the application, which deletes it.
 */
#include "shell/ComboPopupFit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

namespace
{
class ComboPopupFitter : public QObject
{
public:
    explicit ComboPopupFitter(QObject* parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("feln_combo_popup_fitter"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The open list is a frame the combo box owns; it is shown once the
        // box has given it the box's width and its place.
        if (event->type() == QEvent::Show && watched->isWidgetType())
        {
            auto* popup = static_cast<QWidget*>(watched);
            if (popup->isWindow())
                if (auto* box = qobject_cast<QComboBox*>(popup->parentWidget()))
                    widen(popup, box);
        }
        // The base returns false, so the Show event still reaches the popup.
        return QObject::eventFilter(watched, event);
    }

private:
    static void widen(QWidget* popup, QComboBox* box)
    {
        QAbstractItemView* list = box->view();
        if (list == nullptr || !popup->isAncestorOf(list))
            return;
        list->ensurePolished();
        const int items = list->sizeHintForColumn(box->modelColumn());
        if (items <= 0)
            return;
        // Items 150 wide, a frame of 1 and a popup 2 wider than its list need 150 + 2 + 2 = 154.
        int needed = items + 2 * list->frameWidth() + (popup->width() - list->width());
        if (QScrollBar* bar = list->verticalScrollBar(); bar != nullptr && bar->isVisibleTo(popup))
            needed += bar->sizeHint().width();
        if (popup->width() >= needed)
            return;
        QRect place = popup->geometry();
        place.setWidth(needed);
        if (const QScreen* screen = box->screen())
        {
            const QRect free = screen->availableGeometry();
            // Limiting the width first lets the two moves below bring both edges inside the free
            // area.
            place.setWidth(std::min(place.width(), free.width()));
            if (place.right() > free.right())
                place.moveRight(free.right());
            if (place.left() < free.left())
                place.moveLeft(free.left());
        }
        popup->setGeometry(place);
    }
};
} // namespace

void fitComboPopupsToTheirItems(QApplication& application)
{
    // Finds the filter by the object name its constructor sets, so a second call adds no second
    // filter.
    if (application.findChild<QObject*>(QStringLiteral("feln_combo_popup_fitter"), Qt::FindDirectChildrenOnly))
        return;
    application.installEventFilter(new ComboPopupFitter(&application));
}
