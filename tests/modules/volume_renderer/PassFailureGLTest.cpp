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
#include "renderer/felnManagementShader.h"
#include "tests/FailureRecorder.h"

#include <gtest/gtest.h>
#include <glm/mat4x4.hpp>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace
{
constexpr int S = GLTestContext::SIZE;
constexpr const char* VERTEX = ":/test_fill_vert";
constexpr const char* FRAGMENT = ":/test_unresolved_frag";

/// Clears the default frame buffer to blue.
void clearToBlue()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, S, S);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool everyPixelBlue()
{
    const auto pixels = GLTestContext::instance().readBackBuffer();
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 255)
            return false;
    return true;
}

void expectOneLinkReport(const feln_test::FailureRecorder& failures, const std::string& err, const char* pass)
{
    ASSERT_EQ(failures.reasons.size(), 1u) << err;
    EXPECT_EQ(failures.reasons[0], std::string("A view cannot draw: the shader program of ") + pass + " ('" +
                                       VERTEX + "' '" + FRAGMENT + "') failed to link.");
    EXPECT_NE(err.find("Failed to link shader program.\n"), std::string::npos) << err;
    EXPECT_NE(err.find(std::string(pass) + "::initialize -->> A view cannot draw"), std::string::npos) << err;
}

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
    GetCapturedStdout();
    expectOneLinkReport(failures, err, "BaseRaycastingShader");
    EXPECT_FALSE(caster.isInitialized());

    // Setters, resizing, drawing and depth picking all go on without a program.
    caster.setMVP(glm::mat4(1.0f));
    caster.setNoiseThreshold(0.2f);
    caster.resize(S, S);
    clearToBlue();
    caster.execute(&faces);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_TRUE(everyPixelBlue());
    float depth = -1.0f;
    caster.getZDepthFrontFromRayCasting(S / 2, S / 2, glm::vec4(0, 0, S, S), depth);
    EXPECT_GE(depth, 0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PassFailureGL, SlicePassThatDoesNotLinkDrawsNothingAndIsReportedOnce)
{
    feln_test::FailureRecorder failures;
    auto resource = std::make_shared<OpenGLVolumeRenderingResource>();
    SliceRenderer first(resource), second(resource);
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
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    CaptureStdout();
    CaptureStderr();
    felnManagementShader* program =
        felnVolumeQuad::buildQuadProgram("RaycastingResultShader", VERTEX, FRAGMENT, "raycast_fbo", vertexArray,
                                         vertexBuffer, indexBuffer);
    const std::string err = GetCapturedStderr();
    GetCapturedStdout();
    EXPECT_EQ(program, nullptr);
    EXPECT_EQ(vertexArray, 0u) << "no quad is built for a program that does not exist";
    expectOneLinkReport(failures, err, "RaycastingResultShader");
}
