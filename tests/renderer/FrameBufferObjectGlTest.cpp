/*
 * Checks an off-screen frame buffer object against the GL state it leaves behind: its textures,
 * depth and stencil attachments, draw buffers and pixels read back as floats. A typical test
 * builds the object, binds it, draws through a small shader program and reads the attachments into
 * arrays that the test then owns. Construction and readback must leave the framebuffer binding as
 * it was, so the tests query it around these calls. GL state belongs to the context, so tests that
 * change it or bind an object mostly undo this themselves. The last test limits the process's
 * memory to force an allocation failure.
 */
#include "GlDrawing.h"
#include "GlTestSupport.h"

#include "renderer/felnFrameBufferObject.h"
#include "tests/FailureRecorder.h"

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

using gltest::GlTest;
using gltest::pixelAt;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace
{
// Asks about the framebuffer bound at the moment, so the caller must bind the one it means. The
// value starts at -1 so that a failed query is not mistaken for GL_NONE, which is 0.
GLint attachmentParameter(GLenum attachment, GLenum parameter)
{
    GLint value = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, parameter, &value);
    return value;
}

GLint boundFramebuffer()
{
    // 0 is the default framebuffer, so a query that wrote nothing must show as something else.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    return bound;
}
} // namespace

TEST_F(GlTest, FiveColourTargetsRenderAndReadBack)
{
    auto program = gltest::buildProgram(":/test_fill_vert", ":/test_five_targets_frag");
    // The constructor reports its problems on stdout, so an empty capture stands for a clean
    // construction.
    CaptureStdout();
    felnFrameBufferObject fbo(6, 4, 5, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);
    EXPECT_EQ(GetCapturedStdout(), "") << "no GL error and a complete framebuffer expected";
    EXPECT_EQ(boundFramebuffer(), 0);

    ASSERT_TRUE(fbo.binding());
    // The viewport must match the object's size, or the full-viewport drawing would not cover
    // exactly the 6 x 4 pixels compared below.
    glViewport(0, 0, 6, 4);
    ASSERT_TRUE(program->binding());
    gltest::drawFullViewport();
    program->releasing();
    ASSERT_TRUE(fbo.releasing());

    // Values below 0 and above 1 come back unchanged only from a floating-point format; a
    // normalized one would clamp -1.5 to 0 and 1000 to 1. All of them are exact in binary, so
    // comparing with == is sound.
    const glm::vec4 expected[4] = {{0, 0.25f, 0.5f, 1}, {1, 2, 3, 4}, {-1.5f, 0, 0, 1}, {1000, 0.125f, 7, 0}};
    // Target 3 varies per pixel and is checked separately, so expected[3] belongs to target 4.
    const int constantTargets[4] = {0, 1, 2, 4};
    for (int k = 0; k < 4; ++k)
    {
        // The returned array belongs to the caller, and the unique_ptr frees it with delete[].
        std::unique_ptr<float[]> pixels(fbo.getDataFromTextureAttach(constantTargets[k]));
        ASSERT_NE(pixels, nullptr);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(pixelAt(pixels.get(), 6, x, y), expected[k]) << "target " << constantTargets[k];
    }
    // Target 3 holds the window position of each pixel centre: rows from the bottom.
    std::unique_ptr<float[]> positions(fbo.getDataFromTextureAttach(3));
    EXPECT_EQ(pixelAt(positions.get(), 6, 0, 0), glm::vec4(0.5f, 0.5f, 0, 1));
    // The corner opposite to (0, 0): x and y differ here, so swapped axes or flipped rows would
    // show.
    EXPECT_EQ(pixelAt(positions.get(), 6, 5, 3), glm::vec4(5.5f, 3.5f, 0, 1));
    // The object was released before the readback, so the reads must return to the default
    // framebuffer.
    EXPECT_EQ(boundFramebuffer(), 0);

    for (unsigned short i = 0; i < 5; ++i)
    {
        EXPECT_NE(fbo.getTexture(i), 0u);
        EXPECT_EQ(glIsTexture(fbo.getTexture(i)), GL_TRUE);
    }
}

TEST_F(GlTest, FrameBufferCountsAndSizesAreClamped)
{
    felnFrameBufferObject seven(4, 4, 7, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);
    // Seven targets are asked for and five are made, so index 4 is the last with a texture and
    // index 5 yields 0.
    EXPECT_EQ(seven.getColorTextureCount(), 5);
    EXPECT_NE(seven.getTexture(4), 0u);
    EXPECT_EQ(seven.getTexture(5), 0u);

    // Both a zero and a negative size are raised to 1.
    felnFrameBufferObject tiny(0, -3, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);
    EXPECT_EQ(tiny.getWidth(), 1);
    EXPECT_EQ(tiny.getHeight(), 1);
    // The size is also asked from GL, since the getters alone would not show what storage was
    // really allocated.
    GLint width = 0, height = 0;
    glBindTexture(GL_TEXTURE_2D, tiny.getTexture(0));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
}

