/*
 * Sets up one window and OpenGL context for the whole test process and reads drawn frames back
 * from it. The first call of instance() starts Qt, shows the widget, makes its context current and
 * loads the GL entry points; later calls only make that context current again. Tests draw into the
 * widget's back buffer, which readBackBuffer copies out before anything swaps it.
 */
#include "tests/modules/volume_renderer/GLTestContext.h"

#include "renderer/QCheckingOpenGL.h"

#include <QApplication>

#include <stdexcept>

namespace
{
class BlankWidget : public QGLWidget
{
public:
    // Without automatic swapping, a repaint by Qt cannot exchange the buffers between a test's
    // drawing and its read-back.
    explicit BlankWidget(const QGLFormat& format) : QGLWidget(format) { setAutoBufferSwap(false); }

protected:
    void paintGL() override {}
};

QApplication& application()
{
    // QApplication keeps references to argc and argv, so they must live as long as the application
    // itself.
    static int argc = 1;
    static char name[] = "feln_volume_gl_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}
} // namespace

GLTestContext& GLTestContext::instance()
{
    static GLTestContext context;
    context.makeCurrent();
    return context;
}

GLTestContext::GLTestContext()
{
    application();
    QGLFormat format;
    QCheckingOpenGL::settingGLFormat(format);
    m_Widget = std::make_unique<BlankWidget>(format);
    m_Widget->resize(SIZE, SIZE);
    m_Widget->show();
    QApplication::processEvents();
    m_Widget->makeCurrent();
    if (!m_Widget->context()->isValid())
        throw std::runtime_error("GLTestContext: no OpenGL context");
    QCheckingOpenGL::initializeGlew(m_Widget->format());
}

void GLTestContext::makeCurrent()
{
    m_Widget->makeCurrent();
}

std::vector<std::uint8_t> GLTestContext::readBackBuffer() const
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(SIZE) * SIZE * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<std::uint16_t> halfVolume(int n, std::uint16_t high)
{
    std::vector<std::uint16_t> voxels(static_cast<std::size_t>(n) * n * n, 0);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = n / 2; x < n; ++x)
                voxels[(static_cast<std::size_t>(z) * n + y) * n + x] = high;
    return voxels;
}
