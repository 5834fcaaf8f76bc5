/*
 * Draws one channel's shade behind its editable curve and turns a position on that curve into a
 * colour. HoverPoints holds the points; a change to them leaves as colorsChanged, and colorAt()
 * then reads the pixel under the curve. The shade is an image cached for the widget's size, used
 * both for painting and for these lookups. The alpha widget also needs the gradient from
 * setGradientStops(), whose colours it fades towards the bottom.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/ShadeWidget.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/HoverPoints.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

ShadeWidget::ShadeWidget(ShadeType type, QWidget* parent) : QWidget(parent), m_ShadeType(type)
{
    if (m_ShadeType == SHADE_ALPHA)
    {
        // A checkerboard behind the opacity curve shows how transparent it is.
        QPixmap tile(20, 20);
        QPainter painter(&tile);
        // A new pixmap has undefined content, so the four 10 by 10 squares must cover the whole 20
        // by 20 tile.
        painter.fillRect(0, 0, 10, 10, Qt::lightGray);
        painter.fillRect(10, 10, 10, 10, Qt::lightGray);
        painter.fillRect(10, 0, 10, 10, Qt::darkGray);
        painter.fillRect(0, 10, 10, 10, Qt::darkGray);
        painter.end();
        QPalette pal = palette();
        pal.setBrush(backgroundRole(), QBrush(tile));
        setPalette(pal);
        // Without this the palette's brush would not be painted behind the half-transparent shade.
        setAutoFillBackground(true);
    }
    else
    {
        // The colour shades have no transparent pixels and fill the widget, so Qt need not erase
        // the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    m_HoverPoints = new HoverPoints(this, HoverPoints::POINT_CIRCLE);
    m_HoverPoints->setConnection(HoverPoints::CONNECT_LINE);
    m_HoverPoints->setPoints(QPolygonF() << QPointF(0, 40) << QPointF(150, 20));
    m_HoverPoints->setLockFlags(0, HoverPoints::LOCK_LEFT);
    m_HoverPoints->setLockFlags(1, HoverPoints::LOCK_RIGHT);
    m_HoverPoints->setSortOrder(HoverPoints::SORT_X_THEN_Y);
    // Runs before the connect below, so the starting points raise no colorsChanged during
    // construction.
    m_HoverPoints->firePointChange();
    connect(m_HoverPoints, SIGNAL(pointsChanged(QPolygonF)), this, SLOT(shadeColorChanged()));

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ShadeWidget::setPoints(const QPolygonF& points)
{
    m_HoverPoints->setPoints(points);
}

QPolygonF ShadeWidget::points() const
{
    return m_HoverPoints->pointList();
}

void ShadeWidget::shadeColorChanged()
{
    emit colorsChanged(m_ShadeType);
}

void ShadeWidget::setGradientStops(const QGradientStops& stops)
{
    if (m_ShadeType != SHADE_ALPHA)
        return;
    m_AlphaGradient = QLinearGradient(0, 0, width(), 0);
    for (const QGradientStop& stop : stops)
    {
        QColor colour = stop.second;
        // The stops' own alpha is dropped, since opacity in this shade comes only from the
        // vertical fade.
        colour.setAlpha(255);
        m_AlphaGradient.setColorAt(stop.first, colour);
    }
    // The size has not changed, so generateShade() would keep the old image unless it is cleared.
    m_Shade = QImage();
    generateShade();
    update();
}

void ShadeWidget::generateShade()
{
    if (!m_Shade.isNull() && m_Shade.size() == size())
        return;
    if (m_ShadeType == SHADE_ALPHA)
    {
        m_Shade = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_Shade.fill(0);
        QPainter painter(&m_Shade);
        painter.fillRect(rect(), m_AlphaGradient);
        // DestinationIn keeps the colours already drawn and multiplies them by the alpha of what
        // is drawn next, so the fade below changes opacity only.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, QColor(0, 0, 0, 255));
        fade.setColorAt(0.95, QColor(0, 0, 0, 0));
        painter.fillRect(rect(), fade);
    }
    else
    {
        m_Shade = QImage(size(), QImage::Format_RGB32);
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, m_ShadeType == SHADE_RED ? Qt::red : m_ShadeType == SHADE_GREEN ? Qt::green : Qt::blue);
        // Black is reached at 95% of the height, so the lowest strip gives an exact zero and the
        // user need not hit the last row.
        shade.setColorAt(0.95, Qt::black);
        QPainter painter(&m_Shade);
        painter.fillRect(rect(), shade);
    }
}

void ShadeWidget::paintEvent(QPaintEvent*)
{
    generateShade();
    QPainter painter(this);
    painter.drawImage(0, 0, m_Shade);
    painter.setPen(QColor(146, 146, 146));
    // Drawn on the widget and not into m_Shade, so colorAt() never picks up the border's grey.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

// Finds the segment that spans x, interpolates its height and reads the shade there. For points
// (0,40) and (150,20), x = 75 gives t = 0.5 and row 30; in a red shade 100 high that is a red of
// about 174.
QRgb ShadeWidget::colorAt(int x)
{
    generateShade();
    if (m_Shade.isNull())
        return 0;
    const QPolygonF pts = m_HoverPoints->pointList();
    for (int i = 1; i < pts.size(); ++i)
    {
        const QPointF a = pts.at(i - 1);
        const QPointF b = pts.at(i);
        // Relies on points sorted by x. Where two segments meet, the first one answers.
        if (a.x() > x || b.x() < x)
            continue;
        // A vertical segment would divide by zero; t = 0 takes its first point.
        const float t = a.x() == b.x() ? 0.0f : static_cast<float>((x - a.x()) / (b.x() - a.x()));
        const double px = a.x() + t * (b.x() - a.x());
        const double py = a.y() + t * (b.y() - a.y());
        // A point on the right edge can round to width, one past the last column.
        const int column = std::min(static_cast<int>(std::lround(px)), m_Shade.width() - 1);
        const int row = std::min(static_cast<int>(std::lround(py)), m_Shade.height() - 1);
        if (column < 0 || row < 0)
            return 0;
        const QRgb pixel = reinterpret_cast<const QRgb*>(m_Shade.constScanLine(row))[column];
        // Alpha pixels are stored premultiplied and must be converted back to plain colour; the
        // other shades get a full alpha byte.
        return m_ShadeType == SHADE_ALPHA ? qUnpremultiply(pixel) : (pixel | 0xff000000u);
    }
    // No segment covers x, or there are fewer than two points: transparent black.
    return 0;
}