TEST_F(GlTest, DepthAndStencilByAttachmentKind)
{
    struct Case
    {
        felnFrameBufferObject::Attachment kind;
        // The kind of object GL reports at the attachment point: a texture, a renderbuffer, or
        // GL_NONE when nothing is attached.
        GLint depthType;
        GLint stencilType;
        GLint depthTextureWidth; // 0: no storage
    };
    const Case cases[] = {
        {felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE, GL_NONE, 8},
        {felnFrameBufferObject::DEPTH_STENCIL_BUFFER, GL_RENDERBUFFER, GL_RENDERBUFFER, 0},
        {felnFrameBufferObject::DEPTH_BUFFER, GL_RENDERBUFFER, GL_NONE, 0},
    };
    for (const Case& c : cases)
    {
        CaptureStdout();
        felnFrameBufferObject fbo(8, 8, 2, c.kind, GL_TEXTURE_2D, GL_RGBA32F);
        EXPECT_EQ(GetCapturedStdout(), "") << "kind " << c.kind;
        // The status check and attachmentParameter both look at the bound framebuffer, so the
        // object stays bound until the end of the round.
        ASSERT_TRUE(fbo.binding());
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(attachmentParameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), c.depthType)
            << "kind " << c.kind;
        EXPECT_EQ(attachmentParameter(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), c.stencilType)
            << "kind " << c.kind;
        // Only for this kind does the attached name have to be the depth texture's; otherwise a
        // renderbuffer sits at that point.
        if (c.depthType == GL_TEXTURE)
        {
            EXPECT_EQ(attachmentParameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
                      static_cast<GLint>(fbo.getDepthTexture()));
        }
        // The depth texture exists whether attached or not; only an attached
        // one holds a depth image.
        EXPECT_EQ(glIsTexture(fbo.getDepthTexture()), GL_TRUE) << "kind " << c.kind;
        // GL reports width 0 for a level that was never given storage, which tells a mere texture
        // name from one with an image. The -1 shows a query that failed.
        GLint depthWidth = -1;
        glBindTexture(GL_TEXTURE_2D, fbo.getDepthTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &depthWidth);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(depthWidth, c.depthTextureWidth) << "kind " << c.kind;
        // Draw buffers are stored per framebuffer. Two colour targets were asked for, so the
        // second output must lead to the second attachment.
        GLint drawBuffer1 = 0;
        glGetIntegerv(GL_DRAW_BUFFER1, &drawBuffer1);
        EXPECT_EQ(drawBuffer1, GL_COLOR_ATTACHMENT1);
        fbo.releasing();
    }
}

TEST_F(GlTest, DepthRenderbufferDrivesTheDepthTest)
{
    // With kind 2 a depth test that passes once and then fails shows the
    // renderbuffer is the depth buffer in use.
    auto program = gltest::buildProgram(":/test_fill_vert", ":/test_fill_frag");
    felnFrameBufferObject fbo(4, 4, 1, felnFrameBufferObject::DEPTH_BUFFER, GL_TEXTURE_2D, GL_RGBA32F);
    fbo.binding();
    glViewport(0, 0, 4, 4);
    glClearColor(0, 0, 0, 0);
    // Depth is cleared to 1, so the first drawing at 0.5 passes GL_LESS and the second one, at the
    // same depth, does not.
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    program->binding();
    const GLint colour = glGetUniformLocation(program->getProgram(), "fill_colour");
    glUniform4f(colour, 1, 0, 0, 1);
    gltest::drawFullViewport(); // depth 0.5 < 1: drawn
    glUniform4f(colour, 0, 1, 0, 1);
    gltest::drawFullViewport(); // 0.5 < 0.5 fails: kept red
    program->releasing();
    // The depth test and its function belong to the context and not to the frame buffer, so they
    // would otherwise carry over to later drawing.
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    std::unique_ptr<float[]> pixels(fbo.getDataFromTextureAttach(0));
    // Green here would mean that the second drawing passed, that is, that no depth was stored.
    EXPECT_EQ(pixelAt(pixels.get(), 4, 2, 2), glm::vec4(1, 0, 0, 1));
}

