// Passes whose program does not link: each is reported once to the user as a
// view that cannot draw, stays uninitialised and draws nothing, and the
// program goes on. The pair ":/test_fill_vert" + ":/test_unresolved_frag"
// compiles and fails to link (a declared function is never defined).
#include "tests/modules/volume_renderer/GLTestContext.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/FullScreenQuad.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingPreRenderShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/SliceRenderer.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "renderer/OpenGLTextureLimits.h"
#include "renderer/felnFrameBufferObject.h"
#include "utilities/GrayscaleImage3DUshort.h"
#include "renderer/felnManagementShader.h"
#include "tests/FailureRecorder.h"

#include <gtest/gtest.h>
#include <glm/mat4x4.hpp>

#include <memory>
#include <utility>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace
{
constexpr int PASS_VIEW_SIZE = GLTestContext::SIZE;
constexpr const char* VERTEX = ":/test_fill_vert";
constexpr const char* FRAGMENT = ":/test_unresolved_frag";

/// Clears the default frame buffer to blue.
void clearToBlue()
{
    // Frame buffer 0 is bound first because a pass may have left its own bound, and the clear
    // would then miss the buffer that readBackBuffer reads.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, PASS_VIEW_SIZE, PASS_VIEW_SIZE);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Compares the colour channels exactly: the clear values 0 and 1 are stored as 0 and 255 without
// rounding, so one drawn pixel of another colour gives false. Alpha is not looked at.
bool everyPixelBlue()
{
    const auto pixels = GLTestContext::instance().readBackBuffer();
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 255)
            return false;
    return true;
}

/// `libraries`: the names of the fragment units linked after the two given, as
/// the report lists them (" ':/a' ':/b'").
void expectOneLinkReport(const feln_test::FailureRecorder& failures, const std::string& err, const char* pass,
                         const std::string& libraries = std::string())
{
    // An ASSERT in a helper only leaves the helper, so the calling test carries on; here it keeps
    // reasons[0] from being read when nothing was recorded.
    ASSERT_EQ(failures.reasons.size(), 1u) << err;
    EXPECT_EQ(failures.reasons[0], std::string("A view cannot draw: the shader program of ") + pass + " ('" +
                                       VERTEX + "' '" + FRAGMENT + "'" + libraries + ") failed to link.");
    EXPECT_NE(err.find("Failed to link shader program.\n"), std::string::npos) << err;
    EXPECT_NE(err.find(std::string(pass) + "::initialize -->> A view cannot draw"), std::string::npos) << err;
}

// Makes the shared context current before every test body, since the bodies query GL and build GL
// objects from their first lines.
class PassFailureGL : public ::testing::Test
{
protected:
    void SetUp() override { GLTestContext::instance(); }
};
} // namespace

