#pragma once

#include <QHash>
#include <QObject>
#include <QPen>
#include <QPolygonF>
#include <QSize>
#include <QSizeF>
#include <QVector>

class QWidget;

/// Turns a widget into an editor of a list of control points: it filters the
/// widget's events, lets the user add (left click), remove (right click) and
/// drag points with the mouse or with touch, paints the points and the line
/// that joins them over the widget's own painting and reports every change
/// through pointsChanged.
///
/// Points are pixel positions of the served widget (x to the right, y
/// downward) and always lie inside its rectangle, both far edges included.
/// Lock flags belong to list positions, not to points: sorting moves points,
/// never flags. The widget owns its HoverPoints (it is the parent).
///
/// The points follow the widget's size as fractions of it: a widget resized
/// while hidden gets no resize event until it is shown, and then none that
/// names the old size, so the size the points were last expressed in is kept
/// here and the points are rescaled from it. GUI thread only.
class HoverPoints : public QObject
{
    Q_OBJECT

public:
    enum PointShape
    {
        POINT_CIRCLE = 0,
        POINT_RECTANGLE = 1
    };

    enum LockType
    {
        LOCK_LEFT = 1,
        LOCK_RIGHT = 2,
        LOCK_TOP = 4,
        LOCK_BOTTOM = 8
    };

    enum PointSortOrder
    {
        SORT_NONE = 0,
        SORT_X = 1,
        SORT_Y = 2,
        SORT_X_THEN_Y = 3
    };

    enum PointConnection
    {
        CONNECT_NONE = 0,
        CONNECT_LINE = 1,
        CONNECT_CURVE = 2
    };

    /// Becomes a child and event filter of `widget`, which accepts touch
    /// events from now on and repaints on every change.
    HoverPoints(QWidget* widget, PointShape shape);

    bool eventFilter(QObject* object, QEvent* event) override;

    /// Paints the connection, then the points, on the served widget; only
    /// valid inside its paint event.
    void paintPoints();

    /// Replaces the list, each point bounded to the widget, clears every lock
    /// flag, then firePointChange.
    void setPoints(const QPolygonF& points);
    /// A copy of the list, in the widget's current size.
    QPolygonF pointList() const;
    /// Replaces point `index` by `point` bounded with that position's flags.
    void movePoint(int index, const QPointF& point, bool emitUpdate = true);
    /// Sorts per the sort order (the current point is followed) and emits pointsChanged.
    void firePointChange();

    void setSortOrder(PointSortOrder order) { m_SortOrder = order; }
    void setConnection(PointConnection connection) { m_Connection = connection; }
    /// No effect for an index outside the list.
    void setLockFlags(int index, unsigned int flags);
    void setEditingAllowed(bool allowed) { m_EditingAllowed = allowed; }
    bool isEditingAllowed() const { return m_EditingAllowed; }
    int getCurrentIndex() const { return m_CurrentIndex; }
    QVector<unsigned int> getLockFlags() const { return m_Locks; }

public slots:
    void setEnabled(bool enabled);
    void setDisabled(bool disabled) { setEnabled(!disabled); }

signals:
    void pointsChanged(const QPolygonF& points);

private:
    QRectF boundingRect() const;
    static QPointF boundPoint(const QPointF& point, const QRectF& bounds, unsigned int lock);
    /// Rescales the points when the widget's size differs from the size they
    /// were last expressed in (both sizes with area); records the new size.
    void followWidgetSize() const;
    int pointAt(const QPointF& position) const;
    int insertionIndex(const QPointF& position) const;
    bool handleTouch(QEvent* event);
    void takeNearestPoint(int touchId, const QPointF& position);

    QWidget* m_Widget;
    mutable QPolygonF m_Points;
    QVector<unsigned int> m_Locks;
    PointShape m_Shape;
    PointSortOrder m_SortOrder = SORT_NONE;
    PointConnection m_Connection = CONNECT_CURVE;
    QSizeF m_PointSize{11.0, 11.0};
    int m_CurrentIndex = -1;
    bool m_EditingAllowed = true;
    bool m_Enabled = true;
    bool m_Painting = false;
    QHash<int, int> m_FingerPointMapping;
    QPen m_PointPen;
    QBrush m_PointBrush;
    QPen m_ConnectionPen;
    mutable QSize m_PointsSize; // the widget size the points are expressed in
};
