#include "renderer/QWidgetOpenGL.h"

#include "renderer/HeldDrawBatches.h"
#include "renderer/HiddenViewWindow.h"
#include "renderer/MouseEvent.h"
#include "renderer/QCheckingOpenGL.h"
#include "shell/framework/FailureReport.h"
#include "shell/framework/SaveFileDialog.h"
#include "utilities/SafeFile.h"

#include <QBuffer>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <exception>
#include <string>

bool QWidgetOpenGL::m_Glew_Was_Init = false;

const char* QWidgetOpenGL::normalBorderStyleSheet() { return "QWidget { border: 2px solid #555555;}"; }

const char* QWidgetOpenGL::focusBorderStyleSheet()
{
    return "QWidget { border: 2px solid QLinearGradient( x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #ffa02f, stop: 1 "
           "#d7801a);}";
}

QWidgetOpenGL::QWidgetOpenGL(felnAbstractRender* renderer, RenderingSurfaceCallback onInitialized,
                             const QGLFormat& format, QWidget* parent, const QGLWidget* shareWidget,
                             Qt::WindowFlags flags)
    : QGLWidget(format, parent, shareWidget, flags), RenderingSurface(renderer, std::move(onInitialized)),
      m_PixelRatio(static_cast<float>(devicePixelRatioF()))
{
    setBorderStyleSheet(normalBorderStyleSheet());
    updatePixelRatio(m_PixelRatio);
    connectScreenChanges();
}

void QWidgetOpenGL::connectScreenChanges()
{
    if (m_ScreenConnected)
        return;
    // A view that has no native window yet follows its top-level window; the
    // connection is retried when the context is first ready.
    QWindow* handle = windowHandle();
    if (handle == nullptr && window() != nullptr)
        handle = window()->windowHandle();
    if (handle == nullptr)
        return;
    connect(handle, &QWindow::screenChanged, this, &QWidgetOpenGL::screenChanged);
    m_ScreenConnected = true;
}

QWidgetOpenGL::~QWidgetOpenGL()
{
    if (m_ShrunkWindow != 0)
        HiddenViewWindow::forget(m_ShrunkWindow);
}

void QWidgetOpenGL::screenChanged(QScreen*)
{
    m_PixelRatio = static_cast<float>(devicePixelRatioF());
    updatePixelRatio(m_PixelRatio);
}

void QWidgetOpenGL::setBorderStyleSheet(const char* styleSheet)
{
    // The border belongs to the view's dock, the widget's grandparent.
    QWidget* parent = parentWidget();
    QWidget* grandparent = parent != nullptr ? parent->parentWidget() : nullptr;
    if (grandparent != nullptr)
        grandparent->setStyleSheet(QString::fromLatin1(styleSheet));
}

template <class Operation>
bool QWidgetOpenGL::guarded(const char* where, const char* failure, Operation&& operation)
{
    std::string reason;
    try
    {
        operation();
        return true;
    }
    catch (const std::exception& exception)
    {
        reason = exception.what();
    }
    catch (...)
    {
        reason = "unknown exception";
    }
    FailureReport::report(std::string("QWidgetOpenGL::") + where, std::string(failure) + reason);
    return false;
}

void QWidgetOpenGL::initializeGL()
{
    connectScreenChanges();
    makeCurrent();
    m_Initialized = guarded("initializeGL", "A view could not be prepared for drawing: ", [this] { doInitializeGL(); });
}

void QWidgetOpenGL::resizeGL(int width, int height)
{
    makeCurrent();
    guarded("resizeGL", "A view cannot draw: ", [&] { doResizeGL(width, height); });
}

void QWidgetOpenGL::paintGL()
{
    makeCurrent();
    if (!guarded("paintGL", "A view cannot draw: ", [this] { doPaintGL(); }))
    {
        // A pass that threw half-way may have left its program, vertex
        // array or frame buffer bound; the next pass must not inherit them.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glUseProgram(0);
        glBindVertexArray(0);
    }
    if (m_AutoUpdate)
        update();
}

void QWidgetOpenGL::hideEvent(QHideEvent* event)
{
    QGLWidget::hideEvent(event);
    if (!isValid() || !m_Initialized)
        return;
    makeCurrent();
    // A window hidden by the program (its tab is not the current one) gives
    // up its drawing buffers (HiddenViewWindow). A minimised window keeps them.
    const bool shrunk = !event->spontaneous() && shrinkWindow();
    guarded("hideEvent", "A view could not be hidden: ", [this] { doVisibilityChanged(false); });
    if (shrunk)
        dropWindowBuffers();
}

