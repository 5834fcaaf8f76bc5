// Control points on a plain widget: bounding and locks, insertion and
// removal, sorting with flags that stay at their positions, resizing, touch,
// and editing switched off.
#include "tests/modules/transfer_function/WidgetTestSupport.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/HoverPoints.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTouchDevice>
#include <QTouchEvent>
#include <QWidget>

#include <memory>

namespace
{
using feln_test::drag;
using feln_test::move;
using feln_test::press;
using feln_test::release;

// The tests send mouse, touch and resize events to a plain widget and check how HoverPoints
// changes its point list, lock flags and current index, and whether it reports pointsChanged. The
// widget measures 200 by 100, so expected positions follow from simple arithmetic. It stays hidden
// unless a test shows it, which matters for resizing: Qt holds back the resize event of a hidden
// widget until it is shown. Setting points clears their locks, so tests that need locks set them
// afterwards.
class HoverPointsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        feln_test::widgetApplication();
        widget = std::make_unique<QWidget>();
        widget->resize(200, 100);
        points = new HoverPoints(widget.get(), HoverPoints::POINT_CIRCLE);
    }

    std::unique_ptr<QWidget> widget;
    HoverPoints* points = nullptr; // child of the widget
};

// Delivers one touch event holding all the given fingers. Its overall state is the union of the
// fingers' states, and delivery is synchronous, so a test can check the points right after the
// call.
void sendTouch(QWidget* widget, QEvent::Type type, const QList<QTouchEvent::TouchPoint>& touchPoints)
{
    // Made on the first call and shared by the later ones, so that the events of one touch
    // sequence all name the same device.
    static QTouchDevice* device = [] {
        auto* d = new QTouchDevice;
        d->setType(QTouchDevice::TouchScreen);
        return d;
    }();
    Qt::TouchPointStates states;
    for (const QTouchEvent::TouchPoint& p : touchPoints)
        states |= p.state();
    // The event can live on the stack because sendEvent handles it before returning and does not
    // take ownership, unlike postEvent.
    QTouchEvent event(type, device, Qt::NoModifier, states, touchPoints);
    QCoreApplication::sendEvent(widget, &event);
}

// Fills in just the id, the state and the position within the widget. The id is what ties a finger
// to itself across the events of a sequence, so a test must keep it the same from press to
// release.
QTouchEvent::TouchPoint touchPoint(int id, Qt::TouchPointState state, QPointF position)
{
    QTouchEvent::TouchPoint p(id);
    p.setState(state);
    p.setPos(position);
    return p;
}
} // namespace

TEST_F(HoverPointsTest, DraggedPointStaysOnTheNearestEdgeAndALockedSideHoldsWhateverTheDrag)
{
    struct Case
    {
        QPoint target;
        unsigned int lock;
        QPointF expected;
    };
    // The rectangle is 0 .. 200 by 0 .. 100, the far edges included.
    const Case cases[] = {
        {{-30, 40}, 0, {0, 40}},
        {{250, 120}, 0, {200, 100}},
        {{120, -20}, 0, {120, 0}},
        {{150, 60}, HoverPoints::LOCK_LEFT, {0, 60}},
        {{-40, 60}, HoverPoints::LOCK_RIGHT, {0, 60}}, // left before right
        {{30, 70}, HoverPoints::LOCK_RIGHT | HoverPoints::LOCK_BOTTOM, {200, 100}},
        {{30, 70}, HoverPoints::LOCK_TOP, {30, 0}},
    };
    // A lock overrides the dragged coordinate on its own axis alone: a drag to (150, 60) with the
    // left lock ends at (0, 60). For the drag to x -40 with the right lock, being beyond the left
    // edge decides first, so x becomes 0 and not 200.
    for (const Case& c : cases)
    {
        points->setPoints(QPolygonF() << QPointF(50, 50));
        // Has to follow setPoints, which resets the flags. That reset also keeps the lock of one
        // case from reaching the next.
        points->setLockFlags(0, c.lock);
        press(widget.get(), QPoint(50, 50));
        // Makes sure the press grabbed the existing point. Had it inserted a new one, the move
        // would be testing a different point.
        ASSERT_EQ(points->getCurrentIndex(), 0);
        move(widget.get(), c.target);
        release(widget.get(), c.target);
        ASSERT_EQ(points->pointList().size(), 1);
        EXPECT_EQ(points->pointList().at(0), c.expected) << "drag to " << c.target.x() << "," << c.target.y()
                                                         << " with lock " << c.lock;
        EXPECT_EQ(points->getCurrentIndex(), -1) << "the release ends the drag";
    }
}

