#pragma once

#include <GL/glew.h>

#include <memory>
#include <utility>

/// One owner per OpenGL object name: a move-only handle that deletes its name
/// when it goes, when it is reset and when another handle is moved into it.
///
/// Buffers, textures, render buffers, shaders and programs live in the share
/// group of every view and are deleted with whatever context is current, as
/// their owners have always done. Vertex arrays, frame buffers, transform
/// feedbacks and queries live in the one context that made them: their handle
/// remembers that context and deletes the name with it current (made current
/// for the call when another one is, then given back); a name whose context is
/// already gone went with it and is left alone.
///
/// A handle converts to its name for binding and drawing, but only as a
/// lvalue: `GLuint name = GLTexture::make();` does not compile, since that
/// temporary would delete the name at once.
namespace felnGL
{
namespace detail
{
/// The context a per-context name belongs to (the one current when it was
/// made), shared by the names of that context and told when it goes.
struct ContextToken;
/// Null when no context was current.
using OwnerContext = std::shared_ptr<ContextToken>;

OwnerContext currentOwnerContext();
/// Calls `destroy(name)` with `owner`'s context current (on the surface it was
/// last current on when it made a name); does nothing when that context is
/// gone, or cannot be made current again (its surface gone).
void destroyInOwnerContext(const OwnerContext& owner, void (*destroy)(GLuint), GLuint name);

template <bool PerContext>
struct OwnerSlot
{
    void recordOwner() {}
    void takeOwner(OwnerSlot&) {}
    void clearOwner() {}
    void destroyWithOwner(void (*destroy)(GLuint), GLuint name) { destroy(name); }
};

template <>
struct OwnerSlot<true>
{
    OwnerContext owner;
    void recordOwner() { owner = currentOwnerContext(); }
    void takeOwner(OwnerSlot& other) { owner = std::move(other.owner); }
    void clearOwner() { owner.reset(); }
    void destroyWithOwner(void (*destroy)(GLuint), GLuint name) { destroyInOwnerContext(owner, destroy, name); }
};
} // namespace detail

template <class Kind>
class Object : private detail::OwnerSlot<Kind::perContext>
{
    using Slot = detail::OwnerSlot<Kind::perContext>;

public:
    /// Holds no name.
    Object() noexcept = default;
    /// Takes `name`, made with the current context (0: holds nothing).
    explicit Object(GLuint name) noexcept : m_Name(name)
    {
        if (m_Name != 0)
            Slot::recordOwner();
    }
    ~Object() { reset(); }

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    Object(Object&& other) noexcept : m_Name(other.m_Name)
    {
        Slot::takeOwner(other);
        other.m_Name = 0;
    }
    /// Deletes the name held, then takes `other`'s.
    Object& operator=(Object&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            m_Name = other.m_Name;
            Slot::takeOwner(other);
            other.m_Name = 0;
        }
        return *this;
    }

    /// A new name of this kind made with the current context.
    template <class... Args>
    static Object make(Args... args)
    {
        return Object(Kind::make(args...));
    }

    GLuint get() const noexcept { return m_Name; }
    operator GLuint() const& noexcept { return m_Name; }
    operator GLuint() const&& = delete;

    /// Gives the name up undeleted (the caller owns it now) and holds nothing.
    GLuint release() noexcept
    {
        const GLuint name = m_Name;
        m_Name = 0;
        Slot::clearOwner();
        return name;
    }
    /// Deletes the name held (with its own context current where it has one),
    /// then takes `name`, made with the current context.
    void reset(GLuint name = 0)
    {
        if (m_Name != 0 && m_Name != name)
            Slot::destroyWithOwner(&Kind::destroy, m_Name);
        if (name == 0)
            Slot::clearOwner();
        else if (name != m_Name)
            Slot::recordOwner();
        m_Name = name;
    }

private:
    GLuint m_Name = 0;
};

namespace kind
{
struct Buffer
{
    static constexpr bool perContext = false;
    static GLuint make()
    {
        GLuint name = 0;
        glGenBuffers(1, &name);
        return name;
    }
    static void destroy(GLuint name) { glDeleteBuffers(1, &name); }
};
struct Texture
{
    static constexpr bool perContext = false;
    static GLuint make()
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        return name;
    }
    static void destroy(GLuint name) { glDeleteTextures(1, &name); }
};
struct Renderbuffer
{
    static constexpr bool perContext = false;
    static GLuint make()
    {
        GLuint name = 0;
        glGenRenderbuffers(1, &name);
        return name;
    }
    static void destroy(GLuint name) { glDeleteRenderbuffers(1, &name); }
};
struct Shader
{
    static constexpr bool perContext = false;
    static GLuint make(GLenum stage) { return glCreateShader(stage); }
    static void destroy(GLuint name) { glDeleteShader(name); }
};
struct Program
{
    static constexpr bool perContext = false;
    static GLuint make() { return glCreateProgram(); }
    static void destroy(GLuint name) { glDeleteProgram(name); }
};
struct VertexArray
{
    static constexpr bool perContext = true;
    static GLuint make()
    {
        GLuint name = 0;
        glGenVertexArrays(1, &name);
        return name;
    }
    static void destroy(GLuint name) { glDeleteVertexArrays(1, &name); }
};
struct Framebuffer
{
    static constexpr bool perContext = true;
    static GLuint make()
    {
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        return name;
    }
    static void destroy(GLuint name) { glDeleteFramebuffers(1, &name); }
};
struct TransformFeedback
{
    static constexpr bool perContext = true;
    static GLuint make()
    {
        GLuint name = 0;
        glGenTransformFeedbacks(1, &name);
        return name;
    }
    static void destroy(GLuint name) { glDeleteTransformFeedbacks(1, &name); }
};
struct Query
{
    static constexpr bool perContext = true;
    static GLuint make()
    {
        GLuint name = 0;
        glGenQueries(1, &name);
        return name;
    }
    static void destroy(GLuint name) { glDeleteQueries(1, &name); }
};
} // namespace kind
} // namespace felnGL

using GLBuffer = felnGL::Object<felnGL::kind::Buffer>;
using GLTexture = felnGL::Object<felnGL::kind::Texture>;
using GLRenderbuffer = felnGL::Object<felnGL::kind::Renderbuffer>;
using GLShader = felnGL::Object<felnGL::kind::Shader>;
using GLProgram = felnGL::Object<felnGL::kind::Program>;
using GLVertexArray = felnGL::Object<felnGL::kind::VertexArray>;
using GLFramebuffer = felnGL::Object<felnGL::kind::Framebuffer>;
using GLTransformFeedback = felnGL::Object<felnGL::kind::TransformFeedback>;
using GLQuery = felnGL::Object<felnGL::kind::Query>;
