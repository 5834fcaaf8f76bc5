#pragma once

#include <QScrollArea>

/// The row of panels of one tool tab. Panels keep at least their minimum
/// sizes; where the row is wider than the window it scrolls sideways (a
/// horizontal scroll bar appears under the panels, and the keyboard focus
/// scrolls to the panel it enters), so the row never makes the window wider
/// than it is and every panel stays reachable on a small screen. Its height is
/// the panels' minimum height, plus the scroll bar while the bar is shown.
class ToolRowScrollArea : public QScrollArea
{
public:
    explicit ToolRowScrollArea(QWidget* parent = nullptr);

    /// Tells the row that a panel came or went: it takes its new height and
    /// lays the panels out again.
    void panelsChanged();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Whether the panels are wider than the row's width `width`.
    bool overflows(int width) const;
    /// The panels' minimum size (none without panels).
    QSize panelsMinimum() const;
    /// Tells the layouts above the row that its size hints changed.
    void rowChanged();

    bool m_barNeeded = false;
    QSize m_panelsMinimum; // as the layouts above were last told
};
