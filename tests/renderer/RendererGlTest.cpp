/*
 * Runs the 2D and 3D renderers, the error reporter, the viewport helpers and the image holder
 * against a live OpenGL context and checks pixels, queried state and printed text. Cases that draw
 * go through renderFrame, which takes a renderer through initialisation, resize and one or more
 * frames into an off-screen target and returns the pixels. State set in the context carries over
 * between steps, so the order of calls within a case matters. Cases outside the GlTest fixture
 * make no direct OpenGL calls.
 */
#include "GlDrawing.h"
#include "GlTestSupport.h"

#include "renderer/QLoadImage.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnGeneralFunctions.h"
#include "renderer/felnRender2D.h"
#include "renderer/felnRender3D.h"

#include <memory>

using gltest::FillPass;
using gltest::GlTest;
using gltest::pixelAt;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace
{
const glm::vec4 black(0, 0, 0, 1), grey(0.5f, 0.5f, 0.5f, 1), white(1, 1, 1, 1);

void expectColour(const float* pixels, int width, int x, int y, glm::vec4 expected)
{
    const glm::vec4 p = pixelAt(pixels, width, x, y);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(p[c], expected[c], 0.01f) << "pixel (" << x << ", " << y << ") channel " << c;
}

/// Renders one frame of `renderer` into a new width x height target and reads it back.
std::unique_ptr<float[]> renderFrame(felnAbstractRender& renderer, int width, int height, int frames = 1)
{
    felnFrameBufferObject target(width, height, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D,
                                 GL_RGBA32F);
    // The target must be bound before the renderer clears or draws, or the frame would land in
    // whichever framebuffer was bound before.
    target.binding();
    // Initialisation and resize run once even for several frames, so a later frame shows what
    // render itself sets up again.
    renderer.initialize();
    renderer.resize(width, height);
    for (int i = 0; i < frames; ++i)
        renderer.render();
    // The returned array is owned by the pointer and released with delete[]; it is read while the
    // target still exists.
    std::unique_ptr<float[]> pixels(target.getDataFromTextureAttach(0));
    return pixels;
}
} // namespace

TEST_F(GlTest, RenderersWithoutPassesClearToTheirColours)
{
    felnRender2D render2D;
    auto pixels = renderFrame(render2D, 40, 30);
    for (auto [x, y] : {std::pair{0, 0}, {39, 29}, {20, 15}})
        expectColour(pixels.get(), 40, x, y, black);

    felnRender3D render3D;
    pixels = renderFrame(render3D, 40, 30);
    for (auto [x, y] : {std::pair{0, 0}, {39, 29}, {20, 15}})
        expectColour(pixels.get(), 40, x, y, grey);
}

TEST_F(GlTest, SquareViewportsOfBothRenderers)
{
    struct Case
    {
        bool threeD;
        int width, height;
        glm::ivec4 viewport;
    };
    // The side is the smaller dimension and the offset is half the difference, rounded down: 800 x
    // 600 gives (800 - 600) / 2 = 100 on the left, 600 x 801 gives 201 / 2 = 100 at y, and 61 x 40
    // gives 21 / 2 = 10.
    const Case cases[] = {
        {false, 800, 600, {100, 0, 600, 600}},
        {true, 600, 801, {0, 100, 600, 600}},
        {false, 1, 1, {0, 0, 1, 1}},
        {true, 61, 40, {10, 0, 40, 40}},
    };
    for (const Case& c : cases)
    {
        FillPass pass(white);
        std::unique_ptr<felnAbstractRender> renderer;
        if (c.threeD)
            renderer = std::make_unique<felnRender3D>();
        else
            renderer = std::make_unique<felnRender2D>();
        renderer->addSubRenderer(&pass);
        auto pixels = renderFrame(*renderer, c.width, c.height);
        const glm::vec4 background = c.threeD ? grey : black;
        const glm::ivec4 v = c.viewport;
        EXPECT_EQ(pass.viewportGiven, v);
        EXPECT_EQ(pass.viewportAtRender, v);
        expectColour(pixels.get(), c.width, v.x, v.y, white);
        expectColour(pixels.get(), c.width, v.x + v.z - 1, v.y + v.w - 1, white);
        // Pixels one step outside the square are checked only where the image has them, which
        // keeps the reads inside the array. 800 x 600 tests x = 99 and x = 700; 1 x 1 tests none.
        if (v.x > 0)
            expectColour(pixels.get(), c.width, v.x - 1, v.y, background);
        if (v.y > 0)
            expectColour(pixels.get(), c.width, v.x, v.y - 1, background);
        if (v.x + v.z < c.width)
            expectColour(pixels.get(), c.width, v.x + v.z, v.y, background);
        if (v.y + v.w < c.height)
            expectColour(pixels.get(), c.width, v.x, v.y + v.w, background);
    }
}

