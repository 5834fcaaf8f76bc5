#pragma once

#include <GL/glew.h>

#include "renderer/RenderingSurface.h"

#include <QGLWidget>
#include <QPointF>
#include <QString>

class QScreen;

/// The concrete view: a QGLWidget sharing its context with every other view
/// of the process. Turns Qt's initialise, resize and paint calls into the
/// RenderingSurface calls and Qt mouse events into MouseEvents (device pixels).
/// No exception leaves those handlers: it is reported once and the program
/// goes on (a view whose pass throws on every frame stays blank, once said).
class QWidgetOpenGL : public QGLWidget, public RenderingSurface
{
    Q_OBJECT

public:
    QWidgetOpenGL(felnAbstractRender* renderer, RenderingSurfaceCallback onInitialized, const QGLFormat& format,
                  QWidget* parent = nullptr, const QGLWidget* shareWidget = nullptr,
                  Qt::WindowFlags flags = Qt::WindowFlags());
    ~QWidgetOpenGL() override;

    void enableDebug(bool enabled, std::string label) override;
    void setRenderingContext() override;
    void updateRendering() override;
    void createFocusBorder() override;
    void removeFocusBorder() override;
    /// false: asks for a file name and saves the current frame; true: does nothing.
    void saveImage(bool) override;
    void setAutoUpdateEnabled(bool enabled) override;
    void setCursorEnum(int shape) override;
    void initializeGlew() override;

    /// Saves the view's frame (grabRenderedFrame) under `fileName`; a name
    /// without a suffix of a known image format gets ".png". Returns false and
    /// tells the user with a message box when the file cannot be written.
    bool saveFrameToFile(const QString& fileName);
    /// Draws a new frame and returns it as read from the drawing buffer before
    /// the swap, at the drawing-buffer size; the same frame is then shown. The
    /// buffer of the last swap cannot be read back: after a resize, or on
    /// implementations that discard it, it no longer holds what the view shows.
    /// Null when the view has no valid context.
    QImage grabRenderedFrame(bool withAlpha = false);

    /// `fileName`, with ".png" appended unless its suffix names a format Qt can write.
    static QString imageFileNameWithFormat(const QString& fileName);
    /// Encodes `image` in the format of `target`'s suffix and writes it there
    /// through the program's safe writer (the old file stays as it was on any
    /// failure); false with the reason in `reason` when it cannot.
    static bool writeImageFile(const QImage& image, const QString& target, QString& reason);
    /// A widget position in device pixels: each coordinate rounded (halves
    /// upwards), then multiplied by `ratio` and truncated towards zero.
    static QPoint devicePixelPosition(const QPointF& localPosition, float ratio);

    bool isAutoUpdateEnabled() const { return m_AutoUpdate; }
    bool isDebugEnabled() const { return m_DebugEnabled; }
    QString getDebugLabel() const { return m_DebugLabel; }

    static const char* normalBorderStyleSheet();
    static const char* focusBorderStyleSheet();

public slots:
    void screenChanged(QScreen* screen);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    /// A view that is hidden lets its passes free what only drawing needs.
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    /// Runs `operation`; an exception out of it is reported once
    /// (FailureReport) and goes no further, so Qt's handler returns normally.
    /// Returns false when it threw.
    template <class Operation>
    bool guarded(const char* where, const char* failure, Operation&& operation);
    void setBorderStyleSheet(const char* styleSheet);
    /// With the context current: makes the native window one pixel large on
    /// the X server (HiddenViewWindow) unless it is already; false when not.
    bool shrinkWindow();
    /// Gives a shrunk window back the widget's size, so that the next frame
    /// is drawn at it.
    void restoreWindow();
    /// With the context current and the window shrunk: draws the frames that
    /// let the window's big drawing buffers go (see hideEvent).
    void dropWindowBuffers();
    void connectScreenChanges();

    float m_PixelRatio;
    QString m_DebugLabel;
    bool m_DebugEnabled = false;
    bool m_AutoUpdate = false;
    bool m_ScreenConnected = false;
    bool m_Initialized = false;
    /// The native window made one pixel large while the view is hidden, or 0.
    unsigned long m_ShrunkWindow = 0;

    static bool m_Glew_Was_Init;
};
