#include "renderer/GLObject.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QSurface>
#include <QWindow>

#include <map>

namespace felnGL
{
namespace detail
{
struct ContextToken
{
    QPointer<QOpenGLContext> context; // null once the context is gone
    // The window (or off-screen surface) the context was current on when it
    // last made a name; null once that is gone.
    QPointer<QObject> surface;
};

namespace
{
QObject* surfaceObject(QSurface* surface)
{
    if (surface == nullptr)
        return nullptr;
    if (surface->surfaceClass() == QSurface::Window)
        return static_cast<QWindow*>(surface);
    return static_cast<QOffscreenSurface*>(surface);
}

QSurface* surfaceOf(QObject* object)
{
    if (auto* window = qobject_cast<QWindow*>(object))
        return window;
    return qobject_cast<QOffscreenSurface*>(object);
}
} // namespace

OwnerContext currentOwnerContext()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr)
        return nullptr;
    // One token per live context; an entry whose context went (or whose
    // address a new context took) is replaced.
    static std::map<const QOpenGLContext*, std::weak_ptr<ContextToken>> tokens;
    std::weak_ptr<ContextToken>& entry = tokens[context];
    OwnerContext token = entry.lock();
    if (!token || token->context != context)
    {
        for (auto it = tokens.begin(); it != tokens.end();)
            it = it->second.expired() && it->first != context ? tokens.erase(it) : std::next(it);
        token = std::make_shared<ContextToken>();
        token->context = context;
        entry = token;
    }
    token->surface = surfaceObject(context->surface());
    return token;
}

void destroyInOwnerContext(const OwnerContext& owner, void (*destroy)(GLuint), GLuint name)
{
    // Made without any Qt context current: deleted as it always was.
    if (!owner)
    {
        destroy(name);
        return;
    }
    QOpenGLContext* context = owner->context.data();
    if (context == nullptr)
        return;
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (current == context)
    {
        destroy(name);
        return;
    }
    // Another view's context (or none) is current: the same number there is
    // another object, or none. Delete in the owner and give the current back.
    QSurface* ownerSurface = surfaceOf(owner->surface.data());
    QSurface* currentSurface = current != nullptr ? current->surface() : nullptr;
    if (ownerSurface == nullptr || !context->makeCurrent(ownerSurface))
        return;
    destroy(name);
    if (current != nullptr && currentSurface != nullptr)
        current->makeCurrent(currentSurface);
    else
        context->doneCurrent();
}
} // namespace detail
} // namespace felnGL
