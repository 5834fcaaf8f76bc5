// The limits asked through a context of their own. Kept apart from the GLEW
// headers, which Qt's OpenGL context headers do not mix with.
#include "renderer/OpenGLTextureLimits.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

std::string OpenGLTextureLimits::refusal(const std::uint16_t dims[3], VoxelKind kind)
{
    QGuiApplication* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr || QThread::currentThread() != application->thread())
        return std::string();
    QSurfaceFormat format;
    format.setVersion(4, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!surface.isValid() || !context.create())
        return std::string();
    // The views' context, when one is current, is current again afterwards.
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous != nullptr ? previous->surface() : nullptr;
    if (!context.makeCurrent(&surface))
        return std::string();
    const std::string answer =
        refusalWith(reinterpret_cast<void (*)()>(context.getProcAddress("glTexImage3D")), dims, kind);
    context.doneCurrent();
    if (previous != nullptr && previousSurface != nullptr)
        previous->makeCurrent(previousSurface);
    return answer;
}
