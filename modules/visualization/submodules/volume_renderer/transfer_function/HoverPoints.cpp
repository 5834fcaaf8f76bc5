/*
 * Edits a list of control points on top of a widget by filtering that widget's events. eventFilter
 * turns mouse and touch input into changes of m_Points; drags go through movePoint, which bounds
 * the point, and firePointChange, which sorts the list and emits the signal that repaints the
 * widget. Lock flags, the current index and the finger mapping all refer to list positions, so
 * inserting or removing a point has to change points and flags together. Stored pixels may belong
 * to an older widget size, hence the calls to followWidgetSize before positions are compared,
 * changed or painted.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/HoverPoints.h"

#include <QCoreApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSet>
#include <QTouchEvent>
#include <QWidget>

#include <algorithm>

namespace
{
bool xLessThan(const QPointF& a, const QPointF& b)
{
    return a.x() < b.x();
}

bool yLessThan(const QPointF& a, const QPointF& b)
{
    return a.y() < b.y();
}

bool xyLessThan(const QPointF& a, const QPointF& b)
{
    if (a.x() == b.x())
        return a.y() < b.y();
    return a.x() < b.x();
}

bool hasArea(const QSize& size)
{
    return size.width() > 0 && size.height() > 0;
}
} // namespace

HoverPoints::HoverPoints(QWidget* widget, PointShape shape)
    : QObject(widget), m_Widget(widget), m_Shape(shape), m_PointsSize(widget->size())
{
    widget->installEventFilter(this);
    widget->setAttribute(Qt::WA_AcceptTouchEvents);

    m_PointPen = QPen(QColor(255, 255, 255, 191), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    m_ConnectionPen = QPen(QColor(255, 255, 255, 127), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    m_PointBrush = QBrush(QColor(191, 191, 191, 127));

    connect(this, SIGNAL(pointsChanged(QPolygonF)), m_Widget, SLOT(update()));
}

// A disabled editor lets every event through, paint events included, so its points vanish from the
// widget; hence the repaint on a change.
void HoverPoints::setEnabled(bool enabled)
{
    if (m_Enabled == enabled)
        return;
    m_Enabled = enabled;
    m_Widget->update();
}

QRectF HoverPoints::boundingRect() const
{
    return QRectF(m_Widget->rect());
}

// A lock flag pulls the coordinate onto its edge even from inside: in a 100 x 50 widget, (30, 20)
// with LOCK_BOTTOM becomes (30, 50). With both flags of one axis set, left or top wins because it
// is tested first.
QPointF HoverPoints::boundPoint(const QPointF& point, const QRectF& bounds, unsigned int lock)
{
    QPointF p = point;
    const qreal left = bounds.left();
    const qreal right = bounds.right(); // left + width: one unit beyond the last column
    const qreal top = bounds.top();
    const qreal bottom = bounds.bottom();

    if (p.x() < left || (lock & LOCK_LEFT) != 0)
        p.setX(left);
    else if (p.x() > right || (lock & LOCK_RIGHT) != 0)
        p.setX(right);

    if (p.y() < top || (lock & LOCK_TOP) != 0)
        p.setY(top);
    else if (p.y() > bottom || (lock & LOCK_BOTTOM) != 0)
        p.setY(bottom);
    return p;
}

// Const so that pointList can call it; points and size are mutable for that. Growing from 100 x 50
// to 200 x 50 turns (25, 10) into (50, 10).
void HoverPoints::followWidgetSize() const
{
    const QSize size = m_Widget->size();
    if (size == m_PointsSize)
        return;
    if (hasArea(m_PointsSize) && hasArea(size))
    {
        const qreal sx = static_cast<qreal>(size.width()) / m_PointsSize.width();
        const qreal sy = static_cast<qreal>(size.height()) / m_PointsSize.height();
        const QRectF bounds(QPointF(0, 0), QSizeF(size));
        for (int i = 0; i < m_Points.size(); ++i)
        {
            const unsigned int lock = i < m_Locks.size() ? m_Locks.at(i) : 0u;
            m_Points[i] = boundPoint(QPointF(m_Points.at(i).x() * sx, m_Points.at(i).y() * sy), bounds, lock);
        }
    }
    // From no area (points all bounded onto an edge) nothing can be
    // recovered: the points stay where they are.
    m_PointsSize = size;
}

void HoverPoints::setPoints(const QPolygonF& points)
{
    // Fingers are mapped to list indices, which mean nothing once the count differs; with the same
    // count a touch drag continues on its index.
    if (points.size() != m_Points.size())
        m_FingerPointMapping.clear();
    // The new points are already in the current size; a stale size here would make the next
    // followWidgetSize rescale them.
    m_PointsSize = m_Widget->size();
    const QRectF bounds = boundingRect();
    m_Points.clear();
    for (const QPointF& point : points)
        m_Points << boundPoint(point, bounds, 0);
    m_Locks.clear();
    m_Locks.fill(0u, m_Points.size());
    firePointChange();
}

QPolygonF HoverPoints::pointList() const
{
    followWidgetSize();
    return m_Points;
}

// The flags take effect at the next movePoint or rescale; the point is not moved now.
void HoverPoints::setLockFlags(int index, unsigned int flags)
{
    if (index < 0 || index >= m_Locks.size())
        return;
    m_Locks[index] = flags;
}

// The given point is in current pixels, so the list is brought to that size first. With emitUpdate
// false the list is neither sorted nor reported, which is left to a later firePointChange.
void HoverPoints::movePoint(int index, const QPointF& point, bool emitUpdate)
{
    followWidgetSize();
    if (index < 0 || index >= m_Points.size())
        return;
    const unsigned int lock = index < m_Locks.size() ? m_Locks.at(index) : 0u;
    m_Points[index] = boundPoint(point, boundingRect(), lock);
    if (emitUpdate)
        firePointChange();
}

// Sorting changes indices, so the current point is remembered by value and looked up afterwards;
// among equal points the first match becomes current. On entry m_CurrentIndex must be -1 or a
// valid index.
void HoverPoints::firePointChange()
{
    if (m_SortOrder != SORT_NONE)
    {
        QPointF oldCurrent;
        if (m_CurrentIndex != -1)
            oldCurrent = m_Points.at(m_CurrentIndex);

        if (m_SortOrder == SORT_X)
            std::sort(m_Points.begin(), m_Points.end(), xLessThan);
        else if (m_SortOrder == SORT_Y)
            std::sort(m_Points.begin(), m_Points.end(), yLessThan);
        else
            std::sort(m_Points.begin(), m_Points.end(), xyLessThan);

        if (m_CurrentIndex != -1)
        {
            for (int i = 0; i < m_Points.size(); ++i)
            {
                if (m_Points.at(i) == oldCurrent) // Qt's fuzzy comparison
                {
                    m_CurrentIndex = i;
                    break;
                }
            }
        }
    }
    emit pointsChanged(m_Points);
}

// Returns the first hit in list order, or -1. With the 11 x 11 size the circle has radius 5.5: a
// click 4 right and 4 below the centre gives about 0.53 + 0.53 = 1.06 and misses, while the
// rectangle shape would take it.
int HoverPoints::pointAt(const QPointF& position) const
{
    for (int i = 0; i < m_Points.size(); ++i)
    {
        const QPointF centre = m_Points.at(i);
        const QRectF box(centre.x() - m_PointSize.width() / 2, centre.y() - m_PointSize.height() / 2,
                         m_PointSize.width(), m_PointSize.height());
        if (m_Shape == POINT_RECTANGLE)
        {
            if (box.contains(position))
                return i;
            continue;
        }
        const qreal rx = box.width() / 2;
        const qreal ry = box.height() / 2;
        const qreal dx = (position.x() - centre.x()) / rx;
        const qreal dy = (position.y() - centre.y()) / ry;
        if (dx * dx + dy * dy <= 1.0)
            return i;
    }
    return -1;
}

// With x values 0, 50 and 100 under SORT_X, a click at 70 gives index 2. For the points the index
// is provisional, as the caller's firePointChange sorts them again.
int HoverPoints::insertionIndex(const QPointF& position) const
{
    const qreal cx = position.x();
    const qreal cy = position.y();
    switch (m_SortOrder)
    {
    case SORT_X:
        for (int i = 0; i < m_Points.size(); ++i)
            if (m_Points.at(i).x() > cx)
                return i;
        return 0;
    case SORT_Y:
        for (int i = 0; i < m_Points.size(); ++i)
            if (m_Points.at(i).y() > cy)
                return i;
        return 0;
    case SORT_X_THEN_Y:
    {
        int index = 0;
        for (int i = 0; i < m_Points.size(); ++i)
            if (m_Points.at(i).x() != cx && m_Points.at(i).y() > cy)
                index = i;
        return index;
    }
    case SORT_NONE:
        break;
    }
    return 0;
}

// Gives a pressed finger a free point and moves that point under it at once. Points held by other
// fingers are skipped. Outside the two-point case the finger must land closer than 12 x 11 = 132
// pixels; of equally near points the lower index wins.
void HoverPoints::takeNearestPoint(int touchId, const QPointF& position)
{
    QSet<int> active;
    for (auto it = m_FingerPointMapping.cbegin(); it != m_FingerPointMapping.cend(); ++it)
        active.insert(it.value());

    int taken = -1;
    if (m_Points.size() == 2 && active.size() == 1)
    {
        // A second finger on a two-point curve takes the other end, wherever it lands.
        taken = active.contains(0) ? 1 : 0;
    }
    else
    {
        const qreal reach = 12 * std::max(m_PointSize.width(), m_PointSize.height());
        qreal best = -1;
        for (int i = 0; i < m_Points.size(); ++i)
        {
            if (active.contains(i))
                continue;
            const qreal distance = QLineF(position, m_Points.at(i)).length();
            if ((best < 0 && distance < reach) || (best >= 0 && distance < best))
            {
                best = distance;
                taken = i;
            }
        }
    }
    if (taken == -1)
        return;
    m_FingerPointMapping.insert(touchId, taken);
    movePoint(taken, position, true);
}

// Returns true while a finger holds a point, which hides the event from the widget. With none held
// the event is ignored, so Qt may offer it elsewhere or as mouse input.
bool HoverPoints::handleTouch(QEvent* event)
{
    auto* touch = static_cast<QTouchEvent*>(event);
    for (const QTouchEvent::TouchPoint& point : touch->touchPoints())
    {
        const int id = point.id();
        switch (point.state())
        {
        case Qt::TouchPointPressed:
            takeNearestPoint(id, point.pos());
            break;
        case Qt::TouchPointMoved:
        {
            const int index = m_FingerPointMapping.value(id, -1);
            if (index >= 0)
                movePoint(index, point.pos(), true);
            break;
        }
        case Qt::TouchPointReleased:
        {
            const auto it = m_FingerPointMapping.find(id);
            if (it != m_FingerPointMapping.end())
            {
                // Copied before the erase, which invalidates the iterator; the release position
                // still counts as the last move.
                const int index = it.value();
                m_FingerPointMapping.erase(it);
                movePoint(index, point.pos(), true);
            }
            break;
        }
        case Qt::TouchPointStationary:
            break;
        }
    }
    if (event->type() == QEvent::TouchEnd)
    {
        // The last finger is up: nothing may stay mapped, or every later
        // mouse event would be swallowed.
        m_FingerPointMapping.clear();
        event->ignore();
        return false;
    }
    if (m_FingerPointMapping.isEmpty())
    {
        event->ignore();
        return false;
    }
    return true;
}

// Returning true keeps an event from the widget. While a finger holds a point, mouse presses and
// releases are swallowed, and moves too if editing is allowed, so mouse events made from touches
// cannot drag a second point.
bool HoverPoints::eventFilter(QObject* object, QEvent* event)
{
    if (object != m_Widget || !m_Enabled || m_Painting)
        return false;

    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    {
        if (!m_FingerPointMapping.isEmpty())
            return true;
        followWidgetSize();
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF position = mouse->pos();
        const int index = pointAt(position);
        if (mouse->button() == Qt::LeftButton)
        {
            // Selecting works even while editing is off; the drag is refused later, in the
            // MouseMove case.
            if (index != -1)
            {
                m_CurrentIndex = index;
                return true;
            }
            if (!m_EditingAllowed)
                return false;
            const int insertAt = insertionIndex(position);
            m_Points.insert(insertAt, boundPoint(position, boundingRect(), 0));
            // Keeps the flags parallel to the points. The current index is set before
            // firePointChange so that the sort follows the new point and the same press can go on
            // to drag it.
            m_Locks.insert(insertAt, 0u);
            m_CurrentIndex = insertAt;
            firePointChange();
            return true;
        }
        if (mouse->button() == Qt::RightButton && index != -1 && m_EditingAllowed)
        {
            if (m_Locks.value(index, 0u) == 0u)
            {
                if (index < m_Locks.size())
                    m_Locks.remove(index);
                m_Points.remove(index);
                // firePointChange reads the current point, so the index must not lie past the end:
                // removing the last of three points while index 2 is current sets it to -1.
                if (m_CurrentIndex >= m_Points.size())
                    m_CurrentIndex = -1;
            }
            firePointChange();
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (!m_FingerPointMapping.isEmpty())
            return true;
        m_CurrentIndex = -1;
        return false;
    case QEvent::MouseMove:
        if (!m_EditingAllowed)
            return false;
        if (!m_FingerPointMapping.isEmpty())
            return true;
        if (m_CurrentIndex >= 0)
            movePoint(m_CurrentIndex, static_cast<QMouseEvent*>(event)->pos(), true);
        return false;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return handleTouch(event);
    case QEvent::TouchCancel:
        m_FingerPointMapping.clear();
        return false;
    case QEvent::Resize:
        // Zero-area sizes keep the points; any other size change, the first
        // one after showing included, keeps them at their fractions.
        followWidgetSize();
        return false;
    case QEvent::Paint:
    {
        // Let the widget paint itself first; this filter must not see the re-send.
        m_Painting = true;
        QCoreApplication::sendEvent(m_Widget, event);
        m_Painting = false;
        paintPoints();
        // The widget has already painted; passing the event on would paint it a second time, over
        // the points.
        return true;
    }
    default:
        break;
    }
    return false;
}

void HoverPoints::paintPoints()
{
    followWidgetSize();
    if (m_Points.isEmpty())
        return;
    QPainter painter(m_Widget);
    painter.setRenderHint(QPainter::Antialiasing);

    if (m_ConnectionPen.style() != Qt::NoPen && m_Connection != CONNECT_NONE)
    {
        painter.setPen(m_ConnectionPen);
        if (m_Connection == CONNECT_CURVE)
        {
            QPainterPath path;
            path.moveTo(m_Points.at(0));
            for (int i = 1; i < m_Points.size(); ++i)
            {
                const QPointF p1 = m_Points.at(i - 1);
                const QPointF p2 = m_Points.at(i);
                // Both control points sit halfway in x at the heights of the two ends, so each
                // segment leaves and arrives horizontally: (0, 100) to (100, 0) uses (50, 100) and
                // (50, 0).
                const qreal middle = p1.x() + (p2.x() - p1.x()) / 2;
                path.cubicTo(QPointF(middle, p1.y()), QPointF(middle, p2.y()), p2);
            }
            painter.drawPath(path);
        }
        else
        {
            painter.drawPolyline(m_Points);
        }
    }

    painter.setPen(m_PointPen);
    // Set after the connection is drawn; with a brush active, drawPath would fill the curve.
    painter.setBrush(m_PointBrush);
    for (const QPointF& point : m_Points)
    {
        const QRectF box(point.x() - m_PointSize.width() / 2, point.y() - m_PointSize.height() / 2,
                         m_PointSize.width(), m_PointSize.height());
        if (m_Shape == POINT_CIRCLE)
            painter.drawEllipse(box);
        else
            painter.drawRect(box);
    }
}
