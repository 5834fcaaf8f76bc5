/*
 * Edits a transfer function as four curves, one ShadeWidget per channel, and turns them into
 * gradient stops and an RGBA byte table. The widgets hold points in pixels; vectors and files hold
 * them as x, y pairs of fractions of the widget's size, with y growing downwards, so 1 is the
 * bottom edge and 0 the top. A reported curve change goes to pointsUpdated(), which copies colour
 * curves in grayscale mode and then emits the results. Windowing uses the same path:
 * setWindowingDelta() moves centre or width, and updateStepsWindowing() draws them as a ramp.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/GradientEditor.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/HoverPoints.h"

#include <QMessageBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
// Fractions recorded for a ramp are compared with the points' own, which went
// through pixel positions in single precision.
constexpr float FRACTION_TOLERANCE = 1e-5f;

bool sameFraction(float a, float b)
{
    return std::fabs(a - b) <= FRACTION_TOLERANCE;
}

// Pairs x and y and scales them to pixels: with a size of 200 by 100, {0.25, 1} becomes (50, 100).
// An odd last value is ignored, and an empty vector gives no points.
QPolygonF fractionsToPoints(const std::vector<float>& fractions, const QSize& size)
{
    QPolygonF points;
    const float width = static_cast<float>(size.width());
    const float height = static_cast<float>(size.height());
    for (std::size_t i = 0; i + 1 < fractions.size(); i += 2)
        points << QPointF(width * fractions[i], height * fractions[i + 1]);
    return points;
}
} // namespace

GradientEditor::GradientEditor(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(1);
    layout->setContentsMargins(1, 1, 1, 1);

    m_RedShade = new ShadeWidget(ShadeWidget::SHADE_RED, this);
    m_GreenShade = new ShadeWidget(ShadeWidget::SHADE_GREEN, this);
    m_BlueShade = new ShadeWidget(ShadeWidget::SHADE_BLUE, this);
    m_AlphaShade = new ShadeWidget(ShadeWidget::SHADE_ALPHA, this);
    for (ShadeWidget* shade : {m_RedShade, m_GreenShade, m_BlueShade, m_AlphaShade})
    {
        layout->addWidget(shade);
        connect(shade, SIGNAL(colorsChanged(ShadeWidget::ShadeType)), this,
                SLOT(pointsUpdated(ShadeWidget::ShadeType)));
    }
}

ShadeWidget* GradientEditor::getShadeWidget(ShadeWidget::ShadeType type) const
{
    switch (type)
    {
    case ShadeWidget::SHADE_RED:
        return m_RedShade;
    case ShadeWidget::SHADE_GREEN:
        return m_GreenShade;
    case ShadeWidget::SHADE_BLUE:
        return m_BlueShade;
    case ShadeWidget::SHADE_ALPHA:
        break;
    }
    return m_AlphaShade;
}

// Switching on makes green and blue take over the red curve at once. Switching off leaves the
// three curves equal until one is edited.
void GradientEditor::setStateGrayScale(bool on)
{
    m_GrayScale = on;
    if (m_GrayScale)
        pointsUpdated(ShadeWidget::SHADE_RED);
}

void GradientEditor::pointsUpdated(ShadeWidget::ShadeType type)
{
    if (m_GrayScale && type != ShadeWidget::SHADE_ALPHA)
    {
        ShadeWidget* edited = getShadeWidget(type);
        const QPolygonF points = edited->points();
        for (ShadeWidget* other : {m_RedShade, m_GreenShade, m_BlueShade})
        {
            if (other == edited)
                continue;
            // Blocked so that a signal emitted by setPoints() cannot re-enter this method for each
            // copied curve.
            const QSignalBlocker blocker(other);
            other->setPoints(points);
        }
    }

    QPolygonF pooled;
    for (ShadeWidget* shade : {m_RedShade, m_GreenShade, m_BlueShade, m_AlphaShade})
        pooled += shade->points();
    // All four curves contribute positions, because a bend in any channel needs its own stop;
    // sorting puts the stops in ascending order.
    std::sort(pooled.begin(), pooled.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });

    const double width = m_AlphaShade->width();
    if (width <= 0)
        return;
    QGradientStops stops;
    for (int i = 0; i < pooled.size(); ++i)
    {
        const int x = static_cast<int>(pooled.at(i).x());
        // Points that share a whole-number column give one stop: four curves starting at x = 0
        // yield a single stop at 0. The next x is compared unrounded, so points at 10.5 and 10.5
        // both stay.
        if (i + 1 < pooled.size() && pooled.at(i + 1).x() == x)
            continue;
        // Each widget supplies only its own channel at this column, including columns where that
        // curve has no point.
        const QColor colour(qRed(m_RedShade->colorAt(x)), qGreen(m_GreenShade->colorAt(x)),
                            qBlue(m_BlueShade->colorAt(x)), qAlpha(m_AlphaShade->colorAt(x)));
        const double position = x / width;
        // A point right of the widget abandons the whole update, with neither stops nor table
        // emitted: x = 210 at width 200 gives 1.05.
        if (position > 1)
            return;
        stops << QGradientStop(position, colour);
    }
    m_AlphaShade->setGradientStops(stops);
    emit gradientStopsChanged(stops);

    // A table nobody can take would only leak: build it for a receiver only.
    if (signalsBlocked() || receivers(SIGNAL(transferFunctionChanged(unsigned char*))) == 0)
        return;
    emit transferFunctionChanged(prepareTransferFunctionData());
}

// Maps i from 0 to 4095 onto the columns of the red widget: at width 300, 2048 gives column 150
// and 4095 gives 299, so the last column is not passed.
QColor GradientEditor::getColorAt(int i)
{
    const double width = m_RedShade->width();
    const int x = static_cast<int>(std::trunc(i * std::ldexp(1.0, -12) * width));
    return QColor(qRed(m_RedShade->colorAt(x)), qGreen(m_GreenShade->colorAt(x)), qBlue(m_BlueShade->colorAt(x)),
                  qAlpha(m_AlphaShade->colorAt(x)));
}

// The caller owns the returned array and must release it with delete[]. The column formula matches
// getColorAt().
unsigned char* GradientEditor::prepareTransferFunctionData()
{
    auto* table = new unsigned char[TABLE_ENTRIES * 4];
    // Neighbouring entries sample the same column while the curves are
    // narrower than the table: sample each column once.
    const double width = m_RedShade->width();
    // No column is negative, so the first entry always samples. At width 300, entries 0 to 13 then
    // share column 0 and entry 14 moves on to column 1.
    int cachedColumn = -1;
    QRgb rgba[4] = {0, 0, 0, 0};
    for (int i = 0; i < TABLE_ENTRIES; ++i)
    {
        const int x = static_cast<int>(std::trunc(i * std::ldexp(1.0, -12) * width));
        if (x != cachedColumn)
        {
            cachedColumn = x;
            rgba[0] = m_RedShade->colorAt(x);
            rgba[1] = m_GreenShade->colorAt(x);
            rgba[2] = m_BlueShade->colorAt(x);
            rgba[3] = m_AlphaShade->colorAt(x);
        }
        table[4 * i] = static_cast<unsigned char>(qRed(rgba[0]));
        table[4 * i + 1] = static_cast<unsigned char>(qGreen(rgba[1]));
        table[4 * i + 2] = static_cast<unsigned char>(qBlue(rgba[2]));
        table[4 * i + 3] = static_cast<unsigned char>(qAlpha(rgba[3]));
    }
    return table;
}

// The inverse of fractionsToPoints(), using the widget's present size, which must not be zero. The
// result is single precision, so a fraction may return slightly changed after a trip through
// pixels.
std::vector<float> GradientEditor::pointsAsVector(const ShadeWidget* shade) const
{
    const QPolygonF points = shade->points();
    const double width = shade->width();
    const double height = shade->height();
    std::vector<float> fractions;
    fractions.reserve(static_cast<std::size_t>(points.size()) * 2);
    for (const QPointF& point : points)
    {
        fractions.push_back(static_cast<float>(point.x() / width));
        fractions.push_back(static_cast<float>(point.y() / height));
    }
    return fractions;
}

std::vector<float> GradientEditor::getRedPointsAsVector() const
{
    return pointsAsVector(m_RedShade);
}

std::vector<float> GradientEditor::getGreenPointsAsVector() const
{
    return pointsAsVector(m_GreenShade);
}

std::vector<float> GradientEditor::getBluePointsAsVector() const
{
    return pointsAsVector(m_BlueShade);
}

std::vector<float> GradientEditor::getAlphaPointsAsVector() const
{
    return pointsAsVector(m_AlphaShade);
}

void GradientEditor::setCurvePoints(ShadeWidget* shade, const QPolygonF& points)
{
    shade->setPoints(points);
}

// Each curve is scaled by its own widget's size, so fractions taken at one size fit the widgets at
// another.
void GradientEditor::loadFromVectors(std::vector<float> red, std::vector<float> green, std::vector<float> blue,
                                     std::vector<float> alpha)
{
    setCurvePoints(m_RedShade, fractionsToPoints(red, m_RedShade->size()));
    setCurvePoints(m_GreenShade, fractionsToPoints(green, m_GreenShade->size()));
    setCurvePoints(m_BlueShade, fractionsToPoints(blue, m_BlueShade->size()));
    setCurvePoints(m_AlphaShade, fractionsToPoints(alpha, m_AlphaShade->size()));
}

// Scales by the red widget's size whichever curve the result is meant for, so the alpha ramp
// relies on all shades being equally large.
void GradientEditor::vectorToPoints(const std::vector<float>& fractions, QPolygonF& out) const
{
    out = fractionsToPoints(fractions, m_RedShade->size());
}

void GradientEditor::loadFromCurves(const TransferFunctionFile::Curves& curves)
{
    std::vector<float> single[4];
    for (int channel = 0; channel < 4; ++channel)
        for (double value : curves[channel])
            single[channel].push_back(static_cast<float>(value));
    loadFromVectors(single[0], single[1], single[2], single[3]);
}

// Keeps double precision, unlike the vector getters, and uses the channel order red, green, blue,
// alpha that loadFromCurves() expects.
TransferFunctionFile::Curves GradientEditor::getCurves() const
{
    TransferFunctionFile::Curves curves;
    int channel = 0;
    for (const ShadeWidget* shade : {m_RedShade, m_GreenShade, m_BlueShade, m_AlphaShade})
    {
        const double width = shade->width();
        const double height = shade->height();
        for (const QPointF& point : shade->points())
        {
            curves[channel].push_back(point.x() / width);
            curves[channel].push_back(point.y() / height);
        }
        ++channel;
    }
    return curves;
}

bool GradientEditor::saveToFile(QString filename)
{
    QString error;
    if (TransferFunctionFile::write(filename, getCurves(), error))
        return true;
    std::cerr << "GradientEditor::saveToFile -> " << error.toStdString() << std::endl;
    QMessageBox::warning(this, QStringLiteral("Save transfer function"), error);
    return false;
}

bool GradientEditor::readFile(const QString& filename, TransferFunctionFile::Curves& curves)
{
    QString error;
    if (TransferFunctionFile::read(filename, curves, error))
        return true;
    std::cerr << "GradientEditor::loadFromFile -> " << error.toStdString() << std::endl;
    QMessageBox::warning(this, QStringLiteral("Load transfer function"), error);
    return false;
}

bool GradientEditor::loadFromFile(QString filename)
{
    TransferFunctionFile::Curves curves;
    // The file is read into a local object first, so a failed read leaves the displayed curves as
    // they were.
    if (!readFile(filename, curves))
        return false;
    loadFromCurves(curves);
    return true;
}

// Window/level ramp.

void GradientEditor::setWindowingRange(int min, int max)
{
    if (max <= 0)
        return;
    // The fractions recorded here are what validateWindowingFormat() later expects at the ends of
    // the ramp: a range of 100 to 2000 gives 0.05 and 1.
    m_WindowingStart = static_cast<float>(static_cast<double>(min) / max);
    m_WindowingEnd = 1.0f;
}

void GradientEditor::getWindowingFractions(float& start, float& end) const
{
    start = m_WindowingStart;
    end = m_WindowingEnd;
}

void GradientEditor::getWindowBounds(float& low, float& high) const
{
    low = m_WindowLow;
    high = m_WindowHigh;
}

// Width comes before centre here, the reverse of the order in setWindowingDelta(); both are int,
// so a swap would compile.
void GradientEditor::updateStepsWindowing(int width, int centre, int min, int max)
{
    // The ramp puts a value v at v / max: without a positive maximum there is
    // no ramp to draw (every fraction would be NaN or infinite).
    if (max <= 0)
        return;
    // Centre 1000 and width 400 give low = 999.5 - 199.5 = 800 and high = 1199; with a maximum of
    // 2000 the ramp then rises from fraction 0.4 to 0.5995.
    const double low = (centre - 0.5) - (width - 1) / 2.0;
    const double high = (centre - 0.5) + (width - 1) / 2.0;
    m_WindowLow = static_cast<float>(low);
    m_WindowHigh = static_cast<float>(high);
    setWindowingRange(min, max);

    const double range = max;
    const float start = static_cast<float>(min / range);
    // Runs along the bottom edge from start to low, rises to the top at high and stays there to
    // the end.
    const std::vector<float> colour = {start, 1.0f, static_cast<float>(low / range), 1.0f,
                                       static_cast<float>(high / range), 0.0f, 1.0f, 0.0f};
    QPolygonF points;
    vectorToPoints(colour, points);
    m_RedShade->setPoints(points);
    // Only the red curve was set; this call carries it to green and blue, and does so only in
    // grayscale mode.
    pointsUpdated(ShadeWidget::SHADE_RED);

    // Alpha has no point at low: it rises in one line from the start of the range to high, so
    // values below the window are not all fully transparent.
    const std::vector<float> alpha = {start, 1.0f, static_cast<float>(high / range), 0.0f, 1.0f, 0.0f};
    vectorToPoints(alpha, points);
    m_AlphaShade->setPoints(points);
    pointsUpdated(ShadeWidget::SHADE_ALPHA);
}

void GradientEditor::setWindowingDelta(int deltaX, int deltaY, int centreStep, int widthStep, int min, int max,
                                       int& centre, int& width)
{
    auto lowOf = [](double c, double w) { return (c - 0.5) - (w - 1.0) / 2.0; };
    auto highOf = [](double c, double w) { return (c - 0.5) + (w - 1.0) / 2.0; };
    double c = centre;
    double w = width;

    // The larger motion decides, and a tie goes to the vertical, which moves the centre. Only the
    // sign of the motion is used: each call makes one step, however far the mouse moved.
    if (std::abs(deltaY) >= std::abs(deltaX))
    {
        if (deltaY < 0)
        {
            c += centreStep;
        }
        else
        {
            c -= centreStep;
            if (c < 0)
            {
                c = std::trunc(w / 2.0 + min);
                centre = static_cast<int>(c);
                updateStepsWindowing(width, centre, min, max);
            }
        }
        // Keeps the width and shifts the centre until the window touches the edge it crossed. In a
        // range of 0 to 1000 with width 200, centre 95 has low = -5 and becomes 100, where low is
        // 0; centre 905 has high = 1004 and becomes 901, where high is 1000.
        if (lowOf(c, w) < min)
            c = std::trunc(w / 2.0 + min);
        else if (highOf(c, w) > max)
            c = std::trunc(max - w / 2.0 + 1.0);
    }
    else
    {
        if (deltaX < 0)
        {
            w -= widthStep;
            if (w < 0)
            {
                w = std::trunc(2.0 * (c - min));
                width = static_cast<int>(w);
                updateStepsWindowing(width, centre, min, max);
            }
        }
        else
        {
            w += widthStep;
        }
        // Here the centre stays and the width gives way: with minimum 0, centre 300 and width 610,
        // low is -5, so the width becomes 600 and low is 0.
        if (lowOf(c, w) < min)
            w = std::trunc(2.0 * (c - min));
        else if (highOf(c, w) > max)
            w = std::trunc(2.0 * (max - c + 1.0));
    }
    centre = static_cast<int>(c);
    width = static_cast<int>(w);
    updateStepsWindowing(width, centre, min, max);
}

void GradientEditor::setWindowingState(bool on)
{
    m_Windowing = on;
    // Alpha is left out, so this call does not change whether its points can be edited.
    for (ShadeWidget* shade : {m_RedShade, m_GreenShade, m_BlueShade})
        shade->hoverPoints()->setEditingAllowed(!on);
}

// Tests whether the colour curves form a window ramp and, if so, returns it reduced to four
// points. Alpha is filled in every case; the colour outputs are meaningful only when the result is
// true.
bool GradientEditor::validateWindowingFormat(std::vector<float>& red, std::vector<float>& green,
                                             std::vector<float>& blue, std::vector<float>& alpha) const
{
    alpha = getAlphaPointsAsVector();
    const std::vector<float> r = getRedPointsAsVector();
    // Compared exactly, without tolerance, since equal curves come from copying the same points to
    // widgets of the same size.
    if (r != getGreenPointsAsVector() || r != getBluePointsAsVector())
        return false;
    red.resize(8);
    green.resize(8);
    blue.resize(8);
    if (r.size() < 2)
        return false;

    const std::size_t count = r.size() / 2;
    const float firstX = r[0];
    const float firstY = r[1];
    const float lastX = r[2 * count - 2];
    const float lastY = r[2 * count - 1];
    // The x ends may differ by rounding, but y must lie exactly on the bottom edge at the start
    // and on the top edge at the end.
    if (!sameFraction(firstX, m_WindowingStart) || firstY != 1.0f || !sameFraction(lastX, m_WindowingEnd) ||
        lastY != 0.0f)
        return false;

    std::vector<float> ramp(8, 0.0f);
    ramp[0] = firstX;
    ramp[1] = 1.0f;
    ramp[6] = m_WindowingEnd;
    ramp[7] = 0.0f;
    int risingSteps = 0;
    for (std::size_t i = 1; i < count; ++i)
    {
        const float x = r[2 * i];
        const float y = r[2 * i + 1];
        // A point between the edges means a bent or partial ramp, which centre and width cannot
        // describe.
        if (y > 0.0f && y < 1.0f)
            return false;
        if (risingSteps >= 2)
            return false;
        const float previousX = r[2 * i - 2];
        const float previousY = r[2 * i - 1];
        // A step from bottom to top marks the window: (0, 1), (0.4, 1), (0.6, 0), (1, 0) puts 0.4
        // and 0.6 into the middle of the ramp. Further points on the flat parts are left out of
        // the result.
        if (y == 0.0f && static_cast<int>(previousY) == 1)
        {
            ramp[2] = previousX;
            ramp[3] = previousY;
            ramp[4] = x;
            ramp[5] = 0.0f;
            ++risingSteps;
        }
    }
    red = ramp;
    green = ramp;
    blue = ramp;
    return true;
}
