#pragma once

#include <QGradientStops>
#include <QImage>
#include <QLinearGradient>
#include <QPolygonF>
#include <QWidget>

class HoverPoints;

/// One channel curve of the transfer-function editor: a strip whose
/// background shows how the vertical position maps to the channel's value
/// (top full, bottom and the lowest 5 % zero), with control points on top.
/// The opacity curve's background also shows the transfer function's colours
/// across its width over a checkerboard. GUI thread only.
class ShadeWidget : public QWidget
{
    Q_OBJECT

public:
    enum ShadeType
    {
        SHADE_RED = 0,
        SHADE_GREEN = 1,
        SHADE_BLUE = 2,
        SHADE_ALPHA = 3
    };
    Q_ENUM(ShadeType)

    ShadeWidget(ShadeType type, QWidget* parent);

    QSize sizeHint() const override { return QSize(150, 40); }

    /// Bounds the points to the strip, clears their locks and reports the change.
    void setPoints(const QPolygonF& points);
    /// The control points in pixels of the strip's current size.
    QPolygonF points() const;
    ShadeType getShadeType() const { return m_ShadeType; }
    HoverPoints* hoverPoints() const { return m_HoverPoints; }

    /// The shade under the curve at column x; 0 (transparent black) where no
    /// pair of neighbouring points encloses x. Opacity curve: un-premultiplied.
    QRgb colorAt(int x);
    /// Opacity curve only: the colours its background shows across the width.
    void setGradientStops(const QGradientStops& stops);
    /// Rebuilds the background image when it is missing or of another size.
    void generateShade();

public slots:
    void shadeColorChanged();

signals:
    void colorsChanged(ShadeWidget::ShadeType type);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShadeType m_ShadeType;
    QImage m_Shade;
    QLinearGradient m_AlphaGradient;
    HoverPoints* m_HoverPoints = nullptr; // child object
};
