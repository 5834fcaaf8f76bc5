#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

/// A title bar of its own for a frameless tool window: it shows the window's
/// title, drags the window with the left button, collapses and expands the
/// window's content and closes the window. When the window's title changes
/// and the window has a layout, the window's content is moved into a frame
/// under the title bar (framing), so that collapsing can hide it.
/// Restyles itself when the window is activated or deactivated. GUI thread only.
class QCollapsibleTitleBar : public QWidget
{
    Q_OBJECT

public:
    /// A child of `window`, which becomes a frameless tool window.
    explicit QCollapsibleTitleBar(QWidget* window);

    void setupUi(QWidget* window);

    bool isExpanded() const { return m_Expanded; }
    bool isDragging() const { return m_Dragging; }
    QString getTitle() const { return m_Title; }
    /// The frame holding the window's content; null before framing.
    QFrame* getContentFrame() const { return m_ContentFrame; }

public slots:
    void autoFramingComponents();
    void updateTitle(QString title);
    void on_m_pBExpandable_Collapsible_clicked();
    void pressOtherWidgetIntoFrame();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void framingWithWindowsLayout();
    void applyStyles(bool active);

    QGridLayout* m_GridLayout = nullptr;
    QSpacerItem* m_Spacer = nullptr;
    QVBoxLayout* m_WindowLayout = nullptr;
    QFrame* m_ContentFrame = nullptr;
    QPushButton* m_ButtonExpandCollapse = nullptr;
    QLabel* m_LabelTitle = nullptr;
    QPushButton* m_ButtonClose = nullptr;
    QString m_Title;
    int m_PressX = 0;
    int m_PressY = 0;
    bool m_Dragging = false;
    QString m_StyleTitleBarActive;
    QString m_StyleTitleBarInactive;
    QString m_StyleCloseActive;
    QString m_StyleCloseInactive;
    QString m_StyleExpandActive;
    QString m_StyleExpandInactive;
    QWidget* m_Window;
    bool m_Expanded = true;
    int m_ExpandedWidth = 0;
    int m_ExpandedHeight = 0;
};