TEST_F(HoverPointsTest, LockedPointsStayOnARightClickUntilSetPointsClearsTheLocks)
{
    const QPolygonF ends = QPolygonF() << QPointF(0, 100) << QPointF(200, 0);
    points->setPoints(ends);
    points->setLockFlags(0, HoverPoints::LOCK_LEFT);
    points->setLockFlags(1, HoverPoints::LOCK_RIGHT);
    QSignalSpy changes(points, SIGNAL(pointsChanged(QPolygonF)));

    // The point lies on the far edge at y 100, but the widget's pixels end at row 99, so the click
    // goes one pixel inwards and still has to hit the point.
    press(widget.get(), QPoint(1, 99), Qt::RightButton);
    EXPECT_EQ(points->pointList(), ends) << "a locked point is not removed";
    EXPECT_EQ(changes.count(), 1) << "but the change is still reported";

    points->setPoints(ends);
    EXPECT_EQ(points->getLockFlags(), QVector<unsigned int>({0u, 0u}));
    press(widget.get(), QPoint(1, 99), Qt::RightButton);
    press(widget.get(), QPoint(199, 1), Qt::RightButton);
    // The list goes down to empty, so no minimum number of points is kept once the locks are gone.
    EXPECT_TRUE(points->pointList().isEmpty()) << "after setPoints both ends can be removed";
}

TEST_F(HoverPointsTest, AClickRightOfEveryPointSortsToTheEndWhileItsFlagWordStaysFirst)
{
    points->setSortOrder(HoverPoints::SORT_X);
    points->setPoints(QPolygonF() << QPointF(20, 50) << QPointF(80, 50));
    points->setLockFlags(1, HoverPoints::LOCK_RIGHT);

    // The press adds a point and the flag words grow from two to three with the new word in front.
    // The lock set for (80, 50) thereby moves to index 2, where sorting has put (150, 30).
    press(widget.get(), QPoint(150, 30));
    release(widget.get(), QPoint(150, 30));

    EXPECT_EQ(points->pointList(), QPolygonF() << QPointF(20, 50) << QPointF(80, 50) << QPointF(150, 30));
    EXPECT_EQ(points->getLockFlags(), QVector<unsigned int>({0u, 0u, HoverPoints::LOCK_RIGHT}))
        << "flags belong to positions: the new word went to index 0, the old ones moved on";

    // The point now at the locked position is pinned to the right edge when dragged.
    drag(widget.get(), QPoint(150, 30), QPoint(120, 40));
    EXPECT_EQ(points->pointList().at(2), QPointF(200, 40));
}

TEST_F(HoverPointsTest, TheDraggedPointIsFollowedThroughSorting)
{
    points->setSortOrder(HoverPoints::SORT_X_THEN_Y);
    points->setPoints(QPolygonF() << QPointF(20, 50) << QPointF(100, 50) << QPointF(180, 50));
    press(widget.get(), QPoint(20, 50));
    // The x values are now 100, 140 and 180, which puts the dragged point at index 1. If the index
    // stayed at 0, the next move would drag the point at x 100 instead.
    move(widget.get(), QPoint(140, 20)); // passes the middle point
    EXPECT_EQ(points->getCurrentIndex(), 1);
    move(widget.get(), QPoint(190, 80)); // and the last one
    EXPECT_EQ(points->getCurrentIndex(), 2);
    release(widget.get(), QPoint(190, 80));
    EXPECT_EQ(points->pointList(), QPolygonF() << QPointF(100, 50) << QPointF(180, 50) << QPointF(190, 80));
}