TEST_F(PassFailureGL, RayCasterThatDoesNotLinkStaysUninitialisedAndDrawsNothing)
{
    feln_test::FailureRecorder failures;
    const float scale[4] = {1, 1, 1, 1};
    // Only the caster is given the failing pair; the pre-render pass keeps its own shaders, so the
    // single report expected below has to be the caster's.
    RaycastingPreRenderShader faces(scale);
    RaycastingShader caster;
    caster.setOpenGLVolumeRenderingResource(std::make_shared<OpenGLVolumeRenderingResource>());
    caster.setVertexShaderPath(VERTEX);
    caster.setFragmentShaderPath(FRAGMENT);
    CaptureStdout();
    CaptureStderr();
    faces.initialize();
    caster.initialize();
    const std::string err = GetCapturedStderr();
    // The text is dropped, but the call is still needed: it ends the capture, and Google Test
    // allows only one capture of a stream at a time.
    GetCapturedStdout();
    // Every caster also links the unit that bounds its lookups to the crop box.
    expectOneLinkReport(failures, err, "BaseRaycastingShader", " ':/crop_box_reads_frag'");
    EXPECT_FALSE(caster.isInitialized());

    // Setters, resizing, drawing and depth picking all go on without a program.
    caster.setMVP(glm::mat4(1.0f));
    caster.setNoiseThreshold(0.2f);
    caster.resize(PASS_VIEW_SIZE, PASS_VIEW_SIZE);
    clearToBlue();
    caster.execute(&faces);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_TRUE(everyPixelBlue());
    // Starts at -1, outside the accepted range, so the check below also fails if the pick leaves
    // the value untouched.
    float depth = -1.0f;
    caster.getZDepthFrontFromRayCasting(PASS_VIEW_SIZE / 2, PASS_VIEW_SIZE / 2, glm::vec4(0, 0, PASS_VIEW_SIZE, PASS_VIEW_SIZE), depth);
    EXPECT_GE(depth, 0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PassFailureGL, SlicePassThatDoesNotLinkDrawsNothingAndIsReportedOnce)
{
    feln_test::FailureRecorder failures;
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    SliceRenderer first(resource), second(resource);
    // Both slices get the same failing pair, so their reports would read the same; the single
    // entry expected below shows that the second was held back.
    for (SliceRenderer* slice : {&first, &second})
    {
        slice->setVertexShaderPath(VERTEX);
        slice->setFragmentShaderPath(FRAGMENT);
    }
    CaptureStdout();
    CaptureStderr();
    first.initialize();
    second.initialize(); // the same failure in a second view: one message
    const std::string err = GetCapturedStderr();
    GetCapturedStdout();
    expectOneLinkReport(failures, err, "BaseSliceRenderer");
    EXPECT_FALSE(first.isInitialized());
    EXPECT_THROW(first.getSliceShaderProgram(), std::runtime_error);

    clearToBlue();
    first.render();
    EXPECT_TRUE(everyPixelBlue());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PassFailureGL, FullScreenQuadThatDoesNotLinkGivesNoProgram)
{
    feln_test::FailureRecorder failures;
    // The wrappers are handed to the builder to be filled; the name 0 checked below shows that it
    // gave up after the failed link, before creating the vertex array.
    GLVertexArray vertexArray;
    GLBuffer vertexBuffer, indexBuffer;
    CaptureStdout();
    CaptureStderr();
    const std::unique_ptr<felnManagementShader> program =
        felnVolumeQuad::buildQuadProgram("RaycastingResultShader", VERTEX, FRAGMENT, "raycast_fbo", vertexArray,
                                         vertexBuffer, indexBuffer);
    const std::string err = GetCapturedStderr();
    GetCapturedStdout();
    EXPECT_EQ(program.get(), nullptr);
    EXPECT_EQ(vertexArray.get(), 0u) << "no quad is built for a program that does not exist";
    expectOneLinkReport(failures, err, "RaycastingResultShader");
}

TEST_F(PassFailureGL, VolumeBeyondTheTextureLimitsIsRefusedBeforeTheUploadAndReportedOnce)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    ASSERT_LT(maxSize, 65535) << "a volume wider than the limit must be expressible";
    // Twice the limit on one axis only, for example 4096 x 16 x 16 where the limit is 2048. The
    // short other axes keep the image to 1,048,576 voxels in that case.
    const std::uint16_t width = static_cast<std::uint16_t>(2 * maxSize);
    feln_test::FailureRecorder failures;
    OpenGLVolumeRenderingResource resource;
    const std::uint16_t dims[3] = {width, 16, 16};
    resource.setVolumeDimension(dims);
    resource.setGrayscaleVolumeData(std::make_shared<GrayscaleImage3DUshort>(width, 16, 16));
    CaptureStderr();
    // The first request meets the refusal; the second stands for the next frame and must give the
    // same texture name without reporting again.
    const GLuint first = resource.getVolumeTextureID();
    const GLuint second = resource.getVolumeTextureID();
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(resource.isGrayscaleLoaded()) << "not tried again on every frame";
    ASSERT_EQ(failures.reasons.size(), 1u) << err;
    EXPECT_EQ(failures.reasons[0], "The volume of " + std::to_string(width) +
                                       " x 16 x 16 voxels cannot be shown: this OpenGL takes at most " +
                                       std::to_string(maxSize) + " voxels along each axis of a 3-D texture.");
    // Starts at -1 so that 0 can only come from the query. A texture level that was never given an
    // image has width 0, which tells a refused volume from an uploaded one.
    GLint storedWidth = -1;
    glBindTexture(GL_TEXTURE_3D, first);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &storedWidth);
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_EQ(storedWidth, 0) << "nothing was uploaded";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PassFailureGL, UploadsTheImplementationRefusesSayWhatFailed)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    feln_test::FailureRecorder failures;
    CaptureStderr();
    CaptureStdout();
    {
        // A transfer function longer than any 1-D texture.
        OpenGLVolumeRenderingResource resource;
        // Beyond the limit by a factor of two: a limit of 16384 gives 32768 entries and, at four
        // bytes each, a zero-filled table of 131072 bytes.
        const int entries = 2 * maxSize;
        std::unique_ptr<unsigned char[]> table(new unsigned char[4 * static_cast<std::size_t>(entries)]());
        resource.setTransferFunctionData(
            std::make_shared<felnTFBuffer>(std::move(table), entries, felnTFBuffer::TF_FORMAT_RGBA_UBYTE));
        // Two requests but one expected report: with the one for the frame buffer that makes the
        // two reasons counted below, in this order.
        resource.getTransferFunctionTextureID();
        resource.getTransferFunctionTextureID();
        // A frame buffer wider than any 2-D texture.
        felnFrameBufferObject wide(2 * maxSize, 8, 1, felnFrameBufferObject::DEPTH_TEXTURE, GL_TEXTURE_2D,
                                   GL_RGBA32F);
    }
    // The resource and the frame buffer were destroyed at the end of the block, so whatever their
    // destructors print is still captured, and their GL calls fall under the error check at the
    // end.
    GetCapturedStdout();
    const std::string err = GetCapturedStderr();
    ASSERT_EQ(failures.reasons.size(), 2u) << err;
    EXPECT_EQ(failures.reasons[0], "A view cannot draw: uploading the transfer function of " +
                                       std::to_string(2 * maxSize) + " entries failed (GL_INVALID_VALUE).");
    // Searching backwards from position 0 can only match at the beginning, so this is a
    // starts-with test; the text after the error name is left open.
    EXPECT_EQ(failures.reasons[1].rfind("A view cannot draw: creating a frame buffer of " +
                                            std::to_string(2 * maxSize) + " x 8 pixels failed (GL_INVALID_VALUE",
                                        0),
              0u)
        << failures.reasons[1];
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PassFailureGL, TextureLimitsAnswerTheSameThroughTheirOwnContext)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
    const std::uint16_t wide[3] = {static_cast<std::uint16_t>(maxSize + 1), 4, 4};
    const std::uint16_t small[3] = {16, 16, 16};
    // More than any machine here holds: 2 x 2048^3 x 12 bytes.
    const std::uint16_t huge[3] = {static_cast<std::uint16_t>(maxSize), static_cast<std::uint16_t>(maxSize),
                                   static_cast<std::uint16_t>(maxSize)};
    EXPECT_EQ(OpenGLTextureLimits::refusal(small, OpenGLTextureLimits::UNSIGNED_16), "");
    // Compares the complete messages, so both ways of asking must agree on the wording and the
    // limit as well as on the refusal.
    EXPECT_EQ(OpenGLTextureLimits::refusal(wide, OpenGLTextureLimits::UNSIGNED_16),
              OpenGLTextureLimits::refusalInCurrentContext(wide, OpenGLTextureLimits::UNSIGNED_16));
    EXPECT_NE(OpenGLTextureLimits::refusal(wide, OpenGLTextureLimits::UNSIGNED_16), "");
    // Each axis equals the limit and so passes a per-axis check; it is the total size that is too
    // large. With a limit of 2048, one copy takes 2048^3 x 12 = 103,079,215,104 bytes, or 96 GiB.
    const std::string hugeRefusal = OpenGLTextureLimits::refusal(huge, OpenGLTextureLimits::RGB_FLOAT);
    EXPECT_EQ(hugeRefusal.rfind(OpenGLTextureLimits::cannotBeShown(huge, ""), 0), 0u) << hugeRefusal;
    // The views' context is current again afterwards.
    EXPECT_EQ(OpenGLTextureLimits::refusalInCurrentContext(small, OpenGLTextureLimits::UNSIGNED_16), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
