#pragma once

#include "modules/visualization/submodules/volume_renderer/transfer_function/ShadeWidget.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/TransferFunctionFile.h"

#include <QGradientStops>
#include <QString>
#include <QWidget>

#include <vector>

/// The transfer-function editor: four channel curves (red, green, blue,
/// opacity) stacked top to bottom. After every edit it samples them into a
/// table of 4096 RGBA entries of one byte each and hands it out with
/// transferFunctionChanged (the receiver owns it and array-deletes it). It
/// can keep the three colour curves equal (grayscale lock), converts its
/// curves to and from fraction lists, draws the window/level ramp and reads
/// and writes ".tff" files.
///
/// Fraction lists are x0, y0, x1, y1, ... with x divided by the curve's
/// width and y by its height. Window terms are stored intensities: a window
/// of width W and centre C covers C - W / 2 .. C + W / 2 - 1, and a value v
/// lies at the fraction v / max of the width. GUI thread only.
class GradientEditor : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TABLE_ENTRIES = 4096;

    explicit GradientEditor(QWidget* parent = nullptr);

    ShadeWidget* getShadeWidget(ShadeWidget::ShadeType type) const;

    /// When the lock becomes or stays on, red is copied to green and blue and
    /// a new table is emitted.
    void setStateGrayScale(bool on);
    bool getStateGrayScale() const { return m_GrayScale; }

    /// The colour of table entry i (0 .. 4095).
    QColor getColorAt(int i);
    /// A new table of 4096 x 4 bytes; the caller owns it (array delete).
    unsigned char* prepareTransferFunctionData();

    std::vector<float> getRedPointsAsVector() const;
    std::vector<float> getGreenPointsAsVector() const;
    std::vector<float> getBluePointsAsVector() const;
    std::vector<float> getAlphaPointsAsVector() const;
    /// Sets the four curves from fraction lists (a trailing odd value is
    /// ignored), in the order red, green, blue, opacity.
    void loadFromVectors(std::vector<float> red, std::vector<float> green, std::vector<float> blue,
                         std::vector<float> alpha);
    /// Pixel points of fraction pairs, always in the red curve's size.
    void vectorToPoints(const std::vector<float>& fractions, QPolygonF& out) const;
    /// Sets the four curves from fractions read from a file, in single
    /// precision as loadFromVectors does.
    void loadFromCurves(const TransferFunctionFile::Curves& curves);
    /// The four curves as fractions (divisions in double), for writing.
    TransferFunctionFile::Curves getCurves() const;
    /// Reads a whole transfer-function file; when it cannot be read or is not
    /// one, the user is told in a message box and false is returned.
    bool readFile(const QString& filename, TransferFunctionFile::Curves& curves);

    // Window/level ramp.

    /// Draws the ramp of window (width, centre) over min .. max: colour
    /// curves (min, bottom), (low, bottom), (high, top), (max, top), opacity
    /// (min, bottom), (high, top), (max, top); green and blue follow only
    /// through the grayscale lock. Records where the ramp starts and ends.
    /// A maximum of 0 or less has no ramp: nothing changes.
    void updateStepsWindowing(int width, int centre, int min, int max);
    /// One drag step: a mostly vertical delta (ties included) moves the
    /// centre, a mostly horizontal one the width, by the given steps, keeping
    /// the window inside min .. max; then draws the ramp.
    void setWindowingDelta(int deltaX, int deltaY, int centreStep, int widthStep, int min, int max, int& centre,
                           int& width);
    /// While on, the colour curves cannot be edited by hand.
    void setWindowingState(bool on);
    bool getWindowingState() const { return m_Windowing; }
    void setWindowStep(int step) { m_WindowStep = step; }
    int getWindowStep() const { return m_WindowStep; }
    /// Where a ramp over min .. max starts and ends as width fractions, as
    /// updateStepsWindowing records them; no effect for a maximum of 0 or less.
    void setWindowingRange(int min, int max);
    void getWindowingFractions(float& start, float& end) const;
    void getWindowBounds(float& low, float& high) const;
    /// Whether the curves have the ramp's shape: identical colour curves
    /// starting at the bottom at the start fraction, ending at the top at the
    /// end fraction, with no point between top and bottom and at most two
    /// rising steps. `alpha` always receives the opacity points; when the
    /// colour curves are identical, r, g and b are resized to 8 values and,
    /// for a ramp, receive it as 4 points.
    bool validateWindowingFormat(std::vector<float>& red, std::vector<float>& green, std::vector<float>& blue,
                                 std::vector<float>& alpha) const;

public slots:
    /// Grayscale copy, colour stops, table.
    void pointsUpdated(ShadeWidget::ShadeType type);
    /// Writes the four curves; false, after telling the user in a message
    /// box, when the file cannot be written.
    bool saveToFile(QString filename);
    /// Replaces the four curves by the file's; a file that cannot be read or
    /// is not a whole transfer function is refused in a message box and the
    /// curves stay as they were.
    bool loadFromFile(QString filename);

signals:
    void gradientStopsChanged(const QGradientStops& stops);
    void transferFunctionChanged(unsigned char* new_texture_data);

private:
    std::vector<float> pointsAsVector(const ShadeWidget* shade) const;
    void setCurvePoints(ShadeWidget* shade, const QPolygonF& points);

    ShadeWidget* m_RedShade;
    ShadeWidget* m_GreenShade;
    ShadeWidget* m_BlueShade;
    ShadeWidget* m_AlphaShade;
    bool m_GrayScale = false;
    bool m_Windowing = false;
    int m_WindowStep = 100;
    float m_WindowLow = 0.0f;
    float m_WindowHigh = 0.0f;
    float m_WindowingStart = 0.0f;
    float m_WindowingEnd = 0.0f;
};