TEST_F(GlTest, Only2DRendererRestoresTheViewportEveryFrame)
{
    FillPass careless2D(white), careless3D(white);
    // Both passes leave a 5 x 5 viewport behind them, so the second frame tells whether the
    // renderer set its own again.
    careless2D.leaveViewport = careless3D.leaveViewport = glm::ivec4(0, 0, 5, 5);
    felnRender2D render2D;
    render2D.addSubRenderer(&careless2D);
    renderFrame(render2D, 80, 60, 2);
    EXPECT_EQ(careless2D.frames, 2);
    EXPECT_EQ(careless2D.viewportAtRender, glm::ivec4(10, 0, 60, 60));

    felnRender3D render3D;
    render3D.addSubRenderer(&careless3D);
    renderFrame(render3D, 80, 60, 2);
    // The 3D renderer sets no viewport per frame, so its second frame still has the one left by
    // the pass.
    EXPECT_EQ(careless3D.viewportAtRender, glm::ivec4(0, 0, 5, 5));
}

TEST_F(GlTest, DuplicatePassDrawsOncePerFrame)
{
    FillPass pass(white);
    felnRender2D renderer;
    renderer.addSubRenderer(&pass);
    CaptureStdout();
    renderer.addSubRenderer(&pass);
    GetCapturedStdout();
    renderFrame(renderer, 8, 8, 3);
    // One entry over three frames gives 3; a second entry would give 6.
    EXPECT_EQ(pass.frames, 3);
}

TEST_F(GlTest, Renderer3DReportsErrorsLeftByItsPasses)
{
    struct FaultyPass : SubRendererBase
    {
        void initialize() override {}
        void render() override { glEnable(GL_INVALID_ENUM + 0); } // not a capability: GL_INVALID_ENUM
        void resize(int, int) override {}
    } faulty;
    felnRender3D renderer;
    renderer.addSubRenderer(&faulty);
    CaptureStdout();
    renderFrame(renderer, 4, 4);
    const std::string out = GetCapturedStdout();
    // Matched in fragments, because the line number after the file name changes with edits to the
    // renderer.
    EXPECT_NE(out.find("GL_INVALID_ENUM - "), std::string::npos) << out;
    EXPECT_NE(out.find("felnRender3D.cpp:"), std::string::npos) << out;
    // Reporting has also emptied the error queue, so the error does not turn up in a later check.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, ErrorReportNamesEachErrorWithFileAndLine)
{
    CaptureStdout();
    QCheckingOpenGL::_check_gl_error("empty.cpp", 1);
    EXPECT_EQ(GetCapturedStdout(), "");

    GLint depth = 0;
    glGetIntegerv(GL_MAX_DEBUG_GROUP_STACK_DEPTH, &depth);
    ASSERT_GT(depth, 0);
    // The stack starts with the default group: depth - 1 pushes fill it.
    for (GLint i = 1; i < depth; ++i)
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, "group");
    CaptureStdout();
    QCheckingOpenGL::_check_gl_error("clean.cpp", 2);
    EXPECT_EQ(GetCapturedStdout(), "");
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, "one too many");
    CaptureStdout();
    QCheckingOpenGL::_check_gl_error("stack.cpp", 42);
    EXPECT_EQ(GetCapturedStdout(), "GL_STACK_OVERFLOW - stack.cpp:42\n");
    // The refused push added no group, so depth - 1 pops return to the default group: with a limit
    // of 64, 63 pushes and 63 pops.
    for (GLint i = 1; i < depth; ++i)
        glPopDebugGroup();
    // The default group cannot be popped, so this one pop too many raises the underflow.
    glPopDebugGroup();
    CaptureStdout();
    QCheckingOpenGL::_check_gl_error("pop.cpp", 7);
    EXPECT_EQ(GetCapturedStdout(), "GL_STACK_UNDERFLOW - pop.cpp:7\n");

    glViewport(0, 0, -1, -1);
    CaptureStdout();
    QCheckingOpenGL::_check_gl_error("viewport.cpp", 9);
    EXPECT_EQ(GetCapturedStdout(), "GL_INVALID_VALUE - viewport.cpp:9\n");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(QCheckingOpenGLTest, ErrorAndProfileNames)
{
    // Names come without the GL_ prefix that the printed report shows, and an unlisted code yields
    // an empty string rather than null, which EXPECT_STREQ tells apart.
    const std::pair<GLenum, const char*> errors[] = {
        {GL_INVALID_ENUM, "INVALID_ENUM"},
        {GL_INVALID_VALUE, "INVALID_VALUE"},
        {GL_INVALID_OPERATION, "INVALID_OPERATION"},
        {GL_STACK_OVERFLOW, "STACK_OVERFLOW"},
        {GL_STACK_UNDERFLOW, "STACK_UNDERFLOW"},
        {GL_OUT_OF_MEMORY, "OUT_OF_MEMORY"},
        {GL_INVALID_FRAMEBUFFER_OPERATION, "INVALID_FRAMEBUFFER_OPERATION"},
        {0x0507, ""}, // GL_CONTEXT_LOST
    };
    for (auto [code, name] : errors)
        EXPECT_STREQ(QCheckingOpenGL::errorName(code), name);
    EXPECT_STREQ(QCheckingOpenGL::profileName(QGLFormat::CoreProfile), "CoreProfile");
    EXPECT_STREQ(QCheckingOpenGL::profileName(QGLFormat::CompatibilityProfile), "CompatibilityProfile");
    EXPECT_STREQ(QCheckingOpenGL::profileName(QGLFormat::NoProfile), "NoProfile");
    EXPECT_STREQ(QCheckingOpenGL::profileName(static_cast<QGLFormat::OpenGLContextProfile>(7)), "Unknow Profile");
}