TEST_F(HoverPointsTest, ResizingKeepsThePointsAtTheirFractionsWithoutReportingAChange)
{
    // Shown before resizing, so that the resize event arrives at once.
    widget->show();
    QApplication::processEvents();
    points->setPoints(QPolygonF() << QPointF(50, 25) << QPointF(200, 100));
    QSignalSpy changes(points, SIGNAL(pointsChanged(QPolygonF)));

    // The fractions (0.25, 0.25) and (1, 1) become (100, 12.5) and (400, 50). The half pixel is
    // kept, as points are not rounded.
    widget->resize(400, 50);
    QApplication::processEvents();
    EXPECT_EQ(points->pointList(), QPolygonF() << QPointF(100, 12.5) << QPointF(400, 50));
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(HoverPointsTest, PointsSetWhileHiddenFollowTheSizeTheWidgetHasWhenShown)
{
    // Set at the provisional size of a widget that is not laid out yet.
    widget->resize(100, 30);
    // At 100 by 30 these are the fractions (0.5, 0.5) and (1, 0), which at 400 by 40 give (200,
    // 20) and (400, 0).
    points->setPoints(QPolygonF() << QPointF(50, 15) << QPointF(100, 0));
    widget->resize(400, 40); // hidden: no resize event yet
    widget->show();
    QApplication::processEvents();
    EXPECT_EQ(points->pointList(), QPolygonF() << QPointF(200, 20) << QPointF(400, 0));
}

TEST_F(HoverPointsTest, PointsOnAWidgetWithoutAreaStayWhereTheyAre)
{
    widget->resize(0, 0);
    // The bounding rectangle has shrunk to a single position, so the point is forced to (0, 0). A
    // zero size yields no fraction to carry over, and the later resize leaves the point there.
    points->setPoints(QPolygonF() << QPointF(50, 15));
    EXPECT_EQ(points->pointList(), QPolygonF() << QPointF(0, 0));
    widget->resize(300, 60);
    widget->show();
    QApplication::processEvents();
    EXPECT_EQ(points->pointList(), QPolygonF() << QPointF(0, 0));
}

TEST_F(HoverPointsTest, ASecondFingerOnATwoPointCurveTakesTheOtherPointAndMouseWorksAfterTheTouch)
{
    points->setPoints(QPolygonF() << QPointF(20, 50) << QPointF(180, 50));

    sendTouch(widget.get(), QEvent::TouchBegin, {touchPoint(0, Qt::TouchPointPressed, QPointF(22, 50))});
    EXPECT_EQ(points->pointList().at(0), QPointF(22, 50));
    // 150 pixels from the second point, beyond any reach: still taken.
    sendTouch(widget.get(), QEvent::TouchUpdate,
              {touchPoint(0, Qt::TouchPointStationary, QPointF(22, 50)),
               touchPoint(1, Qt::TouchPointPressed, QPointF(30, 90))});
    EXPECT_EQ(points->pointList().at(1), QPointF(30, 90));

    // While fingers are down the mouse is ignored.
    drag(widget.get(), QPoint(22, 50), QPoint(60, 60));
    EXPECT_EQ(points->pointList().at(0), QPointF(22, 50));

    // The release carries new positions, and the points still follow them before the fingers let
    // go.
    sendTouch(widget.get(), QEvent::TouchEnd,
              {touchPoint(0, Qt::TouchPointReleased, QPointF(24, 52)),
               touchPoint(1, Qt::TouchPointReleased, QPointF(32, 92))});
    EXPECT_EQ(points->pointList(), QPolygonF() << QPointF(24, 52) << QPointF(32, 92));

    drag(widget.get(), QPoint(24, 52), QPoint(60, 60));
    EXPECT_EQ(points->pointList().at(0), QPointF(60, 60)) << "the mouse works again once every finger is up";
}

TEST_F(HoverPointsTest, WithEditingOffAPressSelectsButNothingMovesOrAppears)
{
    points->setPoints(QPolygonF() << QPointF(50, 50));
    points->setEditingAllowed(false);
    QSignalSpy changes(points, SIGNAL(pointsChanged(QPolygonF)));

    press(widget.get(), QPoint(50, 50));
    EXPECT_EQ(points->getCurrentIndex(), 0) << "the point is selected";
    move(widget.get(), QPoint(120, 70));
    EXPECT_EQ(points->pointList(), QPolygonF() << QPointF(50, 50));
    release(widget.get(), QPoint(120, 70));
    // An empty spot and then a right click on the point: the two presses that would otherwise add
    // and remove.
    press(widget.get(), QPoint(150, 20));
    press(widget.get(), QPoint(50, 50), Qt::RightButton);
    EXPECT_EQ(points->pointList(), QPolygonF() << QPointF(50, 50)) << "no point added or removed";
    EXPECT_EQ(changes.count(), 0);

    points->setEditingAllowed(true);
    press(widget.get(), QPoint(50, 50));
    // The same drag that had no effect above now moves the point, so the switch alone made the
    // difference.
    move(widget.get(), QPoint(120, 70));
    EXPECT_EQ(points->pointList(), QPolygonF() << QPointF(120, 70));
}

TEST_F(HoverPointsTest, DisabledPointsLetEveryEventThrough)
{
    points->setPoints(QPolygonF() << QPointF(50, 50));
    points->setDisabled(true);
    drag(widget.get(), QPoint(50, 50), QPoint(120, 70));
    press(widget.get(), QPoint(150, 20));
    EXPECT_EQ(points->pointList(), QPolygonF() << QPointF(50, 50));
    points->setEnabled(true);
    // Repeats the press that was ignored while disabled, which now inserts a second point.
    press(widget.get(), QPoint(150, 20));
    EXPECT_EQ(points->pointList().size(), 2);
}
