#include "shell/ToolRowScrollArea.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace
{
/// The narrowest the row gets: room for a panel's first controls and the
/// scroll bar's arrows, whatever the panels need.
constexpr int kMinimumRowWidth = 120;
} // namespace

ToolRowScrollArea::ToolRowScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ToolRowScrollArea::panelsMinimum() const
{
    const QWidget* panels = widget();
    if (panels == nullptr)
        return QSize(0, 0);
    return panels->minimumSizeHint().expandedTo(panels->minimumSize());
}

bool ToolRowScrollArea::overflows(int width) const
{
    return panelsMinimum().width() > width;
}

QSize ToolRowScrollArea::sizeHint() const
{
    const QWidget* panels = widget();
    const QSize minimum = panelsMinimum();
    const int wanted = panels != nullptr ? std::max(panels->sizeHint().width(), minimum.width()) : 0;
    const int bar = overflows(width()) ? horizontalScrollBar()->sizeHint().height() : 0;
    return QSize(wanted, minimum.height() + bar);
}

QSize ToolRowScrollArea::minimumSizeHint() const
{
    const QSize minimum = panelsMinimum();
    const int bar = overflows(width()) ? horizontalScrollBar()->sizeHint().height() : 0;
    return QSize(std::min(minimum.width(), kMinimumRowWidth), minimum.height() + bar);
}

void ToolRowScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    const bool needed = overflows(event->size().width());
    if (needed != m_barNeeded)
    {
        m_barNeeded = needed;
        updateGeometry();
    }
}

bool ToolRowScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll area watches the widget it holds. When the panels need
    // another size (a panel shows another page or grows), the row takes its
    // new height, also while its tool tab is not the one shown (Qt tells no
    // parent about it then). Only a change is passed on: the layouts it
    // invalidates ask for the panels' layout again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest && panelsMinimum() != m_panelsMinimum)
        rowChanged();
    return QScrollArea::eventFilter(watched, event);
}

void ToolRowScrollArea::panelsChanged()
{
    // The sizes the layouts keep of the widgets between the row and its
    // panels are stale where the panels came while nothing was shown.
    if (QWidget* panels = widget())
    {
        for (QWidget* child : panels->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->updateGeometry();
        if (QLayout* layout = panels->layout())
            layout->invalidate();
    }
    rowChanged();
}

void ToolRowScrollArea::rowChanged()
{
    m_panelsMinimum = panelsMinimum();
    m_barNeeded = overflows(width());
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    // Up to the window, whether or not this row's tool tab is shown.
    for (QWidget* w = this; w != nullptr && !w->isWindow(); w = w->parentWidget())
        w->updateGeometry();
}