TEST_F(GlTest, OutOfRangeAttachmentReadsNothingAndKeepsBinding)
{
    felnFrameBufferObject one(4, 4, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);
    felnFrameBufferObject other(4, 4, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);
    // Another object is bound on purpose: a refused read must leave this binding alone and not
    // fall back to 0.
    other.binding();
    const GLint before = boundFramebuffer();
    EXPECT_EQ(one.getDataFromTextureAttach(1), nullptr);
    EXPECT_EQ(boundFramebuffer(), before);
    EXPECT_EQ(one.getTexture(1), 0u);
    other.releasing();
}

TEST_F(GlTest, NoColourTargetsGivesAnIncompleteFramebuffer)
{
    CaptureStdout();
    felnFrameBufferObject empty(4, 4, 0, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);
    // Without any attachment GL calls the framebuffer incomplete, and the constructor says so on
    // stdout.
    EXPECT_EQ(GetCapturedStdout(), "felnFrameBufferObject::init --> Framebuffer is not ok!\n");
    EXPECT_EQ(empty.getColorTextureCount(), 0);
    EXPECT_EQ(empty.getTexture(0), 0u);
    EXPECT_EQ(empty.getDataFromTextureAttach(0), nullptr);
    empty.binding();
    GLint drawBuffer0 = -1;
    // With no colour target, output 0 must lead nowhere and not to an attachment that does not
    // exist.
    glGetIntegerv(GL_DRAW_BUFFER0, &drawBuffer0);
    EXPECT_EQ(drawBuffer0, GL_NONE);
    EXPECT_EQ(glIsTexture(empty.getDepthTexture()), GL_FALSE) << "depth texture is never allocated";
    empty.releasing();
}

// Storage the implementation cannot allocate (the address space is limited
// here, as `ulimit -v` limits it) is reported once, and the object then holds
// nothing that could be drawn into or read: binding() binds nothing.
TEST_F(GlTest, FailedAllocationIsReportedAndLeavesNothingToDrawInto)
{
    // Exists before the allocation fails, so that the report is collected in its reasons.
    feln_test::FailureRecorder failures;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    // Kept for putting the limit back. Only the soft limit is lowered, which a process may raise
    // again up to the hard one.
    const rlimit original = limit;
    long long addressSpace = 0;
    {
        // Linux gives the address space in kB, as in "VmSize:   204800 kB". Skipping the 7
        // characters of the key leaves the number, atoll stops at the unit, and 204800 x 1024 =
        // 209715200 bytes.
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0)
                addressSpace = std::atoll(line.c_str() + 7) * 1024;
    }
    ASSERT_GT(addressSpace, 0);
    // Room for the driver's bookkeeping, not for five 256 MB colour textures.
    limit.rlim_cur = rlim_t(addressSpace + 96ll * 1024 * 1024);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    std::unique_ptr<felnFrameBufferObject> huge;
    CaptureStdout();
    testing::internal::CaptureStderr();
    // One texture takes 4096 x 4096 x 16 bytes = 256 MB, so already the first exceeds the 96 MB of
    // room.
    huge = std::make_unique<felnFrameBufferObject>(4096, 4096, 5, felnFrameBufferObject::DEPTH_TEXTURE,
                                                   GL_TEXTURE_2D, GL_RGBA32F);
    // The limit goes back before anything else runs, since collecting the captured text and
    // reporting failures also need memory.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &original), 0);
    GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_EQ(failures.reasons.size(), 1u) << err;
    // rfind with position 0 matches only at the start, so this is a prefix test. The prefix stops
    // after "GL_", and the error's name is looked for separately.
    EXPECT_EQ(failures.reasons[0].rfind("A view cannot draw: creating a frame buffer of 4096 x 4096 pixels failed (GL_", 0),
              0u)
        << failures.reasons[0];
    EXPECT_NE(failures.reasons[0].find("GL_OUT_OF_MEMORY"), std::string::npos) << failures.reasons[0];
    EXPECT_FALSE(huge->isValid());
    // A refused binding must leave the default framebuffer bound, so later drawing does not reach
    // a half-made object.
    EXPECT_FALSE(huge->binding());
    EXPECT_EQ(boundFramebuffer(), 0);
    for (unsigned short i = 0; i < 5; ++i)
        EXPECT_EQ(huge->getTexture(i), 0u);
    EXPECT_EQ(huge->getDepthTexture(), 0u);
    EXPECT_EQ(huge->getDataFromTextureAttach(0), nullptr);
    // Destroying an object that holds nothing must raise no GL error. The query would also show an
    // out-of-memory error still pending from the construction.
    huge.reset();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A frame buffer that fits is made as before.
    felnFrameBufferObject small(8, 8, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D, GL_RGBA32F);
    EXPECT_TRUE(small.isValid());
    EXPECT_TRUE(small.binding());
    small.releasing();
}