bool QWidgetOpenGL::shrinkWindow()
{
    if (m_ShrunkWindow != 0 || !HiddenViewWindow::shrink(winId()))
        return false;
    m_ShrunkWindow = winId();
    // Making the context current took the window's size already: after a
    // swap the next frame asks for it again.
    if (doubleBuffer())
        swapBuffers();
    return true;
}

void QWidgetOpenGL::restoreWindow()
{
    if (m_ShrunkWindow == 0)
        return;
    if (m_ShrunkWindow == winId())
    {
        const qreal ratio = devicePixelRatioF();
        HiddenViewWindow::restore(m_ShrunkWindow, qRound(width() * ratio), qRound(height() * ratio));
        m_ShrunkWindow = 0;
        // Whatever took the one-pixel size while the view was hidden, the
        // next frame asks for the window's size again.
        makeCurrent();
        if (doubleBuffer())
            swapBuffers();
        return;
    }
    // A new native window already has the widget's size.
    HiddenViewWindow::forget(m_ShrunkWindow);
    m_ShrunkWindow = 0;
}

void QWidgetOpenGL::dropWindowBuffers()
{
    // The first of these frames takes the window's new size for its buffers.
    // llvmpipe's threads hold what a batch of draws used until that batch is
    // used again, and a context takes the first batch that is done: frames
    // waited for one by one reuse one batch and leave the others holding the
    // window's old buffers (and the old frame buffers of the view's passes).
    // Frames that follow each other unwaited go through all of them. The
    // bursts end at the first frame that made the context take new memory
    // for its batches: every batch it had was then in flight, and each frame
    // more would take more (fixed bursts left about 4 MB of new batches with
    // every hidden tab of four views when the rasterizer lagged). The last swap makes the first
    // frame after the window is shown ask for its size again.
    GLint drawFramebuffer = 0, readFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    bool newBatch = false;
    HeldDrawBatches::NewBatchWatch watch;
    for (int burst = 0; burst < 4 && !newBatch; ++burst)
    {
        for (int frame = 0; frame < 12 && !newBatch; ++frame)
        {
            glClear(GL_COLOR_BUFFER_BIT);
            glFlush();
            newBatch = watch.frameTookNewBatch();
        }
        glFinish();
    }
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    if (scissor == GL_TRUE)
        glEnable(GL_SCISSOR_TEST);
    if (doubleBuffer())
        swapBuffers();
    glFinish();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
}

void QWidgetOpenGL::showEvent(QShowEvent* event)
{
    QGLWidget::showEvent(event);
    // Its size back before anything is drawn into it.
    if (isValid())
        restoreWindow();
    if (!isValid() || !m_Initialized)
        return;
    makeCurrent();
    guarded("showEvent", "A view could not be shown: ", [this] { doVisibilityChanged(true); });
}

void QWidgetOpenGL::setRenderingContext() { makeCurrent(); }

void QWidgetOpenGL::updateRendering()
{
    makeCurrent();
    update();
}

void QWidgetOpenGL::setAutoUpdateEnabled(bool enabled) { m_AutoUpdate = enabled; }

void QWidgetOpenGL::setCursorEnum(int shape)
{
    if (shape < 0 || shape > Qt::LastCursor)
        return;
    setCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
}

void QWidgetOpenGL::createFocusBorder() { setBorderStyleSheet(focusBorderStyleSheet()); }

void QWidgetOpenGL::removeFocusBorder() { setBorderStyleSheet(normalBorderStyleSheet()); }

void QWidgetOpenGL::enableDebug(bool enabled, std::string label)
{
    m_DebugEnabled = enabled;
    m_DebugLabel = QString::fromLatin1(label.c_str());
    if (!m_DebugLabel.isEmpty())
        m_DebugLabel.append('\n');
}

void QWidgetOpenGL::initializeGlew()
{
    if (m_Glew_Was_Init)
        return;
    m_Glew_Was_Init = true;
    QCheckingOpenGL::initializeGlew(format());
}

QString QWidgetOpenGL::imageFileNameWithFormat(const QString& fileName)
{
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (!suffix.isEmpty() && QImageWriter::supportedImageFormats().contains(suffix))
        return fileName;
    return fileName + ".png";
}

