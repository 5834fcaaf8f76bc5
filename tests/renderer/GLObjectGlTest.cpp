/*
 * Runs the same ownership tests over every listed kind of GL object handle: a handle deletes its
 * name when it goes, moves it without copying, and can give it up. A small struct per kind
 * supplies how to make a handle, bring the object into being and ask whether it exists; the typed
 * tests receive it as TypeParam. Names are kept as plain numbers so that they can be checked after
 * their handle is gone. A second group covers kinds that contexts do not share, where deletion
 * depends on which context is current. There each existence check needs the right context made
 * current first.
 */
#include "GlTestSupport.h"

#include "renderer/GLObject.h"

#include <QGLWidget>
#include <QOpenGLContext>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using gltest::GlTest;

namespace
{
// What brings each kind's name into being on the context current (a name
// only made by glGen* is not an object yet: glIs* says false), and asks
// whether it is one.
struct BufferUse
{
    using Handle = GLBuffer;
    static Handle make() { return Handle::make(); }
    static void use(GLuint n)
    {
        // The first bind creates the object. Binding 0 afterwards leaves no reference to it in the
        // context.
        glBindBuffer(GL_ARRAY_BUFFER, n);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    static bool exists(GLuint n) { return glIsBuffer(n) == GL_TRUE; }
};
struct TextureUse
{
    using Handle = GLTexture;
    static Handle make() { return Handle::make(); }
    static void use(GLuint n)
    {
        glBindTexture(GL_TEXTURE_2D, n);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    static bool exists(GLuint n) { return glIsTexture(n) == GL_TRUE; }
};
struct RenderbufferUse
{
    using Handle = GLRenderbuffer;
    static Handle make() { return Handle::make(); }
    static void use(GLuint n)
    {
        glBindRenderbuffer(GL_RENDERBUFFER, n);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    static bool exists(GLuint n) { return glIsRenderbuffer(n) == GL_TRUE; }
};
struct ShaderUse
{
    using Handle = GLShader;
    static Handle make() { return Handle::make(GL_FRAGMENT_SHADER); }
    // glCreateShader makes the object at once, so nothing is left to do.
    static void use(GLuint) {}
    static bool exists(GLuint n) { return glIsShader(n) == GL_TRUE; }
};
struct ProgramUse
{
    using Handle = GLProgram;
    static Handle make() { return Handle::make(); }
    // glCreateProgram makes the object at once too. The program is never put in use, as GL would
    // put off the deletion of a current one and exists() would still say true.
    static void use(GLuint) {}
    static bool exists(GLuint n) { return glIsProgram(n) == GL_TRUE; }
};
struct VertexArrayUse
{
    using Handle = GLVertexArray;
    static Handle make() { return Handle::make(); }
    static void use(GLuint n)
    {
        glBindVertexArray(n);
        glBindVertexArray(0);
    }
    static bool exists(GLuint n) { return glIsVertexArray(n) == GL_TRUE; }
};
struct FramebufferUse
{
    using Handle = GLFramebuffer;
    static Handle make() { return Handle::make(); }
    static void use(GLuint n)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, n);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    static bool exists(GLuint n) { return glIsFramebuffer(n) == GL_TRUE; }
};
struct TransformFeedbackUse
{
    using Handle = GLTransformFeedback;
    static Handle make() { return Handle::make(); }
    static void use(GLuint n)
    {
        glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, n);
        glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    }
    static bool exists(GLuint n) { return glIsTransformFeedback(n) == GL_TRUE; }
};
struct QueryUse
{
    using Handle = GLQuery;
    static Handle make() { return Handle::make(); }
    static void use(GLuint n)
    {
        // Beginning the query creates the object. It must be ended at once, because only one query
        // per target can be active.
        glBeginQuery(GL_SAMPLES_PASSED, n);
        glEndQuery(GL_SAMPLES_PASSED);
    }
    static bool exists(GLuint n) { return glIsQuery(n) == GL_TRUE; }
};

// Gives a handle whose object really exists, so that exists() is true until the name is deleted.
// The handle cannot be copied, so the name leaves by move or in place, and no deletion happens on
// return.
template <class Use>
typename Use::Handle madeAndUsed()
{
    typename Use::Handle handle = Use::make();
    Use::use(handle.get());
    return handle;
}

template <class Use>
class GLObjectGlTest : public GlTest
{
};
using Kinds = testing::Types<BufferUse, TextureUse, RenderbufferUse, ShaderUse, ProgramUse, VertexArrayUse,
                             FramebufferUse, TransformFeedbackUse, QueryUse>;
// Instantiates each TYPED_TEST of this suite once per kind in the list.
TYPED_TEST_SUITE(GLObjectGlTest, Kinds);

// Two copies would hold one name and both delete it; the second deletion could hit a new object
// that was given the same number.
static_assert(!std::is_copy_constructible_v<GLBuffer> && !std::is_copy_assignable_v<GLBuffer>);
static_assert(!std::is_copy_constructible_v<GLVertexArray> && !std::is_copy_assignable_v<GLVertexArray>);
// Moves that cannot throw let containers such as std::vector move handles when they grow.
static_assert(std::is_nothrow_move_constructible_v<GLTexture> && std::is_nothrow_move_assignable_v<GLTexture>);
// A temporary handle gives no name away: it would be deleted at once.
static_assert(!std::is_convertible_v<GLTexture&&, GLuint> && std::is_convertible_v<const GLTexture&, GLuint>);
// Shared kinds are one name, no more.
static_assert(sizeof(GLBuffer) == sizeof(GLuint) && sizeof(GLProgram) == sizeof(GLuint));

TYPED_TEST(GLObjectGlTest, HandleDeletesItsNameWhenItGoes)
{
    // Declared outside the block so that the number outlives the handle.
    GLuint name = 0;
    {
        auto handle = madeAndUsed<TypeParam>();
        name = handle.get();
        ASSERT_NE(name, 0u);
        EXPECT_TRUE(TypeParam::exists(name));
        EXPECT_EQ(static_cast<GLuint>(handle), name);
    }
    EXPECT_FALSE(TypeParam::exists(name));
}

TYPED_TEST(GLObjectGlTest, MovingHandsTheNameOverAndTheMovedFromHandleDeletesNothing)
{
    auto first = madeAndUsed<TypeParam>();
    const GLuint name = first.get();
    typename TypeParam::Handle second(std::move(first));
    EXPECT_EQ(first.get(), 0u);
    EXPECT_EQ(second.get(), name);
    // first is empty now: resetting it, and moving from it once more, must not touch the name that
    // second holds.
    first.reset();
    { typename TypeParam::Handle gone(std::move(first)); }
    EXPECT_TRUE(TypeParam::exists(name)) << "an empty or moved-from handle deleted a name it did not hold";

    // Moved onto a handle that holds a name: that name goes first.
    auto third = madeAndUsed<TypeParam>();
    const GLuint replaced = third.get();
    // The move assignment has two duties: delete the name third held before, and leave second
    // empty.
    third = std::move(second);
    EXPECT_FALSE(TypeParam::exists(replaced));
    EXPECT_EQ(third.get(), name);
    EXPECT_EQ(second.get(), 0u);
    EXPECT_TRUE(TypeParam::exists(name));

    // Moving a handle onto itself must keep the name. Deleting the old name first and then taking
    // it over would leave third with a dead one.
    auto& self = third;
    third = std::move(self);
    EXPECT_EQ(third.get(), name);
    EXPECT_TRUE(TypeParam::exists(name));

    // Assigning an empty handle works like a reset.
    third = typename TypeParam::Handle();
    EXPECT_FALSE(TypeParam::exists(name));
}

TYPED_TEST(GLObjectGlTest, ResetDeletesTheOldNameAndReleaseGivesItUp)
{
    auto handle = madeAndUsed<TypeParam>();
    const GLuint old = handle.get();
    // A resize makes a new name for the same holder: the old one goes first.
    handle = madeAndUsed<TypeParam>();
    EXPECT_FALSE(TypeParam::exists(old));
    const GLuint current = handle.get();
    EXPECT_TRUE(TypeParam::exists(current));

    // The name given equals the name held, so there is no old one to delete.
    handle.reset(current);
    EXPECT_TRUE(TypeParam::exists(current)) << "reset to the name held deleted it";

    // From here no handle owns the name, so the test must hand it back to one or it would stay
    // alive.
    const GLuint released = handle.release();
    EXPECT_EQ(released, current);
    EXPECT_EQ(handle.get(), 0u);
    handle.reset();
    EXPECT_TRUE(TypeParam::exists(released)) << "a released name was deleted";

    // Taken back by a handle, it goes with that one.
    handle.reset(released);
    handle.reset();
    EXPECT_FALSE(TypeParam::exists(released));
    EXPECT_EQ(handle.get(), 0u);

    // 0 is the name of no object, so a handle made from it counts as empty.
    typename TypeParam::Handle zero(0);
    EXPECT_EQ(zero.get(), 0u);
    // None of the resets and destructions of empty handles may have raised a GL error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

/// Per-context names are small numbers counted in each context: the same
/// number names different objects in two views (where the implementation
/// counts them per context: Mesa counts frame buffers per share group). Makes
/// names in the current context until one is `wanted` or above (a few at
/// most); keeps them all.
template <class Use>
std::vector<typename Use::Handle> madeUpTo(GLuint wanted)
{
    std::vector<typename Use::Handle> made;
    // Bounds the search when the numbers never reach wanted. With wanted 3 in a context that
    // counts from 1, the loop stops after the third handle.
    for (int i = 0; i < 64; ++i)
    {
        made.push_back(madeAndUsed<Use>());
        if (made.back().get() >= wanted)
            break;
    }
    return made;
}

// A fixture for the kinds GL does not share between contexts, even when the contexts share
// textures and buffers.
template <class Use>
class PerContextGLObjectGlTest : public GlTest
{
};
using PerContextKinds = testing::Types<VertexArrayUse, FramebufferUse, TransformFeedbackUse, QueryUse>;
TYPED_TEST_SUITE(PerContextGLObjectGlTest, PerContextKinds);

TYPED_TEST(PerContextGLObjectGlTest, NameIsDeletedInTheContextThatMadeItWhileAnotherIsCurrent)
{
    // Two new views: their contexts count names from the start.
    std::unique_ptr<QGLWidget> maker = gltest::viewSharingWith(this->m_Widget);
    std::unique_ptr<QGLWidget> other = gltest::viewSharingWith(this->m_Widget);
    ASSERT_TRUE(maker && other);
    maker->makeCurrent();
    QOpenGLContext* makers = QOpenGLContext::currentContext();
    auto handle = madeAndUsed<TypeParam>();
    const GLuint name = handle.get();

    other->makeCurrent();
    QOpenGLContext* others = QOpenGLContext::currentContext();
    // With one and the same context for both views the rest of the test would prove nothing.
    ASSERT_NE(others, makers);
    // Fills the other context with objects up to the same number where names are counted per
    // context. A deletion sent to the wrong context would then hit one of them.
    std::vector<typename TypeParam::Handle> otherNames = madeUpTo<TypeParam>(name);

    // The deletion is asked for while the other view is current, so the handle has to switch to
    // the maker's context and back.
    handle.reset();
    EXPECT_EQ(QOpenGLContext::currentContext(), others) << "the current context was not given back";
    for (const auto& theirs : otherNames)
        EXPECT_TRUE(TypeParam::exists(theirs.get())) << "the other view's object " << theirs.get() << " was deleted";

    // The glIs* calls answer for the current context, so the maker's must be current to ask about
    // its name.
    maker->makeCurrent();
    EXPECT_FALSE(TypeParam::exists(name)) << "the name was not deleted in its own context";

    // With no context current, the name is deleted in its own, and none is current after.
    auto second = madeAndUsed<TypeParam>();
    const GLuint secondName = second.get();
    maker->doneCurrent();
    maker->makeCurrent();
    QOpenGLContext::currentContext()->doneCurrent();
    // Makes sure of the premise: the deletion below must begin with no context current at all.
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);
    second.reset();
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    maker->makeCurrent();
    EXPECT_FALSE(TypeParam::exists(secondName));

    // The other view's handles are cleared in their own context, after which this number must name
    // nothing there either.
    other->makeCurrent();
    otherNames.clear();
    EXPECT_FALSE(TypeParam::exists(name));
    // Makes the fixture's own context current again before the two views go at the end of the
    // scope.
    this->m_Widget->makeCurrent();
}

TYPED_TEST(PerContextGLObjectGlTest, NameOfAContextThatIsGoneIsLeftAlone)
{
    std::unique_ptr<QGLWidget> gone = gltest::viewSharingWith(this->m_Widget);
    std::unique_ptr<QGLWidget> survivor = gltest::viewSharingWith(this->m_Widget);
    ASSERT_TRUE(gone && survivor);
    gone->makeCurrent();
    auto handle = madeAndUsed<TypeParam>();
    const GLuint name = handle.get();

    survivor->makeCurrent();
    QOpenGLContext* survivors = QOpenGLContext::currentContext();
    // The surviving view gets an object with the same number where it can, which a deletion
    // without regard to the context would destroy.
    std::vector<typename TypeParam::Handle> survivorNames = madeUpTo<TypeParam>(name);
    // Kept as a number, since the vector is cleared before it is checked.
    const GLuint last = survivorNames.back().get();

    // The view is destroyed while the handle still holds its name. The object goes with its
    // context, so the handle has nothing left to delete.
    gone.reset();
    survivor->makeCurrent();
    // Must neither delete a name in the survivor's context nor change which context is current.
    handle.reset();
    EXPECT_EQ(QOpenGLContext::currentContext(), survivors);
    for (const auto& theirs : survivorNames)
        EXPECT_TRUE(TypeParam::exists(theirs.get()))
            << "a name of a closed view deleted the current view's object " << theirs.get();
    // Handles of the living context still delete their names as usual, so leaving names alone
    // applies only to the context that is gone.
    survivorNames.clear();
    EXPECT_FALSE(TypeParam::exists(last));
    this->m_Widget->makeCurrent();
}
} // namespace