TEST(QCheckingOpenGLTest, FormatAndProfileMessages)
{
    QGLFormat format;
    CaptureStdout();
    QCheckingOpenGL::checkingCurrentSystemProfile();
    // The same object goes on to checkingProfile, so the format has to be set up before its
    // profile and version are printed.
    QCheckingOpenGL::settingGLFormat(format);
    QCheckingOpenGL::checkingProfile(format);
    EXPECT_EQ(GetCapturedStdout(), "\n***Checking Current System Profile***\nFormat: CoreProfile\n\n"
                                   "\n***Setting GLFormat***\n\n"
                                   "\n***Checking New Format Profile***\nFormat Profile: CoreProfile\n"
                                   "OpenGL Version Profile: 4.3\n\n");
    EXPECT_TRUE(format.depth());
    EXPECT_TRUE(format.alpha());
    EXPECT_EQ(format.samples(), QGLFormat().samples());
}

TEST_F(GlTest, RendererStateAfterInitialiseAndFrame)
{
    struct Case
    {
        bool threeD;
        glm::vec4 clear;
    };
    for (const Case& c : {Case{false, black}, Case{true, grey}})
    {
        std::unique_ptr<felnAbstractRender> renderer;
        if (c.threeD)
            renderer = std::make_unique<felnRender3D>();
        else
            renderer = std::make_unique<felnRender2D>();
        // Depth function and clear colour start at values that neither renderer should leave, and
        // culling starts on, so a matching result cannot come from state left by chance.
        glDepthFunc(GL_ALWAYS);
        glClearColor(0.2f, 0.3f, 0.4f, 0.5f);
        glEnable(GL_CULL_FACE);
        renderFrame(*renderer, 4, 4);
        GLint depthFunc = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        EXPECT_EQ(depthFunc, GL_LEQUAL);
        glm::vec4 clear;
        glGetFloatv(GL_COLOR_CLEAR_VALUE, &clear.x);
        EXPECT_EQ(clear, c.clear);
        // Only the 2D renderer turns face culling off for its passes.
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), c.threeD ? GL_TRUE : GL_FALSE);
        glDisable(GL_CULL_FACE);
    }
}

TEST_F(GlTest, ViewportSetters)
{
    // Fractions are cut off, not rounded: 1.9 becomes 1 and 30.99 becomes 30.
    felnGeneralFunctions::setViewport(glm::vec4(1.9f, 2.5f, 30.99f, 40.0f));
    glm::ivec4 viewport;
    glGetIntegerv(GL_VIEWPORT, &viewport.x);
    EXPECT_EQ(viewport, glm::ivec4(1, 2, 30, 40));
    felnGeneralFunctions::resetViewportToSquare(800, 600);
    glGetIntegerv(GL_VIEWPORT, &viewport.x);
    EXPECT_EQ(viewport, glm::ivec4(100, 0, 600, 600));
    felnGeneralFunctions::resetViewportToSquare(600, 801);
    glGetIntegerv(GL_VIEWPORT, &viewport.x);
    EXPECT_EQ(viewport, glm::ivec4(0, 100, 600, 600));
}

TEST_F(GlTest, LoadImageDeletesItsTexture)
{
    // Kept outside the block, because the image and its textureID are gone by the last check.
    GLuint texture = 0;
    {
        QLoadImage image;
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
        EXPECT_EQ(image.textureID, 0u);
        image.textureID = GLTexture::make();
        // A generated name counts as a texture for glIsTexture only after its first bind; the
        // unbind that follows leaves the name valid.
        glBindTexture(GL_TEXTURE_2D, image.textureID);
        glBindTexture(GL_TEXTURE_2D, 0);
        texture = image.textureID;
        EXPECT_EQ(glIsTexture(texture), GL_TRUE);
    }
    EXPECT_EQ(glIsTexture(texture), GL_FALSE);
}