bool QWidgetOpenGL::writeImageFile(const QImage& image, const QString& target, QString& reason)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QFileInfo(target).suffix().toLower().toLatin1());
    if (!writer.write(image))
    {
        reason = writer.errorString();
        return false;
    }
    buffer.close();
    std::string why;
    if (SafeFile::write(target.toUtf8().toStdString(), bytes.constData(), static_cast<std::size_t>(bytes.size()), why))
        return true;
    reason = QString::fromStdString(why);
    return false;
}

QImage QWidgetOpenGL::grabRenderedFrame(bool withAlpha)
{
    if (!isValid())
        return QImage();
    // A hidden view draws the frame asked for at its size, then gives up its
    // window's buffers again.
    const bool wasShrunk = m_ShrunkWindow != 0;
    restoreWindow();
    const bool swap = autoBufferSwap();
    setAutoBufferSwap(false);
    glDraw();
    makeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (doubleBuffer())
        glReadBuffer(GL_BACK);
    const QImage frame = grabFrameBuffer(withAlpha);
    setAutoBufferSwap(swap);
    if (swap && doubleBuffer())
        swapBuffers();
    if (wasShrunk && !isVisible())
    {
        makeCurrent();
        if (shrinkWindow())
            dropWindowBuffers();
    }
    return frame;
}

bool QWidgetOpenGL::saveFrameToFile(const QString& fileName)
{
    const QString target = imageFileNameWithFormat(fileName);
    // Drawn now: the picture saved is the one the view shows.
    const QImage frame = grabRenderedFrame(false);
    QString reason = QStringLiteral("the view has no image");
    if (!frame.isNull() && writeImageFile(frame, target, reason))
        return true;
    QMessageBox::warning(this, "Save image", "The image could not be saved to " + target + " (" + reason + ").");
    return false;
}

void QWidgetOpenGL::saveImage(bool noDialog)
{
    if (noDialog)
        return;
    const QString fileName =
        askSaveFileName(this, "Save image", "", "Image Files (*.png *.jpg *.bmp)", QStringLiteral("png"));
    if (fileName.isEmpty())
        return;
    saveFrameToFile(fileName);
}

QPoint QWidgetOpenGL::devicePixelPosition(const QPointF& localPosition, float ratio)
{
    const int x = qRound(localPosition.x());
    const int y = qRound(localPosition.y());
    return QPoint(static_cast<int>(static_cast<float>(x) * ratio), static_cast<int>(static_cast<float>(y) * ratio));
}

void QWidgetOpenGL::mousePressEvent(QMouseEvent* event)
{
    makeCurrent();
    MouseEvent::MouseButton button;
    if (event->button() == Qt::LeftButton)
        button = MouseEvent::LEFT_BUTTON;
    else if (event->button() == Qt::RightButton)
        button = MouseEvent::RIGHT_BUTTON;
    else
        return;
    const QPoint p = devicePixelPosition(event->localPos(), m_PixelRatio);
    MouseEvent mouse(p.x(), p.y(), button, MouseEvent::DEFAULT_TYPE);
    guarded("mousePressEvent", "A view could not handle the mouse: ", [&] { handleMousePressEvent(mouse); });
}

void QWidgetOpenGL::mouseMoveEvent(QMouseEvent* event)
{
    makeCurrent();
    MouseEvent::MouseButton button;
    if (event->buttons() == Qt::LeftButton)
        button = MouseEvent::LEFT_BUTTON;
    else if (event->buttons() == Qt::RightButton)
        button = MouseEvent::RIGHT_BUTTON;
    else
        return;
    const QPoint p = devicePixelPosition(event->localPos(), m_PixelRatio);
    MouseEvent mouse(p.x(), p.y(), button, MouseEvent::DEFAULT_TYPE);
    guarded("mouseMoveEvent", "A view could not handle the mouse: ", [&] { handleMouseMoveEvent(mouse); });
}

void QWidgetOpenGL::mouseReleaseEvent(QMouseEvent* event)
{
    makeCurrent();
    MouseEvent::MouseButton button = MouseEvent::NO_BUTTON;
    if (event->button() == Qt::LeftButton)
        button = MouseEvent::LEFT_BUTTON;
    else if (event->button() == Qt::RightButton)
        button = MouseEvent::RIGHT_BUTTON;
    const QPoint p = devicePixelPosition(event->localPos(), m_PixelRatio);
    MouseEvent mouse(p.x(), p.y(), button, MouseEvent::DEFAULT_TYPE);
    guarded("mouseReleaseEvent", "A view could not handle the mouse: ", [&] { handleMouseReleaseEvent(mouse); });
}
